// Deleting and exporting through the real page: a scripted log service, the real export
// writer, files in a temporary folder and the save dialog through the test's file dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "ExportForms.h"
#include "LogCells.h"
#include "LogConsoleTexts.h"
#include "LogDetail.h"
#include "LogExport.h"
#include "Logs.h"
#include "LogsPageFixture.h"
#include "OpBtnId.h"
#include "RightContent.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

using namespace logstest;

namespace {

std::vector<uint64_t> Sorted(std::vector<uint64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const char kDeployDetail[] = "Deploy Task: \nComputer name: PC1\nresult: success\n";

class LogsDeleteExportTest : public LogsPageTest {
public:  // the helpers below drive it too
    hvktest::TempFolder folder{"hvk-logs-export-"};

    void SetUp() override
    {
        LogsPageTest::SetUp();
        log.entries = FiveEntries();
        // Entry 3 has a detail; the others name none ("Delete group" included, whose text then
        // is empty: eight fields all the same).
        const std::u16string record = uR"({"deploypclist":[{"pcname":"PC1","result":0}]})";
        log.entries[2].u32DetailSize = static_cast<uint32_t>((record.size() + 1) * 2);
        log.details[3] = record;
    }

    QString File(const char* name) { return QString::fromStdString(folder.File(name)); }

    // The header and the rows of the ids, as the tree shows them, each with its detail.
    std::vector<QStringList> Expected(const std::vector<uint64_t>& ids)
    {
        std::vector<QStringList> rows = {LogHeaderLabels()};
        for (uint64_t id : ids) {
            for (int i = 0; i < List()->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = List()->topLevelItem(i);
                if (CLogDetail::RowLogId(row) != id)
                    continue;
                QStringList texts;
                for (int column = 0; column < 7; ++column)
                    texts << row->text(column);
                texts << (id == 3 ? QString(kDeployDetail) : QString());
                rows.push_back(texts);
            }
        }
        return rows;
    }

    void Export(const QString& answer, const QString& filter)
    {
        hvktest::QueueFileDialogAnswer(answer, filter);
        Page()->OnOperation(OPBTN_EXPORT_LOGS, QString());
    }
};

}  // namespace

TEST_F(LogsDeleteExportTest, OnlyTheRemovedRowsLeaveAndTheFirstFailureIsShown)
{
    ShowLogs();
    // A search text that every row matches keeps the list from fetching again afterwards,
    // so the rows that left are the ones the deletion took out.
    Page()->ApplySearchTerms({"2024"});
    const int fetches = Fetches();
    log.failingRemovals = {2};
    SelectFocused({1, 2, 3});
    Page()->OnOperation(OPBTN_DELETE_LOGS, QString());

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 1);
    EXPECT_TRUE(boxes[0].text.startsWith("Are you sure you want to delete the selected Log(s)?<br><br>Logs (3): "))
        << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].buttons, 0x104);
    EXPECT_EQ(boxes[0].caption, "{caption}Delete");
    std::vector<std::string> removals;
    for (const std::string& call : log.calls)
        if (call.rfind("remove ", 0) == 0)
            removals.push_back(call);
    std::sort(removals.begin(), removals.end());
    EXPECT_EQ(removals, (std::vector<std::string>{"remove 1", "remove 2", "remove 3"}));
    for (const _tagHVK_LOG_FILTER& filter : log.removalFilters)
        EXPECT_EQ(filter.u32Flags, HVK_LOG_FILTER_BY_ID);
    EXPECT_EQ(errors, std::vector<RESULT64>{MakeResult(0x777, KIND_FAILED)});
    EXPECT_EQ(Sorted(RowIds()), (std::vector<uint64_t>{2, 4, 5}));
    EXPECT_EQ(Fetches(), fetches);

    // A declined question removes nothing.
    boxAnswer = 0x100;
    SelectFocused({4});
    Page()->OnOperation(OPBTN_DELETE_LOGS, QString());
    EXPECT_EQ(log.removalFilters.size(), 3u);
    EXPECT_EQ(Sorted(RowIds()), (std::vector<uint64_t>{2, 4, 5}));

    // Without a log interface the preset failure is shown and the rows stay.
    boxAnswer = 4;
    logBound = false;
    SelectFocused({4, 5});
    Page()->OnOperation(OPBTN_DELETE_LOGS, QString());
    EXPECT_EQ(errors.back(), 0xDE0001u);
    EXPECT_EQ(Sorted(RowIds()), (std::vector<uint64_t>{2, 4, 5}));
    EXPECT_EQ(log.removalFilters.size(), 3u);

    // Without a search text the deletion is followed by a fetch of the whole log.
    logBound = true;
    Page()->ApplySearchTerms({""});
    SelectFocused({5});
    const int before = Fetches();
    Page()->OnOperation(OPBTN_DELETE_LOGS, QString());
    EXPECT_EQ(Fetches(), before + 1);
    EXPECT_EQ(Sorted(RowIds()), (std::vector<uint64_t>{2, 4}));
}

TEST_F(LogsDeleteExportTest, ExportWritesTheHeaderAndTheRowsInTheChosenForm)
{
    ShowLogs();
    std::vector<uint64_t> shown = RowIds();

    // No selection: every row in display order; the CSV type decides, not the name.
    Export(File("all.xls"), LogExportCsvFilter());
    EXPECT_EQ(Bytes(File("all.xls")), CsvForm(Expected(shown)));
    EXPECT_EQ(hvktest::FileDialogCaptions(), QStringList({"HVK Console"}));
    EXPECT_EQ(hvktest::FileDialogOffers(), QStringList({DefaultLogExportFile() + "|" + LogExportFilters()}));
    EXPECT_TRUE(DefaultLogExportFile().endsWith("/Log.csv"));

    // Two rows of the focused list, after a re-sort by name: in the new display order, as
    // the sheet type's UTF-16 whatever the name.
    SelectFocused({2, 4});
    List()->sortByColumn(0, Qt::DescendingOrder);   // "Zaruvo task" before "Create task"
    Export(File("two.csv"), LogExportSheetFilter());
    EXPECT_EQ(Bytes(File("two.csv")), Utf16TabsForm(Expected({4, 2})));

    // The selection counts wherever the focus is (the keys go from the list to the title's
    // buttons); without one, everything is exported.
    Page()->setFocus();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !List()->hasFocus(); }, 5000));
    Export(File("unfocused-two.csv"), LogExportCsvFilter());
    EXPECT_EQ(Bytes(File("unfocused-two.csv")), CsvForm(Expected({4, 2})));
    List()->clearSelection();
    Export(File("unfocused.csv"), LogExportCsvFilter());
    EXPECT_EQ(Bytes(File("unfocused.csv")), CsvForm(Expected(RowIds())));
    // The row without a detail still has its eighth field.
    EXPECT_TRUE(Bytes(File("unfocused.csv")).contains("\"Delete group\",\"Control console\",\"-\",\"-\","));
    EXPECT_TRUE(Bytes(File("unfocused.csv")).contains(",\"Successful\",\"\"\r\n"));

    // An empty list: the header alone.
    log.entries.clear();
    content->SwitchContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    ASSERT_EQ(List()->topLevelItemCount(), 0);
    Export(File("empty.csv"), QString());
    EXPECT_EQ(Bytes(File("empty.csv")), CsvForm({LogHeaderLabels()})) << "the CSV type is preselected";

    // A cancelled dialog writes and shows nothing.
    const QStringList before = QDir(QString::fromStdString(folder.Path())).entryList(QDir::Files);
    Export(QString(), QString());
    EXPECT_EQ(QDir(QString::fromStdString(folder.Path())).entryList(QDir::Files), before);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(errors.empty());
}

// The list shows the first page; the export writes every entry its search selects, in the
// list's order and form, and leaves the list's rows as they were.
TEST_F(LogsDeleteExportTest, AnExportOfAPagedListWritesEveryEntryWithoutListingThem)
{
    log.servesQuery = true;
    log.entries.clear();
    for (uint64_t id = 1001; id <= 1250; ++id) {
        log.entries.push_back(MakeEntry(id, LOG_OP_DEPLOY_TASK, LOG_SOURCE_CONSOLE, 0, id % 2 ? u"T1" : u"T2", u"PC1",
                                        LOG_BACKUP_MODE_NONE, At(static_cast<int>(id)), At(static_cast<int>(id))));
        if (id % 10 == 0) {
            const std::u16string record = uR"({"deploypclist":[{"pcname":"PC1","result":0}]})";
            log.entries.back().u32DetailSize = static_cast<uint32_t>((record.size() + 1) * 2);
            log.details[id] = record;
        }
    }
    // The rows of the entries that have the text, newest first, as the list shows them.
    auto expected = [&](const QString& text) {
        std::vector<QStringList> rows = {LogHeaderLabels()};
        for (auto entry = log.entries.rbegin(); entry != log.entries.rend(); ++entry) {
            QStringList cells = LogRowCells(*entry, ConsoleLogTexts());
            if (!text.isEmpty() && !cells.contains(text))
                continue;
            rows.push_back(cells << (entry->u64LogId % 10 == 0 ? QString(kDeployDetail) : QString()));
        }
        return rows;
    };
    ShowLogs();
    ASSERT_EQ(List()->topLevelItemCount(), 100);
    ASSERT_TRUE(List()->HasMoreRows());
    const std::vector<QStringList> all = expected(QString());
    ASSERT_EQ(all.size(), 251u);
    // The rows shown are the file's first rows, as they are shown.
    const std::vector<QStringList> shown = Expected(RowIds());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(all[i].mid(0, 7), shown[i].mid(0, 7)) << i;

    Export(File("paged.csv"), LogExportCsvFilter());
    EXPECT_EQ(Bytes(File("paged.csv")), CsvForm(all));
    EXPECT_EQ(List()->topLevelItemCount(), 100) << "the export does not list the pages it read";
    EXPECT_TRUE(List()->HasMoreRows());

    // A search: the entries it selects, the pages not shown included.
    Page()->ApplySearchTerms({"T1"});
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->topLevelItemCount() == 100; }, 5000));
    ASSERT_TRUE(List()->HasMoreRows());
    Export(File("search.csv"), LogExportSheetFilter());
    const std::vector<QStringList> found = expected("T1");
    ASSERT_EQ(found.size(), 126u);
    EXPECT_EQ(Bytes(File("search.csv")), Utf16TabsForm(found));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogsDeleteExportTest, ExportFailuresAreShown)
{
    ShowLogs();
    hvktest::TempFolder noModules("hvk-logs-nomodules-");
    struct Case {
        const char* name;
        QString path;
        bool withoutWriter;
        QString box;        // the system's text in an error box, or none
        RESULT64 error;     // the code shown by its text, or none
    } cases[] = {
        {"a missing folder", File("missing/x.csv"), false, "No such file or directory", 0},
        {"a write failing inside the first row", "/dev/full", false, "No space left on device", 0},
        {"no writer module", File("nowriter.csv"), true, QString(), LOGS_E_EXPORT_NO_WRITER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        errors.clear();
        std::unique_ptr<hvktest::EnvironmentScope> modules;
        if (c.withoutWriter)
            modules = std::make_unique<hvktest::EnvironmentScope>("HVK_MODULE_DIR", noModules.Path());
        Export(c.path, LogExportCsvFilter());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].type, 3);
            EXPECT_EQ(boxes[0].text, c.box);
            EXPECT_EQ(boxes[0].detail, "");
            EXPECT_EQ(boxes[0].buttons, 4);
            EXPECT_EQ(boxes[0].caption, "");
        }
        EXPECT_EQ(errors, c.error ? std::vector<RESULT64>{c.error} : std::vector<RESULT64>{});
    }
    EXPECT_FALSE(QFile::exists(File("nowriter.csv")));
}

// The export runs on a worker under a progress window; its Cancel button (clicked while
// the detail of the entry stop is being read) stops the export and leaves no file behind,
// and no box.
void ExpectACancelLeavesNoFile(LogsDeleteExportTest& test, ScriptedLog& log, uint64_t stop, const QString& path,
                               const QString& shot = QString())
{
    std::atomic<bool> reached{false};
    std::atomic<bool> clicked{false};
    log.onDetail = [&](uint64_t id) {
        if (id != stop)
            return;
        reached = true;
        for (int i = 0; i < 6000 && !clicked; ++i)  // up to a minute
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    bool windowSeen = false;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!reached || clicked)
            return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<QProgressDialog*>(top);
            if (!window || !window->isVisible())
                continue;
            windowSeen = true;
            if (!shot.isEmpty())
                hvktest::SaveScreenshot(window, shot);
            if (auto* cancel = window->findChild<QPushButton*>()) {
                hvktest::UserClick(cancel);
                clicked = true;
            }
        }
    });
    user.start();
    test.Export(path, LogExportCsvFilter());
    user.stop();
    log.onDetail = nullptr;
    EXPECT_TRUE(windowSeen) << "no progress window";
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(QFile::exists(path)) << "a partial file stayed";
}

const std::u16string kDeployRecord = uR"({"deploypclist":[{"pcname":"PC1","result":0}]})";

TEST_F(LogsDeleteExportTest, ACancelledExportLeavesNoFile)
{
    log.entries.clear();
    for (uint64_t id = 1; id <= 40; ++id) {
        log.entries.push_back(MakeEntry(id, LOG_OP_DEPLOY_TASK, LOG_SOURCE_COMPUTER, 0, u"T1", u"PC1"));
        log.entries.back().u32DetailSize = static_cast<uint32_t>((kDeployRecord.size() + 1) * 2);
        log.details[id] = kDeployRecord;
    }
    ShowLogs();
    ASSERT_EQ(List()->topLevelItemCount(), 40);
    ExpectACancelLeavesNoFile(*this, log, 10, File("cancelled.csv"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogsDeleteExportTest, ACancelledExportOfAPagedListLeavesNoFile)
{
    log.servesQuery = true;
    log.entries.clear();
    for (uint64_t id = 1; id <= 250; ++id) {
        log.entries.push_back(MakeEntry(id, LOG_OP_DEPLOY_TASK, LOG_SOURCE_COMPUTER, 0, u"T1", u"PC1",
                                        LOG_BACKUP_MODE_NONE, At(static_cast<int>(id)), At(static_cast<int>(id))));
        log.entries.back().u32DetailSize = static_cast<uint32_t>((kDeployRecord.size() + 1) * 2);
        log.details[id] = kDeployRecord;
    }
    ShowLogs();
    ASSERT_EQ(List()->topLevelItemCount(), 100);
    // An entry of a page the list has not shown.
    ExpectACancelLeavesNoFile(*this, log, 20, File("cancelled.csv"), QStringLiteral("logs-export-progress"));
    EXPECT_EQ(List()->topLevelItemCount(), 100);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(errors.empty());
}
