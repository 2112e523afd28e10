// The demonstration script on loopback: its service gets a console password of its own,
// made once for the run-data/ folder and kept only in run-data/console-password.txt (0600);
// the script prints where it is, never the password; it leaves the build's HVKDB.ini alone
// and the files it writes are private.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "hvktest/ChildProcess.h"
#include "hvktest/Loopback.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "hvkos/ModuleLoader.h"

namespace fs = std::filesystem;

namespace {

unsigned Mode(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffffffu;
}

class DemoScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (hvktest::LoopbackListening(4700))
            GTEST_SKIP() << "something (a running demonstration?) listens on 127.0.0.1:4700";
        m_bin = hvkos::ProgramFolder();
        m_run = m_folder.Path() + "/run-data";
        m_ini = hvktest::ReadTextFile(m_bin + "/HVKDB.ini");
    }
    void TearDown() override
    {
        // Every process the script started, by the pid it wrote down.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_run, ec)) {
            const std::string pidFile = entry.path().string() + "/hvk.pid";
            const pid_t pid = static_cast<pid_t>(std::atoi(hvktest::ReadTextFile(pidFile).c_str()));
            if (pid <= 0)
                continue;
            kill(pid, SIGTERM);
            hvktest::WaitUntil([pid] { return kill(pid, 0) != 0; }, 15000);
            if (kill(pid, 0) == 0)
                kill(pid, SIGKILL);
        }
    }
    // One run of the script in the test's folder; its output.
    std::string Run(int* status)
    {
        hvktest::ChildProcess script;
        EXPECT_TRUE(script.Start({"/bin/bash", "-c", "cd \"$1\" && exec bash \"$2\" \"$3\"", "start-system",
                                  m_folder.Path(), std::string(HVK_SOURCE_DIR) + "/scripts/start-system.sh", m_bin},
                                 {{"HVK_CONSOLE_PASSWORD_FILE", ""}, {"HVK_COMMON_APPDATA", ""}}));
        script.CloseInput();
        const std::string output = script.ReadOutput(240000);
        *status = script.Wait(60000);
        return output;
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
    EXPECT_NE(first.find("Uploaded hvk-agent-setup.exe as the package of edition 1"), std::string::npos) << first;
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
