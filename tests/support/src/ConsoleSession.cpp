/*
 * Drives the console's facade inside the test process against a running ConsoleSystem. Open binds
 * the plug-ins from a module folder linked for this session, logs in with the system's address,
 * port and administrator, and then has the system join its agents through the same node manager.
 * The destructor undoes what was reached: logout, message centre, facade.
 */
#include "hvktest/ConsoleSession.h"

#include <sstream>

#include "KstString.h"
#include "UIPublic.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Modules.h"
#include "hvktest/TextFiles.h"

namespace hvktest {

namespace {

// A module that loads but has no GetSetupUIImp export counts as missing too; Bind then links the
// one from shell_fakes in its place.
bool HasConsoleDeployRole(const std::string& bin)
{
    unsigned error = 0;
    void* module = hvkos::LoadModuleFrom(bin, "DeployMgr.dll", &error);
    return module != nullptr && hvkos::FindExport(module, "GetSetupUIImp") != nullptr;
}

}  // namespace

ConsoleSession::ConsoleSession(ConsoleSystem& system) : m_system(system) {}

ConsoleSession::~ConsoleSession()
{
    if (m_shared) {
        if (m_loggedIn) {
            COvAutoPtr<IUINodeMgr> nodeMgr(m_shared->GetNodeMgr());
            if (nodeMgr) {
                nodeMgr->Logout();
            }
        }
        m_shared->StopMsgCenter();
        m_shared->Release();
    }
}

bool ConsoleSession::Open(std::string& why)
{
    if (!Bind(why)) {
        return false;
    }
    // Bind succeeded only after it got a node manager from this same call, so the pointer is not
    // tested again.
    COvAutoPtr<IUINodeMgr> nodeMgr(m_shared->GetNodeMgr());
    const RESULT64 login = nodeMgr->Login(Utf8ToUtf16(m_system.ServiceAddress()).c_str(), m_system.ServicePort(),
                                          m_system.AdminUser().c_str(), m_system.AdminPassword().c_str());
    if (login != 0) {
        std::ostringstream text;
        text << "the console's login gave 0x" << std::hex << login << ": " << m_system.ServiceLog();
        why = text.str();
        return false;
    }
    // Set before the agents join, so that the destructor logs out even when the join fails.
    m_loggedIn = true;
    return m_system.JoinAgents(nodeMgr.Get(), why);
}

bool ConsoleSession::Bind(std::string& why)
{
    const std::string bin = BinFolder();
    std::map<std::string, std::string> replaced;
    if (!HasConsoleDeployRole(bin)) {
        replaced["DeployMgr.so"] = bin + "/shell_fakes/DeployMgr.so";
    }
    const std::string folder = m_modules.Path() + "/modules";
    if (!LinkModules(bin, folder, replaced)) {
        why = "the console's module folder cannot be made";
        return false;
    }
    m_moduleDir = std::make_unique<EnvironmentScope>("HVK_MODULE_DIR", folder);

    m_shared = CUIPublic::GetInstance();
    const RESULT64 bound = m_shared->Initialize();
    COvAutoPtr<IUINodeMgr> nodeMgr(m_shared->GetNodeMgr());
    COvAutoPtr<IHVKLog> log(m_shared->GetLogImp());
    // A result of zero is not enough: the node manager and the log must both have been bound.
    if (bound != 0 || !nodeMgr || !log) {
        std::ostringstream text;
        text << "the console's plug-ins were not bound (0x" << std::hex << bound << ")";
        why = text.str();
        return false;
    }
    return true;
}

}  // namespace hvktest
