// The loopback system a console test talks to: hvk-service and managed computers (hvk-agent),
// each a real process with folders of its own, and this test process as the console: its
// data and configuration folders are the system's own, and "MgrConfig.ini" beside the test
// program names the service's port. Tests that use it run from a program folder of their own
// (hvk_add_test's OWN_FOLDER): no test writes into the build's shared bin/.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hvktest/AgentSetup.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/Environment.h"
#include "hvktest/FileOverride.h"
#include "hvktest/TempFolder.h"

class IUINodeMgr;

namespace hvktest {

struct ConsoleAgent {
    std::string name;     // computer name
    std::string address;  // 127.x.y.z of the test's own block
    // false: once joined, the computer's account gets another password, so the stored
    // account fails its logon check and the computer takes no task.
    bool ready = true;
    // The workgroup the computer answers the LAN announcement with.
    std::string workgroup = "CONSOLE";
    // false: JoinAgents leaves the computer out (it runs and answers, but is not managed).
    bool join = true;
    // Further environment of this agent's process (HVK_REMOTEDISK_ROOT, …), over the usual one.
    std::map<std::string, std::string> environment = {};
};

struct ConsoleSystemOptions {
    std::string tag = "console";     // prefix of the system's temporary folder
    std::string serviceAddress;      // where hvk-service listens
    std::string consoleAddress;      // the source address of this process's connections
    std::vector<ConsoleAgent> agents;
    // The service's port; the agents' port is the next, the LAN announcement's the one
    // after. When a port is taken the next attempt starts three higher.
    uint16_t firstPort = 0;
    int attempts = 4;
    // Further environment of hvk-service (HVK_ANNOUNCE_INTERVAL_MS, …).
    std::map<std::string, std::string> serviceEnvironment;
    // Not empty: the installer's computers (the service's [PushInstall] Root, see
    // hvktest/InstallTargets.h), with the settings program beside the service.
    std::string installTargetsRoot;
    // Where hvk-service, hvk-agent and the modules are, when this program runs from a folder
    // of its own below them (its "MgrConfig.ini" stays beside it); empty: beside this program.
    std::string programFolder;
};

class ConsoleSystem {
public:
    explicit ConsoleSystem(ConsoleSystemOptions options);
    // Ends the agents and the service; "MgrConfig.ini" and this process's environment come
    // back as they were.
    ~ConsoleSystem();
    ConsoleSystem(const ConsoleSystem&) = delete;
    ConsoleSystem& operator=(const ConsoleSystem&) = delete;

    // Starts the service (a copy of hvk-service in a folder of its own, with a console
    // password made for this run) and the agents, writes "MgrConfig.ini" beside this
    // program and points this process (HVK_COMMON_APPDATA, XDG_CONFIG_HOME) at the
    // console's folders. False with the reason.
    bool Start(std::string& why);
    // Adds every agent to be joined through the console facade (already logged in) with its account,
    // as an administrator does, and waits until the console sees each connected (and each
    // one that is not to be ready with its failed logon check).
    bool JoinAgents(IUINodeMgr* nodeMgr, std::string& why);

    // Ends hvk-service and starts it again over the same folders, port and console password
    // (its start-up runs again); consoles log in anew. False with the reason.
    bool RestartService(std::string& why);
    // Ends agent i with SIGTERM; its exit status (128 + signal when a signal ended it, -1
    // when it did not end).
    int StopAgent(size_t agent);
    // Starts agent i again over its folders. False with the reason.
    bool RestartAgent(size_t agent, std::string& why);
    // Ends hvk-service with SIGTERM; its exit status as StopAgent's.
    int StopService();
    const std::string& ServiceAddress() const { return m_options.serviceAddress; }
    uint16_t ServicePort() const { return m_servicePort; }
    // The console account: "admin" with the password made for this run.
    std::u16string AdminUser() const { return u"admin"; }
    const std::u16string& AdminPassword() const { return m_password; }
    // The joined agents' host ids, in the order of the options.
    const std::vector<std::u16string>& AgentIds() const { return m_agentIds; }
    std::string ServiceDatabase() const;
    // The service's HVK_COMMON_APPDATA (its keys and "HVK.DB" are below ProductFolder of it).
    std::string ServiceDataFolder() const { return m_root.Path() + "/service"; }
    // The account every agent has, and agent i's password (tests that add computers the way
    // an administrator types them).
    std::u16string AgentAccount() const;
    std::u16string AgentPassword(size_t agent) const;
    std::string ConsoleDataFolder() const { return m_root.Path() + "/console"; }
    std::string ServiceLog() const;
    std::string AgentLog(size_t agent) const;
    // An agent's HVK_COMMON_APPDATA (its "LOCAL.DB" is below ProductFolder of it).
    std::string AgentDataFolder(size_t agent) const;

private:
    bool StartService(std::string& why);
    bool LaunchService(std::string& why);
    bool StartAgent(size_t agent, std::string& why);
    static int Terminate(ChildProcess& process);

    ConsoleSystemOptions m_options;
    TempFolder m_root;
    std::string m_bin;
    std::u16string m_password;
    std::string m_consolePassword;
    uint16_t m_servicePort = 0;
    std::vector<AgentSpec> m_specs;
    std::vector<std::u16string> m_agentIds;
    ChildProcess m_service;
    std::vector<std::unique_ptr<ChildProcess>> m_agents;
    std::unique_ptr<FileOverride> m_mgrConfig;
    std::vector<std::unique_ptr<EnvironmentScope>> m_environment;
};

}  // namespace hvktest
