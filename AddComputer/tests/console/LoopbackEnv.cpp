/*
 * Builds a complete stage on loopback addresses: a service in a child process, the console's
 * modules loaded into the test process, and agents as further children. SetUp prepares the
 * modules, environment and network settings first, because the processes and modules started later
 * depend on them. It then starts the service, learns its port from a file the service writes, and
 * puts that port where the facade's Login looks for it. TearDown takes the stage down from the
 * facade to the temporary folder. When a needed binary is absent, SetUp stores the reason in
 * missing and returns with the stage unbuilt.
 */
#include "LoopbackEnv.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "ModuleBinding.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Modules.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;

namespace consoletest {
namespace {

// The test program runs one folder below the service and the modules: from /x/bin/console_loopback
// this gives /x/bin.
std::string BinFolder() { return fs::path(hvkos::ProgramFolder()).parent_path().string(); }

// Opens the file afresh on each try, since the other process may not have created or filled it
// yet. A first line without a colon counts as unfinished. On timeout the result is empty, even if
// some partial text was read.
std::string ReadListenFile(const std::string& path, int timeoutMs)
{
    std::string text;
    const bool found = hvktest::WaitUntil(
        [&] {
            std::ifstream in(path);
            return in && std::getline(in, text) && text.find(':') != std::string::npos;
        },
        timeoutMs);
    return found ? text : std::string();
}

// The children of the stage end by themselves once their input closes.
std::unique_ptr<hvktest::ChildProcess> StartChild(const std::vector<std::string>& argv,
                                                  const std::map<std::string, std::string>& env,
                                                  const std::string& outputFile = "")
{
    hvktest::ChildOptions options;
    options.outputFile = outputFile;
    options.exitGraceMs = 10000;
    auto child = std::make_unique<hvktest::ChildProcess>();
    child->Start(argv, env, options);
    return child;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) { return hvktest::WaitUntil(pred, timeoutMs); }

void Loopback::SetUp()
{
    root = std::make_unique<hvktest::TempFolder>("console_loopback_");
    ASSERT_FALSE(root->Path().empty());
    std::string bin = BinFolder();
    service = bin + "/hvk-service";
    // The service is executed and so needs the execute right; the module is only loaded, so
    // reading is enough.
    if (access(service.c_str(), X_OK) != 0 || access((bin + "/NodeMgr.so").c_str(), R_OK) != 0) {
        missing = "hvk-service or NodeMgr.so is not built";
        return;
    }
    // The console's modules: the real ones; the log proxy's stand-in unless the real one
    // is asked for.
    modules = root->Path() + "/modules";
    // Stays empty when the real log proxy is wanted. In that case both the proxy and HVKLogSvr.so
    // must be present in the bin folder.
    std::map<std::string, std::string> standIns;
    if (!m_realLogProxy) {
        standIns["HVKLogCUI.so"] = bin + "/console_fakes/HVKLogCUI.so";
    } else if (access((bin + "/HVKLogCUI.so").c_str(), R_OK) != 0 ||
               access((bin + "/HVKLogSvr.so").c_str(), R_OK) != 0) {
        missing = "HVKLogCUI.so or HVKLogSvr.so is not built";
        return;
    }
    ASSERT_TRUE(hvktest::LinkModules(bin, modules, standIns));
    // These values belong to the test process and must be set before LoadImp brings in the modules
    // below. The service gets values of its own under the same names in StartService.
    setenv("HVK_MODULE_DIR", modules.c_str(), 1);
    setenv("HVK_COMMON_APPDATA", (root->Path() + "/console").c_str(), 1);
    setenv("HVK_MC_ROLE", "console", 1);
    setenv("HVK_MC_DATA_FOLDER", (root->Path() + "/console-mc").c_str(), 1);
    fs::create_directories(root->Path() + "/console");
    fs::create_directories(root->Path() + "/console-mc");

    // The LAN as the network module sees it: workgroups and computers from its
    // configuration, names from one names table; announcements to a port of our own.
    std::string names = root->Path() + "/names.ini";
    {
        // Each name leads to a loopback address, and CONSOLESVC to the one the service listens on,
        // so the whole LAN stays on this machine.
        std::ofstream out(names);
        out << "[names]\nPC1=127.0.0.61\nPC2=127.0.0.62\nPC3=127.0.0.63\nPC9=127.0.0.69\n"
               "CONSOLESVC="
            << m_listenAddress << "\n";
    }
    m_serviceNet = root->Path() + "/service-netwire.ini";
    {
        std::ofstream out(m_serviceNet);
        // HOME is listed without a line of its own under WorkGroupHosts, which gives the service a
        // workgroup with no computers configured.
        out << "[Computer]\nName=CONSOLESVC\nWorkgroup=OFFICE\n[Broadcast]\nPort=" << m_basePort << "\n"
               "[WorkGroups]\nList=LAB,HOME\n[WorkGroupHosts]\nOFFICE=PC1,PC2,PC3\nLAB=PC9\n"
               "[Logon]\nBackend=file\n";
    }
    std::string consoleNet = root->Path() + "/console-netwire.ini";
    {
        std::ofstream out(consoleNet);
        // The console is given a different LAN from the service, DESK with two computers instead
        // of OFFICE with three, so a test can tell whose view it got. The port is one higher,
        // which keeps the two apart on the same machine.
        out << "[Computer]\nName=CONSOLEPC\nWorkgroup=DESK\n[Broadcast]\nPort=" << m_basePort + 1 << "\n"
               "[WorkGroups]\nList=LAB\n[WorkGroupHosts]\nDESK=PC1,PC2\nLAB=PC9\n";
    }
    setenv("HVK_NAMES_FILE", names.c_str(), 1);
    setenv("HVK_NETWIRE_CONFIG", consoleNet.c_str(), 1);

    serviceMc = root->Path() + "/service-mc";
    fs::create_directories(root->Path() + "/service");
    StartService();
    // A failed ASSERT inside StartService leaves only that function, so SetUp has to ask before it
    // goes on.
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    {
        std::ofstream ini(hvkos::ProgramFolder() + "/MgrConfig.ini");
        ini << "[net]\nserverPort=" << servicePort << "\n";
    }
    password = hvkos::IniReadString(bin + "/HVKDB.ini", u"ConsoleAccount", u"DefaultPassword", u"");

    init = static_cast<IHVKInitImp*>(LoadImp("HVKInit.dll", "GetImp"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init->Init(u"console_loopback.ini"), 0u);
    builder = init->GetNetBuilder();
    centre = builder->GetMsgCenter();
    // Must happen before the facade's Init, which fails when no log interface is installed. With
    // the real proxy log is not set here.
    if (!m_realLogProxy) {
        log = new FakeLog();
        InstallLog(log);
    }
    mgr = static_cast<IUINodeMgr*>(LoadImp("NodeMgr.dll", "GetNodeMgrImp"));
    ASSERT_NE(mgr, nullptr);
    ASSERT_EQ(mgr->Init(centre), 0u);
}

// Each pointer is tested because SetUp may have stopped at any step. The facade logs out while the
// centre and the service still run, and the service is stopped before the folder holding its data
// and output is deleted.
void Loopback::TearDown()
{
    if (mgr != nullptr) {
        mgr->Logout();
        mgr->UnInit();
        mgr->Release();
    }
    if (log != nullptr) {
        InstallLog(nullptr);
        log->Release();
    }
    if (centre != nullptr) {
        centre->Stop();
        centre->Release();
    }
    if (builder != nullptr) {
        builder->Release();
    }
    if (init != nullptr) {
        init->Release();
    }
    if (serviceProcess) {
        serviceProcess->Stop(SIGTERM, 10000);
        serviceProcess.reset();
    }
    std::remove((hvkos::ProgramFolder() + "/MgrConfig.ini").c_str());
    root.reset();
}

void Loopback::StartService()
{
    fs::create_directories(serviceMc);
    const std::string output = root->Path() + "/service.out";
    // After a restart the old output would still contain "running", and the wait at the end would
    // succeed before the new process is ready.
    std::remove(output.c_str());
    serviceProcess = StartChild(
        {service},
        std::map<std::string, std::string>{{"HVK_COMMON_APPDATA", root->Path() + "/service"},
                                           {"HVK_MC_ROLE", "server"},
                                           {"HVK_MC_LISTEN", "1"},
                                           {"HVK_MC_LISTEN_ADDRESS", m_listenAddress},
                                           {"HVK_MC_LISTEN_PORT", std::to_string(m_listenPort)},
                                           {"HVK_MC_DATA_FOLDER", serviceMc},
                                           {"HVK_NETWIRE_CONFIG", m_serviceNet},
                                           {"HVK_MODULE_DIR", ""}},
        output);
    ASSERT_TRUE(serviceProcess->Started());
    std::string listen = ReadListenFile(serviceMc + "/listen-server.txt", 30000);
    ASSERT_FALSE(listen.empty()) << "the console service did not start listening";
    servicePort = static_cast<uint16_t>(std::stoi(listen.substr(listen.rfind(':') + 1)));
    // The centre listens before the modules are bound: wait until the service runs.
    ASSERT_TRUE(hvktest::WaitForText(output, "running", 60000)) << "the console service did not come up";
}

void Loopback::RestartServiceWithNewKey()
{
    serviceProcess->Stop(SIGTERM, 10000);
    serviceProcess.reset();
    // Possible only once the process has stopped. Deleting the whole folder makes the new service
    // start without anything stored there, and it also removes the old listen-server.txt, whose
    // port StartService could otherwise read too early.
    fs::remove_all(serviceMc);
    StartService();
}

// The file name contains the process number, so after a restart this finds the log of the current
// service and not the earlier one. The result is empty while no such file exists.
std::string Loopback::ServiceLog() const
{
    const fs::path logs = fs::path(root->Path()) / "service/Orvane/HVK/Logs";
    const std::string name = "hvk-service." + std::to_string(serviceProcess ? serviceProcess->Pid() : 0) + ".log";
    return fs::exists(logs / name) ? (logs / name).string() : std::string();
}

// Starts one more agent against the running service. Nothing is asserted here: if the agent does
// not report in time, hostId or target comes back empty, and the caller has to check them.
std::unique_ptr<hvktest::ChildProcess> Loopback::StartAgent(uint32_t cpuEntries, std::string& hostId, std::string& target)
{
    // The counter gives each agent its own folder, so that no agent's listen-agent.txt is mistaken
    // for another's.
    std::string mc = root->Path() + "/agent-mc-" + std::to_string(++agents);
    fs::create_directories(mc);
    auto agent = StartChild(
        {BinFolder() + "/console_loopback/console_test_agent", "127.0.0.1", std::to_string(servicePort),
         std::to_string(cpuEntries)},
        std::map<std::string, std::string>{{"HVK_MC_ROLE", "agent"},
                                           {"HVK_MC_LISTEN", "1"},
                                           {"HVK_MC_LISTEN_ADDRESS", kAgentAddress},
                                           {"HVK_MC_LISTEN_PORT", "0"},
                                           {"HVK_MC_DATA_FOLDER", mc}});
    std::string ready = agent->WaitForLine("ready ");
    // Cuts off the six characters of "ready " and keeps the rest of the line as the id.
    hostId = ready.size() > 6 ? ready.substr(6) : std::string();
    // The agent was told to listen on port 0, so the address and port it really uses must be read
    // back from its file.
    std::string listen = ReadListenFile(mc + "/listen-agent.txt", 20000);
    target = listen;
    return agent;
}

}  // namespace consoletest
