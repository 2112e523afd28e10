// Installing the agent end to end (labels deploy and e2e): hvk-service with the real
// deployment, file and installer modules on loopback, a console process that logs in
// through NodeMgr's console facade, and three managed computers of the installer (folders
// below its [PushInstall] Root) at 127.0.4.71-73. The console uploads the built agent
// package, probes the computers, installs on all three (the third with a wrong password)
// and cancels a fourth that waits; the installed agents then answer on their addresses, are
// added through the facade, get ready and list their disks to the console, and no password
// reaches a log.
//
// The console runs from a folder of this test's own (a copy of the probe beside its
// "MgrConfig.ini"), so that no other test's settings file is shared.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "Json.h"
#include "hvkos/ModuleLoader.h"
#include "hvkos/ProcessAlive.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;
using hvktest::ChildProcess;

namespace {

// This test's block: the service, the console's source address and the computers; the
// agents' port is the service's port less 2, as the other loopback tests derive it.
constexpr const char* kServiceAddress = "127.0.4.70";
constexpr const char* kConsoleSource = "127.0.4.69";
constexpr uint16_t kServicePort = 52310;
constexpr uint16_t kAgentPort = kServicePort - 2;
constexpr uint16_t kAnnouncePort = kServicePort - 1;
constexpr const char* kConsolePassword = "deploy-install-Console-4";
constexpr const char* kWrongPassword = "Wrong-Target-Pass";
constexpr const char* kWaiting = "127.0.4.74";

struct Computer {
    std::string address;
    std::string user;
    std::string password;
};
const Computer kComputers[] = {
    {"127.0.4.71", "admin71", "Target-Pass-71"},
    {"127.0.4.72", "admin72", "Target-Pass-72"},
    {"127.0.4.73", "admin73", "Target-Pass-73"},
};

std::string Bin() { return fs::path(hvkos::ProgramFolder()).parent_path().string(); }

bool Answers(const std::string& address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

JsonValue Item(const Computer& computer, const std::string& password)
{
    return {{"ClientIP", computer.address}, {"UserName", computer.user}, {"Password", password},
            {"KVVersion", 1},           {"OSVersion", 0},            {"OSName", ""},
            {"OSLanguage", 0},          {"KVVerName", ""},           {"Process", 0},
            {"State", 1},               {"err", 0}};
}

// The console process: requests of module 102 and the probe's other commands; the pushed
// progress items are kept as they pass by.
class Console {
public:
    bool Start(const std::string& root)
    {
        const std::string folder = root + "/console-bin";
        hvktest::MakePrivateFolders(folder);
        std::error_code ec;
        fs::copy_file(Bin() + "/deploy_e2e/deploy_console_probe", folder + "/deploy_console_probe", ec);
        fs::create_symlink(Bin() + "/libhvk_process.so", root + "/libhvk_process.so", ec);
        hvktest::WriteTextFile(folder + "/MgrConfig.ini", "[net]\nserverPort=" + std::to_string(kServicePort) + "\n");
        const std::string data = root + "/console";
        hvktest::MakePrivateFolders(data + "/config");
        if (!m_process.Start({folder + "/deploy_console_probe", kServiceAddress},
                             {{"HVK_MODULE_DIR", Bin()},
                              {"HVK_COMMON_APPDATA", data},
                              {"XDG_CONFIG_HOME", data + "/config"},
                              {"HVK_MC_ROLE", "console"},
                              {"HVK_MC_SOURCE_ADDRESS", kConsoleSource},
                              {"HVK_MC_DATA_FOLDER", ""},
                              {"HVK_MC_LISTEN_PORT", ""},
                              {"HVK_MC_LISTEN_ADDRESS", ""},
                              {"HVK_NAMES_FILE", ""}},
                             true)) {
            return false;
        }
        m_process.SendLine(kConsolePassword);
        return Next("READY", 60000) == "READY";
    }
    ~Console()
    {
        m_process.SendLine("quit");
        m_process.Wait(10000);
    }
    uint64_t Send(uint32_t type, const JsonValue& request, JsonValue* reply = nullptr)
    {
        m_process.SendLine("send " + std::to_string(type) + " " + JsonDumpUtf8(request));
        const std::string line = Next("RESULT ", 120000);
        if (line.empty()) {
            ADD_FAILURE() << "no answer to " << type;
            return ~0ull;
        }
        const size_t space = line.find(' ', 7);
        if (reply) {
            JsonParseUtf8(*reply, line.substr(space + 1));
        }
        return std::stoull(line.substr(7, space - 7), nullptr, 16);
    }
    std::string Command(const std::string& command, const std::string& answer)
    {
        m_process.SendLine(command);
        return Next(answer, 60000);
    }
    // Reads pushed items until done holds for what has arrived, or ms pass.
    bool WaitProgress(const std::function<bool()>& done, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || (Next("\n", static_cast<int>(left)).empty() && !done())) {
                return done();
            }
        }
        return true;
    }
    std::vector<JsonValue> progress;  // every pushed item, in order

private:
    // The next line starting with prefix; progress items on the way are kept.
    std::string Next(const std::string& prefix, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !m_process.ReadLine(line, static_cast<int>(left))) {
                return std::string();
            }
            if (line.rfind("PROGRESS ", 0) == 0) {
                JsonValue items;
                if (JsonParseUtf8(items, line.substr(9)) && items.is_array()) {
                    for (const JsonValue& item : items) {
                        progress.push_back(item);
                    }
                }
                if (prefix == "\n") {
                    return line;
                }
                continue;
            }
            if (line.rfind(prefix, 0) == 0) {
                return line;
            }
        }
    }

    ChildProcess m_process;
};

// The agent an installation started on a computer, when it still runs from its disk.
void StopAgent(const std::string& folder)
{
    const std::string text = hvktest::ReadTextFile(folder + "/hvk.pid");
    const pid_t pid = hvkos::ProcessIdFromText(text.substr(0, text.find('\n')).c_str());
    std::error_code ec;
    const std::string program = pid > 0 ? fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() : "";
    if (!ec && program.rfind(folder + "/disk/", 0) == 0) {
        kill(pid, SIGTERM);
        hvktest::WaitUntil([&] { return !hvkos::ProcessIsRunning(pid); }, 15000);
    }
}

// The agent an installation started on a computer; 0 when none runs.
pid_t InstalledAgent(const std::string& folder)
{
    const std::string text = hvktest::ReadTextFile(folder + "/hvk.pid");
    const pid_t pid = hvkos::ProcessIdFromText(text.substr(0, text.find('\n')).c_str());
    return pid > 0 && hvkos::ProcessIsRunning(pid) ? pid : 0;
}

// The sockets a process holds, as "socket:[inode]".
std::set<std::string> SocketsOf(pid_t pid)
{
    std::set<std::string> sockets;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("socket:", 0) == 0) {
            sockets.insert(target);
        }
    }
    return sockets;
}

// The descriptors the process opened itself (its sockets, its event descriptors, its files
// below the folder) that a program it starts would inherit; what it inherited at its own
// start is not its doing and is left out.
std::vector<std::string> DescriptorsWithoutCloseOnExec(pid_t pid, const std::string& folder)
{
    std::vector<std::string> open;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc + "/fdinfo", ec)) {
        const std::string fd = entry.path().filename().string();
        const std::string info = hvktest::ReadTextFile(entry.path().string());
        const size_t at = info.find("flags:");
        if (std::stoi(fd) <= 2 || at == std::string::npos) {
            continue;
        }
        const std::string target = fs::read_symlink(proc + "/fd/" + fd, ec).string();
        const bool own = target.rfind("socket:", 0) == 0 || target.rfind("anon_inode:", 0) == 0 ||
                         target.rfind(folder, 0) == 0;
        if (own && (std::stoul(info.substr(at + 6), nullptr, 8) & O_CLOEXEC) == 0) {
            open.push_back(fd + " " + target);
        }
    }
    return open;
}

class InstallEndToEnd : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const Computer& computer : kComputers) {
            StopAgent(m_computers + "/" + computer.address);
        }
        m_service.Stop(SIGTERM, 30000);
    }

    hvktest::TempFolder m_root{"hvk-install-e2e-"};
    std::string m_computers = m_root.Path() + "/computers";
    ChildProcess m_service;
};

}  // namespace

TEST_F(InstallEndToEnd, TheAgentIsInstalledOnEachComputerOneAtATimeAndJoins)
{
    const std::string bin = Bin();
    const std::string root = m_root.Path();
    ASSERT_TRUE(fs::exists(bin + "/" HVK_AGENT_PACKAGE_NAME));

    // The service runs from a folder of its own: its settings file names the ports, and the
    // settings program lies beside it, where the service copies it from.
    const std::string svcbin = root + "/svcbin";
    ASSERT_TRUE(hvktest::MakePrivateFolders(svcbin));
    fs::copy_file(bin + "/hvk-service", svcbin + "/hvk-service");
    fs::create_symlink(bin + "/libhvk_process.so", svcbin + "/libhvk_process.so");
    fs::copy_file(bin + "/PLXCSetting.exe", svcbin + "/PLXCSetting.exe");
    ASSERT_TRUE(hvktest::WriteTextFile(svcbin + "/servercfg.txt", "[net]\nPORT=" + std::to_string(kServicePort) +
                                                                      "\nClientPort=" + std::to_string(kAgentPort) +
                                                                      "\n"));
    const std::string service = root + "/service";
    const std::string product = service + "/Orvane/HVK";
    ASSERT_TRUE(hvktest::WriteTextFile(
        product + "/netwire.ini",
        std::string("[Adapter]\nName=lo\nAddress=") + kServiceAddress +
            "\n[Computer]\nName=HVK-INSTALL-SERVER\n[Broadcast]\nAddress=127.255.255.255\nPort=" +
            std::to_string(kAnnouncePort) + "\n[PushInstall]\nRoot=" + m_computers + "\n"));
    ASSERT_TRUE(hvktest::WriteTextFile(root + "/password", std::string(kConsolePassword) + "\n"));
    for (size_t i = 0; i < 3; ++i) {
        const Computer& c = kComputers[i];
        const std::string folder = m_computers + "/" + c.address;
        ASSERT_TRUE(hvktest::WriteTextFile(
            folder + "/target.ini",
            "[Computer]\nName=TARGET7" + std::to_string(i + 1) + "\nWorkgroup=OFFICE\nOSName=Windows 10 Pro\n" +
                "[Broadcast]\nAddress=127.255.255.255\nPort=" + std::to_string(kAnnouncePort) + "\n" +
                "[Target]\nOSLanguage=1033\nBackupVersion=13.0\nAgentPort=" + std::to_string(kAgentPort) + "\n"));
        ASSERT_EQ(hvktest::RunProgram({bin + "/hvk-account", folder + "/accounts", c.user}, c.password + "\n"), 0);
    }

    hvktest::ChildOptions options;
    options.outputFile = root + "/service.log";
    options.inputPipe = false;
    options.ownProcessGroup = true;
    const std::map<std::string, std::string> serviceEnv = {{"HVK_COMMON_APPDATA", service},
                                                           {"HVK_MODULE_DIR", bin},
                                                           {"HVK_NETWIRE_CONFIG", product + "/netwire.ini"},
                                                           {"HVK_CONSOLE_PASSWORD_FILE", root + "/password"},
                                                           {"HVK_NAMES_FILE", ""},
                                                           {"HVK_MC_ROLE", ""},
                                                           {"HVK_MC_DATA_FOLDER", ""},
                                                           {"HVK_MC_LISTEN_ADDRESS", kServiceAddress},
                                                           {"HVK_MC_LISTEN_PORT", ""}};
    ASSERT_TRUE(m_service.Start({svcbin + "/hvk-service"}, serviceEnv, options));
    ASSERT_TRUE(hvktest::WaitForText(options.outputFile, "hvk-service: running", 60000))
        << hvktest::ReadTextFile(options.outputFile);
    ASSERT_NE(hvktest::ReadTextFile(options.outputFile).find("serves module 102"), std::string::npos);

    Console console;
    ASSERT_TRUE(console.Start(root));

    // The built package is uploaded.
    JsonValue reply;
    const JsonValue package = {{"KVVersion", 1}, {"Version", "1.0"}, {"FileName", HVK_AGENT_PACKAGE_NAME}};
    ASSERT_EQ(console.Send(4, package, &reply), 0u) << JsonDumpUtf8(reply);
    const std::string size = std::to_string(fs::file_size(bin + "/" HVK_AGENT_PACKAGE_NAME));
    ASSERT_EQ(console.Command("file " + std::to_string(reply["filehandle"].get<int64_t>()) + " " + bin +
                                  "/" HVK_AGENT_PACKAGE_NAME,
                              "WROTE "),
              "WROTE 0 " + size);
    JsonValue end = package;
    end["finish"] = true;
    ASSERT_EQ(console.Send(5, end, &reply), 0u) << JsonDumpUtf8(reply);
    ASSERT_EQ(console.Send(2, {{"InstallPath", ""}, {"JoinUE", true}, {"Reinstall", false}}), 0u);

    // Each computer is probed.
    for (const Computer& c : kComputers) {
        ASSERT_EQ(console.Send(3, {{"ClientIP", c.address}, {"UserName", c.user}, {"Password", c.password}}, &reply),
                  0u)
            << c.address;
        EXPECT_EQ(reply["OSName"], "Windows 10 Pro");
        EXPECT_EQ(reply["OSVersion"], 11);
        EXPECT_EQ(reply["OSLanguage"], 1033);
        EXPECT_EQ(reply["KVVerName"], "");
    }

    // All three are installed one after the other; a fourth waits and is cancelled.
    const JsonValue setup = JsonValue::array({Item(kComputers[0], kComputers[0].password),
                                              Item(kComputers[1], kComputers[1].password),
                                              Item(kComputers[2], kWrongPassword),
                                              Item({kWaiting, "admin74", "x"}, "Waiting-Pass-74")});
    ASSERT_EQ(console.Send(8, setup), 0u);
    JsonValue cancel = JsonValue::array();
    cancel.push_back({{"ClientIP", kWaiting}});
    ASSERT_EQ(console.Send(11, cancel), 0u);
    const auto last = [&](const std::string& address) {
        JsonValue found;
        for (const JsonValue& item : console.progress) {
            if (item["ClientIP"] == address) {
                found = item;
            }
        }
        return found;
    };
    ASSERT_TRUE(console.WaitProgress(
        [&] {
            return last(kComputers[0].address)["State"] == 4 && last(kComputers[1].address)["State"] == 4 &&
                   last(kComputers[2].address)["State"] == 8 && last(kWaiting)["State"] == 16;
        },
        300000))
        << hvktest::ReadTextFile(m_computers + "/" + kComputers[0].address + "/programs.log");
    // The pushes of each installation in order, and no step of one inside another's.
    std::map<std::string, std::vector<std::pair<int, int>>> steps;
    std::vector<std::string> order;
    for (const JsonValue& item : console.progress) {
        const std::string address = item["ClientIP"].get<std::string>();
        steps[address].push_back({item["Process"].get<int>(), item["State"].get<int>()});
        if (item["State"] == 2 && (order.empty() || order.back() != address)) {
            order.push_back(address);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{kComputers[0].address, kComputers[1].address, kComputers[2].address}));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(steps[kComputers[i].address],
                  (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {4, 4}}))
            << kComputers[i].address;
        EXPECT_EQ(last(kComputers[i].address)["KVVerName"], HVK_AGENT_PACKAGE_VERSION_NAME);
    }
    EXPECT_EQ(last(kComputers[2].address)["err"], 0x4740408u);
    ASSERT_EQ(console.Send(9, JsonValue(), &reply), 0u);
    ASSERT_EQ(reply["Items"].size(), 3u) << "the cancelled task left the list";
    for (const JsonValue& item : reply["Items"]) {
        EXPECT_EQ(item["Password"], "");
        EXPECT_NE(item["ClientIP"], kWaiting);
    }

    // The installed agents answer at the agents' port, join through the facade and get ready;
    // each deleted the settings program copied to it.
    for (size_t i = 0; i < 2; ++i) {
        const Computer& c = kComputers[i];
        const std::string folder = m_computers + "/" + c.address;
        ASSERT_TRUE(hvktest::WaitUntil([&] { return Answers(c.address, kAgentPort); }, 60000))
            << hvktest::ReadTextFile(folder + "/agent.log");
        const std::string added = console.Command("add " + c.address + " " + c.user + " " + c.password, "ADDED ");
        ASSERT_EQ(added.rfind("ADDED 0 ", 0), 0u) << added;
        const std::string id = added.substr(8);
        // Ready, and connected: the disk lister's requests go through the agent's connection.
        EXPECT_TRUE(hvktest::WaitUntil(
            [&] { return console.Command("ready " + id, "HOSTREADY ") == "HOSTREADY 1 1"; }, 60000, 500))
            << c.address;
        EXPECT_TRUE(hvktest::WaitUntil([&] { return !fs::exists(folder + "/share/PLXCSetting.exe"); }, 30000))
            << c.address;
        // The console lists the computer's disks through its disk lister, as the task wizard
        // does: the installed agent serves them like an agent started from bin/.
        const std::string disks = console.Command("disks " + id, "DISKS ");
        EXPECT_EQ(disks.rfind("DISKS 0 ", 0), 0u) << c.address << ": " << disks << "\n"
                                                << hvktest::ReadTextFile(folder + "/agent.log");
    }
    EXPECT_FALSE(Answers(kComputers[2].address, kAgentPort)) << "nothing was installed with a wrong password";

    // Every descriptor of the service is close-on-exec, and the agents it installed hold none
    // of its sockets: the service starts again on its port and the console logs in again.
    EXPECT_EQ(DescriptorsWithoutCloseOnExec(m_service.Pid(), root), std::vector<std::string>{});
    const std::set<std::string> serviceSockets = SocketsOf(m_service.Pid());
    ASSERT_FALSE(serviceSockets.empty());
    for (size_t i = 0; i < 2; ++i) {
        const pid_t agent = InstalledAgent(m_computers + "/" + kComputers[i].address);
        ASSERT_GT(agent, 0) << kComputers[i].address;
        for (const std::string& held : SocketsOf(agent)) {
            EXPECT_EQ(serviceSockets.count(held), 0u) << kComputers[i].address << " holds " << held;
        }
    }
    m_service.Stop(SIGTERM, 30000);
    hvktest::ChildOptions again = options;
    again.outputFile = root + "/service-again.log";
    ASSERT_TRUE(m_service.Start({svcbin + "/hvk-service"}, serviceEnv, again));
    ASSERT_TRUE(hvktest::WaitForText(again.outputFile, "hvk-service: running", 60000))
        << hvktest::ReadTextFile(again.outputFile);
    {
        Console second;
        ASSERT_TRUE(second.Start(root)) << "the console cannot log in to the restarted service";
        ASSERT_EQ(second.Send(9, JsonValue(), &reply), 0u);
    }

    // No password in any log file of the service, the computers, their agents or the console.
    m_service.Stop(SIGTERM, 30000);
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() || (path.size() < 4 || path.compare(path.size() - 4, 4, ".log") != 0)) {
            continue;
        }
        ++files;
        const std::string text = hvktest::ReadTextFile(path);
        for (const std::string& secret : {std::string(kConsolePassword), std::string(kWrongPassword),
                                          kComputers[0].password, kComputers[1].password, kComputers[2].password}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << path;
        }
    }
    EXPECT_GT(files, 4u);
}
