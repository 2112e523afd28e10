// What a call can write bounds the reply a packet may ask for, in the table of every
// dispatcher (the task service and the fuzz harness, a computer's task module, the log
// service): a packet whose output records declare more is refused before any room is made
// for it and before any member runs; one that declares what the call fills is served.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeTaskService.h"
#include "PacketTestUtil.h"
#include "cmd/CmdBuffer.h"
#include "cmd/LogCallTable.h"
#include "cmd/TaskCallTable.h"
#include "interfaces/IHVKLog.h"

namespace {

// A reply room refused for its size answers 0x21 here, apart from every other refusal.
const CmdDispatchCodes kCodes{0x54, 0x03, 0x04, 0x02, 0x21};
// Far above both the 64 KiB allowed to a served call and the 1 MiB reply buffer in Over, so making
// room for it cannot pass unnoticed.
constexpr uint32_t kHuge = 32u * 1024 * 1024;

// The log service's members with its parameter types; each fills what it is given.
class FakeLogService {
public:
    RESULT64 RecordLog(const void*, uint32_t) { return Called("RecordLog"); }
    RESULT64 GetFirstLogs(uint64_t* handle, _tagHVK_LOG_ITEM* logs, uint32_t* count, const _tagHVK_LOG_FILTER*)
    {
        // The handle and the items are optional here: a null pointer is skipped and the call still
        // counts as made.
        if (handle)
            *handle = 1;
        Fill(logs, count, sizeof(_tagHVK_LOG_ITEM));
        return Called("GetFirstLogs");
    }
    RESULT64 GetNextLogs(uint64_t, _tagHVK_LOG_ITEM* logs, uint32_t* count)
    {
        Fill(logs, count, sizeof(_tagHVK_LOG_ITEM));
        return Called("GetNextLogs");
    }
    RESULT64 EndGet(uint64_t) { return Called("EndGet"); }
    RESULT64 GetLogDetail(uint64_t, void* buffer, uint32_t* length)
    {
        Fill(buffer, length, 1);
        return Called("GetLogDetail");
    }
    RESULT64 RemoveLogs(const _tagHVK_LOG_FILTER*) { return Called("RemoveLogs"); }
    RESULT64 QueryLogs(const void*, uint32_t, _tagHVK_LOG_ITEM* logs, uint32_t* count)
    {
        Fill(logs, count, sizeof(_tagHVK_LOG_ITEM));
        return Called("QueryLogs");
    }
    RESULT64 GetLogDetails(const uint64_t*, uint32_t, void* details, uint32_t* length)
    {
        Fill(details, length, 1);
        return Called("GetLogDetails");
    }

    // Name of the last member that ran. Empty means none has run since the dispatcher last cleared
    // it.
    std::string called;

private:
    RESULT64 Called(const char* name)
    {
        called = name;
        return 0;
    }
    // Writes all that the count claims, *count * element bytes, so the room behind data must be at
    // least that large. A count of 16 with element 1 writes 16 bytes; a null data or count writes
    // nothing. The count itself is left as it came.
    static void Fill(void* data, const uint32_t* count, size_t element)
    {
        if (data && count)
            std::memset(data, 0x5a, *count * element);
    }
};

// One dispatcher: its table over its stand-in, and whether the last packet reached a member.
struct Dispatcher {
    std::function<RESULT64(const Bytes&)> dispatch;
    std::function<bool()> called;
};

// Both lambdas share ownership of the object, and dispatch also holds the table, so a Dispatcher
// can be copied and outlives this call. C must have a `called` string that its members set.
template <class C>
Dispatcher Over(const std::function<void(CCmdCallTable<C>&)>& build)
{
    auto table = std::make_shared<CCmdCallTable<C>>();
    build(*table);
    auto object = std::make_shared<C>();
    Dispatcher d;
    d.dispatch = [table, object](const Bytes& packet) {
        // Cleared for each packet, so that called() speaks of the last one and not of an earlier
        // case.
        object->called.clear();
        std::vector<uint8_t> reply(1 << 20);
        uint32_t length = static_cast<uint32_t>(reply.size());
        return CmdDispatch(*table, object.get(), packet.data(), static_cast<uint32_t>(packet.size()), reply.data(),
                           &length, kCodes);
    };
    d.called = [object] { return !object->called.empty(); };
    return d;
}

// The packet of request with the room of its output record `record` declared as `room`.
Bytes Declaring(CCmdRequest& request, int record, uint32_t room)
{
    // The record must be output only. Its request form is a head without data, so a new size moves
    // nothing behind it; the size of an input record also tells where the next head starts. The
    // packet is sealed again because the edit changes bytes after the builder sealed it.
    Bytes packet = RequestBytes(request);
    CmdWriteU32(packet.data() + RecordOffset(packet, record) + CMD_PARAM_OFF_SIZE, room);
    Reseal(packet);
    return packet;
}

}  // namespace

TEST(ReplyRoom, EveryDispatcherRefusesARoomItsCallCannotFillBeforeMakingIt)
{
    const Dispatcher tasks = Over<FakeTaskService>([](auto& t) { BuildTaskCallTable(t); });
    const Dispatcher agent = Over<FakeTaskService>([](auto& t) { BuildAgentTaskCallTable(t); });
    const Dispatcher logs = Over<FakeLogService>([](auto& t) { BuildLogCallTable(t); });

    // Static, so that the fills can name these without capturing them and the pointers given to
    // AddParam stay good after a fill returns.
    static NETHOSTID task = MakeId(u"task-1");
    static NETHOSTID pcs[2] = {MakeId(u"a"), MakeId(u"b")};
    static TestTaskBase page[4]{};
    static uint8_t detail[64]{};
    static uint64_t handle = 1, logId = 5;
    static uint32_t one = 1, two = 2, four = 4, sixteen = 16, zero = 0;
    static bool yes = true;

    using Fill = std::function<void(CCmdRequest&)>;
    // The count of four matches the four elements of page, so the room as built is just what the
    // call can fill.
    const Fill firstTasks = [](CCmdRequest& r) {
        r.AddParam(u"pTasks", CMD_TYPE_RECORD, sizeof page, page, CMD_FLAG_OUT);
        r.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &four, CMD_FLAG_INOUT);
        r.AddParam(u"pu64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_OUT);
    };
    // The length passed in is 0, so the call has nothing to fill, whatever the output record
    // declares.
    const Fill emptyDetail = [](CCmdRequest& r) {
        r.AddParam(u"taskID", CMD_TYPE_RECORD, sizeof task, &task, CMD_FLAG_IN);
        r.AddParam(u"pTask", CMD_TYPE_BYTES, sizeof detail, detail, CMD_FLAG_OUT);
        r.AddParam(u"pu32BytesOfBuffer", CMD_TYPE_U32, 4, &zero, CMD_FLAG_INOUT);
    };
    // The output is record 2, behind two inputs that carry their data. RecordOffset must step over
    // both the heads and the data to reach it.
    const Fill removal = [](CCmdRequest& r) {
        r.AddParam(u"TaskID", CMD_TYPE_RECORD, sizeof task, &task, CMD_FLAG_IN);
        r.AddParam(u"bRemoveImages", CMD_TYPE_BOOL, 1, &yes, CMD_FLAG_IN);
        r.AddParam(u"pad", CMD_TYPE_BYTES, sizeof detail, detail, CMD_FLAG_OUT);
    };
    // The flag decides how the computers travel. With CMD_FLAG_IN both ids are in the packet; with
    // CMD_FLAG_OUT just the head is, which is what lets Declaring rewrite the size.
    auto run = [](uint32_t computers) -> Fill {
        return [computers](CCmdRequest& r) {
            r.AddParam(u"taskID", CMD_TYPE_RECORD, sizeof task, &task, CMD_FLAG_IN);
            r.AddParam(u"u32Mode", CMD_TYPE_U32, 4, &two, CMD_FLAG_IN);
            r.AddParam(u"pPCDeploied", CMD_TYPE_RECORD, sizeof pcs, pcs, computers);
            r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &two, CMD_FLAG_IN);
        };
    };
    const Fill logDetail = [](CCmdRequest& r) {
        r.AddParam(u"u64LogID", CMD_TYPE_U64, 8, &logId, CMD_FLAG_IN);
        r.AddParam(u"pLogBuffer", CMD_TYPE_BYTES, 16, detail, CMD_FLAG_OUT);
        r.AddParam(u"pu32BufferLen", CMD_TYPE_U32, 4, &sixteen, CMD_FLAG_INOUT);
    };
    // EndGet takes a handle and nothing else, so no parameter of the member stands behind the pad
    // record.
    const Fill endGet = [](CCmdRequest& r) {
        r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_IN);
        r.AddParam(u"pad", CMD_TYPE_BYTES, 16, detail, CMD_FLAG_OUT);
    };
    // One id is asked for and 16 bytes are offered, so 16 bytes bound the answer; the output is
    // record 2.
    const Fill logDetails = [](CCmdRequest& r) {
        r.AddParam(u"pu64LogIDs", CMD_TYPE_U64, 8, &logId, CMD_FLAG_IN);
        r.AddParam(u"u32Count", CMD_TYPE_U32, 4, &one, CMD_FLAG_IN);
        r.AddParam(u"pDetails", CMD_TYPE_BYTES, 16, detail, CMD_FLAG_OUT);
        r.AddParam(u"pu32BufferLen", CMD_TYPE_U32, 4, &sixteen, CMD_FLAG_INOUT);
    };

    // declared: the room the output record `record` states (0: as the request built it).
    struct Case {
        const char* what;
        const Dispatcher* dispatcher;
        const char16_t* function;
        Fill fill;
        // Counted from 0 in the order of the AddParam calls; not used when declared is 0.
        int record;
        uint32_t declared;
        bool served;
    };
    const Case cases[] = {
        {"tasks: a page of 4 in the room of 4", &tasks, u"GetFirstTasks", firstTasks, 0, 0, true},
        {"tasks: a page of 4 in 32 MiB", &tasks, u"GetFirstTasks", firstTasks, 0, kHuge, false},
        {"tasks: a detail of 0 bytes in 32 MiB", &tasks, u"GetTaskDetail", emptyDetail, 1, kHuge, false},
        {"tasks: a removal with a 32 MiB output", &tasks, u"RemoveTask", removal, 2, kHuge, false},
        {"agent: a run as the service posts it", &agent, u"ExcuteTask", run(CMD_FLAG_IN), 0, 0, true},
        {"agent: a run with its computers as a 32 MiB output", &agent, u"ExcuteTask", run(CMD_FLAG_OUT), 2, kHuge,
         false},
        {"logs: a detail of 16 bytes in 16", &logs, u"GetLogDetail", logDetail, 0, 0, true},
        {"logs: a detail of 16 bytes in 32 MiB", &logs, u"GetLogDetail", logDetail, 1, kHuge, false},
        {"logs: the end of a page with a 32 MiB output", &logs, u"EndGet", endGet, 1, kHuge, false},
        {"logs: details of 16 bytes asked in 32 MiB", &logs, u"GetLogDetails", logDetails, 2, kHuge, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCmdRequest request(c.function);
        c.fill(request);
        // A declared room of 0 selects the packet as built, so no case can state a room of zero
        // bytes.
        const Bytes packet = c.declared ? Declaring(request, c.record, c.declared) : RequestBytes(request);
        // Read after the packet is built, so that buffers used in building it stay out of the
        // difference.
        const uint64_t before = CCmdBuffer::AllocatedBytes();
        const RESULT64 r = c.dispatcher->dispatch(packet);
        const uint64_t made = CCmdBuffer::AllocatedBytes() - before;
        if (c.served) {
            EXPECT_EQ(r, 0u);
            EXPECT_TRUE(c.dispatcher->called());
            // A bound and not an exact figure, since a served call does need some room. It is
            // 1/512 of kHuge.
            EXPECT_LE(made, 64u * 1024) << "only the room the call fills";
        } else {
            EXPECT_EQ(r, 0x21u);
            // The code alone would not show when the refusal came. No member may have run, and the
            // allocation must be exactly zero, not merely small.
            EXPECT_FALSE(c.dispatcher->called());
            EXPECT_EQ(made, 0u) << "no room made for the request";
        }
    }
}
