// The demonstration script on loopback: its service gets a console password of its own,
// made once for the run-data/ folder and kept only in run-data/console-password.txt (0600);
// the script prints where it is, never the password; it leaves the build's HVKDB.ini alone
// and the files it writes are private. The console program: without a display under an Xvfb
// of the script's own, with a picture of its login window; on a display (an Xvfb of this
// test's own) in the foreground, where closing it or Ctrl-C ends everything the script
// started. Every process has a pid file and ends on SIGTERM with status 0.
//
// This test adopts what the script leaves running (a child subreaper), so that it sees the
// exit status of each.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QSize>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/Loopback.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "hvktest/XServer.h"
#include "hvkos/ModuleLoader.h"

namespace fs = std::filesystem;

namespace {

unsigned Mode(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffffffu;
}

// The login window as the console draws it at scale 1, and its title band's colour.
const QSize kLoginWindowSize(650, 445);
const QColor kTitleColour(75, 174, 178);

pid_t PidIn(const std::string& file)
{
    return static_cast<pid_t>(std::atoi(hvktest::ReadTextFile(file).c_str()));
}

std::string ProgramOf(pid_t pid)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
}

// Still there and not a zombie (the script reaps its children when it gets to them).
bool Alive(pid_t pid)
{
    const std::string status = hvktest::ReadTextFile("/proc/" + std::to_string(pid) + "/status");
    const size_t state = status.find("\nState:");
    return state != std::string::npos && status.find_first_not_of(" \t", state + 7) != std::string::npos &&
           status[status.find_first_not_of(" \t", state + 7)] != 'Z';
}

// What a console that outlives its SIGTERM is doing, taken before the script's minute is up
// and it is killed: the end of its own log and, when gdb is at hand, its threads' stacks.
std::string StuckConsole(const std::string& consoleFolder, pid_t pid)
{
    std::string text = "\n/proc/" + std::to_string(pid) + "/exe: " + ProgramOf(pid) + "\n" +
                       hvktest::ReadTextFile("/proc/" + std::to_string(pid) + "/status").substr(0, 400);
    std::error_code ec;
    const std::string prefix = "PLX." + std::to_string(pid);
    for (fs::recursive_directory_iterator it(consoleFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && name.rfind(prefix, 0) == 0) {
            const std::string log = hvktest::ReadTextFile(it->path().string());
            text += "\n" + name + " ends:\n" + log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        }
    }
    if (FILE* gdb = popen(("timeout 10 gdb -q -batch -p " + std::to_string(pid) +
                           " -ex 'thread apply all bt 30' 2>&1").c_str(), "r")) {
        text += "\nits threads:\n";
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, gdb)) > 0) {
            text.append(buffer, got);
        }
        pclose(gdb);
    }
    return text;
}

// Waits until the process has ended: its exit status (128 + signal), reaped when it is a
// child of this test; -1 when it still runs after ms; -2 for one that ended elsewhere.
int EndOf(pid_t pid, int ms)
{
    int result = -1;
    hvktest::WaitUntil(
        [&] {
            int status = 0;
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (got < 0 && errno == ECHILD && kill(pid, 0) != 0) {
                result = -2;
                return true;
            }
            return false;
        },
        ms, 50);
    return result;
}

// The pid files below run-data/ with their processes, in the order the script ends them.
std::vector<std::pair<std::string, pid_t>> PidFiles(const std::string& run)
{
    std::vector<std::string> files{run + "/console/hvk.pid"};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(run + "/targets", ec))
        files.push_back(entry.path().string() + "/hvk.pid");
    for (const char* name : {"agent1", "agent2", "agent3", "service", "xvfb"})
        files.push_back(run + "/" + name + "/hvk.pid");
    files.push_back(run + "/xvfb/Xvfb.pid");
    std::vector<std::pair<std::string, pid_t>> found;
    for (const std::string& file : files) {
        const pid_t pid = PidIn(file);
        if (pid > 0)
            found.emplace_back(file.substr(run.size() + 1), pid);
    }
    return found;
}

// An X display of the test's own.
class TestDisplay {
public:
    TestDisplay()
    {
        const int number = hvktest::StartXServer(
            m_server, {"-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp"}, m_folder.Path() + "/xvfb.log");
        if (number >= 0)
            m_name = ":" + std::to_string(number);
    }
    const std::string& Name() const { return m_name; }

private:
    hvktest::TempFolder m_folder{"h7-demo-display-"};
    hvktest::ChildProcess m_server;
    std::string m_name;
};

class DemoScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (hvktest::LoopbackListening(4700))
            GTEST_SKIP() << "something (a running demonstration?) listens on 127.0.0.1:4700";
        // What the script leaves running becomes this test's: its end and status are seen.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        m_bin = hvkos::ProgramFolder();
        m_run = m_folder.Path() + "/run-data";
        m_ini = hvktest::ReadTextFile(m_bin + "/HVKDB.ini");
    }
    void TearDown() override
    {
        // Every process the script started and left running, by the pid it wrote down, in
        // its order; only this test's own (a pid file may be stale).
        for (const auto& [file, pid] : PidFiles(m_run)) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != 0)
                continue;
            kill(pid, SIGTERM);
            if (EndOf(pid, 60000) == -1) {
                kill(pid, SIGKILL);
                EndOf(pid, 5000);
            }
        }
    }
    // The script's environment: never a display of the caller's unless given.
    std::map<std::string, std::string> Environment(const std::string& display = "") const
    {
        return {{"HVK_CONSOLE_PASSWORD_FILE", ""}, {"HVK_COMMON_APPDATA", ""}, {"DISPLAY", display}};
    }
    // The script in the test's folder.
    void Start(hvktest::ChildProcess& script, const std::string& display = "")
    {
        hvktest::ChildOptions options;
        options.ownProcessGroup = true;
        EXPECT_TRUE(script.Start({"/bin/bash", "-c", "cd \"$1\" && exec bash \"$2\" \"$3\"", "start-system",
                                  m_folder.Path(), std::string(HVK_SOURCE_DIR) + "/scripts/start-system.sh", m_bin},
                                 Environment(display), options));
        script.CloseInput();
    }
    // One run of the script without a display, to its end; its output.
    std::string Run(int* status)
    {
        hvktest::ChildProcess script;
        Start(script);
        const std::string output = script.ReadOutput(300000);
        *status = script.Wait(60000);
        return output;
    }
    // A console of the remote installation (the deployment tests' line console, from a folder
    // of its own) installs the agent on TARGET1 as a user of the demonstration would, with
    // the passwords of run-data/; the installed agent's pid, 0 when it failed.
    pid_t InstallOnTarget1()
    {
        // Its program folder one below, as in the build (its library path is relative).
        const std::string folder = m_folder.Path() + "/installer-console";
        const std::string programs = folder + "/bin";
        std::error_code ec;
        EXPECT_TRUE(hvktest::MakePrivateFolders(folder + "/config") && hvktest::MakePrivateFolders(programs));
        fs::copy_file(m_bin + "/deploy_e2e/deploy_ui_console", programs + "/deploy_ui_console", ec);
        for (const std::string& place : {folder, programs})
            fs::create_symlink(m_bin + "/libhvk_process.so", place + "/libhvk_process.so", ec);
        EXPECT_TRUE(hvktest::WriteTextFile(programs + "/MgrConfig.ini", "[net]\nserverPort=4700\n"));
        hvktest::ChildProcess console;
        if (!console.Start({programs + "/deploy_ui_console", "127.0.0.1"},
                           {{"HVK_MODULE_DIR", m_bin},
                            {"HVK_COMMON_APPDATA", folder},
                            {"XDG_CONFIG_HOME", folder + "/config"},
                            {"HVK_MC_ROLE", "console"},
                            {"HVK_MC_SOURCE_ADDRESS", ""},
                            {"HVK_MC_DATA_FOLDER", ""},
                            {"HVK_MC_LISTEN_PORT", ""},
                            {"HVK_MC_LISTEN_ADDRESS", ""},
                            {"HVK_NAMES_FILE", ""}},
                           true)) {
            ADD_FAILURE() << "the installing console does not start";
            return 0;
        }
        const std::string password = hvktest::ReadTextFile(m_run + "/console-password.txt");
        console.WriteInput(password);
        if (console.WaitForLine("READY", 60000) != "READY") {
            ADD_FAILURE() << "the installing console did not log in";
            return 0;
        }
        const std::string targets = hvktest::ReadTextFile(m_run + "/install-targets.txt");
        const std::string prefix = "TARGET1 127.0.0.21 installer ";
        const size_t at = targets.find(prefix);
        if (at == std::string::npos) {
            ADD_FAILURE() << targets;
            return 0;
        }
        const std::string secret = targets.substr(at + prefix.size(), targets.find('\n', at) - at - prefix.size());
        console.SendLine("setup 127.0.0.21 installer " + secret + " 1");
        EXPECT_EQ(console.WaitForLine("ADDED ", 60000), "ADDED 0");
        std::string state;
        hvktest::WaitUntil(
            [&] {
                console.SendLine("progress 127.0.0.21");
                state = console.WaitForLine("SETUP ", 60000);
                return state.rfind("SETUP 0 4 ", 0) == 0 || state.rfind("SETUP 0 5 ", 0) == 0 || state.empty();
            },
            300000, 500);
        console.SendLine("quit");
        console.WaitForLine("ENDED", 60000);
        console.Wait(10000);
        EXPECT_EQ(state.rfind("SETUP 0 4 ", 0), 0u) << "the installation on TARGET1 ended in " << state;
        return PidIn(m_run + "/targets/127.0.0.21/hvk.pid");
    }
    std::string ServiceLogs() const
    {
        std::string text = hvktest::ReadTextFile(m_run + "/service/hvk-service.log");
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_run + "/service/Orvane/HVK/Logs", ec))
            text += hvktest::ReadTextFile(entry.path().string());
        return text;
    }

    hvktest::TempFolder m_folder{"h7-demo-e2e-"};
    std::string m_bin;
    std::string m_run;
    std::string m_ini;
};

TEST_F(DemoScript, TheServiceGetsAPasswordOfItsRunDataKeptOnlyInItsFile)
{
    int status = -1;
    const std::string first = Run(&status);
    const std::string file = m_run + "/console-password.txt";
    const std::string password = hvktest::ReadTextFile(file);
    ASSERT_GE(password.size(), 20u) << first;
    EXPECT_EQ(password.find('\n'), password.size() - 1);
    const std::string clear = password.substr(0, password.size() - 1);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_NE(first.find(file), std::string::npos) << "the script tells where the password is:\n" << first;
    EXPECT_EQ(first.find(clear), std::string::npos) << "and never shows it";
    // The console logged in with it: it listed the groups.
    EXPECT_NE(first.find("All Computers"), std::string::npos) << first;
    EXPECT_EQ(ServiceLogs().find("still has the default password"), std::string::npos) << ServiceLogs();
    EXPECT_EQ(ServiceLogs().find(clear), std::string::npos);
    EXPECT_EQ(hvktest::ReadTextFile(m_bin + "/HVKDB.ini"), m_ini) << "the build's settings are left alone";

    for (const char* path : {"service/hvk.pid", "service/Orvane/HVK/listen-server.txt", "service/Orvane/HVK/netwire.ini",
                             "agent1/hvk.pid", "agent1/Orvane/HVK/listen-agent.txt", "agent1/Orvane/HVK/netwire.ini",
                             "names.ini", "service/hvk-service.log"})
        EXPECT_EQ(Mode(m_run + "/" + path), 0600u) << path;

    // The install targets: one account, its password made for this start and written only to
    // install-targets.txt; the agent package is uploaded for them.
    const std::string targets = hvktest::ReadTextFile(m_run + "/install-targets.txt");
    const size_t line = targets.find("TARGET1 127.0.0.21 installer ");
    ASSERT_NE(line, std::string::npos) << targets;
    const size_t start = line + std::string("TARGET1 127.0.0.21 installer ").size();
    const std::string targetPassword = targets.substr(start, targets.find('\n', start) - start);
    EXPECT_GE(targetPassword.size(), 12u);
    EXPECT_EQ(Mode(m_run + "/install-targets.txt"), 0600u);
    EXPECT_EQ(first.find(targetPassword), std::string::npos);
    EXPECT_EQ(ServiceLogs().find(targetPassword), std::string::npos);
    EXPECT_NE(hvktest::ReadTextFile(m_run + "/names.ini").find("TARGET2=127.0.0.22"), std::string::npos);
    EXPECT_NE(first.find("Uploaded hvk-agent-setup.exe as the package of the Workstation Edition (edition 1, version "), std::string::npos) << first;
    EXPECT_TRUE(fs::exists(m_run + "/service/Orvane/HVK/KVSetup/hvk-agent-setup.exe"));

    // A second start keeps the password of this run-data/, and the console still gets in.
    const std::string second = Run(&status);
    EXPECT_EQ(hvktest::ReadTextFile(file), password);
    EXPECT_NE(second.find("All Computers"), std::string::npos) << second;
    EXPECT_EQ(second.find(clear), std::string::npos);
    EXPECT_EQ(hvktest::ReadTextFile(m_run + "/install-targets.txt").find(targetPassword), std::string::npos)
        << "the targets' password is made for each start";
}

}  // namespace

namespace {

TEST_F(DemoScript, WithoutADisplayTheConsoleRunsUnderXvfbPicturedAtItsLoginWindow)
{
    int status = -1;
    const std::string output = Run(&status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("No display: started Xvfb on :"), std::string::npos) << output;
    EXPECT_NE(output.find("A picture of its login window: " + m_run + "/console.png"), std::string::npos) << output;

    // The login window, drawn, not the splash before it.
    const std::string png = m_run + "/console.png";
    EXPECT_EQ(hvktest::ReadTextFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(Mode(png), 0600u);
    const QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), kLoginWindowSize);
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, 5), kTitleColour);
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 120), QColor(Qt::white));

    // Each process has its pid file: the console, its display's keeper and Xvfb too.
    std::map<std::string, std::string> programs;
    for (const auto& [file, pid] : PidFiles(m_run))
        programs[file] = ProgramOf(pid);
    const std::map<std::string, std::string> expected{
        {"console/hvk.pid", "PLX"},        {"service/hvk.pid", "hvk-service"}, {"agent1/hvk.pid", "hvk-agent"},
        {"agent2/hvk.pid", "hvk-agent"},   {"agent3/hvk.pid", "hvk-agent"},    {"xvfb/hvk.pid", "bash"},
        {"xvfb/Xvfb.pid", "Xvfb"}};
    EXPECT_EQ(programs, expected);

    // The agent a remote installation starts on a target has its pid file there.
    const pid_t installed = InstallOnTarget1();
    ASSERT_GT(installed, 0);
    EXPECT_EQ(ProgramOf(installed), "hvk-agent");

    // The printed stop command ends them all, each with status 0: the display only after
    // the console has closed on it.
    const std::string prefix = "To stop them: ";
    const size_t at = output.find(prefix);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string command = output.substr(at + prefix.size(), output.find('\n', at) - at - prefix.size());
    const auto running = PidFiles(m_run);
    hvktest::ChildProcess stop;
    ASSERT_TRUE(stop.Start({"/bin/bash", "-c", command}));
    EXPECT_EQ(stop.Wait(30000), 0) << command;
    for (const auto& [file, pid] : running) {
        // Xvfb is its keeper's child; the rest are this test's now.
        EXPECT_EQ(EndOf(pid, 90000), file == "xvfb/Xvfb.pid" ? -2 : 0) << file;
    }
    EXPECT_EQ(hvktest::ReadTextFile(m_run + "/console/PLX.log").find("X11 connection broke"), std::string::npos);
    EXPECT_NE(hvktest::ReadTextFile(m_run + "/service/hvk-service.log").find("hvk-service: stopped"), std::string::npos);
}

// The README's line that lists the computers, taken from README.md itself, run as a reader
// runs it after ./run.sh: by the shell, in the clone's folder (here the test's, which holds
// run-data/), with this build's programs in place of build-release/bin. It lists the three
// computers and writes nothing below the home folder. Without the names table the same
// command says that the name does not resolve, not that the login was refused.
TEST_F(DemoScript, TheReadmesLineListsTheComputers)
{
    const std::string readme = hvktest::ReadTextFile(std::string(HVK_SOURCE_DIR) + "/README.md");
    const size_t at = readme.find("hvk-console-cli --server HVK-SERVER hosts");
    ASSERT_NE(at, std::string::npos) << "the README lists the computers with the command-line console";
    const size_t open = readme.rfind('`', at);
    const size_t close = readme.find('`', at);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
    std::string line = readme.substr(open + 1, close - open - 1);
    const std::string release = "build-release/bin/";
    const size_t programs = line.find(release);
    ASSERT_NE(programs, std::string::npos) << line;
    line.replace(programs, release.size(), m_bin + "/");

    int status = -1;
    const std::string started = Run(&status);
    ASSERT_EQ(status, 0) << started;
    // The script names the edition of the package it uploaded as the README and the console do.
    EXPECT_NE(started.find("the agent package is of the Workstation Edition."), std::string::npos) << started;

    const std::string home = m_folder.Path() + "/home";
    ASSERT_TRUE(hvktest::MakePrivateFolders(home));
    const std::string emptyNames = m_folder.Path() + "/no-names.ini";
    ASSERT_TRUE(hvktest::WriteTextFile(emptyNames, "[names]\n"));
    // A reader's shell: none of the variables the line sets, a home of its own.
    const std::map<std::string, std::string> shellEnvironment = {
        {"HOME", home},           {"XDG_CONFIG_HOME", ""},       {"HVK_COMMON_APPDATA", ""},
        {"HVK_MC_DATA_FOLDER", ""}, {"HVK_NAMES_FILE", ""},      {"HVK_MC_SOURCE_ADDRESS", ""},
        {"HVK_MC_LISTEN_PORT", ""}, {"HVK_MC_LISTEN_ADDRESS", ""}, {"HVK_MODULE_DIR", ""}};
    auto runInShell = [&](const std::string& command, int* exitStatus) {
        hvktest::ChildProcess shell;
        EXPECT_TRUE(shell.Start({"/bin/bash", "-c", "cd \"$1\" && eval \"$2\" 2>&1", "readme", m_folder.Path(), command},
                                shellEnvironment));
        shell.CloseInput();
        const std::string output = shell.ReadOutput(120000);
        *exitStatus = shell.Wait(60000);
        return output;
    };

    const bool varLibBefore = fs::exists("/var/lib/Orvane");
    const std::string listed = runInShell(line, &status);
    EXPECT_EQ(status, 0) << line << "\n" << listed;
    for (const char* address : {"127.0.0.11", "127.0.0.12", "127.0.0.13"})
        EXPECT_NE(listed.find(address), std::string::npos) << address << " in\n" << listed;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(home, ec)) << "nothing below the home folder";
    EXPECT_EQ(fs::exists("/var/lib/Orvane"), varLibBefore) << "no data folder below /var/lib";

    // The same line with a names table that does not hold the name.
    std::string unnamed = line;
    const std::string names = "HVK_NAMES_FILE=$PWD/run-data/names.ini";
    const size_t table = unnamed.find(names);
    ASSERT_NE(table, std::string::npos) << line;
    unnamed.replace(table, names.size(), "HVK_NAMES_FILE=" + emptyNames);
    const std::string refused = runInShell(unnamed, &status);
    EXPECT_EQ(status, 1) << refused;
    EXPECT_NE(refused.find("hvk-console-cli: cannot resolve HVK-SERVER"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("refused"), std::string::npos) << refused;
}

// On a display the console runs in the foreground: its end, or Ctrl-C in the terminal (the
// script's process group), stops everything the script started, each on SIGTERM with status
// 0, and the script ends.
TEST_F(DemoScript, OnADisplayTheConsolesEndOrCtrlCStopsEverything)
{
    TestDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "no Xvfb display for the test";
    // The script traps Ctrl-C only when it does not inherit it ignored.
    signal(SIGINT, SIG_DFL);
    const struct {
        const char* name;
        bool ctrlC;
    } cases[] = {{"the console closed", false}, {"Ctrl-C", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvktest::ChildProcess script;
        Start(script, display.Name());
        const std::string waiting = script.WaitForLine("Close the console", 300000);
        ASSERT_FALSE(waiting.empty()) << script.ReadOutput(1000);
        const auto running = PidFiles(m_run);
        std::map<std::string, std::string> programs;
        for (const auto& [file, pid] : running)
            programs[file] = ProgramOf(pid);
        EXPECT_EQ(programs.size(), 5u) << "the console, the service and three agents; no display of its own";
        EXPECT_EQ(programs["console/hvk.pid"], "PLX");
        EXPECT_FALSE(fs::exists(m_run + "/console.png")) << "the console shows on the display";

        const pid_t console = PidIn(m_run + "/console/hvk.pid");
        if (c.ctrlC)
            kill(-script.Pid(), SIGINT);
        else
            kill(console, SIGTERM);
        // The console ends within a few seconds of its SIGTERM; the script kills it after a
        // minute, so what holds it is read just before that.
        std::string stuck;
        const auto signalled = std::chrono::steady_clock::now();
        if (!hvktest::WaitUntil([&] { return !Alive(console); }, 48000, 200)) {
            stuck = StuckConsole(m_run + "/console", console);
        } else {
            // Kept for the failure's message: when and in what state the console was last seen.
            stuck = "\nthe test saw pid " + std::to_string(console) + " end after " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - signalled)
                                       .count()) +
                    " ms; /proc/" + std::to_string(console) + "/status then:\n" +
                    hvktest::ReadTextFile("/proc/" + std::to_string(console) + "/status").substr(0, 400);
        }
        const std::string output = script.ReadOutput(180000);
        const std::string consoleLog = hvktest::ReadTextFile(m_run + "/console/PLX.log");
        EXPECT_EQ(script.Wait(10000), 0)
            << output << "\nthe console's output ends:\n"
            << consoleLog.substr(consoleLog.size() > 6000 ? consoleLog.size() - 6000 : 0) << stuck;
        for (const auto& [file, pid] : running) {
            const std::string name = file.substr(0, file.find('/'));
            if (c.ctrlC || name != "console") {
                EXPECT_NE(output.find("  " + name + " (pid " + std::to_string(pid) + "): ended with status 0"),
                          std::string::npos)
                    << output;
            }
            EXPECT_NE(kill(pid, 0), 0) << file << " still runs";
            EXPECT_FALSE(fs::exists(m_run + "/" + file)) << file;
        }
        if (!c.ctrlC) {
            EXPECT_NE(output.find("The console ended with status 0"), std::string::npos) << output;
        }
        EXPECT_NE(hvktest::ReadTextFile(m_run + "/service/hvk-service.log").find("hvk-service: stopped"),
                  std::string::npos);
    }
}

}  // namespace

namespace {

// The script's look at whether a process it started still runs: a zombie has ended, and so
// has a process reaped between the look's signal check and its read of the process's state
// (the shell reaps every ended child whenever it waits for another): a check that read that
// as "still runs" once killed a console that had ended, and reported it as not ending within
// a minute of its SIGTERM.
TEST(ProcessState, AProcessRunsUntilItHasEndedOrIsGone)
{
    const struct {
        const char* name;
        const char* pid;  // bash that leaves the pid to look at in $p
        const char* expected;
    } cases[] = {
        {"a process that runs", "sleep 60 >/dev/null & p=$!", "running"},
        {"a pid that no process has", "p=2147483646", "ended"},
        // The child ends only once its parent is a program that never reaps it (a shell,
        // given the time, would reap a child that ended before its exec).
        {"a zombie its parent has not reaped",
         "exec 3< <(exec sh -c 'me=$$; { until [ \"$(cat /proc/$me/comm)\" = sleep ]; do sleep 0.05; done; } & "
         "echo $!; exec sleep 60'); read -r p <&3; "
         "until [ \"$(cut -d' ' -f3 /proc/$p/stat)\" = Z ]; do sleep 0.05; done",
         "ended"},
        // The signal check still reached the process; by the read, it was reaped.
        {"a process reaped after the signal check", "kill() { return 0; }; p=2147483646", "ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvktest::ChildProcess shell;
        ASSERT_TRUE(shell.Start({"/bin/bash", "-c",
                                 std::string("set -euo pipefail; source \"$1\"; ") + c.pid +
                                     "; if running \"$p\"; then echo running; else echo ended; fi",
                                 "process-state", std::string(HVK_SOURCE_DIR) + "/scripts/process-state.sh"},
                                {}, true));
        shell.CloseInput();
        const std::string output = shell.ReadOutput(120000);
        shell.Stop(SIGKILL, 5000, true);
        EXPECT_EQ(output, std::string(c.expected) + "\n");
    }
}

}  // namespace

namespace {

// ./run.sh's Release tree, tests and benchmarks off, configures and has every program the
// script starts, the picture tool included.
TEST(RunScriptTree, TheReleaseTreeConfiguresWithTheProgramsTheScriptStarts)
{
    hvktest::TempFolder folder{"h7-demo-release-"};
    hvktest::ChildProcess cmake;
    ASSERT_TRUE(cmake.Start({"/bin/bash", "-c",
                             "cmake -S \"$1\" -B \"$2\" -DCMAKE_BUILD_TYPE=Release -DHVK_BUILD_TESTS=OFF "
                             "-DHVK_BUILD_BENCH=OFF 2>&1 && cmake --build \"$2\" --target help",
                             "configure", HVK_SOURCE_DIR, folder.Path() + "/tree"}));
    cmake.CloseInput();
    const std::string output = cmake.ReadOutput(300000);
    ASSERT_EQ(cmake.Wait(10000), 0) << output;
    for (const char* target : {"hvk-service", "hvk-agent", "hvk-console-cli", "hvk-account", "PLX", "hvk-grab",
                               "hvk_agent_package"})
        EXPECT_NE(output.find(std::string("... ") + target + "\n"), std::string::npos) << target;
}

}  // namespace

namespace {

// The picture tool against a display of the test's own: the whole screen, a window that is
// not there, a wrong command line; a refused picture leaves no file.
TEST(PictureTool, SavesTheScreenOrSaysWhyNot)
{
    TestDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "no Xvfb display for the test";
    hvktest::TempFolder folder{"h7-demo-grab-"};
    const struct {
        std::vector<std::string> arguments;
        int status;
        QSize size;  // empty: no file
    } cases[] = {
        {{"screen.png"}, 0, QSize(1280, 1024)},
        {{"--window", "0x7ffffff", "gone.png"}, 1, QSize()},
        {{"--window", "none", "bad.png"}, 2, QSize()},
        {{}, 2, QSize()},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{hvkos::ProgramFolder() + "/hvk-grab"};
        std::string file;
        for (const std::string& argument : c.arguments) {
            const bool output = argument.size() > 4 && argument.compare(argument.size() - 4, 4, ".png") == 0;
            argv.push_back(output ? folder.Path() + "/" + argument : argument);
            if (output)
                file = argv.back();
        }
        SCOPED_TRACE(argv.back());
        hvktest::ChildProcess grab;
        ASSERT_TRUE(grab.Start(argv, {{"DISPLAY", display.Name()}}));
        grab.CloseInput();
        EXPECT_EQ(grab.Wait(30000), c.status);
        const QImage picture(QString::fromStdString(file));
        EXPECT_EQ(picture.isNull() ? QSize() : picture.size(), c.size);
        if (!c.size.isEmpty()) {
            EXPECT_EQ(picture.pixelColor(10, 10), QColor(Qt::black)) << "an empty Xvfb screen is black";
        } else if (!file.empty()) {
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

}  // namespace
