/*
 * Runs the tree's listing requests one at a time on a thread of its own, in the order they were
 * queued. Enqueue adds a request and wakes Loop, which takes it out, calls the source with no lock
 * held and then reports to the sink. The queue, the current source and the record of the running
 * request share one mutex, so other threads can cancel or stop work meanwhile. Quit has to come
 * before Join, since the loop ends only on the quit flag.
 */
#include "FileTreeWorker.h"

CFileTreeWorker::CFileTreeWorker(Sink sink) : m_sink(std::move(sink))
{
    // Started in the body, when the members Loop uses are already built.
    m_thread = std::thread([this] { Loop(); });
}

CFileTreeWorker::~CFileTreeWorker()
{
    Quit();
    Join();
}

void CFileTreeWorker::SetSource(IFileSource* source)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_source = source;
    m_queue.clear();
}

IFileSource* CFileTreeWorker::Source() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_source;
}

void CFileTreeWorker::Enqueue(qlonglong id, NodeIndex index)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_quit) {
            return;
        }
        m_queue.emplace_back(id, index);
    }
    m_wake.notify_one();
}

CFileTreeWorker::Cancelled CFileTreeWorker::Cancel(qlonglong id)
{
    IFileSource* stopAt = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->first == id) {
                m_queue.erase(it);
                return Cancelled::kDequeued;
            }
        }
        if (!m_busy || m_runningId != id) {
            return Cancelled::kNone;
        }
        stopAt = m_runningSource;
    }
    // The source's CloseFind may be called from any thread while its listing runs.
    stopAt->CloseFind(id, true);
    return Cancelled::kStopping;
}

void CFileTreeWorker::StopRunning()
{
    IFileSource* stopAt = nullptr;
    qlonglong id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_busy) {
            return;
        }
        stopAt = m_runningSource;
        id = m_runningId;
    }
    // Called with the lock released: Loop needs it to finish the request, so a CloseFind that
    // waited for the listing would otherwise deadlock.
    stopAt->CloseFind(id, true);
}

void CFileTreeWorker::Quit()
{
    IFileSource* stopAt = nullptr;
    qlonglong id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_quit) {
            return;
        }
        m_quit = true;
        m_queue.clear();
        if (m_busy) {
            stopAt = m_runningSource;
            id = m_runningId;
        }
    }
    m_wake.notify_one();
    if (stopAt) {
        stopAt->CloseFind(id, true);
    }
}

bool CFileTreeWorker::Running() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_busy;
}

void CFileTreeWorker::Join()
{
    // A thread cannot join itself, so a call from the worker returns without waiting. A second
    // Join does nothing.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void CFileTreeWorker::Loop()
{
    for (;;) {
        qlonglong id = 0;
        NodeIndex index = 0;
        IFileSource* source = nullptr;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait(hold, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit) {
                break;
            }
            id = m_queue.front().first;
            index = m_queue.front().second;
            m_queue.pop_front();
            source = m_source;
            // Set under the same lock as the removal from the queue, so Cancel finds a request
            // either queued or running, never in between.
            m_busy = source != nullptr;
            m_runningId = id;
            m_runningSource = source;
        }
        // Without a source the request is dropped and onDone is not called for it.
        if (!source) {
            continue;
        }
        int result = 0;
        source->OnGetData(id, index, &result);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_busy = false;
        }
        if (m_sink.onDone) {
            m_sink.onDone(id, index, result);
        }
    }
    if (m_sink.onEnded) {
        m_sink.onEnded();
    }
}
