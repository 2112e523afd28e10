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

class CAutoLock {
public:
    explicit CAutoLock(CCriticalSection* cs) : m_cs(cs) { m_cs->Lock(); }
    ~CAutoLock() { m_cs->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCriticalSection* m_cs;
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
