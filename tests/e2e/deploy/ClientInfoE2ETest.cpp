// Client-information queries of several computers at once, end to end (labels deploy and
// e2e): hvk-service with the real deployment and installer modules on loopback, this test
// process as the console with the real chain (DeployMgr's console role over IUIDeployMgr),
// and three computers of the installer's stand-in at 127.0.23.21-23, each with an account
// of its own. Every round asks for all three at once, as the remote-installation window
// does when computers are added together; each query connects, checks the account, copies
// the settings program into the computer's shared folder and runs it there, so the three
// overlap in the service. Every answer must be the computer's, round after round.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "KstString.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/InstallTargets.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"
#include "interfaces/IUIDeployMgr.h"

namespace {

// This test's block: 127.0.23.0/24, ports 54300-54399.
constexpr const char* kServiceAddress = "127.0.23.10";
constexpr const char* kConsoleAddress = "127.0.23.11";
constexpr uint16_t kFirstPort = 54300;
constexpr int kRounds = 20;

struct Computer {
    const char* address;
    const char* name;
    const char* account;
    const char* password;
};
const Computer kComputers[] = {
    {"127.0.23.21", "PROBE21", "admin21", "Probe-Pass-21"},
    {"127.0.23.22", "PROBE22", "admin22", "Probe-Pass-22"},
    {"127.0.23.23", "PROBE23", "admin23", "Probe-Pass-23"},
};

bool Finished(const GetClientInfoProgress& record)
{
    return record.State == SETUP_STATE_SUCCEEDED || record.State == SETUP_STATE_FAILED;
}

// The installer module's lines of the service's logs (below its product folder, where its
// database lies), which name why a step failed.
std::string InstallerLines(const std::string& productFolder)
{
    std::string lines;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(productFolder, ec)) {
        if (entry.path().extension() != ".log") {
            continue;
        }
        std::istringstream in(hvktest::ReadTextFile(entry.path().string()));
        for (std::string line; std::getline(in, line);) {
            if (line.find("PushInstall:") != std::string::npos) {
                lines += line + "\n";
            }
        }
    }
    return lines;
}

}  // namespace

TEST(ClientInfoLoopback, ThreeComputersQueriedAtOnceEachGetTheirAnswerEveryRound)
{
    hvktest::TempFolder targets("hvk-clientinfo-targets-");
    hvktest::ConsoleSystemOptions options;
    options.tag = "hvk-clientinfo";
    options.serviceAddress = kServiceAddress;
    options.consoleAddress = kConsoleAddress;
    options.firstPort = kFirstPort;
    options.installTargetsRoot = targets.Path() + "/computers";
    hvktest::ConsoleSystem system(options);
    std::string why;
    ASSERT_TRUE(system.Start(why)) << why;
    for (const Computer& c : kComputers) {
        hvktest::InstallTargetSpec spec{c.address, c.name, c.account, c.password,
                                        static_cast<uint16_t>(system.ServicePort() + 1),
                                        static_cast<uint16_t>(system.ServicePort() + 2)};
        ASSERT_TRUE(hvktest::PrepareInstallTarget(options.installTargetsRoot, spec, hvktest::BinFolder()));
    }
    hvktest::ConsoleSession session(system);
    ASSERT_TRUE(session.Open(why)) << why;
    COvAutoPtr<IUIDeployMgr> deployMgr(session.Shared()->GetDeployMgr());
    ASSERT_TRUE(deployMgr);

    std::vector<std::string> failures;
    for (int round = 0; round < kRounds; ++round) {
        for (const Computer& c : kComputers) {
            ASSERT_EQ(deployMgr->AddClient(Utf8ToUtf16(c.address).c_str(), Utf8ToUtf16(c.account).c_str(),
                                           Utf8ToUtf16(c.password).c_str()),
                      0u);
        }
        std::vector<GetClientInfoProgress> records(std::size(kComputers));
        ASSERT_TRUE(hvktest::WaitUntil(
            [&] {
                bool all = true;
                for (size_t i = 0; i < records.size(); ++i) {
                    all = deployMgr->GetClientInfo(Utf8ToUtf16(kComputers[i].address).c_str(), &records[i]) == 0 &&
                          Finished(records[i]) && all;
                }
                return all;
            },
            120000))
            << "round " << round;
        for (size_t i = 0; i < records.size(); ++i) {
            const GetClientInfoProgress& record = records[i];
            if (record.State != SETUP_STATE_SUCCEEDED) {
                std::ostringstream text;
                text << "round " << round << ": " << kComputers[i].address << " failed with 0x" << std::hex
                     << record.err;
                failures.push_back(text.str());
            } else {
                EXPECT_EQ(FieldText(record.OSName).toStdString(), "Windows 10 Pro") << kComputers[i].address;
                EXPECT_EQ(record.OSLanguage, 1033) << kComputers[i].address;
            }
        }
    }
    std::ostringstream all;
    for (const std::string& failure : failures) {
        all << failure << "\n";
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRounds * std::size(kComputers)
                                  << " queries failed:\n"
                                  << all.str()
                                  << InstallerLines(std::filesystem::path(system.ServiceDatabase()).parent_path());
}
