/*
 * Records the calls made to the mail and FTP interfaces and lets a test steer them. FakeMailModule
 * gives COptionWnd two functions that hand out the same two objects, so the calls of several
 * windows end up in one record. Each fake guards its record with its own mutex, and the getters
 * return copies that stay valid while calls go on. To catch a mail Connect midway, a test calls
 * Hold first, waits until Entered is true and lets it go with ReleaseHeld.
 */
#include "FakeMailModule.h"

namespace {

// A null pointer gets its own text so that a test can tell it from an empty string; building a
// string from null is undefined.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

}  // namespace

RESULT64 FakeEmail::Connect(const char16_t* server, uint32_t port, const char16_t* user, const char16_t* password,
                            uint32_t sslFlag, const char16_t* reserved1, const char16_t* reserved2,
                            const char16_t* reserved3, const char16_t* displayName)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_connects.push_back({Text(server), Text(user), Text(password), Text(reserved1), Text(reserved2),
                          Text(reserved3), Text(displayName), port, sslFlag});
    // Set before the wait, so that a test sees a held call as entered. The wait gives up the
    // mutex, which lets Entered and ReleaseHeld run meanwhile; with no hold it ends at once.
    m_entered = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_hold; });
    m_returned = true;
    return 0;
}

RESULT64 FakeEmail::SendMail(const char16_t* recipient, const char16_t* subject, const char16_t* body,
                             uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sends.push_back({Text(recipient), Text(subject), Text(body), flags});
    // The call is already stored, so the first one gets index 0. sendResult runs with m_lock held
    // and must not call this object's locking methods.
    return sendResult ? sendResult(m_sends.size() - 1) : 0;
}

std::vector<FakeEmail::ConnectCall> FakeEmail::Connects()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connects;
}

std::vector<FakeEmail::SendCall> FakeEmail::Sends()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sends;
}

void FakeEmail::Hold()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = true;
}

void FakeEmail::ReleaseHeld()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hold = false;
    m_changed.notify_all();
}

bool FakeEmail::Entered()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entered;
}

bool FakeEmail::Returned()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_returned;
}

bool FakeEmail::ReleasedWhileRunning()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_releasedWhileRunning;
}

int32_t FakeEmail::Release()
{
    {
        // The lock ends with this block, before the base Release, which may destroy the object and
        // its mutex.
        std::lock_guard<std::mutex> lock(m_lock);
        m_releasedWhileRunning = m_releasedWhileRunning || (m_entered && !m_returned);
    }
    return IOVObject::Release();
}

RESULT64 FakeFtp::Connect(const char16_t* address, const char16_t* user, const char16_t* password, uint32_t port,
                          uint32_t tries, uint32_t reserved, uint32_t anonymous, uint32_t port2, uint32_t passive)
{
    std::lock_guard<std::mutex> lock(m_lock);
    ConnectCall call{Text(address), Text(user), Text(password), {port, tries, reserved, anonymous, port2, passive}};
    m_calls.push_back(call);
    return result;
}

std::vector<FakeFtp::ConnectCall> FakeFtp::Calls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

FakeMailModule::FakeMailModule() : m_email(new FakeEmail()), m_ftp(new FakeFtp())
{
    COptionWnd::SetMailModuleSource({[this]() -> IHVKEmailImp* {
                                         // The added reference belongs to the caller; the one from
                                         // construction stays with this object until its
                                         // destructor.
                                         m_email->AddRef();
                                         return m_email;
                                     },
                                     [this]() -> IHVKFtp* {
                                         m_ftp->AddRef();
                                         return m_ftp;
                                     }});
}

FakeMailModule::~FakeMailModule()
{
    // The functions capture this, so they are taken out before the references are given back.
    COptionWnd::SetMailModuleSource({});
    m_email->Release();
    m_ftp->Release();
}
