// The lock of every service object's own state, and the process-wide named-event lock
// that serialises the crypto calls of all modules of one process.
#pragma once

#include <mutex>
#include <string>

class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Guards any lock with Lock and Unlock (a CCriticalSection, the console's CEventMutex).
class CAutoLock {
public:
    template <class Lockable>
    explicit CAutoLock(Lockable* lock) : m_lock(lock), m_unlock(&UnlockOf<Lockable>)
    {
        lock->Lock();
    }
    ~CAutoLock() { m_unlock(m_lock); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    template <class Lockable>
    static void UnlockOf(void* lock)
    {
        static_cast<Lockable*>(lock)->Unlock();
    }

    void* m_lock;
    void (*m_unlock)(void*);
};

// "Global\hvk_openssl_lock_<pid>": open an existing event (true) or create it
// (false: auto-reset, initially signalled). Without the event every call is a no-op.
class CEventLock {
public:
    explicit CEventLock(bool openExisting);
    ~CEventLock();
    CEventLock(const CEventLock&) = delete;
    CEventLock& operator=(const CEventLock&) = delete;
    void Lock();
    void Unlock();
    void Close();
    bool IsValid() const { return m_handle != nullptr; }

    static std::u16string EventName(unsigned long processId);

private:
    void* m_handle = nullptr;
};

class CAutoEventLock {
public:
    CAutoEventLock();
    ~CAutoEventLock();
    CAutoEventLock(const CAutoEventLock&) = delete;
    CAutoEventLock& operator=(const CAutoEventLock&) = delete;

private:
    CEventLock m_lock;
};
