// The Logs list sorted by a column, against the real log service in this process and a log
// of many pages: a click on a column's header (through the window system) shows the first
// rows of the whole log in that order, End shows the far end of that order at once, and
// the export of the sorted list begins with the rows the list shows.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QFile>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ExportForms.h"
#include "LogCells.h"
#include "LogConsoleTexts.h"
#include "LogDetail.h"
#include "LogExport.h"
#include "Logs.h"
#include "LogsPageFixture.h"
#include "ModuleBinding.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

using namespace logstest;

namespace {

constexpr int kEntries = 20000;  // two hundred pages

// The fixture's entry i (id i + 1): start times in a shuffled order, so that neither end of
// the ids holds the oldest entry.
_tagHVK_LOG_ITEM FixtureEntry(int i)
{
    const int minute = static_cast<int>((static_cast<int64_t>(i) * 7919 + 12345) % kEntries);
    return MakeEntry(static_cast<uint64_t>(i) + 1, static_cast<uint32_t>((i * 31) % 13), LOG_SOURCE_CONSOLE, 0,
                     u"Task " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), u"", 1, At(minute),
                     At(minute + 1));
}

// Writes the fixture into the service's log table: one transaction, one prepared insert.
bool FillLog(const std::string& database)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "insert into log (id, operate, operator, err_type, zaruvo_mode, start_time, end_time, "
                                  "task_name, total_size) values (?, ?, 0, 0, 1, ?, ?, ?, 0)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < kEntries; ++i) {
        const _tagHVK_LOG_ITEM e = FixtureEntry(i);
        const std::string task = "Task " + std::string(1, static_cast<char>('A' + i % 26));
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(e.u64LogId));
        sqlite3_bind_int64(insert, 2, e.u32Operate);
        sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(e.u64StartTime));
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(e.u64EndTime));
        sqlite3_bind_text(insert, 5, task.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class LogsOrderedTest : public LogsPageTest {
protected:
    hvktest::TempFolder data{"hvk-logs-ordered-"};
    std::string oldData;
    IHVKLog* service = nullptr;

    void SetUp() override
    {
        LogsPageTest::SetUp();
        const char* old = getenv("HVK_COMMON_APPDATA");
        oldData = old ? old : "";
        setenv("HVK_COMMON_APPDATA", data.Path().c_str(), 1);
        service = static_cast<IHVKLog*>(LoadImpWithArg("HVKLogSvr.dll", nullptr, "GetImp"));
        ASSERT_NE(service, nullptr);
        std::string database;
        for (const auto& file : std::filesystem::recursive_directory_iterator(data.Path())) {
            if (file.path().filename() == "HVK.DB")
                database = file.path().string();
        }
        ASSERT_FALSE(database.empty());
        ASSERT_TRUE(FillLog(database));
        GetPageServices().getLogImp = [this]() -> IHVKLog* {
            service->AddRef();
            return service;
        };
    }
    void TearDown() override
    {
        LogsPageTest::TearDown();
        if (service)
            service->Release();
        setenv("HVK_COMMON_APPDATA", oldData.c_str(), 1);
    }

    // A click on the column's header, where a person would click it.
    void ClickHeader(int column)
    {
        QHeaderView* header = List()->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        hvktest::UserClick(header->viewport(), at);
    }

    // Every entry in the order of the column (by its shown text, a time by its value), equal
    // keys by id, all in the direction of the sort.
    std::vector<_tagHVK_LOG_ITEM> InOrder(int column, bool descending) const
    {
        std::vector<_tagHVK_LOG_ITEM> all;
        for (int i = 0; i < kEntries; ++i)
            all.push_back(FixtureEntry(i));
        auto key = [column](const _tagHVK_LOG_ITEM& e) {
            return column == LOG_COLUMN_START_TIME ? QString::number(e.u64StartTime).rightJustified(20, u'0')
                                                   : LogRowCell(e, column, ConsoleLogTexts());
        };
        std::sort(all.begin(), all.end(), [&](const _tagHVK_LOG_ITEM& a, const _tagHVK_LOG_ITEM& b) {
            int c = key(a).compare(key(b));
            if (c == 0)
                c = a.u64LogId < b.u64LogId ? -1 : (a.u64LogId > b.u64LogId ? 1 : 0);
            return descending ? c > 0 : c < 0;
        });
        return all;
    }
};

}  // namespace

TEST_F(LogsOrderedTest, ASortedListShowsTheWholeLogsOrderAndItsFarEnd)
{
    ShowLogs();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List() && List()->topLevelItemCount() == 100; }, 20000));

    // Start Time once: ascending, the oldest entry of the whole log first.
    ClickHeader(LOG_COLUMN_START_TIME);
    ASSERT_EQ(List()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    const std::vector<_tagHVK_LOG_ITEM> byStart = InOrder(LOG_COLUMN_START_TIME, false);
    const uint64_t oldest = byStart[0].u64LogId;  // packed: read by value
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !RowIds().empty() && RowIds().front() == oldest; }, 20000))
        << "first row " << (RowIds().empty() ? 0 : RowIds().front()) << ", the oldest entry " << oldest;
    std::vector<uint64_t> ids = RowIds();
    ASSERT_EQ(ids.size(), 100u);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], static_cast<uint64_t>(byStart[i].u64LogId)) << i;
    EXPECT_EQ(Column(LOG_COLUMN_START_TIME).front(), LogRowCell(byStart[0], LOG_COLUMN_START_TIME, ConsoleLogTexts()));
    hvktest::SaveScreenshot(List()->window(), QStringLiteral("logs-sorted-start-ascending"));

    // The export of that list begins with the rows it shows.
    std::vector<QStringList> shown = {LogHeaderLabels()};
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < LOG_COLUMN_COUNT; ++column)
            cells << List()->topLevelItem(i)->text(column);
        shown.push_back(cells << QString());
    }
    hvktest::TempFolder files{"hvk-logs-ordered-export-"};
    const QString path = QString::fromStdString(files.File("sorted.csv"));
    hvktest::QueueFileDialogAnswer(path, LogExportCsvFilter());
    Page()->OnOperation(OPBTN_EXPORT_LOGS, QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const QByteArray expected = CsvForm(shown);
    EXPECT_EQ(written.left(expected.size()), expected);
    EXPECT_EQ(written.count('\n'), kEntries + 1);
    EXPECT_EQ(List()->topLevelItemCount(), 100) << "the export does not list the pages it read";

    // Name, then End: the far end of the name order at once, not a walk through the pages.
    ClickHeader(0);
    const bool descending = List()->header()->sortIndicatorOrder() == Qt::DescendingOrder;
    const std::vector<_tagHVK_LOG_ITEM> byName = InOrder(0, descending);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !RowIds().empty() && RowIds().front() == byName[0].u64LogId; },
                                      20000));
    hvktest::UserClickRow(List(), List()->topLevelItem(0));
    hvktest::UserKey(List(), Qt::Key_End);
    const uint64_t last = byName.back().u64LogId;
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !RowIds().empty() && RowIds().back() == last; }, 20000))
        << "rows " << List()->topLevelItemCount();
    // A time wait: the pages before the far end's would come meanwhile.
    hvktest::ProcessFor(200);
    EXPECT_LE(List()->topLevelItemCount(), 300) << "End read the far end's page, not every page before it";
    EXPECT_EQ(CLogDetail::RowLogId(List()->currentItem()), last);
    ids = RowIds();
    const std::vector<uint64_t> tail(ids.end() - 100, ids.end());
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(tail[i], static_cast<uint64_t>(byName[kEntries - 100 + i].u64LogId)) << i;
    hvktest::SaveScreenshot(List()->window(), QStringLiteral("logs-name-sort-far-end"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(errors.empty());
}
