/*
 * Runs a console system for a test: a service process, the configured agent processes, and the
 * settings that make the test process itself the console. Start tries ports until the service is
 * up, prepares and starts the agents against that port, and only then changes this process's
 * environment and MgrConfig.ini. JoinAgents comes later, with the node manager of a logged-in
 * session, and adds the agents as hosts. The children's data folders and logs lie below one
 * temporary root, and a start is judged by what the child writes to its log.
 */
#include "hvktest/ConsoleSystem.h"

#include <filesystem>
#include <random>
#include <sstream>

#include "KstString.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IUINodeMgr.h"

namespace hvktest {

namespace fs = std::filesystem;

namespace {

// A password made for one run: nothing built in, nothing reused.
std::string RunPassword()
{
    static const char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device random;
    std::string text = "Run-";
    for (int i = 0; i < 16; ++i) {
        // sizeof counts the closing null: 58 - 1 = 57 letters to pick from, so the null cannot get
        // into the password. With "Run-" the result has 20 characters.
        text += kLetters[random() % (sizeof kLetters - 1)];
    }
    return text;
}

// The log file of a child; its start finished once it wrote the hosts' "running;" line. The wait ends
// on that line or on the child's end; its bound only covers a start slowed by a loaded machine.
bool StartHost(ChildProcess& process, const std::string& program, const std::map<std::string, std::string>& env,
               const std::string& log)
{
    ChildOptions options;
    options.outputFile = log;
    // A "running;" line left in the log by an earlier start would otherwise end the wait below at
    // once.
    options.truncateOutput = true;
    options.inputPipe = false;
    options.ownProcessGroup = true;
    if (!process.Start({program}, env, options)) {
        return false;
    }
    const bool up = WaitUntil(
        [&] { return !process.Running() || ReadTextFile(log).find("running;") != std::string::npos; }, 120000);
    // The wait also ends when the child does, so the child is looked at once more: one that wrote
    // its line and then ended is a failed start.
    return up && process.Running();
}

const char kAccount[] = "backup";

// Polls the host until it shows the state. A query that fails counts as "not yet" and is tried
// again, and each try starts from a zeroed record, so nothing of the previous answer is compared.
bool SeenInState(IUINodeMgr* nodeMgr, const char16_t* hostId, uint32_t state)
{
    return WaitUntil(
        [&] {
            _HOST_INFO_DATA host{};
            return nodeMgr->GetHostInfo(hostId, &host) == 0 && host.netstate == state;
        },
        30000);
}

}  // namespace

// The root and the program folder are made from the member m_options, because the parameter has
// been moved from by then. This needs m_options to be declared before both in the class.
ConsoleSystem::ConsoleSystem(ConsoleSystemOptions options)
    : m_options(std::move(options)), m_root(m_options.tag + "-"),
      m_bin(m_options.programFolder.empty() ? BinFolder() : m_options.programFolder)
{
}

ConsoleSystem::~ConsoleSystem()
{
    // The agents go before the service they are connected to, and the children are stopped before
    // this process's own settings are put back.
    for (auto& agent : m_agents) {
        agent->Stop(SIGTERM, 15000, true);
    }
    m_service.Stop(SIGTERM, 15000, true);
    m_mgrConfig.reset();
    // Start gives each variable a single scope, so the order in which the scopes are destroyed
    // does not matter.
    m_environment.clear();
}

std::string ConsoleSystem::ServiceDatabase() const { return ProductFolder(m_root.Path() + "/service") + "/HVK.DB"; }

std::string ConsoleSystem::ServiceLog() const { return ReadTextFile(m_root.Path() + "/service.log"); }

// Goes by the file name and not by m_agents, so StartAgent can quote the log of an agent it has
// not stored yet.
std::string ConsoleSystem::AgentLog(size_t agent) const
{
    return ReadTextFile(m_root.Path() + "/agent" + std::to_string(agent) + ".log");
}

std::string ConsoleSystem::AgentDataFolder(size_t agent) const
{
    return agent < m_specs.size() ? m_specs[agent].folder : std::string();
}

// Makes one attempt on the current m_servicePort. Start may call it several times on the same
// folders, so each step has to cope with what an earlier attempt left: copies and settings are
// overwritten, the password is kept.
bool ConsoleSystem::StartService(std::string& why)
{
    const std::string data = m_root.Path() + "/service";
    const std::string program = m_root.Path() + "/service-bin";
    const std::string product = ProductFolder(data);
    std::error_code error;
    if (!MakePrivateFolders(product) || !MakePrivateFolders(program)) {
        why = "the service's folders cannot be made below " + m_root.Path();
        return false;
    }
    // The service runs from a copy in a folder of its own, because servercfg.txt with this run's
    // ports is written beside the program.
    fs::copy_file(m_bin + "/hvk-service", program + "/hvk-service", fs::copy_options::overwrite_existing, error);
    // Creating a link that is already there is an error, so a second attempt must skip it.
    if (!error && !fs::exists(program + "/libhvk_process.so")) {
        fs::create_symlink(m_bin + "/libhvk_process.so", program + "/libhvk_process.so", error);
    }
    if (!error && !m_options.installTargetsRoot.empty()) {
        fs::copy_file(m_bin + "/PLXCSetting.exe", program + "/PLXCSetting.exe", fs::copy_options::overwrite_existing,
                      error);
    }
    // The steps above share one error code and each runs only while it is clear, so the message is
    // that of the first failure.
    if (error) {
        why = "hvk-service cannot be copied: " + error.message();
        return false;
    }
    // One password for every attempt: a start that was only slow has already stored it in the
    // service's database, and a new one would then be refused at the login.
    if (m_consolePassword.empty()) {
        m_consolePassword = RunPassword();
    }
    const std::string& password = m_consolePassword;
    m_password = Utf8ToUtf16(password);
    // An attempt takes three ports in a row: m_servicePort for the service, the next as its
    // ClientPort, which the agents are given, and the one after it for the announcements.
    const uint16_t announce = static_cast<uint16_t>(m_servicePort + 2);
    if (!WriteTextFile(m_root.Path() + "/console-password.txt", password + "\n") ||
        !WriteTextFile(product + "/netwire.ini",
                       "[Adapter]\nName=lo\nAddress=" + m_options.serviceAddress +
                           "\n[Computer]\nName=HVK-CONSOLE-SERVER\nWorkgroup=SERVERS\n[Broadcast]\n"
                           "Address=127.255.255.255\nPort=" + std::to_string(announce) + "\n" +
                           (m_options.installTargetsRoot.empty()
                                ? std::string()
                                : "[PushInstall]\nRoot=" + m_options.installTargetsRoot + "\n")) ||
        !WriteTextFile(program + "/servercfg.txt", "[net]\nPORT=" + std::to_string(m_servicePort) +
                                                       "\nClientPort=" + std::to_string(m_servicePort + 1) + "\n")) {
        why = "the service's settings cannot be written";
        return false;
    }
    return LaunchService(why);
}

// Starts the service on the files StartService has written. RestartService comes straight here, so
// the port, the password and the database stay as they were.
bool ConsoleSystem::LaunchService(std::string& why)
{
    const std::string data = m_root.Path() + "/service";
    const std::string program = m_root.Path() + "/service-bin";
    const std::string product = ProductFolder(data);
    std::map<std::string, std::string> environment = {{"HVK_COMMON_APPDATA", data},
                               {"HVK_MODULE_DIR", m_bin},
                               {"HVK_NAMES_FILE", ""},
                               {"HVK_NETWIRE_CONFIG", product + "/netwire.ini"},
                               {"HVK_CONSOLE_PASSWORD_FILE", m_root.Path() + "/console-password.txt"},
                               {"HVK_MC_LISTEN_ADDRESS", m_options.serviceAddress},
                               {"HVK_MC_LISTEN_PORT", ""},
                               {"HVK_MC_SOURCE_ADDRESS", ""},
                               {"HVK_MC_ROLE", ""},
                               {"HVK_MC_DATA_FOLDER", ""}};
    // Applied last, so a test's entry replaces the default of the same name or adds a new one.
    for (const auto& [name, value] : m_options.serviceEnvironment) {
        environment[name] = value;
    }
    const bool up = StartHost(m_service, program + "/hvk-service", environment, m_root.Path() + "/service.log");
    if (!up) {
        // A child that was only slow may still be alive here; it has to end before the next
        // attempt starts m_service again.
        m_service.Stop(SIGTERM, 5000, true);
        why = "hvk-service did not start on " + m_options.serviceAddress + ":" + std::to_string(m_servicePort) +
              ": " + ServiceLog();
    }
    return up;
}

bool ConsoleSystem::RestartService(std::string& why)
{
    m_service.Stop(SIGTERM, 5000, true);
    return LaunchService(why);
}

// The index must be one of m_specs. Start fills that list one for one from m_options.agents, so
// the same index fits both.
bool ConsoleSystem::StartAgent(size_t agent, std::string& why)
{
    const AgentSpec& spec = m_specs[agent];
    auto process = std::make_unique<ChildProcess>();
    std::map<std::string, std::string> environment =
        AgentEnvironment(spec, static_cast<uint16_t>(m_servicePort + 1), "", m_bin);
    for (const auto& [name, value] : m_options.agents[agent].environment) {
        environment[name] = value;
    }
    const bool up = StartHost(*process, m_bin + "/hvk-agent", environment,
                              m_root.Path() + "/agent" + std::to_string(agent) + ".log");
    if (!up) {
        why = "hvk-agent " + spec.name + " did not start: " + AgentLog(agent);
    }
    // Stored even when the start failed, which keeps positions in m_agents equal to the agents'
    // numbers and lets the destructor stop the child. Start adds them in order; a restart replaces
    // the old entry.
    if (agent < m_agents.size()) {
        m_agents[agent] = std::move(process);
    } else {
        m_agents.push_back(std::move(process));
    }
    return up;
}

// A child that has already ended gets no signal, and its result is collected without waiting. The
// result of Wait goes back to the caller, so a test can check how the child ended.
int ConsoleSystem::Terminate(ChildProcess& process)
{
    if (!process.Running()) {
        return process.Wait(0);
    }
    process.Signal(SIGTERM);
    return process.Wait(30000);
}

int ConsoleSystem::StopAgent(size_t agent)
{
    return agent < m_agents.size() ? Terminate(*m_agents[agent]) : -1;
}

bool ConsoleSystem::RestartAgent(size_t agent, std::string& why)
{
    if (agent >= m_agents.size()) {
        why = "no such agent";
        return false;
    }
    // The old process is ended first, since the new one uses the same data folder and log file.
    Terminate(*m_agents[agent]);
    return StartAgent(agent, why);
}

int ConsoleSystem::StopService() { return Terminate(m_service); }

bool ConsoleSystem::Start(std::string& why)
{
    if (m_root.Path().empty()) {
        why = "no temporary folder";
        return false;
    }
    // The agents share this password for their account; the console's own is made separately in
    // StartService.
    const std::string password = RunPassword();
    for (size_t i = 0; i < m_options.agents.size(); ++i) {
        const ConsoleAgent& agent = m_options.agents[i];
        m_specs.push_back(AgentSpec{m_root.Path() + "/agent" + std::to_string(i), agent.address, agent.name, agent.workgroup,
                                    "Windows 10 Pro", "13.0", kAccount, password});
    }
    bool started = false;
    // After a failed attempt why keeps its text even if a later attempt succeeds, so callers must
    // go by the returned value.
    for (int attempt = 0; attempt < m_options.attempts && !started; ++attempt) {
        // Steps of three keep the attempts' ports apart: with firstPort 20000 the first attempt
        // takes 20000 to 20002 and the second 20003 to 20005.
        m_servicePort = static_cast<uint16_t>(m_options.firstPort + 3 * attempt);
        started = StartService(why);
    }
    if (!started) {
        return false;
    }
    // The agents' settings are derived from m_servicePort, which is final only once the service is
    // up.
    for (size_t i = 0; i < m_specs.size(); ++i) {
        if (!PrepareAgent(m_specs[i], static_cast<uint16_t>(m_servicePort + 2), m_bin)) {
            why = "agent " + m_specs[i].name + " cannot be prepared";
            return false;
        }
        if (!StartAgent(i, why)) {
            return false;
        }
    }

    // This process is the console: folders of its own, the centre's settings from its file.
    m_environment.push_back(std::make_unique<EnvironmentScope>("HVK_COMMON_APPDATA", ConsoleDataFolder()));
    m_environment.push_back(std::make_unique<EnvironmentScope>("XDG_CONFIG_HOME", ConsoleDataFolder() + "/config"));
    // EnvironmentScope unsets a variable when its value is empty, so nothing inherited is left
    // under these names until the scopes end.
    for (const char* name : {"HVK_MC_ROLE", "HVK_MC_SOURCE_ADDRESS", "HVK_MC_LISTEN_PORT", "HVK_MC_LISTEN_ADDRESS",
                             "HVK_MC_DATA_FOLDER", "HVK_MC_IDENTITY_FOLDER", "HVK_NAMES_FILE"}) {
        m_environment.push_back(std::make_unique<EnvironmentScope>(name, ""));
    }
    if (!MakePrivateFolders(ConsoleDataFolder() + "/config")) {
        why = "the console's folders cannot be made";
        return false;
    }
    m_mgrConfig = std::make_unique<FileOverride>(BinFolder() + "/MgrConfig.ini",
                                                 "[net]\nserverPort=" + std::to_string(m_servicePort) +
                                                     "\n\n[msgcenter]\nRole=console\nSourceAddress=" +
                                                     m_options.consoleAddress + "\n");
    // This also fails when FileOverride refuses the path because it lies in the build's shared
    // program folders.
    if (!m_mgrConfig->Written()) {
        why = "MgrConfig.ini cannot be written beside " + BinFolder();
        return false;
    }
    return true;
}

bool ConsoleSystem::JoinAgents(IUINodeMgr* nodeMgr, std::string& why)
{
    if (nodeMgr == nullptr) {
        why = "no console facade";
        return false;
    }
    // Holds only the agents that join, so its positions can differ from the agents' numbers: if
    // agent 0 does not join and agent 1 does, entry 0 is the id of agent 1.
    m_agentIds.clear();
    for (size_t i = 0; i < m_specs.size(); ++i) {
        if (!m_options.agents[i].join) {
            continue;
        }
        char16_t id[40] = {};
        const RESULT64 code = nodeMgr->AddHost(Utf8ToUtf16(m_specs[i].address).c_str(), Utf8ToUtf16(kAccount).c_str(),
                                               Utf8ToUtf16(m_specs[i].password).c_str(), id);
        // A zero code with an empty id is a failure too, as the waits below need the id to find
        // the host.
        if (code != 0 || id[0] == 0) {
            std::ostringstream text;
            text << "adding " << m_specs[i].name << " gave 0x" << std::hex << code << ": " << AgentLog(i);
            why = text.str();
            return false;
        }
        m_agentIds.push_back(id);
        // The host has to be seen connected first; only then does a failed logon further down show
        // the effect of the changed account.
        if (!SeenInState(nodeMgr, id, HOST_STATE_NORMAL)) {
            why = "the console does not see " + m_specs[i].name + " connected: " + AgentLog(i);
            return false;
        }
        if (m_options.agents[i].ready) {
            continue;
        }
        // The account changes on the computer: its next check-in fails the stored account.
        const std::string product = ProductFolder(m_specs[i].folder);
        // The new password is kept nowhere. AgentPassword still gives the one the host was added
        // with, which no longer fits the account.
        if (RunProgram({m_bin + "/hvk-account", product + "/accounts", kAccount}, RunPassword() + "\n") != 0 ||
            !SeenInState(nodeMgr, id, HOST_STATE_LOGON_FAILED)) {
            why = "the console does not see " + m_specs[i].name + " fail its logon check: " + AgentLog(i);
            return false;
        }
    }
    return true;
}

std::u16string ConsoleSystem::AgentAccount() const { return Utf8ToUtf16(kAccount); }

std::u16string ConsoleSystem::AgentPassword(size_t agent) const
{
    return agent < m_specs.size() ? Utf8ToUtf16(m_specs[agent].password) : std::u16string();
}

}  // namespace hvktest
