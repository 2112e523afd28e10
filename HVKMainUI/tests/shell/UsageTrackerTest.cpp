// Usage records of the console: the calls into UsageGather (a stand-in that journals them)
// and, without it, into uxmeter's reporter, and a console process where neither module lies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ShellTestSupport.h"
#include "UsageTracker.h"
#include "hvkos/DataFolder.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/FileOverride.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

using shelltest::FakeModules;

namespace {

// Each line of the log is parsed as a JSON document of its own, so the size of the result is the
// number of reports written. A log that does not exist gives an empty vector, because the stream
// does not open and the loop never runs.
std::vector<nlohmann::json> UxmeterReports()
{
    std::vector<nlohmann::json> reports;
    std::ifstream in(hvkos::ProductDataFolder() + "/uxmeter/reports.log");
    std::string line;
    while (std::getline(in, line)) {
        reports.push_back(nlohmann::json::parse(line));
    }
    return reports;
}

class Usage : public ::testing::Test {
protected:
    // OPSERVER is the value the tests look for later: as the argument of SetServer when
    // UsageGather is bound, and as text 3584 in the reporter's own report when it is not.
    hvktest::FileOverride m_settings{hvkos::ProgramFolder() + "/uxmeter.ini",
                                     "[UserExperience]\nJOIN=1\nOPSERVER=usage.example\n"};
};

}  // namespace

TEST_F(Usage, CommitSendsValuesThenTextsThenTheServer)
{
    FakeModules modules;
    {
        CUsageTracker usage;
        // A value wider than 32 bits: it must arrive as low half 0x2 and high half 0x1, which a
        // tracker that cut it to 32 bits would get wrong.
        usage.SetValue(USAGE_KEY_RESULT, 0x100000002ull);
        usage.SetText(USAGE_KEY_MODE, QStringLiteral("Browse"));
        // Set after the result but expected before it: the journal lists values by rising id
        // (0x3000, 0x3001, 0x3007), not in the order of the calls here.
        usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_ADD_COMPUTER);
        usage.SetText(0x3003, QStringLiteral("first"));
        usage.SetText(0x3003, QStringLiteral("last"));  // the later text wins
        usage.SetValue(USAGE_KEY_OUTCOME, 3);
        EXPECT_EQ(usage.Commit(), 0);
        // The second commit has nothing new to carry, so the journal must show only SetServer and
        // Send for it, with no value or text repeated.
        EXPECT_EQ(usage.Commit(), 0);
        usage.SendEvent(USAGE_EVENT_MAIN_WINDOW_SHOWN);
    }
    EXPECT_EQ(modules.Journal("UsageGather"), (std::vector<std::string>{
                                                  "UsageGather Init null",
                                                  "UsageGather SetValue 0x3000 0x1 0x0",
                                                  "UsageGather SetValue 0x3001 0x3 0x0",
                                                  "UsageGather SetValue 0x3007 0x2 0x1",
                                                  "UsageGather SetText 0x3002 Browse",
                                                  "UsageGather SetText 0x3003 last",
                                                  "UsageGather SetServer usage.example",
                                                  "UsageGather Send",
                                                  "UsageGather SetServer usage.example",
                                                  "UsageGather Send",
                                                  "UsageGather SendEvent 0x2004",
                                              }));
    // Asked for after the block has closed, because the tracker lets go of the module only when it
    // is destroyed.
    EXPECT_EQ(modules.Journal("release UsageGather").size(), 1u);
    EXPECT_TRUE(UxmeterReports().empty()) << "nothing goes to the fallback while UsageGather is bound";
}

// Values and texts stay in the tracker until Commit. The journal therefore holds only the Init
// call, although the module was bound and is still released once.
TEST_F(Usage, TrackerEndedWithoutCommitSendsNothing)
{
    FakeModules modules;
    {
        CUsageTracker usage;
        usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_CREATE_GROUP);
        usage.SetText(USAGE_KEY_MODE, QStringLiteral("Static"));
    }
    EXPECT_EQ(modules.Journal("UsageGather"), std::vector<std::string>{"UsageGather Init null"});
    EXPECT_EQ(modules.Journal("release UsageGather").size(), 1u);
}

TEST_F(Usage, WithoutUsageGatherTheReporterTakesIdsAboveTheCounters)
{
    FakeModules modules({shelltest::kUsageModule});
    {
        CUsageTracker usage;
        usage.SendEvent(USAGE_EVENT_HELP_OPENED);  // events need UsageGather: not sent
        // 0xfff and 0x1000 lie on the two sides of the limit: the report must hold 4096 and must
        // not hold 4095.
        usage.SetValue(0xfff, 1);
        usage.SetValue(0x1000, 2);
        usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_DELETE_TASK);
        // 0x0e00 is 3584, the id under which the report carries the server. The text set here must
        // not replace usage.example.
        usage.SetText(0x0e00, QStringLiteral("not the server"));
        usage.SetText(USAGE_KEY_DETAIL, QStringLiteral("Delete image"));
        usage.Commit();
    }
    const auto reports = UxmeterReports();
    ASSERT_EQ(reports.size(), 1u);
    // The reporter writes ids as decimal strings: 0x1000 is 4096, 0x3000 is 12288 and 0x3003 is
    // 12291. Whole objects are compared, so an extra id fails the test as well.
    EXPECT_EQ(reports[0]["values"], (nlohmann::json{{"4096", 2}, {"12288", 8}}));
    EXPECT_EQ(reports[0]["texts"], (nlohmann::json{{"3584", "usage.example"}, {"12291", "Delete image"}}));

    // Without the user's consent the reporter writes nothing.
    ASSERT_TRUE(m_settings.Write("[UserExperience]\nJOIN=0\n"));
    {
        CUsageTracker usage;
        usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_DELETE_TASK);
        usage.Commit();
    }
    // Still the one report of the first tracker; the log is not emptied between the two.
    EXPECT_EQ(UxmeterReports().size(), 1u);
}

TEST_F(Usage, DurationsAreMeasuredOnAMonotonicClock)
{
    const CUsageStopwatch stopwatch;
    const uint64_t first = stopwatch.ElapsedMs();
    EXPECT_GE(stopwatch.ElapsedMs(), first);
    // The limit is wide enough for a slow machine, yet a difference taken the wrong way round
    // would wrap to a huge unsigned number and fail.
    EXPECT_LT(first, 60000u);
    EXPECT_EQ(UsageOutcome(0), 1u);
    EXPECT_EQ(UsageOutcome(0x1230000), 1u);  // kind 0: success, whatever the place
    EXPECT_EQ(UsageOutcome(0x1230001), 3u);
}

TEST(UsageAlone, ConsoleWithoutEitherUsageModuleRunsOn)
{
    // The probe in a folder of its own: no uxmeter.so beside it, no UsageGather.so to bind.
    hvktest::TempFolder folder("hvk-usage-probe-");
    namespace fs = std::filesystem;
    const std::string bin = hvktest::BinFolder();
    fs::copy_file(bin + "/console_usage_probe", folder.File("console_usage_probe"));
    fs::create_symlink(bin + "/libhvk_process.so", folder.File("libhvk_process.so"));
    const std::string data = folder.File("data");
    ASSERT_TRUE(hvktest::MakePrivateFolders(data));
    // JOIN=1 gives consent, so a missing report cannot be put down to the user's refusal.
    ASSERT_TRUE(hvktest::WriteTextFile(folder.File("uxmeter.ini"), "[UserExperience]\nJOIN=1\n"));
    // The exit code tells what went wrong in the probe: 1 is a failed Commit, 2 an unexpected
    // answer from the direct Ux calls.
    EXPECT_EQ(hvktest::RunProgram({folder.File("console_usage_probe")}, "",
                                  {{"HVK_MODULE_DIR", folder.Path()}, {"HVK_COMMON_APPDATA", data}}),
              0);
    EXPECT_FALSE(fs::exists(data + "/Orvane/HVK/uxmeter/reports.log"));
    EXPECT_FALSE(fs::exists(data + "/Orvane/HVK/UsageGather/reports.log"));
}
