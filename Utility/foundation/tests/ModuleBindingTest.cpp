/*
 * Checks how the program binds to its modules at run time, through the plug-in factories, the log
 * module and the usage counter module. Most results are read back from the files that those
 * modules write: log lines, counters and reports. The fixture gives each test a data folder of its
 * own, so counts start from nothing and the last log lines belong to the running test. Several
 * tests compare the log before and after a call, because writing nothing is part of the expected
 * behaviour.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "IUxMeter.h"
#include "ModuleBinding.h"
#include "OVObject.h"
#include "TestPluginApi.h"
#include "TestSupport.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/Environment.h"
#include "hvktest/FileOverride.h"
#include "hvktest/TempFolder.h"

namespace {

class Binding : public ::testing::Test {
protected:
    // Cleared before the test in case the variable was inherited from the environment, and
    // afterwards so that no test hands its module folder on to the next.
    void SetUp() override { unsetenv("HVK_MODULE_DIR"); }
    void TearDown() override { unsetenv("HVK_MODULE_DIR"); }

    // Counts matching lines, not occurrences: a line that holds the text twice adds one.
    static size_t CountLinesContaining(const std::string& needle)
    {
        size_t n = 0;
        for (const auto& line : LogLinesOfThisProcess()) {
            if (line.find(needle) != std::string::npos) {
                ++n;
            }
        }
        return n;
    }

    hvktest::DataRoot m_data{"hvk-foundation-"};
};

// Built anew on each call, because the data folder changes from test to test and a stored path
// would point into an earlier one.
std::string CountersFile() { return hvkos::ProductDataFolder() + "/uxmeter/counters.ini"; }

}  // namespace

TEST_F(Binding, DefaultAndNamedFactoryExports)
{
    auto* first = static_cast<ITestPlugin*>(LoadImp("hvktest_alpha.dll", nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Kind(), "singleton");

    // A second bind runs the factory again; the singleton comes back with one more reference.
    auto* again = static_cast<ITestPlugin*>(LoadImp("hvktest_alpha.dll", "GetImp"));
    // References at this point: the module's own, one for first and one for again, so 3. The
    // release below brings them to 2.
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->Release(), 2) << "module's own + the first caller's";

    auto* other = static_cast<ITestPlugin*>(LoadImp("hvktest_alpha.dll", "GetOtherImp"));
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->Kind(), "other");
    // Zero shows that the module keeps no reference to this object, unlike the singleton: the
    // caller's release is the last one, and the pointer must not be used after it.
    EXPECT_EQ(other->Release(), 0);

    // The one-argument form passes its argument through to the export.
    auto* viaArg = static_cast<ITestPlugin*>(LoadImpWithArg("hvktest_alpha.dll", nullptr, nullptr));
    EXPECT_EQ(viaArg, first);
    // These two releases pair with viaArg and first and leave only the module's own reference.
    viaArg->Release();
    first->Release();
}

TEST_F(Binding, OvAutoPtrFromLibraryName)
{
    {
        COvAutoPtr<ITestPlugin> plugin("hvktest_beta.dll");
        ASSERT_TRUE(plugin);
        EXPECT_STREQ(plugin->Kind(), "singleton");
    }
    // tracelog has no "GetImp": the holder stays empty, and nothing is written.
    const size_t before = LogLinesOfThisProcess().size();
    {
        COvAutoPtr<ITestPlugin> none("tracelog.dll");
        EXPECT_FALSE(none);
        EXPECT_EQ(none.Get(), nullptr);
    }
    EXPECT_EQ(LogLinesOfThisProcess().size(), before);
}

TEST_F(Binding, EachPluginKeepsItsOwnSingleton)
{
    COvAutoPtr<ITestPlugin> alpha(static_cast<ITestPlugin*>(LoadImp("hvktest_alpha.dll", nullptr)));
    COvAutoPtr<ITestPlugin> beta(static_cast<ITestPlugin*>(LoadImp("hvktest_beta.dll", nullptr)));
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(beta);
    EXPECT_NE(alpha.Get(), beta.Get());
    EXPECT_NE(alpha->SingletonSlot(), beta->SingletonSlot())
        << "one source, two modules: the same global name must not be shared";
}

TEST_F(Binding, MissingExportGivesNullAndWritesNothing)
{
    // The marker proves that logging works here. Without it, a log module that failed to load
    // would give 0 lines before and after, and the test would pass for the wrong reason.
    WriteLog(u"marker before missing export\n");
    const size_t before = LogLinesOfThisProcess().size();
    ASSERT_GT(before, 0u) << "tracelog.so should be beside the test program";
    EXPECT_EQ(LoadProc("hvktest_alpha.dll", "NoSuchExport"), nullptr);
    EXPECT_EQ(LoadImp("hvktest_alpha.dll", "NoSuchExport"), nullptr);
    EXPECT_EQ(LogLinesOfThisProcess().size(), before);
}

TEST_F(Binding, MissingLibraryWritesTheLoadLine)
{
    // Each of the two calls tries the load and writes its own line, which is why the last two log
    // lines are the same.
    EXPECT_EQ(LoadProc("hvk_no_such_module.dll", "GetImp"), nullptr);
    EXPECT_EQ(LoadImp("hvk_no_such_module.dll", nullptr), nullptr);
    // Has to come before the log is read, since reading files may change errno. ENOENT is the 2 in
    // "err=2".
    EXPECT_EQ(errno, ENOENT) << "the loader's error is the last system error";
    const auto lines = LogLinesOfThisProcess();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Loadd hvk_no_such_module.dll err=2");
    EXPECT_EQ(lines.back(), "Loadd hvk_no_such_module.dll err=2");
}

// Reporting a missing log module would itself need the log module: WriteLog finds it through
// LoadProc, so a line written here would lead back to the same failed load.
TEST_F(Binding, MissingLogModuleInAnyLetterCaseWritesNothing)
{
    WriteLog(u"marker\n");
    const size_t before = LogLinesOfThisProcess().size();
    for (const char* name : {"TRACELOG.DLL", "TraceLog.Dll", "tRACElOG.dLL"}) {
        EXPECT_EQ(LoadProc(name, "log_write"), nullptr) << name;
    }
    EXPECT_EQ(LogLinesOfThisProcess().size(), before);
    // A name that only resembles it is an ordinary missing library.
    EXPECT_EQ(LoadProc("tracelog2.dll", "log_write"), nullptr);
    EXPECT_EQ(LogLinesOfThisProcess().back(), "Loadd tracelog2.dll err=2");
}

TEST_F(Binding, NamesThatAreNotFileNamesAreRefused)
{
    // Names with a path, an empty name and ".." are turned down even where such a file might
    // exist. The check below reads the line of the last name only; its 22 is EINVAL.
    for (const char* name : {"../bin/tracelog.dll", "/tmp/x.dll", "", ".."}) {
        EXPECT_EQ(LoadProc(name, "log_write"), nullptr) << name;
    }
    EXPECT_EQ(LogLinesOfThisProcess().back(), "Loadd .. err=22");
}

TEST_F(Binding, CommonFailureLineByteForByte)
{
    // Set by hand so that the line's lasterror is known, and checked again after the call because
    // RaiseFailure has to write its line without disturbing errno.
    errno = 2;
    const RESULT64 code = RaiseFailure("Utility/Some/Where.cpp", 128, MakeResult(128, KIND_NO_INTERFACE));
    // Place 128 is 0x80 and sits above the low 16 bits, which hold the kind: 0x80 << 16 is
    // 0x800000, and kind 6 makes it 0x800006.
    EXPECT_EQ(code, 0x800006u);
    EXPECT_EQ(errno, 2) << "logging leaves the last error alone";
    const std::string raw = RawLogOfThisProcess();
    const std::string expected = "file: Utility/Some/Where.cpp, line: 128, error = 0x800006, lasterror = 2 \n";
    ASSERT_GE(raw.size(), expected.size());
    // Only the end of the file is compared, so earlier lines do not matter. The blank before the
    // newline is part of the format.
    EXPECT_EQ(raw.substr(raw.size() - expected.size()), expected);
    // The line carries a time stamp and the thread in front of the text.
    const size_t lineStart = raw.rfind('\n', raw.size() - 2) + 1;
    // The search for the line's start begins at size - 2 to step over the final newline. If there
    // is no earlier newline, rfind gives npos, and npos + 1 wraps to 0, the start of the text.
    const std::string prefix = raw.substr(lineStart, raw.size() - expected.size() - lineStart);
    EXPECT_TRUE(std::regex_match(prefix, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[\d+\] )")))
        << "[" << prefix << "]";
}

TEST_F(Binding, RaiseMacrosLogThePlace)
{
    constexpr RESULT64 kFixed = 0x5010002;
    EXPECT_EQ(HVK_RAISE_CODE(kFixed), kFixed);
    // The logged place comes from the code and not from this source line: the upper part of
    // 0x5010002 is 0x501, which is 1281.
    EXPECT_NE(LogLinesOfThisProcess().back().find(", line: 1281, error = 0x5010002, "), std::string::npos)
        << LogLinesOfThisProcess().back();
    // The + 1 names the very next line, so the HVK_RAISE call has to stay directly below this one.
    // Anything put between them, even a comment, breaks the expectations that follow.
    const int line = __LINE__ + 1;
    const RESULT64 raised = HVK_RAISE(KIND_BAD_ARGUMENT);
    EXPECT_EQ(raised, MakeResult(line, KIND_BAD_ARGUMENT));
    EXPECT_NE(LogLinesOfThisProcess().back().find("line: " + std::to_string(line) + ","), std::string::npos);
}

TEST_F(Binding, LogLinesFromManyThreadsAreAllKept)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                WriteLog(u"race %d/%d with a longer tail to make torn writes visible\n", t, i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::vector<int> seen(kThreads * kLines, 0);
    for (const auto& line : LogLinesOfThisProcess()) {
        int t = -1;
        int i = -1;
        // sscanf returns the number of values it converted, so 2 picks out the lines of this race.
        // The range checks keep a garbled number from indexing outside the vector.
        if (std::sscanf(line.c_str(), "race %d/%d with a longer tail to make torn writes visible", &t, &i) == 2 &&
            t >= 0 && t < kThreads && i >= 0 && i < kLines) {
            ++seen[t * kLines + i];
        }
    }
    for (size_t k = 0; k < seen.size(); ++k) {
        // Exactly one rules out lost lines as well as doubled ones.
        ASSERT_EQ(seen[k], 1) << "line " << k;
    }
}

TEST_F(Binding, MultiLineTextGetsOneStampPerLine)
{
    // In a wide format %s takes wide text and %S narrow text. The text has no newline at its end,
    // yet its second part must still come out as a complete line.
    WriteLog(u"first %s\nsecond %S", u"wide", "narrow");
    const auto lines = LogLinesOfThisProcess();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "first wide");
    EXPECT_EQ(lines.back(), "second narrow");
}

TEST_F(Binding, LogFolderIsRemadeButAVanishedDataRootIsNot)
{
    WriteLog(u"first\n");
    hvktest::RemoveFolder(hvkos::CommonDataRoot() + "/Orvane");
    WriteLog(u"after the logs were removed\n");
    // The whole list is compared: "first" went away with the removed folder, so the remade log
    // holds the later line alone.
    EXPECT_EQ(LogLinesOfThisProcess(), (std::vector<std::string>{"after the logs were removed"}));

    // While this object lives, its folder is the data root in place of the fixture's. The path is
    // copied first because the folder is about to be removed behind the object's back.
    hvktest::DataRoot gone("hvk-foundation-");
    const std::string root = gone.Root();
    WriteLog(u"into the second root\n");
    hvktest::RemoveFolder(root);
    WriteLog(u"nowhere to go\n");
    struct stat st {};
    // stat must fail: had the log module created the missing root along with its log folder, the
    // path would exist again.
    EXPECT_NE(stat(root.c_str(), &st), 0) << "the removed root stays removed";
}

TEST_F(Binding, ABrokenLogFormatStillLeavesItsLine)
{
    WriteLog(u"broken %y format\n");
    EXPECT_EQ(LogLinesOfThisProcess().back(), "(invalid log format) broken %y format");
}

// Two processes share one data folder: counts of both survive, each writes its own log.
TEST_F(Binding, SecondProcessCountsAndLogsBesideThisOne)
{
    constexpr int kEach = 40;
    // An amount of 0 loads the module without changing the total, so the sum at the end is still 2
    // * 40 = 80.
    UsageIncrement(9000, 0);  // both processes now have the module loaded
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < kEach; ++i) {
            UsageIncrement(9000, 1);
        }
        WriteLog(u"from the child\n");
        // _exit ends the child without running the exit handlers and static destructors inherited
        // from the test program, which belong to the parent.
        _exit(0);
    }
    // The parent counts before it waits for the child, so that the two processes can update the
    // same file at the same time. An unprotected read and write back would lose some of the
    // counts.
    for (int i = 0; i < kEach; ++i) {
        UsageIncrement(9000, 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by exiting, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(hvkos::IniReadInt(CountersFile(), u"Increment", u"9000", -1), 2 * kEach);

    for (const auto& line : LogLinesOfThisProcess()) {
        EXPECT_EQ(line.find("from the child"), std::string::npos) << "the child has its own file";
    }
    const std::string childLog = hvkos::LogFolder() + "/foundation_tests." + std::to_string(child) + ".log";
    std::ifstream in(childLog);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << childLog;
    // The bracket closes the thread number of the stamp, so the match shows that the text follows
    // directly after it.
    EXPECT_NE(line.find("] from the child"), std::string::npos) << line;
}

TEST_F(Binding, UsageCountersAroundTheValueBoundary)
{
    // The call returns the running total of its id: 1, then 1 + 2 = 3. Id 4096 starts its own
    // count at 5.
    EXPECT_EQ(UsageIncrement(4095, 1), 1);
    EXPECT_EQ(UsageIncrement(4095, 2), 3);
    EXPECT_EQ(UsageIncrement(4096, 5), 5);
    UsageSetValue(4095, 77, 1);  // below 4096: never reaches the module
    EXPECT_EQ(UsageSetValue(4096, 88, 9), 0);
    const std::string file = CountersFile();
    EXPECT_EQ(hvkos::IniReadInt(file, u"Increment", u"4095", -1), 3);
    EXPECT_EQ(hvkos::IniReadInt(file, u"Increment", u"4096", -1), 5);
    // "absent" is the default handed to the reader, so getting it back proves that the key was
    // never written.
    EXPECT_EQ(hvkos::IniReadString(file, u"Value", u"4095", u"absent"), u"absent");
    EXPECT_EQ(hvkos::IniReadString(file, u"Value", u"4096", u""), u"88,9");
}

TEST_F(Binding, UsageCountsFromEveryModuleMeetInOneFile)
{
    COvAutoPtr<ITestPlugin> alpha(static_cast<ITestPlugin*>(LoadImp("hvktest_alpha.dll", nullptr)));
    ASSERT_TRUE(alpha);
    // Four threads make 25 rounds of two calls, one through the plug-in and one from the program:
    // 4 * 25 * 2 = 200. A smaller total would mean that updates overwrote each other.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&alpha] {
            for (int i = 0; i < 25; ++i) {
                alpha->CountUsage(8198, 1);
                UsageIncrement(8198, 1);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(hvkos::IniReadInt(CountersFile(), u"Increment", u"8198", -1), 200);
}

TEST_F(Binding, UsageReporterAndActionsAreRecorded)
{
    // Reports and actions are written only while the user takes part.
    hvktest::FileOverride consent(hvkos::ProgramFolder() + "/uxmeter.ini", "[UserExperience]\nJOIN=1\n");
    ASSERT_TRUE(consent.Written());
    auto getSpy = reinterpret_cast<GetSmartSpyProc>(GetUsageProc("GetSmartSpy"));
    auto begin = reinterpret_cast<BeginActionProc>(GetUsageProc("_BeginAction"));
    auto setData = reinterpret_cast<SetActionDataProc>(GetUsageProc("_SetActionData"));
    ASSERT_NE(getSpy, nullptr);
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(setData, nullptr);
    EXPECT_EQ(GetUsageProc("NoSuchExport"), nullptr);

    // The tests ask for the reporter twice and compare the pointers, so values set through either
    // one reach the same report.
    ISmartSpy* spy = getSpy();
    ASSERT_EQ(spy, getSpy()) << "one reporter per process";
    // The file names ids in decimal: 0x3000 is 12288, 0x3007 is 12295 and 0xe00 is 3584.
    spy->SetValue(0x3000, 4, 0);
    // The two numbers are the low and high halves of one 64-bit value: 1 * 2^32 + 6 = 4294967302,
    // as expected in the report below.
    spy->SetValue(0x3007, 0x6, 0x1);
    spy->SetText(0xe00, u"server");
    EXPECT_EQ(spy->Send(), 0);
    const uint64_t action = begin();
    EXPECT_NE(action, ~0ULL);
    EXPECT_EQ(setData(action, u"Enterprise_Zaruvo_Schedule", 0, 2), 0);

    std::ifstream in(hvkos::ProductDataFolder() + "/uxmeter/reports.log");
    std::string report;
    std::string actionLine;
    // Send ran before the action was given its data, so the report is the first line of the file
    // and the action the second.
    ASSERT_TRUE(std::getline(in, report));
    ASSERT_TRUE(std::getline(in, actionLine));
    EXPECT_NE(report.find("\"12288\":4"), std::string::npos) << report;
    EXPECT_NE(report.find("\"12295\":4294967302"), std::string::npos) << report;
    EXPECT_NE(report.find("\"3584\":\"server\""), std::string::npos) << report;
    EXPECT_NE(actionLine.find("\"name\":\"Enterprise_Zaruvo_Schedule\""), std::string::npos) << actionLine;
}

// A copy of a plug-in in a folder without tracelog and uxmeter: its log calls are silent
// (and do not recurse), its counts are skipped and yield 1.
TEST_F(Binding, PluginWithoutLogOrUsageModuleBeside)
{
    const std::string folder = m_data.Root() + "/modules";
    ASSERT_TRUE(hvkos::CreatePrivateFolder(folder));
    // The copy gets a name of its own and is loaded as "hvktest_lonely.dll" although the file ends
    // in .so; the loader maps the one to the other.
    ASSERT_TRUE(CopyFile(hvkos::ProgramFolder() + "/hvktest_beta.so", folder + "/hvktest_lonely.so"));
    setenv("HVK_MODULE_DIR", folder.c_str(), 1);
    auto* lonely = static_cast<ITestPlugin*>(LoadImp("hvktest_lonely.dll", nullptr));
    unsetenv("HVK_MODULE_DIR");
    ASSERT_NE(lonely, nullptr);

    const size_t before = LogLinesOfThisProcess().size();
    // Set again for the log calls, so that the program's WriteLog also looks for tracelog in the
    // folder that lacks it. It is cleared before the log is read back.
    setenv("HVK_MODULE_DIR", folder.c_str(), 1);
    lonely->Log(u"never written");
    WriteLog(u"not written either\n");
    unsetenv("HVK_MODULE_DIR");
    EXPECT_EQ(LogLinesOfThisProcess().size(), before);

    EXPECT_EQ(lonely->CountUsage(4095, 5), 1) << "uxmeter is not beside the plug-in";
    // The -1 is the reader's default, so nothing was recorded. The 1 returned above is a fixed
    // fallback and not a count, as the amount passed was 5.
    EXPECT_EQ(hvkos::IniReadInt(CountersFile(), u"Increment", u"4095", -1), -1);
    lonely->Release();
}
