/*
 * Keeps one shared registry alive for as long as an object is listed in it. The two free functions
 * fetch the registry, change its list and let go of it again. The last release runs the
 * destructor, which withdraws the instance, raises the stop flag and waits until Run has seen both
 * the flag and an empty list.
 */
#include "LiveObjects.h"

#include <QThread>
#include <chrono>
#include <mutex>

#include "EventMutex.h"

namespace {

std::mutex g_instanceLock;
COVDeleteObjThread* g_instance = nullptr;

constexpr int kCheckIntervalMs = 500;
// The destructor's wait for the thread; short, so the last release returns soon after
// the thread has seen the stop flag.
constexpr int kStopPollMs = 20;

}  // namespace

COVDeleteObjThread::COVDeleteObjThread() { m_worker.execute(this); }

COVDeleteObjThread::~COVDeleteObjThread()
{
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        if (g_instance == this) {
            g_instance = nullptr;
        }
    }
    {
        // The flag changes under the lock the worker waits with. Otherwise it could change between
        // the worker's test and its sleep, the notify would be lost and the wait would last its
        // full 500 ms.
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_stop = 1;
    }
    m_wake.notify_all();
    while (m_worker.IsStartAndRun()) {
        QThread::msleep(kStopPollMs);
    }
}

COVDeleteObjThread* COVDeleteObjThread::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance) {
        g_instance->AddRef();
    } else {
        g_instance = new COVDeleteObjThread();
    }
    return g_instance;
}

void COVDeleteObjThread::Add(void* object)
{
    if (!object) {
        return;
    }
    CQTAutoLock lock(&m_lock);
    if (m_objects.isEmpty()) {
        AddRef();  // the registry lives while anything is registered
    }
    m_objects.append(object);
}

void COVDeleteObjThread::Remove(void* object)
{
    bool emptied = false;
    {
        CQTAutoLock lock(&m_lock);
        emptied = m_objects.removeOne(object) && m_objects.isEmpty();
    }
    // Released outside m_lock, since this may be the last reference and the destructor waits for a
    // worker whose Count needs that lock.
    if (emptied) {
        Release();
    }
}

int COVDeleteObjThread::Count() const
{
    CQTAutoLock lock(&m_lock);
    return m_objects.size();
}

bool COVDeleteObjThread::IsWorkerRunning() const { return m_worker.IsStartAndRun(); }

RESULT64 COVDeleteObjThread::Run()
{
    while (true) {
        {
            std::unique_lock<std::mutex> wake(m_wakeLock);
            m_wake.wait_for(wake, std::chrono::milliseconds(kCheckIntervalMs), [this] { return m_stop != 0; });
        }
        if (m_stop) {
            if (Count() <= 0) {
                return 0;
            }
            // Once the flag is up the wait above returns at once, so this pause alone paces the
            // loop while entries remain.
            QThread::msleep(kStopPollMs);
        }
    }
}

void RegisterLiveObject(void* object)
{
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    registry->Add(object);
}

void UnregisterLiveObject(void* object)
{
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    registry->Remove(object);
}
