// One registered handler or call-back: the centre's reference to it and the calls of it
// that are running. Withdrawing it waits for the running calls (except those of the
// calling thread, which a handler that unregisters itself is inside) and then releases it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class IOVObject;

namespace hvkmc {

class Registration {
public:
    // Takes over one reference of object (the caller has added it).
    explicit Registration(IOVObject* object) : m_object(object) {}
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // False once withdrawn; a true Enter must be paired with Leave.
    bool Enter();
    void Leave();
    void Withdraw();

private:
    void ReleaseObject();

    IOVObject* m_object;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_active = 0;
    bool m_withdrawn = false;
    bool m_releaseWhenIdle = false;
    bool m_released = false;
};

// Enter/Leave as a scope.
class RegistrationCall {
public:
    explicit RegistrationCall(Registration& r) : m_r(r), m_entered(r.Enter()) {}
    ~RegistrationCall()
    {
        if (m_entered) {
            m_r.Leave();
        }
    }
    bool Entered() const { return m_entered; }
    RegistrationCall(const RegistrationCall&) = delete;
    RegistrationCall& operator=(const RegistrationCall&) = delete;

private:
    Registration& m_r;
    bool m_entered;
};

}  // namespace hvkmc
