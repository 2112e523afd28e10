// The console's small locks: CEventMutex, a lock that any thread may release (one holder,
// not re-entrant), guarded by CAutoLock (Locks.h); CQTAutoLock, a scoped QMutex guard.
#pragma once

#include <QMutex>
#include <condition_variable>
#include <mutex>

class CEventMutex {
public:
    CEventMutex();
    CEventMutex(const CEventMutex&) = delete;
    CEventMutex& operator=(const CEventMutex&) = delete;

    // Waits without a limit until the lock is free and takes it.
    void Lock();
    // Takes the lock when it comes free within ms; false otherwise.
    bool TryLock(int ms);
    // Frees the lock (from any thread); non-zero on success.
    int Unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_free = true;
};

class CQTAutoLock {
public:
    explicit CQTAutoLock(QMutex* mutex);
    virtual ~CQTAutoLock();
    CQTAutoLock(const CQTAutoLock&) = delete;
    CQTAutoLock& operator=(const CQTAutoLock&) = delete;

private:
    QMutex* m_mutex;
};
