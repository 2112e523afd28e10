// Stand-ins for the mail module's two interfaces that record every call (on whatever
// thread it comes) and answer as the test scripts them; put in place for the windows made
// while a FakeMailModule lives.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "OptionWnd.h"
#include "interfaces/IHVKEmail.h"

class FakeEmail : public IHVKEmailImp {
public:
    struct ConnectCall {
        std::u16string server, user, password, reserved1, reserved2, reserved3, displayName;
        uint32_t port = 0, ssl = 0;
    };
    struct SendCall {
        std::u16string recipient, subject, body;
        uint32_t flags = 0;
    };

    RESULT64 Connect(const char16_t* server, uint32_t port, const char16_t* user, const char16_t* password,
                     uint32_t sslFlag, const char16_t* reserved1, const char16_t* reserved2,
                     const char16_t* reserved3, const char16_t* displayName) override;
    RESULT64 SendMail(const char16_t* recipient, const char16_t* subject, const char16_t* body,
                      uint32_t flags) override;

    std::vector<ConnectCall> Connects();
    std::vector<SendCall> Sends();
    // The answer of the n-th SendMail (0 first); 0 when unset.
    std::function<RESULT64(size_t)> sendResult;

    // Holds Connect until Release is called; Entered and Returned tell where it is.
    void Hold();
    void ReleaseHeld();
    bool Entered();
    bool Returned();
    // A reference was given back while a Connect was running.
    bool ReleasedWhileRunning();
    int32_t Release() override;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ConnectCall> m_connects;
    std::vector<SendCall> m_sends;
    bool m_hold = false;
    bool m_entered = false;
    bool m_returned = false;
    bool m_releasedWhileRunning = false;
};

class FakeFtp : public IHVKFtp {
public:
    struct ConnectCall {
        std::u16string address, user, password;
        uint32_t numbers[6] = {};
    };
    RESULT64 Connect(const char16_t* address, const char16_t* user, const char16_t* password, uint32_t port,
                     uint32_t tries, uint32_t reserved, uint32_t anonymous, uint32_t port2,
                     uint32_t passive) override;
    std::vector<ConnectCall> Calls();
    RESULT64 result = 0;

private:
    std::mutex m_lock;
    std::vector<ConnectCall> m_calls;
};

// Both stand-ins, handed to every options window made meanwhile.
class FakeMailModule {
public:
    FakeMailModule();
    ~FakeMailModule();
    FakeEmail& Email() { return *m_email; }
    FakeFtp& Ftp() { return *m_ftp; }

private:
    FakeEmail* m_email;
    FakeFtp* m_ftp;
};
