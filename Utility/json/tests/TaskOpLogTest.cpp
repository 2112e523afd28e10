// The operation-log record: its keys and FILETIME times, the result rule, and one
// record sent through a log module bound by name.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "JBuilder.h"
#include "ModuleBinding.h"
#include "TaskOpLog.h"
#include "hvktest/DataRootEnvironment.h"

namespace {

// Log lines of this binary (a log module that cannot be loaded is logged) go to a data
// folder of its own.
const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new hvktest::DataRootEnvironment("hvk-json-"));

constexpr uint64_t kTicksPerSecond = 10000000ULL;
constexpr uint64_t k1601To1970 = 116444736000000000ULL;

TEST(OpLogRecord, FieldsAndFileTimes)
{
    // 2024-01-02 03:04:05 UTC.
    const uint64_t start = 1704164645ULL * kTicksPerSecond + k1601To1970;
    const uint64_t end = start + 3 * kTicksPerSecond;

    CJBuilder record;
    OpLogOpen(record, 2, 0, start);
    JsonSetString(record[u"taskid"], u"{T-1}");
    JsonSetString(record[u"deploypclist"][0][u"pcname"], u"pc1");
    JsonSetInt(record[u"deploypclist"][0][u"result"], 0);
    JsonSetString(record[u"deploypclist"][2][u"pcname"], u"pc3");   // index 1 stays empty
    OpLogSetResult(record, 0xA70002);
    JsonSetInt64(record[u"endtime"], static_cast<int64_t>(end));
    record.Serialize();

    const std::u16string expected =
        u"{\"deploypclist\":[{\"pcname\":\"pc1\",\"result\":0},{\"pcname\":\"pc3\"}],"
        u"\"endtime\":133486382480000000,\"error\":10944514,\"operate\":2,\"operator\":0,"
        u"\"result\":3,\"starttime\":133486382450000000,\"taskid\":\"{T-1}\"}";
    ASSERT_NE(record.GetText(), nullptr);
    EXPECT_EQ(std::u16string(record.GetText()), expected);
    EXPECT_EQ(record.GetByteSize(), static_cast<int32_t>(2 * expected.size() + 2));
}

TEST(OpLogRecord, ResultRule)
{
    // Unset: derived from the code; "error" is always written.
    CJBuilder ok;
    OpLogSetResult(ok, 0);
    int32_t result = -1;
    int64_t error = -1;
    EXPECT_TRUE(JsonGetInt(ok[u"result"], result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(JsonGetInt64(ok[u"error"], error));
    EXPECT_EQ(error, 0);

    // A writer's own value is kept; only "error" changes.
    CJBuilder partial;
    JsonSetInt(partial[u"result"], OPLOG_RESULT_PARTIAL);
    OpLogSetResult(partial, 0x300001);
    EXPECT_TRUE(JsonGetInt(partial[u"result"], result));
    EXPECT_EQ(result, OPLOG_RESULT_PARTIAL);
    EXPECT_TRUE(JsonGetInt64(partial[u"error"], error));
    EXPECT_EQ(error, 0x300001);

    // A writer that sets "result" afterwards wins.
    CJBuilder later;
    OpLogSetResult(later, 5);
    JsonSetInt(later[u"result"], OPLOG_RESULT_SUCCESS);
    EXPECT_TRUE(JsonGetInt(later[u"result"], result));
    EXPECT_EQ(result, 0);

    // A code with the high bits set keeps them.
    CJBuilder high;
    OpLogSetResult(high, 0x8000000000000021ULL);
    uint64_t bits = 0;
    EXPECT_TRUE(JsonGetInt64(high[u"error"], bits));
    EXPECT_EQ(bits, 0x8000000000000021ULL);
}

TEST(OpLogRecord, NowIsWholeSecondsOfFileTime)
{
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    const uint64_t now = OpLogTimeNow();
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr));
    EXPECT_EQ(now % kTicksPerSecond, 0u);
    EXPECT_GE(now, before * kTicksPerSecond + k1601To1970);
    EXPECT_LE(now, after * kTicksPerSecond + k1601To1970);
}

// The probe module keeps the records it is given.
struct Probe {
    uint32_t (*count)() = nullptr;
    uint32_t (*record)(uint32_t, char16_t*, uint32_t) = nullptr;
    void* (*centre)() = nullptr;

    Probe()
    {
        count = reinterpret_cast<uint32_t (*)()>(LoadProc("JsonOpLogProbe.dll", "ProbeRecordCount"));
        record = reinterpret_cast<uint32_t (*)(uint32_t, char16_t*, uint32_t)>(
            LoadProc("JsonOpLogProbe.dll", "ProbeRecord"));
        centre = reinterpret_cast<void* (*)()>(LoadProc("JsonOpLogProbe.dll", "ProbeLastCentre"));
    }
};

TEST(CTaskOpLog, SendsOneRecordWhenDestroyed)
{
    Probe probe;
    ASSERT_TRUE(probe.count && probe.record && probe.centre);
    const uint32_t before = probe.count();
    auto* centre = reinterpret_cast<IMsgCenterImp*>(static_cast<uintptr_t>(0x1000));
    const uint64_t opened = OpLogTimeNow();
    {
        CTaskOpLog log(12, 0, centre, "JsonOpLogProbe.dll");
        ASSERT_TRUE(log.IsBound());
        EXPECT_EQ(probe.centre(), static_cast<void*>(centre));
        JsonSetString(log[u"taskname"], u"nightly \U0001F600");
        JsonSetString(log[u"undeploypclist"][1][u"pcname"], u"pc2");
        log.SetResult(0);
        EXPECT_EQ(probe.count(), before);  // nothing is sent before the end
    }
    const uint64_t closed = OpLogTimeNow();
    ASSERT_EQ(probe.count(), before + 1);

    char16_t text[512];
    const uint32_t bytes = probe.record(before, text, 512);
    const std::u16string record(text);
    EXPECT_EQ(bytes, 2 * record.size() + 2);

    CJBuilder doc(text, bytes);
    int32_t operate = -1, op = -1, result = -1;
    int64_t start = 0, end = 0, error = -1;
    std::u16string name;
    EXPECT_TRUE(JsonGetInt(doc[u"operate"], operate));
    EXPECT_EQ(operate, 12);
    EXPECT_TRUE(JsonGetInt(doc[u"operator"], op));
    EXPECT_EQ(op, 0);
    EXPECT_TRUE(JsonGetInt(doc[u"result"], result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(JsonGetInt64(doc[u"error"], error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(JsonGetString(doc[u"taskname"], name));
    EXPECT_EQ(name, u"nightly \U0001F600");
    EXPECT_EQ(JsonSize(doc[u"undeploypclist"]), 1u);  // the empty first position is gone
    ASSERT_TRUE(JsonGetInt64(doc[u"starttime"], start));
    ASSERT_TRUE(JsonGetInt64(doc[u"endtime"], end));
    EXPECT_GE(static_cast<uint64_t>(start), opened);
    EXPECT_LE(start, end);
    EXPECT_LE(static_cast<uint64_t>(end), closed);
    EXPECT_EQ(start % static_cast<int64_t>(kTicksPerSecond), 0);
    EXPECT_EQ(record.find(u' ') != std::u16string::npos, true);  // only inside the name
    EXPECT_EQ(record.find(u"null"), std::u16string::npos);
}

TEST(CTaskOpLog, MissingLogModuleBuildsButNeverSends)
{
    Probe probe;
    ASSERT_TRUE(probe.count);
    const uint32_t before = probe.count();
    {
        CTaskOpLog log(0, 0, nullptr, "NoSuchOpLogModule.dll");
        EXPECT_FALSE(log.IsBound());
        JsonSetString(log[u"taskid"], u"x");
        log.SetResult(0xA70002);
        // The constructor's keys are written only when the module is bound.
        EXPECT_FALSE(JsonHasMember(log.Document().Root(), u"operate"));
        EXPECT_FALSE(JsonHasMember(log.Document().Root(), u"starttime"));
    }
    {
        CTaskOpLog log(0, 0, nullptr, nullptr);
        EXPECT_FALSE(log.IsBound());
    }
    EXPECT_EQ(probe.count(), before);
}

}  // namespace
