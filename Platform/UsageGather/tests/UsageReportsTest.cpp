// The two usage modules as the console meets them: UsageGather's ITrackDeploy and
// uxmeter's reporter, named actions and counters, each with the user's consent
// ("uxmeter.ini" [UserExperience] "JOIN" beside the modules) given, refused or missing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "IUxMeter.h"
#include "ModuleBinding.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Environment.h"
#include "hvktest/FileOverride.h"
#include "hvktest/ObjectRef.h"
#include "interfaces/ITrackDeploy.h"

namespace {

// Parses the module's log line by line, oldest first. A missing log gives an empty list; a line
// that is not JSON throws and so fails the test.
std::vector<nlohmann::json> Reports(const std::string& module)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(hvkos::ProductDataFolder() + "/" + module + "/reports.log");
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// Each call makes a new object, so a tracker starts with nothing collected. The cast back from
// void* must name ITrackDeploy, the same type the export converted from.
hvktest::Ref<ITrackDeploy> NewTracker()
{
    return hvktest::Ref<ITrackDeploy>(static_cast<ITrackDeploy*>(LoadImp("UsageGather.dll", "GetUIImp")));
}

// The test framework builds a new fixture for every test, so neither the settings nor the data
// root is carried from one test to the next. The line counts below rely on the logs being absent
// at the start.
class UsageReports : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("HVK_MODULE_DIR"); }

    // The modules lie in build/bin; their consent file with them.
    hvktest::FileOverride m_settings{hvkos::ProgramFolder() + "/uxmeter.ini"};
    hvktest::DataRoot m_data{"hvk-usage-"};
};

}  // namespace

// Runs one table of settings through both modules within a single process. The settings file
// changes between cases while the spy is fetched only once, so the test also demands that a
// changed consent takes effect without loading anything again.
TEST_F(UsageReports, ConsentDecidesWhetherReportsAndActionsAreWritten)
{
    struct Case {
        const char* settings;  // nullptr: no file
        bool joined;
    };
    // Only 1 and true give consent, and section, key and value match in any letter case. A missing
    // file, key or value refuses, and so does a JOIN in another section.
    const Case cases[] = {
        {nullptr, false},
        {"[UserExperience]\nOPSERVER=usage.example\n", false},
        {"[UserExperience]\nJOIN=\n", false},
        {"[UserExperience]\nJOIN=0\n", false},
        {"[UserExperience]\nJOIN=false\n", false},
        {"[UserExperience]\nJOIN=no\n", false},
        {"[Other]\nJOIN=1\n", false},
        {"[UserExperience]\nJOIN=1\n", true},
        {"[userexperience]\njoin=true\n", true},
        {"[UserExperience]\nJOIN=TRUE\n", true},
    };
    auto getSpy = reinterpret_cast<GetSmartSpyProc>(GetUsageProc("GetSmartSpy"));
    auto beginAction = reinterpret_cast<BeginActionProc>(GetUsageProc("_BeginAction"));
    auto setActionData = reinterpret_cast<SetActionDataProc>(GetUsageProc("_SetActionData"));
    ASSERT_NE(getSpy, nullptr);
    ASSERT_NE(setActionData, nullptr);
    ISmartSpy* spy = getSpy();
    ASSERT_NE(spy, nullptr);

    // The logs are never emptied between cases, so these are running totals: the three joined
    // cases bring each log to 6 lines, and a refused case must leave both unchanged.
    size_t gathered = 0, reported = 0;
    // Expected total of counter 9001, which goes up in every case: 1 after the first, 10 after the
    // last.
    int counted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "(no file)");
        if (c.settings) {
            ASSERT_TRUE(m_settings.Write(c.settings));
        } else {
            ASSERT_TRUE(m_settings.Remove());
        }
        auto tracker = NewTracker();
        ASSERT_TRUE(tracker);
        tracker->SendEvent(0x2004);
        tracker->SetValue(0x3000, 9, 0);
        tracker->Send();
        spy->SetValue(0x3000, 9, 0);
        spy->Send();
        setActionData(beginAction(), u"Enterprise_Zaruvo_Schedule", 0, 1);
        // The services' counters count whatever the consent.
        EXPECT_EQ(UsageIncrement(9001, 1), ++counted);

        // A joined case adds two lines to each log: the event and the report for UsageGather, the
        // spy's report and the action for uxmeter.
        gathered += c.joined ? 2 : 0;
        reported += c.joined ? 2 : 0;
        EXPECT_EQ(Reports("UsageGather").size(), gathered);
        EXPECT_EQ(Reports("uxmeter").size(), reported);
    }
}

TEST_F(UsageReports, ReportHoldsWhatWasCollectedSinceTheLastSend)
{
    ASSERT_TRUE(m_settings.Write("[UserExperience]\nJOIN=1\nOPSERVER=usage.example\n"));
    auto tracker = NewTracker();
    ASSERT_TRUE(tracker);
    EXPECT_EQ(tracker->Init(nullptr), 0);
    // The arguments are low, then high, so this is 0x100000006. Ids become decimal keys in the
    // report: 0x3007 is read back as "12295".
    tracker->SetValue(0x3007, 0x6, 0x1);
    tracker->SetValue(0x3000, 8, 0);
    tracker->SetValue(0x3000, 9, 0);  // the later value wins
    // Quotes, comma and backslash must come back unchanged, which needs correct escaping in the
    // JSON line.
    tracker->SetText(0x3003, u"1, \"two\" \\ three");
    // A null text is kept as an empty one, so its key "12290" still appears.
    tracker->SetText(0x3002, nullptr);
    tracker->SetServer(u"usage.example");
    EXPECT_EQ(tracker->Send(), 0);
    // With nothing collected since the last Send a line is still written, holding two empty
    // objects and the server name that was kept.
    EXPECT_EQ(tracker->Send(), 0);
    tracker->SendEvent(0x2005);

    // A tracker of its own for another operation: nothing of the first leaks into it.
    auto other = NewTracker();
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), tracker.get());
    other->SetValue(0x3000, 10, 0);
    other->Send();

    const auto reports = Reports("UsageGather");
    // Two reports and one event from the first tracker, then one report from the other.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0]["kind"], "report");
    EXPECT_EQ(reports[0]["values"], (nlohmann::json{{"12288", 9}, {"12295", 0x100000006ull}}));
    EXPECT_EQ(reports[0]["texts"], (nlohmann::json{{"12290", ""}, {"12291", "1, \"two\" \\ three"}}));
    EXPECT_EQ(reports[0]["server"], "usage.example");
    EXPECT_TRUE(reports[0]["time"].is_number_unsigned());
    EXPECT_EQ(reports[1]["values"], nlohmann::json::object());
    EXPECT_EQ(reports[1]["texts"], nlohmann::json::object());
    EXPECT_EQ(reports[1]["server"], "usage.example");
    // The time cannot be known beforehand, so it is copied from the line itself; comparing the
    // whole object still shows that an event has no further keys.
    EXPECT_EQ(reports[2], (nlohmann::json{{"kind", "event"}, {"id", 0x2005}, {"time", reports[2]["time"]}}));
    EXPECT_EQ(reports[3]["values"], (nlohmann::json{{"12288", 10}}));
    EXPECT_EQ(reports[3]["server"], "");
}
