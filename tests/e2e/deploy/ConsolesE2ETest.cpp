// The console role end to end (labels deploy and e2e): hvk-service with the real deployment,
// file and installer modules on loopback; two console processes that log in through
// NodeMgr's console facade and then bind DeployMgr's console role; managed computers of the
// installer (folders below its [PushInstall] Root) at 127.0.11.21-24. Console A uploads the
// agent package and installs on two computers and on a third whose installer never reports;
// console B, started meanwhile, rebuilds its list from the service and installs on a fourth
// computer; A cancels its waiting installation; the command-line console uploads a package.
//
// The consoles run from a folder of this test's own (copies beside their "MgrConfig.ini").
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Json.h"
#include "hvkos/ModuleLoader.h"
#include "interfaces/IUIDeployMgr.h"
#include "hvkos/ProcessAlive.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace fs = std::filesystem;
using hvktest::ChildProcess;

namespace {

// This test's block: the service, the consoles' source addresses and the computers.
constexpr const char* kServiceAddress = "127.0.11.10";
constexpr const char* kSourceA = "127.0.11.11";
constexpr const char* kSourceB = "127.0.11.12";
constexpr const char* kSourceCli = "127.0.11.13";
constexpr uint16_t kServicePort = 53150;
constexpr uint16_t kAgentPort = 53148;
constexpr uint16_t kAnnouncePort = 53149;
constexpr const char* kConsolePassword = "deploy-ui-Console-7";

struct Computer {
    const char* address;
    const char* user;
    const char* password;
    bool neverReports;
};
// A installs on the first two and on the last, which waits for a result that never comes;
// B installs on the third.
const Computer kComputers[] = {
    {"127.0.11.21", "admin21", "Target-Pass-21", false},
    {"127.0.11.22", "admin22", "Target-Pass-22", false},
    {"127.0.11.23", "admin23", "Target-Pass-23", false},
    {"127.0.11.24", "admin24", "Target-Pass-24", true},
};

std::string Bin() { return fs::path(hvkos::ProgramFolder()).parent_path().string(); }

// A console process (deploy_ui_console) and its answers.
class Console {
public:
    bool Start(const std::string& folder, const std::string& data, const char* source)
    {
        hvktest::MakePrivateFolders(data + "/config");
        if (!m_process.Start({folder + "/deploy_ui_console", kServiceAddress},
                             {{"HVK_MODULE_DIR", Bin()},
                              {"HVK_COMMON_APPDATA", data},
                              {"XDG_CONFIG_HOME", data + "/config"},
                              {"HVK_MC_ROLE", "console"},
                              {"HVK_MC_SOURCE_ADDRESS", source},
                              {"HVK_MC_DATA_FOLDER", ""},
                              {"HVK_MC_LISTEN_PORT", ""},
                              {"HVK_MC_LISTEN_ADDRESS", ""},
                              {"HVK_NAMES_FILE", ""},
                              {"HVK_DEPLOY_WAIT_MS", "120000"}},
                             true)) {
            return false;
        }
        m_process.SendLine(kConsolePassword);
        const std::string ready = m_process.WaitForLine("READY", 60000);
        return ready == "READY";
    }
    ~Console() { Quit(); }
    void Signal(int signal) { m_process.Signal(signal); }
    // UnInit's result, once (its cancels of what the console still lists included).
    std::string Quit()
    {
        if (m_quit) {
            return std::string();
        }
        m_quit = true;
        m_process.SendLine("quit");
        const std::string line = m_process.WaitForLine("ENDED", 150000);
        m_process.Wait(10000);
        return line;
    }
    // The words of the answer to a command.
    std::vector<std::string> Ask(const std::string& command, const std::string& answer, int ms = 150000)
    {
        m_process.SendLine(command);
        const std::string line = m_process.WaitForLine(answer + " ", ms);
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        if (words.size() < 2) {
            ADD_FAILURE() << "no answer to " << command.substr(0, command.find(' '));
            words.resize(2, "ffffffff");
        }
        return words;
    }
    // The State of a computer's installation (0 without one).
    int State(const std::string& address)
    {
        const std::vector<std::string> words = Ask("progress " + address, "SETUP");
        return words[1] == "0" && words.size() > 2 ? std::stoi(words[2]) : 0;
    }
    JsonValue List(uint64_t* code)
    {
        m_process.SendLine("list");
        const std::string line = m_process.WaitForLine("LIST ", 60000);
        const size_t space = line.find(' ', 5);
        JsonValue list;
        *code = space == std::string::npos ? ~0ull : std::stoull(line.substr(5, space - 5), nullptr, 16);
        if (space != std::string::npos) {
            JsonParseUtf8(list, line.substr(space + 1));
        }
        return list;
    }

private:
    ChildProcess m_process;
    bool m_quit = false;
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

class ConsolesEndToEnd : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const Computer& computer : kComputers) {
            StopAgent(m_computers + "/" + computer.address);
        }
        m_service.Stop(SIGTERM, 30000);
    }

    void StartService()
    {
        const std::string bin = Bin();
        const std::string root = m_root.Path();
        // The service runs from a folder of its own: its settings file names the ports, and
        // the settings program lies beside it, where the service copies it from.
        const std::string svcbin = root + "/svcbin";
        ASSERT_TRUE(hvktest::MakePrivateFolders(svcbin));
        fs::copy_file(bin + "/hvk-service", svcbin + "/hvk-service");
        fs::create_symlink(bin + "/libhvk_process.so", svcbin + "/libhvk_process.so");
        fs::copy_file(bin + "/PLXCSetting.exe", svcbin + "/PLXCSetting.exe");
        ASSERT_TRUE(hvktest::WriteTextFile(svcbin + "/servercfg.txt",
                                           "[net]\nPORT=" + std::to_string(kServicePort) +
                                               "\nClientPort=" + std::to_string(kAgentPort) + "\n"));
        const std::string product = root + "/service/Orvane/HVK";
        ASSERT_TRUE(hvktest::WriteTextFile(
            product + "/netwire.ini",
            std::string("[Adapter]\nName=lo\nAddress=") + kServiceAddress +
                "\n[Computer]\nName=HVK-UI-SERVER\n[Broadcast]\nAddress=127.255.255.255\nPort=" +
                std::to_string(kAnnouncePort) + "\n[PushInstall]\nRoot=" + m_computers + "\n"));
        ASSERT_TRUE(hvktest::WriteTextFile(root + "/password", std::string(kConsolePassword) + "\n"));
        int n = 0;
        for (const Computer& c : kComputers) {
            const std::string folder = m_computers + "/" + c.address;
            ASSERT_TRUE(hvktest::WriteTextFile(
                folder + "/target.ini",
                "[Computer]\nName=UITARGET" + std::to_string(++n) + "\nWorkgroup=OFFICE\nOSName=Windows 10 Pro\n" +
                    "[Broadcast]\nAddress=127.255.255.255\nPort=" + std::to_string(kAnnouncePort) + "\n" +
                    "[Target]\nOSLanguage=1033\nAgentPort=" + std::to_string(kAgentPort) + "\n" +
                    (c.neverReports ? "[Faults]\nNoResult=1\n" : "")));
            ASSERT_EQ(hvktest::RunProgram({bin + "/hvk-account", folder + "/accounts", c.user},
                                          std::string(c.password) + "\n"),
                      0);
        }
        ASSERT_NO_FATAL_FAILURE(LaunchService("service.log"));
        ASSERT_NE(hvktest::ReadTextFile(root + "/service.log").find("serves module 102"), std::string::npos);

        // The consoles (and the command-line console) share one program folder.
        m_consoles = root + "/console-bin";
        ASSERT_TRUE(hvktest::MakePrivateFolders(m_consoles));
        fs::copy_file(bin + "/deploy_e2e/deploy_ui_console", m_consoles + "/deploy_ui_console");
        fs::copy_file(bin + "/hvk-console-cli", m_consoles + "/hvk-console-cli");
        std::error_code ec;
        fs::create_symlink(bin + "/libhvk_process.so", root + "/libhvk_process.so", ec);
        fs::create_symlink(bin + "/libhvk_process.so", m_consoles + "/libhvk_process.so", ec);
        ASSERT_TRUE(hvktest::WriteTextFile(m_consoles + "/MgrConfig.ini",
                                           "[net]\nserverPort=" + std::to_string(kServicePort) + "\n"));
    }

    // Starts the prepared service, its output in the file named.
    void LaunchService(const std::string& output)
    {
        const std::string root = m_root.Path();
        hvktest::ChildOptions options;
        options.outputFile = root + "/" + output;
        options.inputPipe = false;
        options.ownProcessGroup = true;
        ASSERT_TRUE(m_service.Start({root + "/svcbin/hvk-service"},
                                    {{"HVK_COMMON_APPDATA", root + "/service"},
                                     {"HVK_MODULE_DIR", Bin()},
                                     {"HVK_NETWIRE_CONFIG", root + "/service/Orvane/HVK/netwire.ini"},
                                     {"HVK_CONSOLE_PASSWORD_FILE", root + "/password"},
                                     {"HVK_NAMES_FILE", ""},
                                     {"HVK_MC_ROLE", ""},
                                     {"HVK_MC_DATA_FOLDER", ""},
                                     {"HVK_MC_LISTEN_ADDRESS", kServiceAddress},
                                     {"HVK_MC_LISTEN_PORT", ""}},
                                    options));
        ASSERT_TRUE(hvktest::WaitForText(options.outputFile, "hvk-service: running", 60000))
            << hvktest::ReadTextFile(options.outputFile);
    }

    hvktest::TempFolder m_root{"hvk-deploy-ui-e2e-"};
    std::string m_computers = m_root.Path() + "/computers";
    std::string m_consoles;
    ChildProcess m_service;
};

}  // namespace

TEST_F(ConsolesEndToEnd, TwoConsolesInstallFollowEachOthersWorkAndCancel)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    const std::string root = m_root.Path();
    const std::string package = Bin() + "/" HVK_AGENT_PACKAGE_NAME;
    const Computer& first = kComputers[0];
    const Computer& second = kComputers[1];
    const Computer& ofB = kComputers[2];
    const Computer& waiting = kComputers[3];

    Console a;
    ASSERT_TRUE(a.Start(m_consoles, root + "/console-a", kSourceA));
    // The built package, through the console role's upload.
    ASSERT_EQ(a.Ask("upload 1 " + package, "STARTED")[1], "0");
    std::vector<std::string> state;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            state = a.Ask("package 1", "PACKAGE");
            return state.size() > 3 && state[2] != "1" && state[2] != "2";
        },
        120000, 200));
    ASSERT_EQ(state[2], "4") << "err " << state[4];
    EXPECT_EQ(state[3], "100");
    EXPECT_EQ(state[5], HVK_AGENT_PACKAGE_NAME);

    for (const Computer* c : {&first, &second, &waiting}) {
        ASSERT_EQ(a.Ask(std::string("setup ") + c->address + " " + c->user + " " + c->password + " 1", "ADDED")[1],
                  "0");
    }

    // B, started meanwhile, finds A's installations in the service's list.
    Console b;
    ASSERT_TRUE(b.Start(m_consoles, root + "/console-b", kSourceB));
    uint64_t code = ~0ull;
    const JsonValue seen = b.List(&code);
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(seen.size(), 3u) << seen.dump();
    for (const JsonValue& item : seen) {
        EXPECT_EQ(item["Password"], "") << "a password never leaves the service";
        EXPECT_NE(item["UserName"], "");
    }
    ASSERT_EQ(b.Ask(std::string("setup ") + ofB.address + " " + ofB.user + " " + ofB.password + " 1", "ADDED")[1],
              "0");

    // Each installation reaches its end in the console that follows it.
    const auto reaches = [](Console& console, const std::string& address, int expected) {
        int now = 0;
        const bool done = hvktest::WaitUntil(
            [&] {
                now = console.State(address);
                return now == expected || now == SETUP_STATE_FAILED;
            },
            300000, 500);
        EXPECT_TRUE(done && now == expected) << address << " ended in " << now;
    };
    reaches(a, first.address, SETUP_STATE_SUCCEEDED);
    reaches(a, second.address, SETUP_STATE_SUCCEEDED);
    reaches(b, ofB.address, SETUP_STATE_SUCCEEDED);
    reaches(b, first.address, SETUP_STATE_SUCCEEDED);
    const std::vector<std::string> installed = b.Ask(std::string("progress ") + ofB.address, "SETUP");
    ASSERT_GE(installed.size(), 6u);
    std::string versionName = installed[5];  // the last field, blanks and all
    for (size_t i = 6; i < installed.size(); ++i) {
        versionName += " " + installed[i];
    }
    EXPECT_EQ(versionName, HVK_AGENT_PACKAGE_VERSION_NAME) << "the installer's version name";

    // The computer whose installer never reports waits at its last step: its installer runs,
    // so A's cancel comes too late, says so, and both consoles still follow the task.
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            const std::vector<std::string> words = a.Ask(std::string("progress ") + waiting.address, "SETUP");
            return words.size() > 3 && words[2] == "2" && words[3] == "4";
        },
        120000, 500));
    std::ostringstream tooLate;
    tooLate << std::hex << DEPLOY_E_CANCEL_TOO_LATE;
    EXPECT_EQ(a.Ask(std::string("cancel ") + waiting.address, "CANCELLED")[1], tooLate.str());
    EXPECT_EQ(a.State(waiting.address), SETUP_STATE_RUNNING) << "still followed";
    EXPECT_TRUE(hvktest::WaitUntil(
        [&] {
            const std::vector<std::string> words = b.Ask(std::string("progress ") + waiting.address, "SETUP");
            return words.size() > 4 && words[4] == tooLate.str();
        },
        30000))
        << "B learns it too";
    const JsonValue left = a.List(&code);
    EXPECT_EQ(left.size(), 3u) << left.dump();

    // The command-line console uploads a package of another edition; B sees it stored.
    ASSERT_TRUE(hvktest::MakePrivateFolders(root + "/cli/config"));
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({m_consoles + "/hvk-console-cli", "--server", kServiceAddress, "upload", package, "2"},
                          {{"HVK_MODULE_DIR", Bin()},
                           {"HVK_COMMON_APPDATA", root + "/cli"},
                           {"HVK_MC_DATA_FOLDER", root + "/cli"},
                           {"XDG_CONFIG_HOME", root + "/cli/config"},
                           {"HVK_MC_SOURCE_ADDRESS", kSourceCli},
                           {"HVK_MC_LISTEN_PORT", ""},
                           {"HVK_MC_LISTEN_ADDRESS", ""},
                           {"HVK_NAMES_FILE", ""}}));
    cli.SendLine(kConsolePassword);
    cli.CloseInput();
    const std::string output = cli.ReadOutput(120000);
    EXPECT_EQ(cli.Wait(30000), 0) << output;
    EXPECT_NE(output.find("Uploaded " HVK_AGENT_PACKAGE_NAME
                          " as the package of the Server Edition (edition 2, version "),
              std::string::npos)
        << output;
    const std::vector<std::string> stored = b.Ask("package 2", "PACKAGE");
    ASSERT_GE(stored.size(), 6u);
    EXPECT_EQ(stored[1], "0");
    EXPECT_EQ(stored[2], "4");
    EXPECT_EQ(stored[5], HVK_AGENT_PACKAGE_NAME);
    EXPECT_EQ(output.find(kConsolePassword), std::string::npos);

    // Both end cleanly: UnInit cancels what each still lists and the service confirms it.
    EXPECT_EQ(a.Quit(), "ENDED 0");
    EXPECT_EQ(b.Quit(), "ENDED 0");
}

namespace {

// When the service's log says the installer on the computer ended, on the system clock.
bool InstallerEndTime(const std::string& folder, const std::string& address,
                      std::chrono::system_clock::time_point& when)
{
    const std::string needle = "the installer on " + address + " ended with 0";
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".log") {
            continue;
        }
        std::istringstream lines(hvktest::ReadTextFile(entry.path().string()));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(needle) == std::string::npos || line.size() < 23) {
                continue;
            }
            std::tm local{};
            int millis = 0;
            if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                            &local.tm_hour, &local.tm_min, &local.tm_sec, &millis) != 7) {
                continue;
            }
            local.tm_year -= 1900;
            local.tm_mon -= 1;
            local.tm_isdst = -1;
            when = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(millis);
            return true;
        }
    }
    return false;
}

}  // namespace

// Two consoles and two computers: A's upload survives B's log-in and log-out; a computer
// added and cancelled at once while the service is paused is never installed, and A's
// cancel says it came in time; with B stopped, A follows its installation at once; the
// service then starts again and both consoles log in.
TEST_F(ConsolesEndToEnd, AnUploadACancelAStalledConsoleAndARestart)
{
    ASSERT_NO_FATAL_FAILURE(StartService());
    const std::string root = m_root.Path();
    const Computer& target1 = kComputers[0];
    const Computer& target2 = kComputers[1];
    const char* decoy = "127.0.11.29";  // no computer behind it
    const auto uploaded = [](Console& console, int code) {
        std::vector<std::string> state;
        hvktest::WaitUntil(
            [&] {
                state = console.Ask("package " + std::to_string(code), "PACKAGE");
                return state.size() > 4 && state[2] != "1" && state[2] != "2";
            },
            300000, 200);
        return state;
    };
    const auto setup = [](Console& console, const std::string& address, const char* user, const char* password) {
        return console.Ask("setup " + address + " " + user + " " + password + " 1", "ADDED")[1];
    };

    Console a;
    ASSERT_TRUE(a.Start(m_consoles, root + "/console-a", kSourceA));
    ASSERT_EQ(a.Ask("upload 1 " + Bin() + "/" HVK_AGENT_PACKAGE_NAME, "STARTED")[1], "0");
    ASSERT_EQ(uploaded(a, 1)[2], "4");

    // A uploads a large package while B logs in and out.
    const std::string big = root + "/large-package.exe";
    {
        std::ofstream out(big, std::ios::binary);
        const std::string block(1 << 20, '\x5a');
        for (int i = 0; i < 64; ++i) {
            out << block;
        }
    }
    ASSERT_EQ(a.Ask("upload 2 " + big, "STARTED")[1], "0");
    {
        Console b;
        ASSERT_TRUE(b.Start(m_consoles, root + "/console-b", kSourceB));
        EXPECT_EQ(b.Quit(), "ENDED 0");
    }
    EXPECT_EQ(a.Ask("package 2", "PACKAGE")[2], "2") << "B came and went while A uploaded";
    const std::vector<std::string> large = uploaded(a, 2);
    EXPECT_EQ(large[2], "4") << "A's upload was broken off, err " << large[4];

    // With the service paused, A adds a computer that holds the worker's send, then adds
    // TARGET1 and cancels it at once.
    m_service.Signal(SIGSTOP);
    ASSERT_EQ(setup(a, decoy, "nobody", "x"), "0");
    ASSERT_EQ(setup(a, target1.address, target1.user, target1.password), "0");
    std::vector<std::string> cancelled;
    std::thread cancel([&] { cancelled = a.Ask(std::string("cancel ") + target1.address, "CANCELLED"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));  // the pause of the scenario
    m_service.Signal(SIGCONT);
    cancel.join();
    EXPECT_EQ(cancelled[1], "0") << "the cancel came in time";
    EXPECT_EQ(a.State(target1.address), 0);

    // B is stopped while A installs TARGET2: A follows every step at once.
    Console b;
    ASSERT_TRUE(b.Start(m_consoles, root + "/console-b", kSourceB));
    b.Signal(SIGSTOP);
    ASSERT_EQ(setup(a, target2.address, target2.user, target2.password), "0");
    std::chrono::system_clock::time_point succeeded;
    int state = 0;
    ASSERT_TRUE(hvktest::WaitUntil(
        [&] {
            state = a.State(target2.address);
            succeeded = std::chrono::system_clock::now();
            return state == SETUP_STATE_SUCCEEDED || state == SETUP_STATE_FAILED;
        },
        300000, 50));
    b.Signal(SIGCONT);
    ASSERT_EQ(state, SETUP_STATE_SUCCEEDED);
    std::chrono::system_clock::time_point ended;
    ASSERT_TRUE(InstallerEndTime(root + "/service", target2.address, ended));
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(succeeded - ended).count(), 2000)
        << "A learnt of the end late";

    // TARGET1 was never installed: the installations run in order, and TARGET2's is done.
    EXPECT_FALSE(fs::exists(m_computers + "/" + target1.address + "/hvk.pid"));
    EXPECT_EQ(a.State(target1.address), 0);

    // The service starts again after the installation, and both consoles log in again.
    EXPECT_EQ(a.Quit(), "ENDED 0");
    EXPECT_EQ(b.Quit(), "ENDED 0");
    m_service.Stop(SIGTERM, 30000);
    ASSERT_NO_FATAL_FAILURE(LaunchService("service-again.log"));
    Console again;
    EXPECT_TRUE(again.Start(m_consoles, root + "/console-a", kSourceA));
    Console againB;
    EXPECT_TRUE(againB.Start(m_consoles, root + "/console-b", kSourceB));
}
