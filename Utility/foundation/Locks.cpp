#include "Locks.h"

#include "WinFormat.h"
#include "hvkos/NamedEvent.h"

namespace {
// The name of this process's lock, made once per thread and process (a forked child makes
// its own): it is asked for around every OpenSSL call of the credential forms.
const std::u16string& OwnEventName()
{
    thread_local unsigned long made = 0;
    thread_local std::u16string name;
    const unsigned long id = hvkos::CurrentProcessId();
    if (made != id) {
        name = CEventLock::EventName(id);
        made = id;
    }
    return name;
}
}  // namespace

CEventLock::CEventLock(bool openExisting)
{
    const std::u16string& name = OwnEventName();
    m_handle = openExisting ? hvkos::OpenNamedEvent(name)
                            : hvkos::CreateNamedEvent(name, /*manualReset=*/false,
                                                      /*initiallySignalled=*/true);
}

CEventLock::~CEventLock() { Close(); }

void CEventLock::Lock()
{
    if (m_handle != nullptr) {
        hvkos::WaitNamedEvent(m_handle, -1);
    }
}

void CEventLock::Unlock()
{
    if (m_handle != nullptr) {
        hvkos::SetNamedEvent(m_handle);
    }
}

void CEventLock::Close()
{
    if (m_handle != nullptr) {
        hvkos::CloseNamedEvent(m_handle);
        m_handle = nullptr;
    }
}

std::u16string CEventLock::EventName(unsigned long processId)
{
    std::u16string name;
    WinFormat(name, u"Global\\hvk_openssl_lock_%d", static_cast<int>(processId));
    return name;
}

CAutoEventLock::CAutoEventLock() : m_lock(true) { m_lock.Lock(); }

CAutoEventLock::~CAutoEventLock()
{
    m_lock.Unlock();
    m_lock.Close();
}
