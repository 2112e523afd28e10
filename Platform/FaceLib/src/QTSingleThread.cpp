/*
 * Runs one caller-owned job at a time on a worker thread, refusing a new one while the last still
 * runs, and keeps its result and a run count.
 */
#include "facelib/QTSingleThread.h"

CQTSingleThread::CQTSingleThread() = default;

CQTSingleThread::~CQTSingleThread()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CQTSingleThread::execute(IQTSingThreadImp* item)
{
    if (!item) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running) {
        return false;
    }
    // A finished thread stays joinable until joined, and assigning over it would terminate the
    // program.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = true;
    m_thread = std::thread([this, item] {
        const RESULT64 result = item->Run();
        m_lastResult = result;
        ++m_runs;
        // Cleared last, after the result and count are stored.
        m_running = false;
    });
    return true;
}

bool CQTSingleThread::IsStartAndRun() const { return m_running; }

int CQTSingleThread::GetRunTime() const { return m_runs; }

void CQTSingleThread::ResetRunTime() { m_runs = 0; }

RESULT64 CQTSingleThread::GetLastResult() const { return m_lastResult; }
