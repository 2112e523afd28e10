// The demonstration script when a program of it cannot start, because its fixed address is
// taken: the script names the program and the reason (the line of its log that tells it),
// says what it did not start, stops what it started and ends with status 1, without the
// addresses and the stop command of a whole start. A start after the printed stop command
// (which leaves the pid files of what it ended) says nothing of stopping an earlier start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/Loopback.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/ModuleLoader.h"

namespace fs = std::filesystem;

namespace {

// A listening socket on address:port for as long as it lives; -1 when it could not be made.
class TakenAddress {
public:
    TakenAddress(const char* address, uint16_t port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connections of an earlier test to that address may still wait out their time; a
        // listener of another program is never shared (no SO_REUSEPORT).
        const int yes = 1;
        if (m_socket >= 0)
            setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        if (m_socket >= 0 &&
            (bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(m_socket, 4) != 0)) {
            close(m_socket);
            m_socket = -1;
        }
    }
    ~TakenAddress()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    bool Taken() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

// Ends the processes this test adopted (what the script left running: the test is their
// subreaper) and reaps them; how many there were.
size_t EndAdopted()
{
    size_t ended = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = hvktest::ReadTextFile(entry.path().string() + "/stat");
        const size_t close = stat.rfind(')');
        int parent = 0;
        if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1 ||
            parent != getpid())
            continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ++ended;
    }
    return ended;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(DemoStartFailure, AProgramThatCannotStartEndsTheStartWithItsReason)
{
    if (hvktest::LoopbackListening(4700))
        GTEST_SKIP() << "something (a running demonstration?) listens on 127.0.0.1:4700";
    struct Case {
        const char* name;
        const char* address;
        uint16_t port;
        const char* failed;                  // the program that cannot start
        std::vector<std::string> notStarted;  // what the script says it did not start
        std::vector<std::string> stopped;    // what it started and stopped
        bool endedBefore;  // run-data/ holds the pid files of an earlier start, its processes ended
    };
    const Case cases[] = {
        {"the service's address taken", "127.0.0.1", 4700, "service",
         {"the three agents", "the console program PLX"}, {}, true},
        {"an agent's address taken", "127.0.0.12", 4698, "agent2",
         {"the computers' addition by the command-line console", "the console program PLX"},
         {"agent1", "agent3", "service"}, false},
    };
    // What the script leaves running becomes this test's, to be seen and ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string bin = hvkos::ProgramFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvktest::TempFolder folder("h7-demo-failure-");
        TakenAddress taken(c.address, c.port);
        ASSERT_TRUE(taken.Taken()) << c.address << ":" << c.port;
        if (c.endedBefore) {
            // As the printed stop command leaves them: the processes gone, their files kept.
            const pid_t ended = fork();
            ASSERT_GE(ended, 0);
            if (ended == 0)
                _exit(0);
            ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
            for (const char* program : {"service", "agent1", "console"}) {
                const std::string dir = folder.Path() + "/run-data/" + program;
                fs::create_directories(dir);
                hvktest::WriteTextFile(dir + "/hvk.pid", std::to_string(ended) + "\n");
            }
        }
        hvktest::ChildProcess script;
        hvktest::ChildOptions options;
        options.ownProcessGroup = true;
        options.inputPipe = false;
        options.outputFile = folder.Path() + "/script.out";
        ASSERT_TRUE(script.Start({"/bin/bash", "-c", "cd \"$1\" && exec bash \"$2\" \"$3\"", "start-system",
                                  folder.Path(), std::string(HVK_SOURCE_DIR) + "/scripts/start-system.sh", bin},
                                 {{"HVK_CONSOLE_PASSWORD_FILE", ""}, {"HVK_COMMON_APPDATA", ""}, {"DISPLAY", ""}},
                                 options));
        const int status = script.Wait(300000);
        const std::string output = hvktest::ReadTextFile(options.outputFile);
        EXPECT_EQ(status, 1) << output;
        // The program, and the line that tells why (not only the code its output holds).
        const std::string failure = std::string("  ") + c.failed + ": did not start: ";
        const size_t line = output.find(failure);
        EXPECT_NE(line, std::string::npos) << output;
        const std::string reason =
            line == std::string::npos ? std::string() : output.substr(line, output.find('\n', line) - line);
        EXPECT_NE(reason.find(std::string(c.address) + ":" + std::to_string(c.port)), std::string::npos) << reason;
        EXPECT_NE(reason.find("Address already in use"), std::string::npos) << reason;
        for (const std::string& item : c.notStarted)
            EXPECT_EQ(Count(output, "Not started: " + item), 1u) << item << "\n" << output;
        for (const std::string& name : c.stopped)
            EXPECT_EQ(Count(output, "  " + name + " (pid "), 1u) << name << " was not stopped\n" << output;
        EXPECT_EQ(Count(output, "To stop them"), 0u) << output;
        EXPECT_EQ(Count(output, "Stopping what an earlier start left running"), 0u) << output;
        EXPECT_EQ(Count(output, "Console service: 127.0.0.1:4700"), 0u) << output;
        EXPECT_EQ(Count(output, "Adding the computers"), 0u) << output;
        if (status == -1)
            script.Stop(SIGTERM, 60000, true);
        // Nothing of it is left running: every pid file is gone, and no program it started is
        // left to this test (a process left is ended here).
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path() + "/run-data", ec)) {
            EXPECT_NE(entry.path().filename(), "hvk.pid") << entry.path() << " left\n" << output;
        }
        EXPECT_EQ(EndAdopted(), 0u) << "processes left running\n" << output;
    }
}

}  // namespace
