// The export of a list whose pages are not all shown: every entry its search selects, read
// page by page from a scripted service, in the list's order, each row made ahead of the
// writer on several threads, through the real export writer.
#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "ExportForms.h"
#include "LogCells.h"
#include "LogDetailBatch.h"
#include "LogDetailText.h"
#include "LogExportSource.h"
#include "LogRowPrefetch.h"
#include "ScriptedLog.h"
#include "hvktest/TempFolder.h"

namespace {

// Times as numbers of one length, so that their texts sort as the times do.
LogTextServices Texts()
{
    LogTextServices texts;
    texts.formatTime = [](uint64_t fileTime) { return QString::number(fileTime); };
    return texts;
}

constexpr uint64_t kBase = 133000000000000000ull;
const std::u16string kRecord = uR"({"deploypclist":[{"pcname":"PC1","result":0}]})";
const char kDetail[] = "Deploy Task: \nComputer name: PC1\nresult: success\n";

uint64_t StartOf(uint64_t id) { return kBase + (id % 40) * 1000; }
int TaskOf(uint64_t id) { return static_cast<int>(id % 6); }

// Entries 1 to count from computers PC1 (odd ids) and PC2, started in 40 runs of equal
// times, tasks T0 to T5, each with a deployment record.
void Fill(ScriptedLog& log, uint64_t count)
{
    for (uint64_t id = 1; id <= count; ++id) {
        const std::u16string task = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + TaskOf(id)));
        log.entries.push_back(MakeEntry(id, LOG_OP_DEPLOY_TASK, LOG_SOURCE_COMPUTER, 0, task,
                                        id % 2 ? u"PC1" : u"PC2", LOG_BACKUP_MODE_NONE, StartOf(id),
                                        StartOf(id) + 1));
        log.entries.back().u32DetailSize = static_cast<uint32_t>((kRecord.size() + 1) * 2);
        log.details[id] = kRecord;
    }
}

// The header and the rows of the ids as the list shows them.
QByteArray Expected(const std::vector<uint64_t>& ids)
{
    std::vector<QStringList> rows = {LogHeaderLabels()};
    for (uint64_t id : ids) {
        rows.push_back({"Deploy task", id % 2 ? "PC1" : "PC2", "T" + QString::number(TaskOf(id)), "-",
                        QString::number(StartOf(id)), QString::number(StartOf(id) + 1), "Successful", kDetail});
    }
    return CsvForm(rows);
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The odd ids (computer PC1), newest first.
std::vector<uint64_t> Pc1Ids(uint64_t count)
{
    std::vector<uint64_t> ids;
    for (uint64_t id = count; id >= 1; --id)
        if (id % 2)
            ids.push_back(id);
    return ids;
}

}  // namespace

TEST(LogRowPrefetch, HandsEveryRowOverInOrderMadeOnceAndNeverFarAhead)
{
    constexpr int kCount = 2000, kWindow = 16;
    std::vector<std::atomic<int>> made(kCount);
    std::atomic<int> highest{-1};
    auto make = [&](int i) {
        ++made[i];
        int seen = highest.load();
        while (i > seen && !highest.compare_exchange_weak(seen, i)) {
        }
        // Rows end out of order, as calls to a service do.
        std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 200));
        return QStringList{QString::number(i)};
    };
    {
        LogRowPrefetch rows(kCount, make, 8, kWindow);
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(rows.Take(i), QStringList{QString::number(i)});
    }
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(made[i].load(), 1) << i;

    // Ended after ten rows: it returns, and no row was begun beyond the window.
    for (auto& m : made)
        m = 0;
    highest = -1;
    {
        LogRowPrefetch rows(kCount, make, 8, kWindow);
        for (int i = 0; i < 10; ++i)
            rows.Take(i);
    }
    EXPECT_LT(highest.load(), 10 + kWindow);
}

TEST(LogRowPrefetch, BlocksHandEveryRowOverInOrderEachBlockMadeOnceAndNeverFarAhead)
{
    // 1,003 rows in blocks of 50: the last block holds 3.
    constexpr int kCount = 1003, kBlock = 50, kWindow = 4;
    std::mutex lock;
    std::vector<std::pair<int, int>> blocks;
    auto make = [&](int first, int n) {
        {
            std::lock_guard<std::mutex> hold(lock);
            blocks.emplace_back(first, n);
        }
        std::this_thread::sleep_for(std::chrono::microseconds((first * 37) % 500));
        std::vector<QStringList> rows;
        for (int i = first; i < first + n; ++i)
            rows.push_back(QStringList{QString::number(i)});
        return rows;
    };
    {
        LogRowPrefetch rows(kCount, kBlock, make, 3, kWindow);
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(rows.Take(i), QStringList{QString::number(i)});
    }
    std::sort(blocks.begin(), blocks.end());
    ASSERT_EQ(blocks.size(), 21u);
    for (int b = 0; b < 21; ++b)
        EXPECT_EQ(blocks[b], std::make_pair(b * kBlock, b == 20 ? 3 : kBlock)) << b;

    // Ended within the first block: no block was begun beyond the window.
    blocks.clear();
    {
        LogRowPrefetch rows(kCount, kBlock, make, 3, kWindow);
        rows.Take(0);
    }
    for (const auto& block : blocks)
        EXPECT_LT(block.first, kWindow * kBlock);
}

TEST(LogExportSource, EveryEntryOfTheSearchInTheListsOrder)
{
    hvktest::TempFolder folder;
    const std::vector<uint64_t> newest = Pc1Ids(250);
    auto by = [&](auto key, bool descending) {
        std::vector<uint64_t> ids = newest;
        std::stable_sort(ids.begin(), ids.end(),
                         [&](uint64_t a, uint64_t b) { return descending ? key(b) < key(a) : key(a) < key(b); });
        return ids;
    };
    struct Case {
        const char* label;
        LogExportOrder order;
        std::vector<uint64_t> ids;
    } cases[] = {
        {"a list that does not sort: newest first", {false, 0, false}, newest},
        {"latest start first, equal starts newest first", {true, LOG_COLUMN_START_TIME, true}, by(StartOf, true)},
        {"task names ascending, equal names newest first", {true, LOG_COLUMN_TASK_NAME, false}, by(TaskOf, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedLog log;
        log.servesQuery = true;
        Fill(log, 250);
        LogExportQuery query;
        query.parts = QStringList{"PC1"};
        query.order = c.order;
        query.pageSize = 100;
        LogExportProgress progress;
        const QString path = QString::fromStdString(folder.File("all.csv"));
        const LogExportOutcome outcome = ExportLogEntries(&log, query, Texts(), 0, path, progress);
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(Bytes(path), Expected(c.ids));
        EXPECT_EQ(progress.total.load(), 126);
        EXPECT_EQ(progress.written.load(), 126);
        // The service's pages of the search, one after another; one detail per entry.
        std::vector<std::string> queries;
        int details = 0;
        for (const std::string& call : log.calls) {
            if (call.rfind("query ", 0) == 0)
                queries.push_back(call);
            details += call.rfind("detail ", 0) == 0;
        }
        // A sorted export asks for the list's order first; this service does not know it (it
        // selects nothing below id 1, and nothing without the search either, while the log by
        // id is not empty), so the export reads by id and sorts, as before.
        const std::vector<std::string> byId = {"query 0 PC1", "query 51 PC1"};
        std::vector<std::string> want = c.order.sorted ? std::vector<std::string>{"query 1 PC1", "query 1 ", "query 0 "}
                                                       : std::vector<std::string>{};
        want.insert(want.end(), byId.begin(), byId.end());
        EXPECT_EQ(queries, want);
        EXPECT_EQ(details, 125);
    }
}

// In the service's order the export writes as the pages come: when each page is asked for,
// the entries read before it and not yet written stay within a chunk and a page (about
// 3,000 + 1,000), whatever the length of the log. A sorted list needs every entry first.
TEST(LogExportSource, TheServicesOrderIsWrittenAsThePagesCome)
{
    hvktest::TempFolder folder;
    constexpr uint64_t kEntries = 9000;
    constexpr int kPage = 1000;
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "the service's order");
        ScriptedLog log;
        log.servesQuery = true;
        Fill(log, kEntries);
        LogExportProgress progress;
        std::vector<int> heldAtQuery;  // entries read and not written when a page is asked for
        // A sorted export first asks for the order, which this service does not know: three
        // calls of no page before the pages by id.
        const int probes = sorted ? 3 : 0;
        log.onQuery = [&](int number) {
            if (number < probes)
                return;
            const int written = std::max(progress.written.load() - 1, 0);  // less the header
            heldAtQuery.push_back((number - probes) * kPage - written);
        };
        LogExportQuery query;
        query.pageSize = kPage;
        query.order = {sorted, LOG_COLUMN_START_TIME, true};
        const QString path = QString::fromStdString(folder.File("paged.csv"));
        const LogExportOutcome outcome = ExportLogEntries(&log, query, Texts(), 0, path, progress);
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(progress.written.load(), static_cast<int>(kEntries) + 1);
        ASSERT_EQ(heldAtQuery.size(), 10u);
        const int most = *std::max_element(heldAtQuery.begin(), heldAtQuery.end());
        if (sorted)
            EXPECT_EQ(most, static_cast<int>(kEntries)) << "every entry read before the first row";
        else
            EXPECT_LE(most, 3000 + kPage);
    }
}

TEST(LogExportSource, AnOlderServiceIsReadWholeAndKeptByTheSearch)
{
    hvktest::TempFolder folder;
    ScriptedLog log;  // does not serve the query
    Fill(log, 250);
    LogExportQuery query;
    query.parts = QStringList{"pc1"};
    LogExportProgress progress;
    const QString path = QString::fromStdString(folder.File("old.csv"));
    const LogExportOutcome outcome = ExportLogEntries(&log, query, Texts(), 0, path, progress);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(Bytes(path), Expected(Pc1Ids(250)));
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "first 100"), 1);
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "end"), 1);
}

// A cancel, wherever it comes, and a page that fails leave no file; the failure is the
// outcome's, so that the page shows it.
TEST(LogExportSource, ACancelOrAFailingPageLeavesNoFile)
{
    hvktest::TempFolder folder;
    struct Case {
        const char* label;
        int failingQuery;
        int cancelAtQuery;      // -1: none
        uint64_t cancelAtDetail;  // 0: none
        RESULT64 result;
        bool cancelled;
    } cases[] = {
        {"a cancel between pages", -1, 1, 0, 0, true},
        {"a cancel while rows are written", -1, -1, 101, 0, true},
        {"a failing second page", 1, -1, 0, MakeResult(0x55, KIND_FAILED), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedLog log;
        log.servesQuery = true;
        log.failingQuery = c.failingQuery;
        Fill(log, 250);
        LogExportProgress progress;
        log.onQuery = [&](int number) {
            if (number == c.cancelAtQuery)
                progress.cancel = true;
        };
        log.onDetail = [&](uint64_t id) {
            if (id == c.cancelAtDetail)
                progress.cancel = true;
        };
        const QString path = QString::fromStdString(folder.File("partial.csv"));
        LogExportQuery query;
        query.pageSize = 100;
        const LogExportOutcome outcome = ExportLogEntries(&log, query, Texts(), 0, path, progress);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.cancelled, c.cancelled);
        EXPECT_EQ(outcome.lastError, 0);
        EXPECT_FALSE(QFile::exists(path));
    }
}

namespace {

// The descriptor of a sorted export's temporary file (unnamed: its link reads
// "/tmp/hvk-log-export-XXXXXX (deleted)"); -1 when there is none.
int SpillDescriptor()
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.find("/hvk-log-export-") != std::string::npos && target.find(" (deleted)") != std::string::npos)
            return std::stoi(fd.path().filename().string());
    }
    return -1;
}

}  // namespace

// A sorted export reads its entries back from its temporary file a chunk at a time: when the
// file no longer gives an entry whole (cut short, or unreadable) after the first chunk was
// read, the export ends with the spill's failure and leaves no file, never with empty rows.
TEST(LogExportSource, ASpillThatCannotBeReadBackEndsTheExportWithItsError)
{
    hvktest::TempFolder folder;
    struct Case {
        const char* label;
        std::function<void(int)> spoil;  // given the file's descriptor
        int lastError;
    } cases[] = {
        {"the file cut short", [](int fd) { ASSERT_EQ(ftruncate(fd, 0), 0); }, 0},
        {"a read that fails",
         [](int fd) {
             const int folderFd = open("/", O_RDONLY | O_DIRECTORY);
             ASSERT_GE(folderFd, 0);
             ASSERT_EQ(dup2(folderFd, fd), fd);
             close(folderFd);
         },
         EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedLog log;
        log.servesQuery = true;
        Fill(log, 3500);
        std::once_flag spoiled;
        bool found = false;
        // The first detail is read once the first chunk of entries has come back from the file.
        log.onDetail = [&](uint64_t) {
            std::call_once(spoiled, [&] {
                const int fd = SpillDescriptor();
                found = fd >= 0;
                if (found)
                    c.spoil(fd);
            });
        };
        LogExportQuery query;
        query.pageSize = 1000;
        query.order = {true, LOG_COLUMN_START_TIME, true};
        LogExportProgress progress;
        const QString path = QString::fromStdString(folder.File("sorted.csv"));
        const LogExportOutcome outcome = ExportLogEntries(&log, query, Texts(), 0, path, progress);
        ASSERT_TRUE(found) << "the export's temporary file";
        EXPECT_EQ(outcome.result, LOGS_E_EXPORT_SPILL);
        EXPECT_EQ(outcome.lastError, c.lastError);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_LT(progress.written.load(), 3501);
        EXPECT_FALSE(QFile::exists(path));
    }
}

// Against a service that serves it, the details come a block of rows a call; a batch that
// fails is read one entry at a time, and an older service is asked one entry at a time
// throughout. The file is the same in every case.
TEST(LogExportSource, DetailsComeABlockACallAndFallBackOneByOne)
{
    hvktest::TempFolder folder;
    struct Case {
        const char* label;
        bool served;
        RESULT64 batchResult;
        std::vector<std::string> batches;  // the GetLogDetails calls
        int single;                        // the GetLogDetail calls
    } cases[] = {
        {"a service that serves the batch", true, 0,
         {"details 1 0", "details 50 4900", "details 50 4900", "details 25 2450"}, 0},
        {"batches that fail", true, MakeResult(9, KIND_FAILED),
         {"details 1 0", "details 50 4900", "details 50 4900", "details 25 2450"}, 125},
        {"an older service", false, 0, {}, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedLog log;
        log.servesQuery = true;
        log.servesDetails = c.served;
        log.detailsResult = c.batchResult;
        Fill(log, 250);
        LogExportQuery query;
        query.parts = QStringList{"PC1"};
        query.detailBlock = 50;
        LogExportProgress progress;
        const QString path = QString::fromStdString(folder.File("blocks.csv"));
        const LogExportOutcome outcome = ExportLogEntries(&log, query, Texts(), 0, path, progress);
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(Bytes(path), Expected(Pc1Ids(250)));
        std::vector<std::string> batches;
        int single = 0;
        for (const std::string& call : log.calls) {
            if (call.rfind("details ", 0) == 0)
                batches.push_back(call);
            single += call.rfind("detail ", 0) == 0;
        }
        // Blocks are read on several threads: their calls in any order.
        std::sort(batches.begin(), batches.end());
        std::vector<std::string> want = c.batches;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(batches, want);
        EXPECT_EQ(single, c.single);
    }
}

// Every text read in a batch is the text of the call for its one entry, whatever the entry:
// a detail that parses, none at the service, one longer or shorter than the entry says, a
// size of 0, a record that does not parse; more entries than one call may name.
TEST(LogDetailBatch, EachTextIsWhatTheCallForOneEntryGives)
{
    ScriptedLog log;
    log.servesDetails = true;
    const uint32_t size = static_cast<uint32_t>((kRecord.size() + 1) * 2);
    struct Case {
        const char* label;
        const char16_t* record;  // null: none at the service
        uint32_t detailSize;
    } cases[] = {
        {"a deployment", kRecord.c_str(), size},
        {"none at the service", nullptr, size},
        {"longer than the entry says", kRecord.c_str(), size - 2},
        {"shorter than the entry says", kRecord.c_str(), size + 40},
        {"a size of 0", kRecord.c_str(), 0},
        {"not a record", u"not json", 20},
        {"a record of another operation", uR"({"group_name":"G1"})", 40},
    };
    std::vector<_tagHVK_LOG_ITEM> entries;
    for (uint64_t i = 0; i < 2 * LOG_DETAILS_MAX_IDS; ++i) {
        const Case& c = cases[i % std::size(cases)];
        entries.push_back(MakeEntry(i + 1, i % 2 ? LOG_OP_DEPLOY_TASK : LOG_OP_ADD_GROUP));
        entries.back().u32DetailSize = c.detailSize;
        if (c.record)
            log.details[i + 1] = c.record;
    }
    std::vector<const _tagHVK_LOG_ITEM*> pointers;
    for (const _tagHVK_LOG_ITEM& entry : entries)
        pointers.push_back(&entry);
    const std::vector<QString> texts = ReadLogDetailTexts(&log, pointers, Texts());
    int batches = 0;
    for (const std::string& call : log.calls) {
        batches += call.rfind("details ", 0) == 0;
        EXPECT_NE(call.rfind("detail ", 0), 0u) << "read one by one: " << call;
    }
    EXPECT_EQ(batches, 2) << "no more ids a call than allowed";
    ASSERT_EQ(texts.size(), entries.size());
    int shown = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i % std::size(cases)].label);
        EXPECT_EQ(texts[i], ReadLogDetailText(&log, entries[i], Texts())) << i;
        shown += !texts[i].isEmpty();
    }
    EXPECT_GT(shown, 0);
}
