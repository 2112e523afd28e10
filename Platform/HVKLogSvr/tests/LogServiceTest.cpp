// The log module in process: records stored by a service module, read, paged, detailed
// and removed by a console through the log proxy, whose packets an in-process centre hands
// to the log module's handler on a chosen connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "FakeCentre.h"
#include "IHVKLog.h"
#include "KstString.h"
#include "LogRecords.h"
#include "LogTestModules.h"
#include "ModuleBinding.h"
#include "cmd/CmdRequest.h"
#include "../src/HVKLogSvr.h"
#include "../src/LogQuerySql.h"

namespace {

std::string g_root;

class Folders : public ::testing::Environment {
public:
    void SetUp() override { g_root = logtest::PrepareFolders(); }
    void TearDown() override { hvktest::RemoveFolder(g_root); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Folders);

class LogService : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_SERVICE_MODULE, &centre, "GetImp"));
        ASSERT_NE(service, nullptr);
        centre.handler = [this](uint32_t module, const void* d, uint32_t n, void* r, uint32_t* rn) {
            return service->OnCall(connection, module, 0, static_cast<const char16_t*>(d), n,
                                   static_cast<char16_t*>(r), rn);
        };
        console = static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, &centre, "GetImp"));
        ASSERT_NE(console, nullptr);
        logtest::SetConsoleLogin(connection, true);
        _tagHVK_LOG_FILTER all{};
        ASSERT_EQ(console->RemoveLogs(&all), 0u);
    }
    void TearDown() override
    {
        logtest::SetConsoleLogin(connection, false);
        if (console) console->Release();
        if (service) service->Release();
    }

    // The console's log list: first page of 100, next pages while the last one was full.
    std::vector<_tagHVK_LOG_ITEM> ReadAll(std::vector<uint32_t>* pages = nullptr)
    {
        std::vector<_tagHVK_LOG_ITEM> all;
        std::vector<_tagHVK_LOG_ITEM> page(100);
        uint64_t handle = 0;
        uint32_t count = 100;
        _tagHVK_LOG_FILTER filter{};
        if (console->GetFirstLogs(&handle, page.data(), &count, &filter) != 0) {
            return all;
        }
        for (;;) {
            if (pages) pages->push_back(count);
            all.insert(all.end(), page.begin(), page.begin() + count);
            if (count < 100) break;
            count = 100;
            RESULT64 r = console->GetNextLogs(handle, page.data(), &count);
            EXPECT_EQ(r, 0u);
            if (r != 0) break;
        }
        EXPECT_EQ(console->EndGet(handle), 0u);
        return all;
    }

    FakeCentre centre;
    uint64_t connection = 11;
    IHVKLog* service = nullptr;
    IHVKLog* console = nullptr;
};

std::u16string Text(const char16_t* field) { return std::u16string(field); }

}  // namespace

TEST_F(LogService, RecordsPageDetailAndRemove)
{
    std::vector<std::u16string> records;
    for (int i = 0; i < 150; ++i) {
        records.push_back(logtest::Record(i));
        ASSERT_EQ(service->RecordLog(records.back().c_str(), logtest::Bytes(records.back())), 0u);
    }
    std::vector<uint32_t> pages;
    std::vector<_tagHVK_LOG_ITEM> items = ReadAll(&pages);
    ASSERT_EQ(items.size(), 150u);
    EXPECT_EQ(pages, (std::vector<uint32_t>{100, 50}));
    for (int i : {0, 99, 100, 149}) {
        const _tagHVK_LOG_ITEM& item = items[i];
        EXPECT_EQ(item.u32Operate, uint32_t(i % 13));
        EXPECT_EQ(item.u32Source, LOG_SOURCE_CONSOLE);
        EXPECT_EQ(item.u32Result, i % 4 == 0 ? 3u : 0u);
        EXPECT_EQ(static_cast<uint64_t>(item.u64StartTime), logtest::kBaseTime + i * 10000000ull);
        EXPECT_EQ(static_cast<uint64_t>(item.u64EndTime), logtest::kBaseTime + i * 10000000ull + 5);
        EXPECT_EQ(static_cast<uint64_t>(item.u64ErrorCode), uint64_t(i));
        EXPECT_EQ(Text(item.szTaskName), u"Task '\U0001F600" + logtest::Ascii(std::to_string(i)));
        EXPECT_EQ(Text(item.szComputerName), logtest::Ascii("PC-" + std::to_string(i)));
        EXPECT_EQ(Text(item.szTaskId), logtest::Ascii("task-" + std::to_string(i)));
        EXPECT_EQ(item.u32DetailSize, logtest::Bytes(records[i]));
        EXPECT_EQ(item.u32BackupMode, LOG_BACKUP_MODE_NONE) << "the record names no backup mode";
    }
    // Ids rise with the order of recording.
    for (size_t i = 1; i < items.size(); ++i) {
        EXPECT_LT(static_cast<uint64_t>(items[i - 1].u64LogId), static_cast<uint64_t>(items[i].u64LogId));
    }

    // A page after the last one is empty and still answers 0; the handle stays until EndGet.
    {
        std::vector<_tagHVK_LOG_ITEM> page(100);
        uint64_t handle = 0;
        uint32_t count = 100;
        _tagHVK_LOG_FILTER filter{};
        ASSERT_EQ(console->GetFirstLogs(&handle, page.data(), &count, &filter), 0u);
        count = 100;
        ASSERT_EQ(console->GetNextLogs(handle, page.data(), &count), 0u);
        EXPECT_EQ(count, 50u);
        count = 100;
        EXPECT_EQ(console->GetNextLogs(handle, page.data(), &count), 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(console->EndGet(handle), 0u);
        count = 100;
        EXPECT_EQ(console->GetNextLogs(handle, page.data(), &count), LOGSVR_E_NO_HANDLE);
        EXPECT_EQ(console->EndGet(handle), LOGSVR_E_NO_HANDLE);
    }

    // Detail: the record as it was recorded; a buffer one byte short gets the needed size.
    const uint64_t id = items[7].u64LogId;
    std::vector<char16_t> buffer(records[7].size() + 1);
    uint32_t length = logtest::Bytes(records[7]) - 1;
    EXPECT_EQ(console->GetLogDetail(id, buffer.data(), &length), LOGSVR_E_DETAIL_TOO_SMALL);
    EXPECT_EQ(length, logtest::Bytes(records[7]));
    EXPECT_EQ(console->GetLogDetail(id, buffer.data(), &length), 0u);
    EXPECT_EQ(std::u16string(buffer.data()), records[7]);
    length = static_cast<uint32_t>(buffer.size() * 2);
    EXPECT_EQ(console->GetLogDetail(999999, buffer.data(), &length), LOGSVR_E_NO_ENTRY);

    // One entry by id, through the filter.
    _tagHVK_LOG_FILTER one{};
    one.u32Flags = HVK_LOG_FILTER_BY_ID;
    one.u64LogId = id;
    {
        std::vector<_tagHVK_LOG_ITEM> page(100);
        uint64_t handle = 0;
        uint32_t count = 100;
        ASSERT_EQ(console->GetFirstLogs(&handle, page.data(), &count, &one), 0u);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(static_cast<uint64_t>(page[0].u64LogId), id);
        console->EndGet(handle);
    }

    // Removal: unknown filter bits and a missing filter remove nothing.
    _tagHVK_LOG_FILTER odd{};
    odd.u32Flags = 0x1;
    EXPECT_EQ(console->RemoveLogs(&odd), LOGSVR_E_FILTER);
    EXPECT_EQ(console->RemoveLogs(nullptr), LOGSVR_E_FILTER);
    EXPECT_EQ(ReadAll().size(), 150u);
    EXPECT_EQ(console->RemoveLogs(&one), 0u);
    items = ReadAll();
    ASSERT_EQ(items.size(), 149u);
    for (const auto& item : items) EXPECT_NE(static_cast<uint64_t>(item.u64LogId), id);
    _tagHVK_LOG_FILTER all{};
    EXPECT_EQ(console->RemoveLogs(&all), 0u);
    pages.clear();
    EXPECT_TRUE(ReadAll(&pages).empty());
    EXPECT_EQ(pages, std::vector<uint32_t>{0}) << "an empty first page answers 0";
}

TEST_F(LogService, ConsoleCallsNeedTheLoginMarkServiceModulesDoNot)
{
    const std::u16string record = logtest::Record(1);
    logtest::SetConsoleLogin(connection, false);
    std::vector<_tagHVK_LOG_ITEM> page(100);
    uint64_t handle = 0;
    uint32_t count = 100;
    _tagHVK_LOG_FILTER all{};
    EXPECT_EQ(console->GetFirstLogs(&handle, page.data(), &count, &all), LOGSVR_E_NOT_LOGGED_IN);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(console->RecordLog(record.c_str(), logtest::Bytes(record)), LOGSVR_E_NOT_LOGGED_IN);
    EXPECT_EQ(console->RemoveLogs(&all), LOGSVR_E_NOT_LOGGED_IN);
    // In process, a service module records without any login.
    EXPECT_EQ(service->RecordLog(record.c_str(), logtest::Bytes(record)), 0u);
    // Another connection's login does not count for this one.
    logtest::SetConsoleLogin(connection + 1, true);
    EXPECT_EQ(console->GetFirstLogs(&handle, page.data(), &count, &all), LOGSVR_E_NOT_LOGGED_IN);
    logtest::SetConsoleLogin(connection + 1, false);
    logtest::SetConsoleLogin(connection, true);
    // A console's own record goes through the proxy once logged in.
    EXPECT_EQ(console->RecordLog(record.c_str(), logtest::Bytes(record)), 0u);
    EXPECT_EQ(ReadAll().size(), 2u);
}

TEST_F(LogService, RefusedRecordsAndPackets)
{
    // Not a record: nothing stored.
    const std::u16string notJson = u"operate=4", array = u"[1,2]";
    EXPECT_EQ(service->RecordLog(nullptr, 10), LOGSVR_E_RECORD_ARGS);
    EXPECT_EQ(service->RecordLog(u"", 2), LOGSVR_E_RECORD_ARGS);
    EXPECT_EQ(service->RecordLog(notJson.c_str(), logtest::Bytes(notJson)), LOGSVR_E_RECORD_ARGS);
    EXPECT_EQ(service->RecordLog(array.c_str(), logtest::Bytes(array)), LOGSVR_E_RECORD_ARGS);
    EXPECT_TRUE(ReadAll().empty());

    // Packets the log module refuses before any call.
    auto call = [&](uint32_t module, uint32_t type, const std::vector<uint8_t>& packet) {
        std::vector<uint8_t> reply(1 << 16);
        uint32_t replyBytes = static_cast<uint32_t>(reply.size());
        return service->OnCall(connection, module, type, reinterpret_cast<const char16_t*>(packet.data()),
                               static_cast<uint32_t>(packet.size()), reinterpret_cast<char16_t*>(reply.data()),
                               &replyBytes);
    };
    auto build = [](CCmdRequest& r) {
        const uint8_t* p = r.SealRequest();
        std::vector<uint8_t> bytes(p, p + r.GetLength());
        r.DropOutputs();
        return bytes;
    };
    const std::u16string record = logtest::Record(3);
    uint32_t claimed = logtest::Bytes(record) + 2;
    CCmdRequest shortText(u"RecordLog");
    shortText.AddParam(u"pLog", CMD_TYPE_BYTES, logtest::Bytes(record), (void*)record.c_str(), CMD_FLAG_IN);
    shortText.AddParam(u"u32BytesOfLog", CMD_TYPE_U32, 4, &claimed, CMD_FLAG_IN);
    EXPECT_EQ(call(100, 0, build(shortText)), LOGSVR_E_BAD_PACKET) << "text shorter than its stated length";

    std::vector<_tagHVK_LOG_ITEM> page(2);
    uint32_t count = 3;
    CCmdRequest smallPage(u"GetFirstLogs");
    smallPage.AddParam(u"pLogs", CMD_TYPE_RECORD, 2 * sizeof(_tagHVK_LOG_ITEM), page.data(), CMD_FLAG_OUT);
    smallPage.AddParam(u"pu32LogCounts", CMD_TYPE_U32, 4, &count, CMD_FLAG_INOUT);
    EXPECT_EQ(call(100, 0, build(smallPage)), LOGSVR_E_BAD_PACKET) << "page smaller than its count";

    uint32_t bytes = logtest::Bytes(record);
    CCmdRequest fine(u"RecordLog");
    fine.AddParam(u"pLog", CMD_TYPE_BYTES, bytes, (void*)record.c_str(), CMD_FLAG_IN);
    fine.AddParam(u"u32BytesOfLog", CMD_TYPE_U32, 4, &bytes, CMD_FLAG_IN);
    std::vector<uint8_t> packet = build(fine);
    EXPECT_EQ(call(99, 0, packet), LOGSVR_E_WRONG_MODE);
    EXPECT_EQ(call(100, 0x8003, packet), LOGSVR_E_WRONG_TYPE);
    std::vector<uint8_t> damaged = packet;
    damaged[CMD_HEADER_SIZE + 3] ^= 1;
    EXPECT_EQ(call(100, 0, damaged), LOGSVR_E_BAD_PACKET);
    CCmdRequest unknown(u"DropAll");
    unknown.AddParam(u"u32BytesOfLog", CMD_TYPE_U32, 4, &bytes, CMD_FLAG_IN);
    EXPECT_EQ(call(100, 0, build(unknown)), LOGSVR_E_UNKNOWN_CALL);
    EXPECT_TRUE(ReadAll().empty());
    EXPECT_EQ(call(100, 0, packet), 0u);
    EXPECT_EQ(ReadAll().size(), 1u);
}

// A record of exactly the bound is stored (the largest a console writes is some 6.1 MiB:
// bench/logrecord); one of two bytes more is refused before it is read and stores nothing.
TEST_F(LogService, RecordsUpToTheBoundAreStoredLargerOnesRefusedUnread)
{
    // Records of a given size in bytes with the terminator: an object padded with one text.
    auto recordOf = [](uint32_t bytes) {
        const std::u16string head = u"{\"operate\":4,\"pad\":\"", tail = u"\"}";
        return head + std::u16string(bytes / 2 - 1 - head.size() - tail.size(), u'p') + tail;
    };
    const std::u16string atBound = recordOf(LOGSVR_MAX_RECORD_BYTES);
    ASSERT_EQ(logtest::Bytes(atBound), LOGSVR_MAX_RECORD_BYTES);
    EXPECT_EQ(console->RecordLog(atBound.c_str(), logtest::Bytes(atBound)), 0u);
    ASSERT_EQ(ReadAll().size(), 1u);
    const std::u16string over = recordOf(LOGSVR_MAX_RECORD_BYTES + 2);
    EXPECT_EQ(console->RecordLog(over.c_str(), logtest::Bytes(over)), LOGSVR_E_RECORD_TOO_LARGE);
    EXPECT_EQ(service->RecordLog(over.c_str(), logtest::Bytes(over)), LOGSVR_E_RECORD_TOO_LARGE);
    // Refused by its stated size, before a byte of it is read.
    EXPECT_EQ(service->RecordLog(u"x", LOGSVR_MAX_RECORD_BYTES + 2), LOGSVR_E_RECORD_TOO_LARGE);
    EXPECT_EQ(ReadAll().size(), 1u) << "a refused record was stored";
}

namespace {

// A record of exactly bytes (with its terminator): head, then item repeated with commas
// between, then blanks up to the size, then tail.
std::u16string RecordFilledTo(uint32_t bytes, const std::string& head, const std::string& item,
                              const std::string& tail)
{
    const size_t chars = bytes / 2 - 1;
    std::string text = head;
    while (text.size() + item.size() + 1 + tail.size() <= chars) {
        text += text.size() == head.size() ? item : "," + item;
    }
    text.append(chars - text.size() - tail.size(), ' ');
    return logtest::Ascii(text + tail);
}

// The console's deployment record of computers not ready, as it writes it.
std::u16string DeploymentRecord(int computers, size_t nameChars)
{
    std::string text = "{\"operate\":2,\"operator\":0,\"starttime\":133500000000000000,\"taskid\":"
                       "\"{6F1C2B4A-0D1E-4C7B-9A53-2E8D5F0B7C61}\",\"taskname\":\"" +
                       std::string(79, 'T') + "\",\"error\":51183617,\"deploypclist\":[";
    for (int i = 0; i < computers; ++i) {
        std::string name = "PC-" + std::to_string(i) + "-";
        name.resize(nameChars, 'n');
        text += (i == 0 ? "{\"pcname\":\"" : ",{\"pcname\":\"") + name + "\",\"result\":51380356}";
    }
    return logtest::Ascii(text + "],\"result\":2,\"endtime\":133500000100000000}");
}

}  // namespace

// What a record costs is told before it is built: one of more values than
// LOGSVR_MAX_RECORD_VALUES (an array of zeros at the bound, the costliest shape per byte) is
// refused holding no more memory than copies of its text, and the console's own records
// are stored: its largest, and its densest with as many values as are taken. The memory is
// the most the log module holds at once during the call (this program counts every
// operator new): at most kMostStored for any record stored.
TEST_F(LogService, ARecordOfTooManyValuesIsRefusedBeforeItIsBuilt)
{
    constexpr size_t kMostRefused = LOGSVR_MAX_RECORD_BYTES * 5 / 2 + (64 << 10);  // its UTF-16 and UTF-8 copies
    constexpr size_t kMostStored = 48u << 20;
    const std::string head = "{\"operate\":2,\"deploypclist\":[", tail = "]}";
    const std::string densest = "{\"pcname\":\"A\",\"result\":0}";  // three values
    // The densest record whose values are just within the bound (the record's own and its
    // list's besides the entries'), and one of a computer more.
    const size_t entries = LOGSVR_MAX_RECORD_VALUES / 3 - 1;
    const uint32_t within = static_cast<uint32_t>((head.size() + tail.size() + (densest.size() + 1) * entries) * 2);
    const struct {
        const char* name;
        std::u16string record;
        RESULT64 result;
        size_t most;  // the most memory held at once
    } cases[] = {
        {"an array of zeros at the bound", RecordFilledTo(LOGSVR_MAX_RECORD_BYTES, head, "0", tail),
         LOGSVR_E_RECORD_TOO_MANY_VALUES, kMostRefused},
        {"objects of one member at the bound", RecordFilledTo(LOGSVR_MAX_RECORD_BYTES, head, "{\"a\":0}", tail),
         LOGSVR_E_RECORD_TOO_MANY_VALUES, kMostRefused},
        {"the console's largest: 20,000 computers, names of 128 characters", DeploymentRecord(20000, 128), 0,
         kMostStored},
        {"the console's densest, as many values as are taken", RecordFilledTo(within, head, densest, tail), 0,
         kMostStored},
        {"the console's densest, a computer more", RecordFilledTo(within + 52, head, densest, tail),
         LOGSVR_E_RECORD_TOO_MANY_VALUES, kMostRefused},
    };
    size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t bytes = logtest::Bytes(c.record);
        ASSERT_LE(bytes, LOGSVR_MAX_RECORD_BYTES);
        RESULT64 result = 1;
        size_t peak = 0;
        {
            logtest::AllocationPeak watch;
            result = service->RecordLog(c.record.c_str(), bytes);
            peak = watch.Bytes();
        }
        EXPECT_EQ(result, c.result);
        stored += result == 0 ? 1 : 0;
        std::printf("%s: %u bytes, 0x%llx, held at most %.1f MiB\n", c.name, bytes,
                    static_cast<unsigned long long>(result), peak / 1048576.0);
        EXPECT_LE(peak, c.most);
    }
    EXPECT_EQ(ReadAll().size(), stored);
    EXPECT_EQ(stored, 2u);
}

TEST_F(LogService, OnlyARecordWithABackupModeHasOne)
{
    const struct {
        std::u16string record;
        uint32_t mode;
    } cases[] = {
        {u"{\"operate\":3,\"backupmode\":0}", 0},
        {u"{\"operate\":3,\"backupmode\":2}", 2},
        {u"{\"operate\":6,\"group_name\":\"G\"}", LOG_BACKUP_MODE_NONE},
        {u"{\"operate\":3,\"backupmode\":\"1\"}", LOG_BACKUP_MODE_NONE},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(service->RecordLog(c.record.c_str(), logtest::Bytes(c.record)), 0u);
    }
    std::vector<_tagHVK_LOG_ITEM> items = ReadAll();
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].u32BackupMode, cases[i].mode) << i;
    }
    // The table keeps the column empty rather than a mode that reads as "full".
    CDBAccess db("HVKDB.dll");
    CQueryVector<CDBItem_1<uint32_t>> rows;
    ASSERT_EQ(db.Query(u"select count(*) from log where zaruvo_mode is null", &rows), 0u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->m_v1, 2u);
}

TEST_F(LogService, PageFieldsAtTheirLimits)
{
    // Texts longer than their fields are cut one unit short of the field (which keeps its
    // terminator), as units, absent ones are empty, and numbers keep all 64 bits.
    const std::u16string longName(100, u'N');
    const std::u16string longId(60, u'7');
    const struct {
        std::u16string record;
        std::u16string taskName, taskId, computerName, computerId;
        uint64_t error;
    } cases[] = {
        {u"{\"operate\":1,\"taskname\":\"" + longName + u"\",\"taskid\":\"" + longId +
             u"\",\"mgr_computer_name\":\"" + longName + u"\",\"computerid\":\"" + longId + u"\"}",
         longName.substr(0, 79), longId.substr(0, 39), longName.substr(0, 79), longId.substr(0, 39), 0},
        {u"{\"operate\":2,\"error\":18446744073709551615}", u"", u"", u"", u"", ~0ull},
        {u"{\"operate\":3,\"taskname\":\"\u00e9\U0001F600\",\"error\":9223372036854775808}",
         u"\u00e9\U0001F600", u"", u"", u"", 0x8000000000000000ull},
        // The cut falls inside a pair of surrogates after a long ASCII start; an accent
        // after an ASCII start.
        {u"{\"operate\":4,\"taskname\":\"" + std::u16string(78, u'a') + u"\U0001F600\",\"taskid\":\"id-\u00e9\"}",
         std::u16string(78, u'a') + u"\xD83D", u"id-\u00e9", u"", u"", 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(service->RecordLog(c.record.c_str(), logtest::Bytes(c.record)), 0u);
    }
    std::vector<_tagHVK_LOG_ITEM> items = ReadAll();
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < items.size(); ++i) {
        const _tagHVK_LOG_ITEM& item = items[i];
        EXPECT_EQ(item.u32Operate, i + 1);
        EXPECT_EQ(Text(item.szTaskName), cases[i].taskName) << i;
        EXPECT_EQ(Text(item.szTaskId), cases[i].taskId) << i;
        EXPECT_EQ(Text(item.szComputerName), cases[i].computerName) << i;
        EXPECT_EQ(Text(item.szComputerId), cases[i].computerId) << i;
        EXPECT_EQ(static_cast<uint64_t>(item.u64ErrorCode), cases[i].error) << i;
        EXPECT_EQ(item.u32BackupMode, LOG_BACKUP_MODE_NONE) << i;
    }
}

TEST_F(LogService, OpenHandlesStayBounded)
{
    std::vector<_tagHVK_LOG_ITEM> page(1);
    uint64_t first = 0, handle = 0;
    for (size_t i = 0; i <= CHVKLogSvr::kMaxOpenHandles; ++i) {
        uint32_t count = 1;
        ASSERT_EQ(service->GetFirstLogs(&handle, page.data(), &count, nullptr), 0u);
        if (i == 0) first = handle;
    }
    EXPECT_EQ(service->EndGet(first), LOGSVR_E_NO_HANDLE) << "the oldest was dropped";
    EXPECT_EQ(service->EndGet(handle), 0u);
}

namespace {

// Entry i of the query test: operate i % 13, reported by computer "PC-i" for every third,
// task "Job_i" for the even ones, "50%off" for 7, none otherwise.
std::u16string QueryRecord(int i)
{
    const std::string n = std::to_string(i);
    const std::string task = i == 7 ? "50%off" : (i % 2 == 0 ? "Job_" + n : "");
    return logtest::Ascii("{\"operate\":" + std::to_string(i % 13) + ",\"operator\":" + (i % 3 == 0 ? "1" : "0") +
                          ",\"starttime\":" + std::to_string(logtest::kBaseTime + i * 10000000ull) +
                          ",\"result\":0,\"taskname\":\"" + task + "\",\"mgr_computer_name\":\"PC-" + n + "\"}");
}

}  // namespace

TEST_F(LogService, QueryLogsPagesNewestFirstAndSearchesWithBoundText)
{
    constexpr int kEntries = 250;
    std::vector<uint64_t> ids;  // by i
    for (int i = 0; i < kEntries; ++i) {
        const std::u16string record = QueryRecord(i);
        ASSERT_EQ(service->RecordLog(record.c_str(), logtest::Bytes(record)), 0u);
    }
    for (const _tagHVK_LOG_ITEM& item : ReadAll()) {
        const uint64_t id = item.u64LogId;  // packed: read by value
        ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), size_t(kEntries));

    // Every page of a query through the proxy; the indexes i of the entries, in order.
    auto query = [&](const std::string& parts, std::vector<uint32_t>* pages = nullptr) {
        std::vector<int> found;
        uint64_t below = 0;
        for (int guard = 0; guard < 10; ++guard) {
            const std::u16string text = logtest::Ascii("{\"below\":" + std::to_string(below) +
                                                       ",\"utcoffset\":0,\"parts\":[" + parts + "]}");
            std::vector<_tagHVK_LOG_ITEM> page(100);
            uint32_t count = 100;
            EXPECT_EQ(console->QueryLogs(text.c_str(), logtest::Bytes(text), page.data(), &count), 0u) << parts;
            if (pages) pages->push_back(count);
            for (uint32_t k = 0; k < count; ++k) {
                const uint64_t id = page[k].u64LogId;
                found.push_back(int(std::find(ids.begin(), ids.end(), id) - ids.begin()));
                below = id;
            }
            if (count < 100) break;
        }
        return found;
    };
    auto expected = [&](auto match) {
        std::vector<int> want;
        for (int i = kEntries - 1; i >= 0; --i) {
            if (match(i)) want.push_back(i);
        }
        return want;
    };

    std::vector<uint32_t> pages;
    EXPECT_EQ(query("", &pages), expected([](int) { return true; }));
    EXPECT_EQ(pages, (std::vector<uint32_t>{100, 100, 50}));

    // One page between two ids, from either end: the far end of the log (or of a search)
    // is one page away, whatever lies between.
    auto range = [&](const std::string& members, const std::string& parts = "") {
        const std::u16string text =
            logtest::Ascii("{" + members + ",\"utcoffset\":0,\"parts\":[" + parts + "]}");
        std::vector<_tagHVK_LOG_ITEM> page(100);
        uint32_t count = 100;
        EXPECT_EQ(console->QueryLogs(text.c_str(), logtest::Bytes(text), page.data(), &count), 0u) << members;
        std::vector<int> found;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t id = page[k].u64LogId;
            found.push_back(int(std::find(ids.begin(), ids.end(), id) - ids.begin()));
        }
        return found;
    };
    auto span = [](int from, int to) {  // from, from +- 1, ..., to
        std::vector<int> v;
        for (int i = from;; i += from <= to ? 1 : -1) {
            v.push_back(i);
            if (i == to) break;
        }
        return v;
    };
    const std::string id99 = std::to_string(ids[99]), id120 = std::to_string(ids[120]);
    struct RangeCase {
        std::string members, parts;
        std::vector<int> want;
    };
    const std::vector<RangeCase> ranges = {
        {"\"oldestfirst\":true", "", span(0, 99)},
        {"\"oldestfirst\":true,\"above\":" + id99, "", span(100, 199)},
        {"\"oldestfirst\":true,\"above\":" + id99 + ",\"below\":" + id120, "", span(100, 119)},
        {"\"above\":" + id99 + ",\"below\":" + id120, "", span(119, 100)},
        {"\"oldestfirst\":false,\"above\":" + std::to_string(ids[200]), "", span(249, 201)},
        {"\"oldestfirst\":true,\"below\":" + id120, "{\"text\":\"_\"}", expected([](int i) {
             return i % 2 == 0 && i < 120;
         })},
        {"\"oldestfirst\":true,\"above\":18446744073709551615", "", {}},
    };
    for (RangeCase c : ranges) {
        if (c.members.find("oldestfirst\":true") != std::string::npos && !c.parts.empty())
            std::reverse(c.want.begin(), c.want.end());
        EXPECT_EQ(range(c.members, c.parts), c.want) << c.members << " " << c.parts;
    }

    // The wildcards of LIKE are plain characters of the text.
    EXPECT_EQ(query("{\"text\":\"_\"}"), expected([](int i) { return i % 2 == 0; }));
    EXPECT_EQ(query("{\"text\":\"%off\"}"), expected([](int i) { return i == 7; }));
    EXPECT_EQ(query("{\"text\":\"0\\\\%\"}"), expected([](int) { return false; }));
    // Case does not count; the computer name only for entries a computer reported.
    EXPECT_EQ(query("{\"text\":\"pc-3\"}"), expected([](int i) {
                  return i % 3 == 0 && std::to_string(i).rfind("3", 0) == 0;
              }));
    // Codes the reader names, an empty task's text, and every part must match.
    EXPECT_EQ(query("{\"text\":\"zz\",\"operate\":[4]},{\"text\":\"zz\",\"emptytask\":true}"),
              expected([](int i) { return i % 13 == 4 && i % 2 == 1 && i != 7; }));
    EXPECT_EQ(query("{\"text\":\"2024-\",\"time\":true}"), expected([](int) { return true; }));
    EXPECT_EQ(query("{\"text\":\"2024-\"}"), expected([](int) { return false; }));

    // A text that would end the statement is a text.
    EXPECT_EQ(query("{\"text\":\"'); delete from log; --\"}"), expected([](int) { return false; }));
    EXPECT_EQ(ReadAll().size(), size_t(kEntries));

    // A query that is not of the form is refused.
    for (const char16_t* bad : {u"[]", u"{\"parts\":[{\"operate\":[1]}]}", u"{\"parts\":[{\"text\":\"a\",\"mode\":[-1]}]}",
                                u"{\"below\":\"1\"}", u"{\"above\":\"1\"}", u"{\"oldestfirst\":1}", u"not json"}) {
        const std::u16string text = bad;
        std::vector<_tagHVK_LOG_ITEM> page(10);
        uint32_t count = 10;
        EXPECT_EQ(console->QueryLogs(text.c_str(), logtest::Bytes(text), page.data(), &count), LOGSVR_E_QUERY_ARGS)
            << Utf16ToUtf8(text);
    }
}

// A search of a time's text matches what the console shows: the start or end time in the
// console's time, "YYYY-MM-DD HH:MM:SS". Entries around the edges of days, months and a year,
// for several offsets from UTC, and texts that name a year, a month, a day, an hour, a minute
// or a second (whole or cut after a field's first digit, served as ranges of times), a day
// no calendar has, and texts that are no time's beginning (matched as written).
TEST_F(LogService, ATimeSearchMatchesTheTimesAsTheConsoleShowsThem)
{
    constexpr int64_t kUnits = 10000000, kEpochShift = 11644473600;
    const int64_t midnight = 1705536000;  // 2024-01-18 00:00:00 UTC
    const std::vector<int64_t> seconds = {midnight - 90000, midnight - 3601, midnight - 1,     midnight,
                                          midnight + 1,     midnight + 3599, midnight + 43200, midnight + 86399,
                                          midnight + 86400, midnight + 90000, 1704065400,     1704069000,
                                          1706745000,       1706746200,      midnight + 37800, midnight + 38399};
    for (size_t i = 0; i < seconds.size(); ++i) {
        // The end time is five minutes after the start, so it may fall on the next day.
        const uint64_t start = static_cast<uint64_t>((seconds[i] + kEpochShift) * kUnits);
        const std::u16string record = logtest::Ascii(
            "{\"operate\":1,\"operator\":0,\"starttime\":" + std::to_string(start) + ",\"endtime\":" +
            std::to_string(start + 300 * kUnits) + ",\"result\":0,\"taskname\":\"T" + std::to_string(i) + "\"}");
        ASSERT_EQ(service->RecordLog(record.c_str(), logtest::Bytes(record)), 0u);
    }
    const std::vector<_tagHVK_LOG_ITEM> all = ReadAll();
    ASSERT_EQ(all.size(), seconds.size());

    auto shown = [](int64_t utcSeconds) {
        const time_t t = static_cast<time_t>(utcSeconds);
        struct tm parts {};
        gmtime_r(&t, &parts);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        return std::string(text);
    };
    auto names = [](const _tagHVK_LOG_ITEM* page, uint32_t count) {
        std::vector<std::string> found;
        for (uint32_t k = 0; k < count; ++k)
            found.push_back(Utf16ToUtf8(std::u16string(page[k].szTaskName)));
        return found;
    };
    for (const int64_t offset : {int64_t(0), int64_t(3600), int64_t(-3600), int64_t(28800), int64_t(-34200)}) {
        for (const std::string text :
             {"2024-01-18", "2024-01-17", "2024-01-19", "2024-01-1", "2024-02-30", "1969-12-31", "01-18 0",
              // a year, a month, months, days, an hour, hours, a minute, minutes, a second
              "2024", "2023", "2024-", "2024-01", "2024-0", "2024-02-", "2024-01-3", "2024-01-18 10",
              "2024-01-18 1", "2024-01-17 23:", "2024-01-18 00:0", "2024-01-18 10:30", "2024-01-18 10:3",
              "2024-01-18 00:00:00", "2024-01-17 23:59:5", "2024-13", "2024-01-18 24", "0:00", "202"}) {
            std::vector<std::string> want;
            for (size_t i = seconds.size(); i-- > 0;) {
                if (shown(seconds[i] + offset).find(text) != std::string::npos ||
                    shown(seconds[i] + 300 + offset).find(text) != std::string::npos)
                    want.push_back("T" + std::to_string(i));
            }
            const std::u16string query = logtest::Ascii("{\"utcoffset\":" + std::to_string(offset) +
                                                        ",\"parts\":[{\"text\":\"" + text + "\",\"time\":true}]}");
            std::vector<_tagHVK_LOG_ITEM> page(100);
            uint32_t count = 100;
            ASSERT_EQ(console->QueryLogs(query.c_str(), logtest::Bytes(query), page.data(), &count), 0u)
                << "text " << text << ", offset " << offset;
            EXPECT_EQ(names(page.data(), count), want) << "text " << text << ", offset " << offset;
            // A text that begins a written time compares the stored times: no time is written.
            JsonValue parsed;
            std::u16string sql;
            DbValues values;
            ASSERT_TRUE(JsonParse(parsed, query) && BuildLogQuerySql(parsed, 100, sql, values));
            const bool begins =
                text.size() >= 4 && std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
            EXPECT_EQ(sql.find(u"strftime") == std::u16string::npos, begins) << "text " << text;
        }
    }
    // The console's own ranges (its zone's rules) stand in for the text: Unix seconds [from, to).
    struct Ranged {
        std::string ranges;
        std::vector<std::string> want;
    };
    for (const Ranged& c : {Ranged{"[[1705536000,1705536001]]", {"T3"}},
                            Ranged{"[[1704065400,1704065401],[1706746200,1706746201]]", {"T13", "T10"}},
                            Ranged{"[]", {}}}) {
        const std::u16string query = logtest::Ascii(
            "{\"utcoffset\":0,\"parts\":[{\"text\":\"2024\",\"time\":true,\"timeranges\":" + c.ranges + "}]}");
        std::vector<_tagHVK_LOG_ITEM> page(100);
        uint32_t count = 100;
        ASSERT_EQ(console->QueryLogs(query.c_str(), logtest::Bytes(query), page.data(), &count), 0u) << c.ranges;
        EXPECT_EQ(names(page.data(), count), c.want) << c.ranges;
    }
}

namespace {

// One GetLogDetails answer taken apart: the lengths and the texts, in the order of the ids.
struct DetailsAnswer {
    RESULT64 result = 0;
    uint32_t length = 0;
    std::vector<uint32_t> lengths;
    std::vector<std::u16string> texts;
};

DetailsAnswer AskDetails(IHVKLog* log, const std::vector<uint64_t>& ids, uint32_t room)
{
    DetailsAnswer answer;
    std::vector<uint8_t> buffer(room);
    answer.length = room;
    answer.result = log->GetLogDetails(ids.data(), static_cast<uint32_t>(ids.size()), buffer.data(), &answer.length);
    if (answer.result != 0) {
        return answer;
    }
    size_t at = 4 * ids.size();
    for (size_t i = 0; i < ids.size(); ++i) {
        uint32_t bytes = 0;
        std::memcpy(&bytes, &buffer[4 * i], 4);
        answer.lengths.push_back(bytes);
        std::u16string text(bytes / 2, u'\0');
        std::memcpy(&text[0], &buffer[at], bytes);
        at += bytes;
        answer.texts.push_back(text);
    }
    EXPECT_EQ(at, answer.length);
    return answer;
}

}  // namespace

TEST_F(LogService, GetLogDetailsAnswersManyEntriesInOneCallAsOneByOne)
{
    std::vector<std::u16string> records;
    for (int i = 0; i < 30; ++i) {
        records.push_back(logtest::Record(i));
        ASSERT_EQ(service->RecordLog(records.back().c_str(), logtest::Bytes(records.back())), 0u);
    }
    std::vector<uint64_t> ids;
    for (const _tagHVK_LOG_ITEM& item : ReadAll()) {
        const uint64_t id = item.u64LogId;  // packed: read by value
        ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), 30u);

    // Present, missing and repeated ids, each answered in its place through the proxy; each
    // text byte for byte what the per-entry call gives.
    const uint64_t missing = ids.back() + 1000;
    const std::vector<uint64_t> asked = {ids[3], missing, ids[3], ids[29], ids[0]};
    const DetailsAnswer answer = AskDetails(console, asked, 1 << 16);
    ASSERT_EQ(answer.result, 0u);
    ASSERT_EQ(answer.lengths.size(), asked.size());
    EXPECT_EQ(answer.lengths[1], 0u) << "no entry: length 0";
    EXPECT_TRUE(answer.texts[1].empty());
    for (size_t i : {0, 2, 3, 4}) {
        std::vector<char16_t> one(answer.lengths[i] / 2 + 8);
        uint32_t length = static_cast<uint32_t>(one.size() * 2);
        ASSERT_EQ(console->GetLogDetail(asked[i], one.data(), &length), 0u);
        EXPECT_EQ(answer.lengths[i], length) << i;
        EXPECT_EQ(answer.texts[i], std::u16string(one.data(), length / 2)) << i;
    }
    EXPECT_EQ(answer.texts[3], records[29] + u'\0');

    // A buffer one byte short, or none, is told the bytes needed.
    const uint32_t needed = answer.length;
    EXPECT_EQ(AskDetails(console, asked, needed - 1).result, LOGSVR_E_DETAILS_TOO_SMALL);
    EXPECT_EQ(AskDetails(console, asked, needed).result, 0u);
    uint32_t length = 0;
    EXPECT_EQ(console->GetLogDetails(asked.data(), 5, nullptr, &length), LOGSVR_E_DETAILS_TOO_SMALL);
    EXPECT_EQ(length, needed);

    // Up to the limit of ids in a call; one more is refused before anything is read.
    std::vector<uint64_t> many(LOG_DETAILS_MAX_IDS, ids[5]);
    const uint32_t room = LOG_DETAILS_MAX_IDS * (4 + logtest::Bytes(records[5]));
    const DetailsAnswer full = AskDetails(console, many, room);
    ASSERT_EQ(full.result, 0u);
    EXPECT_EQ(full.texts.back(), records[5] + u'\0');
    many.push_back(ids[5]);
    EXPECT_EQ(AskDetails(console, many, room + 4 + logtest::Bytes(records[5])).result, LOGSVR_E_DETAILS_TOO_MANY);
    EXPECT_EQ(service->GetLogDetails(ids.data(), 0, nullptr, &length), LOGSVR_E_DETAILS_ARGS);
    EXPECT_EQ(service->GetLogDetails(nullptr, 1, nullptr, &length), LOGSVR_E_DETAILS_ARGS);

    // Only for a console that is logged in.
    logtest::SetConsoleLogin(connection, false);
    EXPECT_EQ(AskDetails(console, asked, 1 << 16).result, LOGSVR_E_NOT_LOGGED_IN);
}

namespace {

// One entry of the ordered pages' fixture, as the console would show its cells.
struct Shown {
    uint64_t id = 0;
    std::u16string text[5];  // name, source, task, mode, result
    uint64_t time[2] = {};   // start, end
};

}  // namespace

// Pages in the order of each column of the console's list, in both directions: the first
// page of the order, every page after the last entry read, the far end read backwards, and
// a page between two entries, each as a sort of every entry would give them (equal keys by
// id in the same direction), with and without a search. Codes with equal texts, codes no
// text names, computer names among the fixed texts, tasks without a name, entries without
// a backup mode, and equal times.
TEST_F(LogService, OrderedPagesFollowTheColumnFromEitherEnd)
{
    // The console's texts: two codes that show the same text, and texts that sort
    // differently from their codes.
    const std::vector<std::string> names = {"Zeta", "Alpha", "Mid", "Alpha", "Beta", "Cut", "Dot",
                                            "Eel",  "Fig",   "Gum", "Hat",   "Ink",  "Jam"};
    const std::vector<std::string> sources = {"Control console", "", "Server"};
    const std::vector<std::string> modes = {"Full", "Increment", "Different"};
    const std::vector<std::string> results = {"Successful", "Successful", "Warning", "Failed"};
    const std::string otherName = "Unknown", otherSource = "Unknown", otherMode = "-", otherResult = "", noTask = "-";
    constexpr int kEntries = 200;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<Shown> shown;
    for (int i = 0; i < kEntries; ++i) {
        const uint32_t operate = next(15) == 14 ? 20 : next(13);
        const uint32_t source = next(8) == 7 ? 7 : next(3);
        const std::string host = "PC-" + std::to_string(next(30));
        const std::string task = next(4) == 0 ? "" : (next(2) ? "Nightly " : "Alpha ") + std::to_string(next(9));
        const int mode = next(5);  // 3: none, 4: a code no text names
        const uint32_t result = next(5);
        const uint64_t start = 133500000000000000ull + uint64_t(next(60)) * 600000000ull;
        const uint64_t end = start + uint64_t(next(3)) * 10000000ull;
        std::string record = "{\"operate\":" + std::to_string(operate) + ",\"operator\":" + std::to_string(source) +
                             ",\"result\":" + std::to_string(result) + ",\"starttime\":" + std::to_string(start) +
                             ",\"endtime\":" + std::to_string(end) + ",\"taskname\":\"" + task +
                             "\",\"mgr_computer_name\":\"" + host + "\"";
        if (mode != 3) record += ",\"backupmode\":" + std::to_string(mode == 4 ? 9 : mode);
        record += "}";
        const std::u16string text = logtest::Ascii(record);
        ASSERT_EQ(service->RecordLog(text.c_str(), logtest::Bytes(text)), 0u);
        Shown s;
        s.text[0] = logtest::Ascii(operate < names.size() ? names[operate] : otherName);
        s.text[1] = logtest::Ascii(source == 1 ? host : (source < 3 ? sources[source] : otherSource));
        s.text[2] = logtest::Ascii(task.empty() ? noTask : task);
        s.text[3] = logtest::Ascii(mode < 3 ? modes[mode] : otherMode);
        s.text[4] = logtest::Ascii(result < results.size() ? results[result] : otherResult);
        s.time[0] = start;
        s.time[1] = end;
        shown.push_back(s);
    }
    const std::vector<_tagHVK_LOG_ITEM> all = ReadAll();
    ASSERT_EQ(all.size(), size_t(kEntries));
    for (int i = 0; i < kEntries; ++i) shown[i].id = all[i].u64LogId;

    struct Column {
        const char* name;
        int text;  // index into Shown::text, or -1 / -2 for the start / end time
        std::string texts;
        std::string other;
    };
    auto list = [](const std::vector<std::string>& texts) {
        std::string json = "[";
        for (size_t i = 0; i < texts.size(); ++i) json += (i ? ",\"" : "\"") + texts[i] + "\"";
        return json + "]";
    };
    const Column columns[] = {{"name", 0, list(names), otherName},        {"source", 1, list(sources), otherSource},
                              {"task", 2, "", noTask},                     {"mode", 3, list(modes), otherMode},
                              {"result", 4, list(results), otherResult},  {"start", -1, "", ""},
                              {"end", -2, "", ""}};
    auto keyOf = [](const Column& c, const Shown& s) {
        return c.text >= 0 ? Utf16ToUtf8(s.text[c.text]) : std::to_string(s.time[c.text == -1 ? 0 : 1]);
    };
    for (const Column& column : columns) {
        for (const bool descending : {false, true}) {
            for (const char* searched : {"", "Alpha"}) {
                const std::string search = searched;
                // A search with every column would restate the same merge: two columns do.
                if (!search.empty() && column.text != 0 && column.text != -1) continue;
                // What a sort of every entry gives.
                std::vector<Shown> want;
                for (const Shown& s : shown) {
                    if (search.empty() || Utf16ToUtf8(s.text[2]).find(search) != std::string::npos) want.push_back(s);
                }
                std::sort(want.begin(), want.end(), [&](const Shown& a, const Shown& b) {
                    int c = 0;
                    if (column.text >= 0)
                        c = a.text[column.text].compare(b.text[column.text]);
                    else {
                        const int t = column.text == -1 ? 0 : 1;
                        c = a.time[t] < b.time[t] ? -1 : (a.time[t] > b.time[t] ? 1 : 0);
                    }
                    if (c == 0) c = a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);
                    return descending ? c > 0 : c < 0;
                });
                const std::string where = std::string(column.name) + (descending ? " down" : " up") +
                                          (search.empty() ? "" : " searching " + search);
                auto bound = [&](const Shown& s) {
                    return "{\"id\":" + std::to_string(s.id) + ",\"key\":\"" + keyOf(column, s) + "\"}";
                };
                auto page = [&](const std::string& after, const std::string& before, bool fromEnd, uint32_t room) {
                    std::string order = std::string("{\"column\":\"") + column.name + "\",\"descending\":" +
                                        (descending ? "true" : "false");
                    if (!column.texts.empty()) order += ",\"texts\":" + column.texts;
                    if (column.text >= 0) order += ",\"othertext\":\"" + column.other + "\"";
                    if (!after.empty()) order += ",\"after\":" + after;
                    if (!before.empty()) order += ",\"before\":" + before;
                    order += "}";
                    const std::string parts = search.empty() ? "" : "{\"text\":\"" + search + "\"}";
                    const std::u16string text = logtest::Ascii("{\"below\":1,\"order\":" + order +
                                                               (fromEnd ? ",\"oldestfirst\":true" : "") +
                                                               ",\"utcoffset\":0,\"parts\":[" + parts + "]}");
                    std::vector<_tagHVK_LOG_ITEM> items(room);
                    uint32_t count = room;
                    EXPECT_EQ(console->QueryLogs(text.c_str(), logtest::Bytes(text), items.data(), &count), 0u)
                        << where;
                    std::vector<uint64_t> found;
                    for (uint32_t k = 0; k < count; ++k) {
                        const uint64_t id = items[k].u64LogId;  // packed: read by value
                        found.push_back(id);
                    }
                    return found;
                };
                std::vector<uint64_t> ids, reversed;
                for (const Shown& s : want) ids.push_back(s.id);
                reversed.assign(ids.rbegin(), ids.rend());
                // Page after page from the start, and from the far end backwards.
                for (const bool fromEnd : {false, true}) {
                    std::vector<uint64_t> walked;
                    std::string at;
                    for (int guard = 0; guard < 20; ++guard) {
                        const std::vector<uint64_t> got = fromEnd ? page("", at, true, 37) : page(at, "", false, 37);
                        walked.insert(walked.end(), got.begin(), got.end());
                        if (got.size() < 37) break;
                        const auto last = std::find_if(want.begin(), want.end(),
                                                       [&](const Shown& s) { return s.id == got.back(); });
                        ASSERT_NE(last, want.end()) << where;
                        at = bound(*last);
                    }
                    EXPECT_EQ(walked, fromEnd ? reversed : ids) << where << (fromEnd ? " from the end" : "");
                }
                // Between two entries, from either side.
                if (want.size() > 60) {
                    const std::vector<uint64_t> between(ids.begin() + 11, ids.begin() + 50);
                    EXPECT_EQ(page(bound(want[10]), bound(want[50]), false, 100), between) << where;
                    EXPECT_EQ(page(bound(want[10]), bound(want[50]), true, 100),
                              std::vector<uint64_t>(between.rbegin(), between.rend()))
                        << where;
                }
            }
        }
    }
    // A bounding entry that is gone counts by the key given for it.
    ASSERT_FALSE(shown.empty());
    const std::u16string gone = logtest::Ascii(
        "{\"below\":1,\"order\":{\"column\":\"start\",\"after\":{\"id\":999999,\"key\":\"0\"}},\"parts\":[]}");
    std::vector<_tagHVK_LOG_ITEM> items(500);
    uint32_t count = 500;
    EXPECT_EQ(console->QueryLogs(gone.c_str(), logtest::Bytes(gone), items.data(), &count), 0u);
    EXPECT_EQ(count, uint32_t(kEntries));
    // Not of the documented form.
    for (const char* order : {"{\"column\":\"colour\"}", "{\"column\":\"start\",\"after\":{\"id\":1,\"key\":\"x\"}}",
                                    "{\"column\":\"name\",\"texts\":[1]}", "[]"}) {
        const std::u16string text = logtest::Ascii(std::string("{\"order\":") + order + ",\"parts\":[]}");
        count = 10;
        EXPECT_NE(console->QueryLogs(text.c_str(), logtest::Bytes(text), items.data(), &count), 0u) << order;
    }
}

namespace {

constexpr char kNoTask[] = "-";

// The ids a query selects, in its order, as the plain statement (every row looked at in id
// order) selects them, run directly on the file; with the start times beside them.
struct Plain {
    std::vector<uint64_t> ids;
    std::vector<int64_t> starts;
    std::vector<std::string> tasks, sources;  // the texts the list shows (source: the console's)
};

std::string Text(sqlite3_stmt* s, int column)
{
    const unsigned char* text = sqlite3_column_text(s, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

Plain RunPlain(sqlite3* db, const std::u16string& query)
{
    Plain out;
    JsonValue parsed;
    std::u16string sql;
    DbValues values;
    EXPECT_TRUE(JsonParse(parsed, query) && BuildLogQuerySql(parsed, 1000000, sql, values)) << Utf16ToUtf8(query);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, Utf16ToUtf8(sql).c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (size_t i = 0; i < values.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        if (values[i].type == DbValue::Type::Integer) {
            sqlite3_bind_int64(s, at, values[i].integer);
        } else {
            const std::string text = Utf16ToUtf8(values[i].text);
            sqlite3_bind_text(s, at, text.c_str(), -1, SQLITE_TRANSIENT);
        }
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        out.ids.push_back(static_cast<uint64_t>(sqlite3_column_int64(s, 0)));
        out.starts.push_back(sqlite3_column_int64(s, 6));
        const std::string task = Text(s, 10);
        out.tasks.push_back(task.empty() ? kNoTask : task);
        // A source stored as a fraction or a text is no code the console names.
        const int type = sqlite3_column_type(s, 2);
        const int64_t source = type == SQLITE_NULL ? 0 : (type == SQLITE_INTEGER ? sqlite3_column_int64(s, 2) : -1);
        out.sources.push_back(source == 1   ? Text(s, 11)
                              : source == 0 ? "Control console"
                              : source == 2 ? "Server"
                                            : "Unknown");
    }
    sqlite3_finalize(s);
    return out;
}

}  // namespace

// A searched page holds what looking at every row in id order selects, whether its matches
// are many, few, or many but far from the end the page is read from (then the page is read
// from the indexes): every member of a part (codes, codes no text names among stored values
// of every kind, computer names of entries a computer reported, task names with the
// wildcards of LIKE, tasks without a name, time ranges, a time matched as written), several
// parts, in id order from both ends and across pages, and in the order of a column (the
// start time; the task and computer names the text is looked for in). What each costs
// beside the plain statement's walk is bench_logs' to measure.
TEST_F(LogService, ASearchedPageIsTheSameWhereverItsMatchesLie)
{
    constexpr int kEntries = 400000;
    const int64_t base = 133498080000000000;  // 2024-01-17 00:00:00 UTC
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((g_root + "/appdata/Orvane/HVK/HVK.DB").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 60000);
    {
        ASSERT_EQ(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "insert into log (operate, operator, err_type, zaruvo_mode, start_time, end_time, "
                                     "task_name, host_name) values (?, ?, ?, ?, ?, ?, ?, ?)",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        // A value of each kind a column may hold: a number, NULL, a fraction, a text.
        auto odd = [&](int at, int64_t number, int kind) {
            if (kind == 1) sqlite3_bind_null(s, at);
            else if (kind == 2) sqlite3_bind_double(s, at, number + 0.5);
            else if (kind == 3) sqlite3_bind_text(s, at, "x", -1, SQLITE_STATIC);
            else sqlite3_bind_int64(s, at, number);
        };
        for (int i = 0; i < kEntries; ++i) {
            sqlite3_reset(s);
            odd(1, i % 997 == 7 ? 15 : (i % 997 == 6 ? -3 : i % 13), i % 997 < 6 ? i % 997 % 4 : 0);
            odd(2, i % 991 == 7 ? 7 : (i % 991 == 6 ? -1 : i % 3), i % 991 < 6 ? i % 991 % 4 : 0);
            odd(3, i % 4, i % 89 == 0 ? 1 : 0);
            odd(4, i % 101 == 7 ? 7 : (i % 101 == 6 ? -2 : i % 3), i % 6 == 5 ? 1 : (i % 101 < 6 ? i % 101 % 4 : 0));
            const int64_t start = base + int64_t(i) * 100000000;  // 10 s apart
            sqlite3_bind_int64(s, 5, start);
            odd(6, start + 3000000000, i % 83 == 0 ? 1 : 0);
            // Rare and middling names among the oldest entries, far from the newest end.
            const std::string task = i >= 1000 && i < 6000 ? "Medium run"
                                     : i >= 2000 && i < 2010 ? "50%_off"
                                     : i % 4 == 0            ? std::string()
                                     : i % 4 == 3            ? "Weekly archive"
                                                             : "Nightly " + std::to_string(i % 7);
            if (i % 4 == 1) sqlite3_bind_null(s, 7);
            else sqlite3_bind_text(s, 7, task.c_str(), -1, SQLITE_TRANSIENT);
            const std::string host = i >= 100 && i < 400 ? "PC-RARE" : "PC-" + std::to_string(i % 50);
            if (i % 5 == 0) sqlite3_bind_null(s, 8);
            else sqlite3_bind_text(s, 8, host.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        }
        sqlite3_finalize(s);
        ASSERT_EQ(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    auto call = [&](const std::string& members, const std::string& parts, uint32_t room) {
        const std::u16string text = logtest::Ascii("{" + members + ",\"parts\":[" + parts + "]}");
        std::vector<_tagHVK_LOG_ITEM> items(room);
        uint32_t count = room;
        EXPECT_EQ(console->QueryLogs(text.c_str(), logtest::Bytes(text), items.data(), &count), 0u)
            << members << " " << parts;
        std::vector<uint64_t> ids;
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t id = items[k].u64LogId;  // packed: read by value
            ids.push_back(id);
        }
        return ids;
    };
    const std::string offset = "\"utcoffset\":3600";
    const std::vector<std::string> cases = {
        "{\"text\":\"PC-RARE\"}",
        "{\"text\":\"medium\"}",
        "{\"text\":\"50%_off\"}",
        "{\"text\":\"qq\",\"operate\":[4,11]}",
        "{\"text\":\"qq\",\"operateother\":true}",
        "{\"text\":\"qq\",\"source\":[0,2],\"sourceother\":true}",
        "{\"text\":\"qq\",\"sourceother\":true}",
        "{\"text\":\"qq\",\"mode\":[1],\"modeother\":true}",
        "{\"text\":\"qq\",\"modeother\":true}",
        "{\"text\":\"qq\",\"result\":[3]}",
        "{\"text\":\"qq\",\"emptytask\":true}",
        "{\"text\":\"2024-01-17 10:\",\"time\":true}",
        "{\"text\":\"2024-01-1\",\"time\":true}",
        "{\"text\":\"2024\",\"time\":true,\"timeranges\":[[1705485600,1705485700],[1705500000,1705500100]]}",
        "{\"text\":\"17 10\",\"time\":true}",
        "{\"text\":\"PC-RARE\"},{\"text\":\"qq\",\"result\":[1]}",
        "{\"text\":\"medium\"},{\"text\":\"2024-01-17 0\",\"time\":true}",
        "{\"text\":\"Nightly\"}",
        "{\"text\":\"absent\"}",
    };
    for (const std::string& parts : cases) {
        const Plain plain = RunPlain(db, logtest::Ascii("{" + offset + ",\"parts\":[" + parts + "]}"));
        const std::vector<uint64_t>& want = plain.ids;
        // Newest first, page after page (a few), then from the far end, then a page in the middle.
        std::vector<uint64_t> walked;
        uint64_t below = 0;
        for (int p = 0; p < 3; ++p) {
            const std::vector<uint64_t> got =
                call("\"below\":" + std::to_string(below) + "," + offset, parts, 100);
            walked.insert(walked.end(), got.begin(), got.end());
            if (got.size() < 100) break;
            below = got.back();
        }
        const size_t shown = std::min<size_t>(want.size(), walked.size());
        EXPECT_EQ(walked, std::vector<uint64_t>(want.begin(), want.begin() + shown)) << parts;
        EXPECT_EQ(walked.size(), std::min<size_t>(want.size(), 300)) << parts;
        const std::vector<uint64_t> oldest(want.rbegin(), want.rbegin() + std::min<size_t>(want.size(), 100));
        EXPECT_EQ(call("\"oldestfirst\":true," + offset, parts, 100), oldest) << parts;
        if (want.size() > 40) {
            const std::string between =
                "\"below\":" + std::to_string(want[10]) + ",\"above\":" + std::to_string(want[40]);
            EXPECT_EQ(call(between + "," + offset, parts, 100),
                      std::vector<uint64_t>(want.begin() + 11, want.begin() + 40))
                << parts;
        }
        // In the order of the start time, latest first (equal keys by id, the same way).
        std::vector<size_t> byStart(want.size());
        for (size_t k = 0; k < byStart.size(); ++k) byStart[k] = k;
        std::sort(byStart.begin(), byStart.end(), [&](size_t a, size_t b) {
            return plain.starts[a] != plain.starts[b] ? plain.starts[a] > plain.starts[b] : want[a] > want[b];
        });
        std::vector<uint64_t> sorted;
        for (size_t k = 0; k < std::min<size_t>(byStart.size(), 100); ++k) sorted.push_back(want[byStart[k]]);
        const std::string order = "\"below\":1,\"order\":{\"column\":\"start\",\"descending\":true}," + offset;
        EXPECT_EQ(call(order, parts, 100), sorted) << parts;
    }

    // In the order of the names the text is looked for in, both ways, across pages and from
    // the far end, with the part's other entries among them. A text that a quarter of the log
    // holds, in names that sort after most entries (so that the first entries of the order
    // show none).
    struct Named {
        std::string parts;
        std::string column;  // "task" or "source"
    };
    const std::vector<Named> named = {
        {"{\"text\":\"Weekly archive\"}", "task"},
        {"{\"text\":\"Weekly archive\",\"sourceother\":true}", "task"},
        {"{\"text\":\"PC-1\"}", "source"},
        {"{\"text\":\"PC-1\",\"operateother\":true}", "source"},
    };
    for (const Named& c : named) {
        const Plain plain = RunPlain(db, logtest::Ascii("{" + offset + ",\"parts\":[" + c.parts + "]}"));
        const std::vector<std::string>& keys = c.column == "task" ? plain.tasks : plain.sources;
        std::vector<size_t> up(plain.ids.size());
        for (size_t k = 0; k < up.size(); ++k) up[k] = k;
        std::sort(up.begin(), up.end(), [&](size_t a, size_t b) {
            return keys[a] != keys[b] ? keys[a] < keys[b] : plain.ids[a] < plain.ids[b];
        });
        ASSERT_GT(up.size(), size_t(400)) << c.parts;
        auto order = [&](bool descending, const std::string& bound) {
            return "\"below\":1,\"order\":{\"column\":\"" + c.column + "\",\"descending\":" +
                   (descending ? "true" : "false") +
                   (c.column == "task" ? ",\"othertext\":\"" + std::string(kNoTask) + "\""
                                       : ",\"texts\":[\"Control console\",\"\",\"Server\"],\"othertext\":\"Unknown\"") +
                   bound + "}," + offset;
        };
        for (const bool descending : {false, true}) {
            std::vector<size_t> seq = up;
            if (descending) std::reverse(seq.begin(), seq.end());
            auto ids = [&](size_t from, size_t to) {
                std::vector<uint64_t> out;
                for (size_t k = from; k < to; ++k) out.push_back(plain.ids[seq[k]]);
                return out;
            };
            auto bound = [&](const char* side, size_t k) {
                return std::string(",\"") + side + "\":{\"id\":" + std::to_string(plain.ids[seq[k]]) +
                       ",\"key\":\"" + keys[seq[k]] + "\"}";
            };
            const std::string where = c.parts + " by " + c.column + (descending ? " down" : " up");
            const size_t n = seq.size();
            EXPECT_EQ(call(order(descending, ""), c.parts, 100), ids(0, 100)) << where;
            EXPECT_EQ(call(order(descending, bound("after", 99)), c.parts, 100), ids(100, 200)) << where;
            std::vector<uint64_t> far = ids(n - 100, n), farther = ids(n - 200, n - 100);
            std::reverse(far.begin(), far.end());
            std::reverse(farther.begin(), farther.end());
            EXPECT_EQ(call("\"oldestfirst\":true," + order(descending, ""), c.parts, 100), far) << where;
            EXPECT_EQ(call("\"oldestfirst\":true," + order(descending, bound("before", n - 100)), c.parts, 100),
                      farther)
                << where;
            // Pages that cross from one name to the next, from either side.
            size_t m = 1;
            while (m < n && keys[seq[m]] == keys[seq[0]]) ++m;
            if (m < 50 || m + 100 > n) m = 150;
            EXPECT_EQ(call(order(descending, bound("after", m - 50)), c.parts, 100), ids(m - 49, m + 51)) << where;
            const std::string between = bound("after", m - 30) + bound("before", m + 30);
            std::vector<uint64_t> inside = ids(m - 29, m + 30);
            EXPECT_EQ(call(order(descending, between), c.parts, 100), inside) << where;
            std::reverse(inside.begin(), inside.end());
            EXPECT_EQ(call("\"oldestfirst\":true," + order(descending, between), c.parts, 100), inside) << where;
        }
    }
    sqlite3_close(db);
}
