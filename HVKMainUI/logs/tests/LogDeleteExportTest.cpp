// Removing entries through a scripted log service, and the export loop through the real
// export writer into files of a temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "LogCells.h"
#include "LogDeletion.h"
#include "LogExport.h"
#include "ScriptedLog.h"
#include "hvkos/DataFolder.h"
#include "hvktest/DataRootEnvironment.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"

namespace {

// Registered during static initialisation, so that the environment is set up before the first test
// runs. GoogleTest owns the object and deletes it; the pointer exists only to make the call happen
// here.
const auto* g_root = ::testing::AddGlobalTestEnvironment(new hvktest::DataRootEnvironment("hvk-logs-ui-"));

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes fails
// instead of the test crashing.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A zero byte follows each character, which is UTF-16 little-endian for ASCII only: "a\t" becomes
// 61 00 09 00. The caller puts the byte-order mark in front.
std::string Le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Lines of this process's log that contain text.
int LogLinesWith(const std::string& text)
{
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte of the buffer is kept back for the one written
    // below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = '\0';
    const std::string name = std::string(exe).substr(std::string(exe).rfind('/') + 1);
    std::istringstream in(Bytes(hvkos::LogFolder() + "/" + name + "." + std::to_string(getpid()) + ".log"));
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        // A line counts once, however often it holds the text.
        count += line.find(text) != std::string::npos;
    }
    return count;
}

// The header goes first, so Rows({}) is the export of an empty list: one row, the labels.
std::vector<QStringList> Rows(std::initializer_list<QStringList> entries)
{
    std::vector<QStringList> rows = {LogHeaderLabels()};
    rows.insert(rows.end(), entries.begin(), entries.end());
    return rows;
}

const char kHeaderCsv[] =
    "\"Name\",\"Operation Source\",\"Task Name\",\"Zaruvo Mode\",\"Start Time\",\"End Time\",\"Result\","
    "\"Detailed Information\"\r\n";

}  // namespace

// Removing 22 fails and 33 is still removed: a failure does not stop the loop, and the flags keep
// the order of the ids. CLogs::DeleteSelected relies on that order when it matches flags to ids by
// index.
TEST(LogDeletion, EveryRemovalRunsOnlyTheSucceededRowsLeave)
{
    ScriptedLog log;
    log.failingRemovals = {22};
    const LogDeletion outcome = DeleteLogEntries(&log, {11, 22, 33});
    EXPECT_EQ(log.calls, (std::vector<std::string>{"remove 11", "remove 22", "remove 33"}));
    EXPECT_EQ(outcome.result, MakeResult(0x777, KIND_FAILED)) << "the failure is the one to show";
    EXPECT_EQ(outcome.removed, (std::vector<bool>{true, false, true}));
    for (const _tagHVK_LOG_FILTER& filter : log.removalFilters) {
        _tagHVK_LOG_FILTER expected{};
        expected.u32Flags = 0x100;
        // The id is taken from the filter under test, so this comparison covers the other bytes;
        // the ids themselves are checked through the calls above.
        expected.u64LogId = filter.u64LogId;
        EXPECT_EQ(std::memcmp(&filter, &expected, sizeof filter), 0) << "flag 0x100 and the id, nothing else";
    }

    ScriptedLog fine;
    EXPECT_EQ(DeleteLogEntries(&fine, {5, 6}).result, 0u);

    // Without a service there is still one flag for each id, all false, beside an error result, so
    // the caller takes no row out of the list.
    const LogDeletion none = DeleteLogEntries(nullptr, {11, 22});
    EXPECT_EQ(none.result, 0xDE0001u);
    EXPECT_EQ(none.removed, (std::vector<bool>{false, false}));
}

TEST(LogExport, FileTypesAndRows)
{
    hvktest::TempFolder folder;
    EXPECT_EQ(LogExportFilters(), "CSV (*.csv);;Microsoft Excel 97/2000/XP/2003 (*.xls)");
    // The mode follows from the filter text alone: 0 gives quoted fields joined by commas, 1 the
    // UTF-16 form with tabs.
    EXPECT_EQ(LogExportMode("CSV (*.csv)"), 0);
    EXPECT_EQ(LogExportMode("Microsoft Excel 97/2000/XP/2003 (*.xls)"), 1);
    {
        hvktest::EnvironmentScope home("HOME", folder.Path());
        EXPECT_TRUE(DefaultLogExportFile().endsWith("/Log.csv"));
        EXPECT_TRUE(DefaultLogExportFile().startsWith(QString::fromStdString(folder.Path())));
    }

    // The detail holds line feeds and quotes. In CSV the quotes around G are doubled, while the
    // line feeds stay as they are inside the quoted field; only CR LF ends the row.
    const QStringList entry = {"Add group", "Control console", "-", "-", "2024-01-01 10:00:00",
                               "2024-01-01 10:00:01", "Successful", "Add group:\nGroup name: \"G\"\n"};
    const QStringList emptyDetail = {"Delete task", "PC1", "T1", "-", "a", "b", "Failed", ""};
    struct Case {
        const char* label;
        QString filter;
        std::string file;
        std::vector<QStringList> rows;
        std::string bytes;
    };
    // The first two cases give the file the other type's extension, which shows that the bytes
    // depend on the chosen filter and not on the name.
    const std::vector<Case> cases = {
        {"the CSV type whatever the name", LogExportCsvFilter(), "a.xls", Rows({entry}),
         std::string(kHeaderCsv) +
             "\"Add group\",\"Control console\",\"-\",\"-\",\"2024-01-01 10:00:00\",\"2024-01-01 10:00:01\","
             "\"Successful\",\"Add group:\nGroup name: \"\"G\"\"\n\"\r\n"},
        {"the sheet type whatever the name", LogExportSheetFilter(), "b.csv", Rows({emptyDetail}),
         std::string("\xFF\xFE", 2) +
             Le("\"Name\"\t\"Operation Source\"\t\"Task Name\"\t\"Zaruvo Mode\"\t\"Start Time\"\t\"End Time\"\t"
                "\"Result\"\t\"Detailed Information\"\r\n"
                "\"Delete task\"\t\"PC1\"\t\"T1\"\t\"-\"\t\"a\"\t\"b\"\t\"Failed\"\t\"\"\r\n")},
        {"an empty detail still makes eight fields", LogExportCsvFilter(), "c.csv", Rows({emptyDetail}),
         std::string(kHeaderCsv) + "\"Delete task\",\"PC1\",\"T1\",\"-\",\"a\",\"b\",\"Failed\",\"\"\r\n"},
        {"an empty list: the header alone", LogExportCsvFilter(), "d.csv", Rows({}), kHeaderCsv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder.File(c.file);
        const LogExportOutcome outcome = WriteLogExportFile(c.rows, LogExportMode(c.filter), QString::fromStdString(path));
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(outcome.lastError, 0);
        EXPECT_EQ(Bytes(path), c.bytes);
    }
}

TEST(LogExport, FailuresToShow)
{
    hvktest::TempFolder folder;
    {
        SCOPED_TRACE("the write of the last rows held fails: the export ends with its error");
        // The log gathers lines from the whole process, so the count is taken before the export
        // and exactly one more is expected after it.
        const int before = LogLinesWith("[HVKExportProc]Flush failure,0x9d0001");
        // /dev/full opens normally and answers a write with ENOSPC. The two short rows are still
        // held when the export finishes, so the error first appears at the final flush.
        const LogExportOutcome outcome = WriteLogExportFile(Rows({{"a", "b"}}), 0, "/dev/full");
        EXPECT_EQ(outcome.result, 0x9D0001u);
        EXPECT_EQ(outcome.lastError, ENOSPC);
        EXPECT_EQ(SystemErrorText(outcome.lastError), "No space left on device");
        EXPECT_EQ(LogLinesWith("[HVKExportProc]Flush failure,0x9d0001"), before + 1);
        EXPECT_EQ(LogLinesWith("[HVKExportProc]WriteString failure"), 0) << "no write after it";
        EXPECT_EQ(LogLinesWith("[HVKExportProc]WriteNewLine failure"), 0);
    }
    for (const size_t rows : {size_t(10), size_t(2000)}) {
        // A file that may not grow past 64 KiB: the few rows fail at the end, the many at
        // a row end on the way; either way the export ends with the error and no file.
        SCOPED_TRACE(rows);
        const std::string path = folder.File("limited.csv");
        std::vector<QStringList> many(rows, QStringList{QString(200, QLatin1Char('x')), QStringLiteral("y")});
        // This field alone is 71,680 bytes, past the limit of 65,536, so both row counts must
        // fail. Each other row adds 208 bytes: 201 characters, four quotes, a comma and CR LF.
        many[0][0] = QString(70 * 1024, QLatin1Char('z'));
        struct sigaction ignore {}, previous{};
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with EFBIG instead, which the export can report.
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limit = saved;
        // Only the soft limit goes down; the hard limit stays, so the process may raise the soft
        // one again afterwards.
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const LogExportOutcome outcome = WriteLogExportFile(many, 0, QString::fromStdString(path));
        // Put back before the expectations: the limit and the signal's handling hold for the whole
        // process and would also affect its log and later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &previous, nullptr);
        EXPECT_EQ(outcome.result, 0x9D0001u);
        EXPECT_EQ(outcome.lastError, EFBIG);
        EXPECT_FALSE(std::ifstream(path).good()) << "no partial file stays";
    }
    {
        SCOPED_TRACE("a missing folder");
        // Here the opening fails, not a write, so the result differs from the 0x9D0001 above,
        // while the system error still supplies the text.
        const LogExportOutcome outcome =
            WriteLogExportFile(Rows({}), 1, QString::fromStdString(folder.File("missing/Log.csv")));
        EXPECT_EQ(outcome.result, 0x210001u);
        EXPECT_EQ(SystemErrorText(outcome.lastError), "No such file or directory");
    }
    {
        SCOPED_TRACE("no file chosen: nothing");
        const LogExportOutcome outcome = WriteLogExportFile(Rows({}), 0, QString());
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(outcome.lastError, 0);
    }
    {
        SCOPED_TRACE("no writer module: its own result, no system error");
        // The modules are looked for in the test's own folder, which holds no writer. With
        // lastError 0, CLogs::ExportLogs shows the result instead of a system text.
        hvktest::EnvironmentScope modules("HVK_MODULE_DIR", folder.Path());
        const std::string path = folder.File("never.csv");
        const LogExportOutcome outcome = WriteLogExportFile(Rows({}), 0, QString::fromStdString(path));
        EXPECT_EQ(outcome.result, LOGS_E_EXPORT_NO_WRITER);
        EXPECT_EQ(ResultKind(outcome.result), KIND_NO_INTERFACE);
        EXPECT_EQ(outcome.lastError, 0);
        EXPECT_FALSE(std::ifstream(path).good());
    }
}
