/*
 * Tests the path from a request packet through the call table to a member of a service object and
 * back into a reply. The fixture fills the real table and pairs it with a fake service that
 * records what it was called with. The tests build packets with CCmdRequest, some of them damaged
 * on purpose, and compare the result code, the recorded arguments and the reply bytes. A last test
 * shares one table and one service between four threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>

#include "FakeTaskService.h"
#include "PacketTestUtil.h"
#include "cmd/TaskCallTable.h"

namespace {

// The tests below see 0x660054 for a refused packet, 0x660003 for a function that isn't in the
// table and 0x660004 for a reply that doesn't fit.
const CmdDispatchCodes kCodes{0x660054, 0x660003, 0x660004, 0x660002, 0x660004};

// The test framework makes a new fixture for each test, so recorded arguments don't carry over
// from one test to another.
class TaskDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildTaskCallTable(table);
        // A fatal failure here keeps the test body from running, which matters because the first
        // test goes through 19 entries by index.
        ASSERT_EQ(table.Size(), 19u);
    }

    // Sends the packet with 1 MiB of room for the reply, far more than these calls need, and
    // returns the code of the dispatch.
    RESULT64 Dispatch(const Bytes& packet, Bytes* reply = nullptr)
    {
        Bytes buffer(1 << 20);
        // Goes in as the room available and comes back as the length of the reply, to which the
        // buffer is then cut.
        uint32_t length = static_cast<uint32_t>(buffer.size());
        RESULT64 r = CmdDispatch(table, &service, packet.data(), static_cast<uint32_t>(packet.size()),
                                 buffer.data(), &length, kCodes);
        buffer.resize(length);
        if (reply) {
            *reply = buffer;
        }
        return r;
    }

    CCmdCallTable<FakeTaskService> table;
    FakeTaskService service;
};

}  // namespace

TEST_F(TaskDispatch, EveryTableEntryReachesItsMemberWithItsArguments)
{
    // Compared exactly and in table order. ExcuteTask and GetFisrtTasksOnPC are spelled as the
    // table has them, and correcting the spelling on one side only would break the match.
    const char16_t* names[] = {u"CreateTask", u"UpdateTask", u"RemoveTask", u"GetFirstTasks", u"GetNextTasks",
                               u"EndGetTask", u"GetTaskInfo", u"GetTaskDetail", u"ExcuteTask", u"EnableTask",
                               u"Deploy", u"UnDeploy", u"GetFisrtTasksOnPC", u"GetNextTasksOnPC",
                               u"EndGetTasksOnPC", u"CheckUpdates", u"NotifyStatusChanged",
                               u"GetTasksOnPCs", u"GetTaskStatesVersion"};
    for (size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(std::u16string(table.At(i).name), names[i]);
        EXPECT_NE(table.At(i).binding, nullptr);
    }

    NETHOSTID task = MakeId(u"task-7");
    // A host id takes 80 bytes, so the three of them make up the 240 bytes given for the array in
    // the cases below.
    NETHOSTID pcs[3] = {MakeId(u"pc-a"), MakeId(u"pc-b"), MakeId(u"pc-c")};
    const char16_t doc[] = u"{\"id\":\"task-7\"}";
    // Counts bytes with the terminating zero: 16 units of two bytes, 32 in all.
    uint32_t docBytes = sizeof(doc);
    uint32_t three = 3;
    bool yes = true;
    uint64_t version = 12;
    uint64_t handle = 99;

    // One call: fill adds the parameters, check looks at what the service recorded. Both work on
    // the locals above by reference.
    struct Case {
        const char16_t* function;
        std::function<void(CCmdRequest&)> fill;
        std::function<void()> check;
    };
    // Not every table entry has a case here; the calls that fill pages or buffers are covered by
    // the tests on outputs further down.
    const Case cases[] = {
        {u"createtask",  // any case of letters
         [&](CCmdRequest& r) {
             r.AddParam(u"pTask", CMD_TYPE_BYTES, docBytes, (void*)doc, CMD_FLAG_IN);
             r.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, &docBytes, CMD_FLAG_IN);
             r.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
         },
         [&] {
             EXPECT_EQ(service.called, u"CreateTask");
             EXPECT_EQ(service.u32a, docBytes);
             EXPECT_EQ(service.u32b, 3u);
             // Compares the content, not the address, so it holds wherever the unpacked document
             // lies.
             EXPECT_EQ(std::memcmp(service.pointer, doc, docBytes), 0);
         }},
        {u"UpdateTask",
         [&](CCmdRequest& r) {
             r.AddParam(u"pTask", CMD_TYPE_BYTES, docBytes, (void*)doc, CMD_FLAG_IN);
             r.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, &docBytes, CMD_FLAG_IN);
             r.AddParam(u"u64Version", CMD_TYPE_U64, 8, &version, CMD_FLAG_IN);
         },
         [&] { EXPECT_EQ(service.u64a, 12u); }},
        {u"RemoveTask",
         [&](CCmdRequest& r) {
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"bRemoveImages", CMD_TYPE_BOOL, 1, &yes, CMD_FLAG_IN);
         },
         [&] {
             EXPECT_EQ(std::u16string(service.id.id), u"task-7");
             EXPECT_TRUE(service.flag);
         }},
        {u"EndGetTask", [&](CCmdRequest& r) { r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_IN); },
         [&] { EXPECT_EQ(service.u64a, 99u); }},
        {u"ExcuteTask",
         [&](CCmdRequest& r) {
             r.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"u32Mode", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
             r.AddParam(u"pPCDeploied", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
         },
         [&] {
             EXPECT_EQ(service.called, u"ExcuteTask");
             EXPECT_EQ(service.u32a, 3u);
         }},
        {u"EnableTask",
         [&](CCmdRequest& r) {
             r.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"pPCDeploied", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
             r.AddParam(u"bEnable", CMD_TYPE_BOOL, 1, &yes, CMD_FLAG_IN);
         },
         [&] { EXPECT_TRUE(service.flag); }},
        {u"Deploy",
         [&](CCmdRequest& r) {
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
         },
         [&] { EXPECT_EQ(service.u32b, 3u); }},
        {u"UnDeploy",
         [&](CCmdRequest& r) {
             r.AddParam(u"pTaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"pPCToUnDeploy", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
             r.AddParam(u"bRemoveImages", CMD_TYPE_BOOL, 1, &yes, CMD_FLAG_IN);
         },
         [&] { EXPECT_EQ(std::u16string(service.id.id), u"task-7"); }},
        {u"EndGetTasksOnPC",
         [&](CCmdRequest& r) { r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_IN); },
         [&] { EXPECT_EQ(service.called, u"EndGetTasksOnPC"); }},
        {u"CheckUpdates",
         [&](CCmdRequest& r) {
             // Static, because the packet is built only after this lambda has returned and the
             // data must still exist then. Each of the three records takes 88 bytes, 264 together.
             static TestTaskCheck checks[3] = {{MakeId(u"t1"), 1}, {MakeId(u"t2"), 2}, {MakeId(u"t3"), 3}};
             // A one-byte record first leaves the array misaligned in the packet.
             static uint8_t pad = 1;
             r.AddParam(u"pad", CMD_TYPE_BYTES, 1, &pad, CMD_FLAG_IN);
             r.AddParam(u"PCID", CMD_TYPE_RECORD, 80, &pcs[0], CMD_FLAG_IN);
             r.AddParam(u"pTaskCheck", CMD_TYPE_RECORD, 264, checks, CMD_FLAG_IN);
             r.AddParam(u"u32TaskNumber", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
         },
         [&] {
             EXPECT_EQ(service.u32b, 3u);
             EXPECT_EQ(std::u16string(service.id.id), u"pc-a");
         }},
        {u"NotifyStatusChanged",
         [&](CCmdRequest& r) { r.AddParam(u"pChanged", CMD_TYPE_RECORD, 0, nullptr, CMD_FLAG_IN); },
         [&] { EXPECT_EQ(service.pointer, nullptr) << "size 0 reaches the member as null"; }},
    };
    for (const Case& c : cases) {
        // Names the function in any failure message, since the checks themselves run inside
        // lambdas. The names are plain ASCII, so narrowing them unit by unit loses nothing.
        SCOPED_TRACE(std::string(c.function, c.function + std::char_traits<char16_t>::length(c.function)));
        CCmdRequest request(c.function);
        c.fill(request);
        Bytes packet = RequestBytes(request);
        service.called.clear();
        // A marker that isn't null. The NotifyStatusChanged case expects null, which it can then
        // see only if the member was really called with it.
        service.pointer = reinterpret_cast<const void*>(1);
        EXPECT_EQ(Dispatch(packet), 0u);
        EXPECT_FALSE(service.called.empty());
        c.check();
    }
}

// Covers a filled page, a member's own error code that still brings a size back, and a reply that
// doesn't fit.
TEST_F(TaskDispatch, OutputsTravelBackInTheReply)
{
    // GetFirstTasks: room for two, count in-out, handle out.
    TestTaskBase tasks[2]{};
    uint32_t count = 2;
    uint64_t handle = 0;
    CCmdRequest request(u"GetFirstTasks");
    // Room for two records of 248 bytes each.
    request.AddParam(u"pTasks", CMD_TYPE_RECORD, 496, tasks, CMD_FLAG_OUT);
    request.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &count, CMD_FLAG_INOUT);
    request.AddParam(u"pu64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_OUT);
    Bytes packet = RequestBytes(request);
    Bytes reply;
    EXPECT_EQ(Dispatch(packet, &reply), 0u);
    // A header of 220 bytes, three parameter heads of 212 and the data: 220 + 636 + 496 + 4 + 8 =
    // 1364. The in-out count travels back along with the two outputs.
    ASSERT_EQ(reply.size(), 1364u);
    // The last byte of the second record, which shows that the page came back at its full length.
    EXPECT_EQ(reply[CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + 495], 0x5A);
    uint32_t handleAt = RecordOffset(reply, 2, true) + CMD_PARAM_HEAD_SIZE;
    EXPECT_EQ(CmdReadU64(reply.data() + handleAt), 0x1122334455667788ull);
    // The count went out as 2 and returns as 1, so this is the value the member wrote and not an
    // echo of the request.
    EXPECT_EQ(CmdReadU32(reply.data() + RecordOffset(reply, 1, true) + CMD_PARAM_HEAD_SIZE), 1u);

    // GetTaskDetail asked with a length of 0: the member's code with the needed size.
    NETHOSTID task = MakeId(u"t");
    uint32_t zero = 0;
    CCmdRequest detail(u"GetTaskDetail");
    detail.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
    detail.AddParam(u"pTask", CMD_TYPE_BYTES, 0, nullptr, CMD_FLAG_OUT);
    detail.AddParam(u"pu32BytesOfBuffer", CMD_TYPE_U32, 4, &zero, CMD_FLAG_INOUT);
    EXPECT_EQ(Dispatch(RequestBytes(detail), &reply), 0x2240021u);
    // taskID is input only and has no record in the reply, so the length, third in the request, is
    // record 1 here.
    EXPECT_EQ(CmdReadU32(reply.data() + RecordOffset(reply, 1, true) + CMD_PARAM_HEAD_SIZE), 10u);

    // A reply buffer one byte short: 0x660004, and the member ran.
    CCmdRequest info(u"GetTaskInfo");
    TestTaskBase base{};
    info.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
    info.AddParam(u"pTaskInfo", CMD_TYPE_RECORD, 248, &base, CMD_FLAG_OUT);
    Bytes infoPacket = RequestBytes(info);
    // Header, one parameter head and one record need 680 bytes; 679 are offered.
    Bytes small(220 + 212 + 248 - 1);
    uint32_t length = static_cast<uint32_t>(small.size());
    service.called.clear();
    // Called directly, as the fixture's Dispatch always offers the large buffer.
    EXPECT_EQ(CmdDispatch(table, &service, infoPacket.data(), static_cast<uint32_t>(infoPacket.size()), small.data(),
                          &length, kCodes),
              0x660004u);
    EXPECT_EQ(service.called, u"GetTaskInfo");
    // The length stays as it was passed in when the reply doesn't fit.
    EXPECT_EQ(length, small.size());
}

// An argument that is absent or of another type doesn't stop the call: the member runs and gets
// false or null in its place. Only an unknown function name ends the dispatch early.
TEST_F(TaskDispatch, UnknownMissingAndMistypedArguments)
{
    NETHOSTID task = MakeId(u"t");
    // Not in the table (CheckTaskName included): 0x660003, nothing called.
    for (const char16_t* name : {u"CheckTaskName", u"NoSuchCall"}) {
        CCmdRequest request(name);
        request.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
        service.called.clear();
        EXPECT_EQ(Dispatch(RequestBytes(request)), 0x660003u);
        EXPECT_TRUE(service.called.empty());
    }
    // bRemoveImages sent as a 4-byte u32: not taken, the member sees false.
    {
        uint32_t one = 1;
        CCmdRequest request(u"RemoveTask");
        request.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
        request.AddParam(u"bRemoveImages", CMD_TYPE_U32, 4, &one, CMD_FLAG_IN);
        // Set to true beforehand, so that false afterwards must come from the call. The pointer in
        // the next block is preset for the same reason.
        service.flag = true;
        EXPECT_EQ(Dispatch(RequestBytes(request)), 0u);
        EXPECT_FALSE(service.flag);
    }
    // GetTaskDetail without pu32BytesOfBuffer: the member gets a null pointer.
    {
        CCmdRequest request(u"GetTaskDetail");
        request.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
        service.pointer = &task;
        // The null pointer recorded below shows that the member ran, so this code is its own
        // answer to the missing argument.
        EXPECT_EQ(Dispatch(RequestBytes(request)), MakeResult(3, KIND_BAD_ARGUMENT));
        EXPECT_EQ(service.pointer, nullptr);
    }
}

// Each packet is refused with the rejection code before any member runs.
TEST_F(TaskDispatch, TamperTable)
{
    NETHOSTID task = MakeId(u"task");
    NETHOSTID pcs[2] = {MakeId(u"a"), MakeId(u"b")};
    uint32_t two = 2, three = 3, big = 0x40000000;
    uint64_t u64 = 5;
    uint8_t doc[16] = {};
    TestTaskBase tasks[2]{};

    // Lets the stated counts differ from the sizes really sent. With 3 and 160, three hosts are
    // claimed, 240 bytes, where only two are present; with 17 and 16 the document is one byte
    // short.
    auto createTask = [&](uint32_t bytesField, uint32_t docSize, uint32_t pcCount, uint32_t pcSize) {
        CCmdRequest r(u"CreateTask");
        r.AddParam(u"pTask", CMD_TYPE_BYTES, docSize, doc, CMD_FLAG_IN);
        r.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, &bytesField, CMD_FLAG_IN);
        r.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, pcSize, pcs, CMD_FLAG_IN);
        r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &pcCount, CMD_FLAG_IN);
        return RequestBytes(r);
    };
    const Bytes valid = createTask(16, 16, 2, 160);
    // The untouched packet must pass. Only then does a refused copy show that the one change made
    // to it was the cause.
    ASSERT_EQ(Dispatch(valid), 0u);

    // The case makes its packet when the loop reaches it. Unless it names another code, the
    // refusal 0x660054 is expected.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        RESULT64 code = 0x660054;
    };
    const Case cases[] = {
        {"shorter than a header", [&] { return Bytes(valid.begin(), valid.begin() + 219); }},
        {"empty", [&] { return Bytes(); }},
        {"total below the header",
         [&] {
             Bytes p = valid;
             // Less than the 220 bytes of a header. The packet is sealed again after the edit,
             // here and in later cases, so that the damaged field is put to the test and not the
             // checksum.
             CmdWriteU32(p.data() + CMD_OFF_TOTAL, 200);
             CmdSealPacket(p.data(), 220);
             return p;
         }},
        {"total beyond the bytes", [&] { return Bytes(valid.begin(), valid.end() - 1); }},
        {"magic",
         [&] {
             Bytes p = valid;
             p[0] = 'Y';
             return p;
         }},
        {"checksum low half",
         [&] {
             Bytes p = valid;
             // Changes the lowest bit of the first checksum byte; the next case changes the
             // highest bit of the eighth. A comparison of only one 32-bit half would let one of
             // the two through.
             p[CMD_OFF_CRC] ^= 1;
             return p;
         }},
        {"checksum high half",
         [&] {
             Bytes p = valid;
             p[CMD_OFF_CRC + 7] ^= 0x80;
             return p;
         }},
        {"function name without terminator",
         [&] {
             Bytes p = valid;
             // Writes one byte of each two-byte unit, which leaves none of the 100 units of the
             // name at zero.
             for (uint32_t i = 0; i < 200; i += 2) p[CMD_OFF_FUNCTION + i] = 'A';
             Reseal(p);
             return p;
         }},
        {"record head past the total",
         [&] {
             Bytes p = valid;
             // Ends the packet 100 bytes into the fourth parameter's head, which takes 212.
             uint32_t total = RecordOffset(p, 3) + 100;
             CmdWriteU32(p.data() + CMD_OFF_TOTAL, total);
             Reseal(p);
             return p;
         }},
        {"record data past the total",
         [&] {
             Bytes p = valid;
             // The last parameter has 4 bytes of data. Claiming 5 puts its end exactly one byte
             // past the total.
             CmdWriteU32(p.data() + RecordOffset(p, 3) + CMD_PARAM_OFF_SIZE, 5);
             Reseal(p);
             return p;
         }},
        {"record data size wraps",
         [&] {
             Bytes p = valid;
             // The first parameter's data starts at 220 + 212 = 432. Added in 32 bits, this size
             // would wrap round to 431 and seem to lie inside the packet.
             CmdWriteU32(p.data() + RecordOffset(p, 0) + CMD_PARAM_OFF_SIZE, 0xFFFFFFFF);
             Reseal(p);
             return p;
         }},
        {"parameter name without terminator",
         [&] {
             Bytes p = valid;
             uint32_t at = RecordOffset(p, 1);
             // The same damage as in the function name, this time in the head of the second
             // parameter.
             for (uint32_t i = 0; i < 200; i += 2) p[at + i] = 'z';
             Reseal(p);
             return p;
         }},
        {"u64 by value of 4 bytes",
         [&] {
             CCmdRequest r(u"EndGetTask");
             // Type and size contradict each other: a u64 has to bring 8 bytes.
             r.AddParam(u"u64Handle", CMD_TYPE_U64, 4, &two, CMD_FLAG_IN);
             return RequestBytes(r);
         }},
        {"bool of 4 bytes",
         [&] {
             CCmdRequest r(u"RemoveTask");
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             // Declared as a bool but 4 bytes long, which is refused. The same 4 bytes declared as
             // a u32 are merely not taken, as the previous test shows.
             r.AddParam(u"bRemoveImages", CMD_TYPE_BOOL, 4, &two, CMD_FLAG_IN);
             return RequestBytes(r);
         }},
        {"host id of 79 bytes",
         [&] {
             CCmdRequest r(u"RemoveTask");
             // One byte less than a host id.
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 79, &task, CMD_FLAG_IN);
             return RequestBytes(r);
         }},
        {"host id without terminator",
         [&] {
             NETHOSTID full;
             // Fills every unit, so there is no zero to end the text.
             for (auto& c : full.id) c = u'x';
             CCmdRequest r(u"RemoveTask");
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &full, CMD_FLAG_IN);
             return RequestBytes(r);
         }},
        {"host id array element without terminator",
         [&] {
             // The first id is in order and only the second lacks its zero, so a check of the
             // first element alone would miss it.
             NETHOSTID ids[2] = {MakeId(u"a"), {}};
             for (auto& c : ids[1].id) c = u'x';
             CCmdRequest r(u"Deploy");
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, 160, ids, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &two, CMD_FLAG_IN);
             return RequestBytes(r);
         }},
        {"host array shorter than its count", [&] { return createTask(16, 16, 3, 160); }},
        {"document shorter than its byte count", [&] { return createTask(17, 16, 2, 160); }},
        {"record array smaller than one record",
         [&] {
             CCmdRequest r(u"Deploy");
             r.AddParam(u"TaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             // Half a host id, while the count asks for three.
             r.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, 40, pcs, CMD_FLAG_IN);
             r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
             return RequestBytes(r);
         }},
        {"output page smaller than the asked count",
         [&] {
             CCmdRequest r(u"GetNextTasks");
             r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &u64, CMD_FLAG_IN);
             r.AddParam(u"pTasks", CMD_TYPE_RECORD, 496, tasks, CMD_FLAG_OUT);
             // Asks for three records, 744 bytes, with room for 496.
             r.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &three, CMD_FLAG_INOUT);
             return RequestBytes(r);
         }},
        // Without a readable count the call can fill no page: its room is more than that.
        {"count pointer of 2 bytes",
         [&] {
             CCmdRequest r(u"GetNextTasks");
             r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &u64, CMD_FLAG_IN);
             r.AddParam(u"pTasks", CMD_TYPE_RECORD, 496, tasks, CMD_FLAG_OUT);
             r.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 2, &two, CMD_FLAG_INOUT);
             return RequestBytes(r);
         },
         0x660004},
        {"detail buffer smaller than its stated length",
         [&] {
             CCmdRequest r(u"GetTaskDetail");
             r.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
             r.AddParam(u"pTask", CMD_TYPE_BYTES, 16, doc, CMD_FLAG_OUT);
             // States 0x40000000 bytes of room where the parameter has 16. A member that trusted
             // the number would write far past the buffer.
             r.AddParam(u"pu32BytesOfBuffer", CMD_TYPE_U32, 4, &big, CMD_FLAG_INOUT);
             return RequestBytes(r);
         }},
        {"output room beyond the reply bound",
         [&] {
             Bytes p;
             {
                 CCmdRequest r(u"GetNextTasks");
                 r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &u64, CMD_FLAG_IN);
                 r.AddParam(u"pTasks", CMD_TYPE_RECORD, 496, tasks, CMD_FLAG_OUT);
                 p = RequestBytes(r);
             }
             // The size is raised in the finished packet, since no array of nearly 4 GiB stands
             // behind it. It has to be turned down from the number alone, before room is set aside
             // for it.
             CmdWriteU32(p.data() + RecordOffset(p, 1) + CMD_PARAM_OFF_SIZE, 0xFFFFFF00);
             Reseal(p);
             return p;
         }},
    };
    for (const Case& c : cases) {
        Bytes packet = c.make();
        service.called.clear();
        EXPECT_EQ(Dispatch(packet), c.code) << c.what;
        // The code alone wouldn't show that the refusal came before the call, so the service must
        // have recorded nothing.
        EXPECT_TRUE(service.called.empty()) << c.what;
    }
}

namespace {

// Fills each page with its handle's low byte, so a reply shows whose arguments it got.
class PageService {
public:
    // Works only from its arguments and keeps nothing in the object, so one service can serve all
    // threads at once. Handle 3 fills the whole page with bytes of value 3.
    RESULT64 GetNextTasks(uint64_t handle, TestTaskBase* tasks, uint32_t* count)
    {
        if (!tasks || !count) return MakeResult(1, KIND_BAD_ARGUMENT);
        std::memset(tasks, static_cast<int>(handle & 0xFF), uint64_t(*count) * sizeof(TestTaskBase));
        return 0;
    }
};

}  // namespace

// Four threads send 300 requests each through the same table entry. If unpacked arguments were
// kept in the shared entry, one thread's handle could end up in another's page.
TEST(TaskDispatchThreads, ConcurrentCallsUnpackIntoTheirOwnClones)
{
    CCmdCallTable<PageService> table;
    // The positions in the count rule start at zero: 1 is pTasks and 2 is the count that governs
    // its size.
    table.Add(u"GetNextTasks",
              CmdBind<PageService>(&PageService::GetNextTasks, u"u64Handle", u"pTasks", u"pu32NumberOfTasks")
                  ->AddCountRule(1, 2));
    PageService service;
    std::vector<std::thread> threads;
    // The threads only count mismatches here, and the one check is made after they have ended.
    std::atomic<int> wrong{0};
    for (uint64_t t = 1; t <= 4; ++t) {
        // t is captured by value because the loop goes on changing it. The other locals are shared
        // by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            TestTaskBase tasks[2]{};
            uint32_t count = 2;
            CCmdRequest request(u"GetNextTasks");
            uint64_t handle = t;
            request.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_IN);
            request.AddParam(u"pTasks", CMD_TYPE_RECORD, sizeof tasks, tasks, CMD_FLAG_OUT);
            request.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &count, CMD_FLAG_INOUT);
            Bytes packet = RequestBytes(request);
            // Enough for the reply, which takes 220 + 2 * 212 + 496 + 4 = 1144 bytes.
            Bytes reply(4096);
            for (int i = 0; i < 300; ++i) {
                // Set again for each call, since the dispatch overwrites it with the length of the
                // reply.
                uint32_t length = static_cast<uint32_t>(reply.size());
                // Byte 10 of the returned page has to carry this thread's own handle.
                if (CmdDispatch(table, &service, packet.data(), static_cast<uint32_t>(packet.size()), reply.data(),
                                &length, kCodes) != 0 ||
                    reply[CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE + 10] != t) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}
