// The console of a loopback test: the shared object of the console program binds the real
// chain of plug-ins (CUIPublic::Initialize), logs in to the ConsoleSystem's service as its
// administrator and adds the system's computers. One per test process: the plug-ins stay
// loaded and the message centre is process-wide.
//
// Until DeployMgr's console role ("GetSetupUIImp") is built, the stand-in of the shell's
// tests (build/bin/shell_fakes/DeployMgr.so, target shell_fake_DeployMgr) takes its
// place in the console's module folder, so that the later plug-ins of the chain are bound.
#pragma once

#include <memory>
#include <string>

#include "hvktest/ConsoleSystem.h"
#include "hvktest/TempFolder.h"

class CUIPublic;

namespace hvktest {

class ConsoleSession {
public:
    explicit ConsoleSession(ConsoleSystem& system);
    // Logs out and releases the shared object.
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Binds, logs in and joins the computers. False with the reason.
    bool Open(std::string& why);
    // Only binds the plug-ins (a test that logs in through the login window). False with
    // the reason.
    bool Bind(std::string& why);
    CUIPublic* Shared() const { return m_shared; }

private:
    ConsoleSystem& m_system;
    TempFolder m_modules{"hvk-console-modules-"};
    std::unique_ptr<EnvironmentScope> m_moduleDir;
    CUIPublic* m_shared = nullptr;
    bool m_loggedIn = false;
};

}  // namespace hvktest
