#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FakeCentre.h"
#include "FakeTaskService.h"
#include "PacketTestUtil.h"
#include "cmd/CmdBuffer.h"
#include "cmd/CmdReceiver.h"
#include "cmd/Crc64.h"

namespace {

Bytes ThreeInputs()
{
    uint32_t a = 7;
    uint64_t b = 9;
    NETHOSTID id = MakeId(u"pc-1");
    CCmdRequest request(u"Func");
    EXPECT_TRUE(request.AddParam(u"a", CMD_TYPE_U32, 4, &a, CMD_FLAG_IN));
    EXPECT_TRUE(request.AddParam(u"b", CMD_TYPE_U64, 8, &b, CMD_FLAG_IN));
    EXPECT_TRUE(request.AddParam(u"id", CMD_TYPE_RECORD, 80, &id, CMD_FLAG_IN));
    return RequestBytes(request);
}

}  // namespace

TEST(PacketFormat, SizesOfRequestsAndReplies)
{
    Bytes inputs = ThreeInputs();
    EXPECT_EQ(inputs.size(), 948u);
    EXPECT_EQ(CmdReadU32(inputs.data() + CMD_OFF_TOTAL), 948u);
    EXPECT_EQ(CmdReadU32(inputs.data() + CMD_OFF_COUNT), 3u);
    EXPECT_EQ(CmdReadU32(inputs.data()), CMD_MAGIC);
    EXPECT_EQ(std::memcmp(inputs.data(), "XQPN", 4), 0);

    // An output-only record of 248 bytes: 212 in the request, 212 + 248 in the reply.
    {
        TestTaskBase task{};
        CCmdRequest request(u"Info");
        ASSERT_TRUE(request.AddParam(u"pTaskInfo", CMD_TYPE_RECORD, 248, &task, CMD_FLAG_OUT));
        EXPECT_EQ(request.GetLength(), 432u);
        EXPECT_EQ(*request.GetReplyLengthField(), 680u);
        request.DropOutputs();
    }
    // GetFirstTasks with room for two records: request 860, reply 1364, three records each.
    {
        TestTaskBase tasks[2]{};
        uint32_t count = 2;
        uint64_t handle = 0;
        CCmdRequest request(u"GetFirstTasks");
        ASSERT_TRUE(request.AddParam(u"pTasks", CMD_TYPE_RECORD, 496, tasks, CMD_FLAG_OUT));
        ASSERT_TRUE(request.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &count, CMD_FLAG_INOUT));
        ASSERT_TRUE(request.AddParam(u"pu64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_OUT));
        EXPECT_EQ(request.GetLength(), 860u);
        EXPECT_EQ(*request.GetReplyLengthField(), 1364u);
        const uint8_t* reply = request.SealReply();
        EXPECT_EQ(CmdReadU32(reply + CMD_OFF_COUNT), 3u);
        EXPECT_EQ(CmdReadU32(request.SealRequest() + CMD_OFF_COUNT), 3u);
        request.DropOutputs();
    }
}

TEST(PacketFormat, ChecksumCoversEveryByteFromOffset12)
{
    Bytes packet = ThreeInputs();
    ASSERT_NE(CCmdReceiver(packet.data(), packet.size()).GetFuncName(), nullptr);
    // Every byte from the function name on, the units after a name's terminator included.
    for (size_t i = CMD_CRC_START; i < packet.size(); ++i) {
        Bytes changed = packet;
        changed[i] ^= 0x01;
        EXPECT_EQ(CCmdReceiver(changed.data(), changed.size()).GetFuncName(), nullptr) << i;
    }
    // The magic and the checksum field itself: caught by the magic test or the comparison.
    for (size_t i = 0; i < CMD_CRC_START; ++i) {
        Bytes changed = packet;
        changed[i] ^= 0x80;
        EXPECT_EQ(CCmdReceiver(changed.data(), changed.size()).GetFuncName(), nullptr) << i;
    }
    // A total beyond the bytes received.
    EXPECT_EQ(CCmdReceiver(packet.data(), packet.size() - 1).GetFuncName(), nullptr);
    EXPECT_EQ(CCmdReceiver(nullptr, 0).GetFuncName(), nullptr);
    // More bytes than the total are fine.
    Bytes longer = packet;
    longer.resize(packet.size() + 10);
    EXPECT_NE(CCmdReceiver(longer.data(), longer.size()).GetFuncName(), nullptr);
}

TEST(PacketFormat, ReceiverFindsParamsWithoutRegardToCaseAndPreparesReply)
{
    TestTaskBase tasks[2]{};
    uint32_t count = 2;
    uint64_t handle = 0;
    CCmdRequest request(u"GetFirstTasks");
    ASSERT_TRUE(request.AddParam(u"pTasks", CMD_TYPE_RECORD, 496, tasks, CMD_FLAG_OUT));
    ASSERT_TRUE(request.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &count, CMD_FLAG_INOUT));
    ASSERT_TRUE(request.AddParam(u"pu64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_OUT));
    Bytes packet = RequestBytes(request);

    CCmdReceiver receiver(packet.data(), packet.size());
    ASSERT_NE(receiver.GetFuncName(), nullptr);
    EXPECT_EQ(std::u16string(receiver.GetFuncName()), u"GetFirstTasks");
    CCmdReceiver::Param param;
    EXPECT_FALSE(receiver.FindParam(u"pTasks", &param)) << "no output before the reply is prepared";
    ASSERT_TRUE(receiver.PrepareReply());
    ASSERT_TRUE(receiver.FindParam(u"PTASKS", &param));
    EXPECT_TRUE(param.inReply);
    EXPECT_EQ(param.size, 496u);
    for (uint32_t i = 0; i < param.size; ++i) {
        ASSERT_EQ(param.data[i], 0) << "an output without data arrives zero-filled";
    }
    EXPECT_FALSE(receiver.FindParam(u"pTask", nullptr));
    uint32_t got = 0;
    EXPECT_TRUE(receiver.GetValue(u"pu32numberoftasks", &got, CMD_TYPE_U32, 4));
    EXPECT_EQ(got, 2u);
    EXPECT_FALSE(receiver.GetValue(u"pu32NumberOfTasks", &got, CMD_TYPE_U64, 8)) << "another type";

    // What the callee writes into an output is in the sealed reply.
    std::memset(param.data, 0xAB, param.size);
    const uint8_t* reply = receiver.SealReply();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(receiver.GetReplyLength(), 1364u);
    EXPECT_EQ(reply[CMD_HEADER_SIZE + CMD_PARAM_HEAD_SIZE], 0xAB);
    EXPECT_EQ(CmdReadU64(reply + CMD_OFF_CRC), Crc64Of(reply + 12, 1364 - 12));
}

namespace {

// A request whose one output record declares room bytes (it carries none itself).
Bytes RoomRequest(uint32_t room)
{
    uint32_t placeholder = 0;
    CCmdRequest request(u"F");
    EXPECT_TRUE(request.AddParam(u"pRoom", CMD_TYPE_BYTES, 4, &placeholder, CMD_FLAG_OUT));
    Bytes packet = RequestBytes(request);
    CmdWriteU32(packet.data() + CMD_HEADER_SIZE + CMD_PARAM_OFF_SIZE, room);
    Reseal(packet);
    return packet;
}

// Pages of [data, data + bytes) that are resident (only whole pages inside the range).
size_t ResidentPages(const uint8_t* data, size_t bytes, size_t* pages)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
    *pages = end > begin ? (end - begin) / page : 0;
    std::vector<unsigned char> state(*pages);
    if (*pages == 0 || mincore(reinterpret_cast<void*>(begin), end - begin, state.data()) != 0) {
        ADD_FAILURE() << "mincore";
        return *pages;
    }
    size_t resident = 0;
    for (unsigned char s : state) {
        resident += s & 1;
    }
    return resident;
}

}  // namespace

TEST(PacketFormat, LargeReplyRoomIsAllocatedOnlyWhenPreparedAndLeftUntouched)
{
    // The largest reply a packet may ask for; one byte more is refused by the check.
    const uint32_t room = static_cast<uint32_t>(CMD_MAX_REPLY_BYTES - CMD_HEADER_SIZE - CMD_PARAM_HEAD_SIZE);
    Bytes over = RoomRequest(room + 1);
    EXPECT_EQ(CCmdReceiver(over.data(), over.size()).GetFuncName(), nullptr);

    Bytes packet = RoomRequest(room);
    const uint64_t before = CCmdBuffer::AllocatedBytes();
    CCmdReceiver receiver(packet.data(), packet.size());
    ASSERT_NE(receiver.GetFuncName(), nullptr);
    EXPECT_EQ(CCmdBuffer::AllocatedBytes(), before) << "the check allocates nothing sized by the request";
    EXPECT_FALSE(receiver.FindParam(u"pRoom", nullptr));
    EXPECT_EQ(receiver.GetReplyLength(), 0u);

    ASSERT_TRUE(receiver.PrepareReply());
    EXPECT_EQ(CCmdBuffer::AllocatedBytes() - before, CMD_MAX_REPLY_BYTES);
    CCmdReceiver::Param param;
    ASSERT_TRUE(receiver.FindParam(u"pRoom", &param));
    ASSERT_TRUE(param.inReply);
    ASSERT_EQ(param.size, room);
    // Zero-filled by the allocator, not by a write: its pages are not committed yet.
    size_t pages = 0;
    const size_t resident = ResidentPages(param.data, param.size, &pages);
    EXPECT_LT(resident, pages / 8) << resident << " of " << pages << " pages committed before the callee wrote";
    EXPECT_EQ(param.data[0], 0);
    EXPECT_EQ(param.data[room / 2], 0);

    // What the callee writes travels, and the rest reads as zeros.
    param.data[room - 1] = 0x5A;
    const uint8_t* reply = receiver.SealReply();
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(receiver.GetReplyLength(), CMD_MAX_REPLY_BYTES);
    EXPECT_EQ(reply[CMD_MAX_REPLY_BYTES - 1], 0x5A);
    EXPECT_EQ(CmdReadU64(reply + CMD_OFF_CRC), Crc64Of(reply + 12, CMD_MAX_REPLY_BYTES - 12));
}

// ---- the calling side through an in-process centre -----------------------------------

namespace {

// Serves any packet: doubles a u32 named "count" and sets "out" to 42.
RESULT64 Serve(const void* data, uint32_t bytes, void* reply, uint32_t* replyBytes, RESULT64 result)
{
    CCmdReceiver receiver(data, bytes);
    if (!receiver.GetFuncName()) {
        return MakeResult(9, KIND_BAD_PACKET);
    }
    receiver.PrepareReply();
    void* count = nullptr;
    if (receiver.GetPointer(u"count", &count, CMD_TYPE_U32, 4) && count) {
        uint32_t v;
        std::memcpy(&v, count, 4);
        v *= 2;
        std::memcpy(count, &v, 4);
    }
    void* out = nullptr;
    if (receiver.GetPointer(u"out", &out, CMD_TYPE_U64, 8) && out) {
        uint64_t v = 42;
        std::memcpy(out, &v, 8);
    }
    const uint8_t* sealed = receiver.SealReply();
    uint32_t length = receiver.GetReplyLength();
    if (sealed && length <= *replyBytes) {
        std::memcpy(reply, sealed, length);
    }
    *replyBytes = length;
    return result;
}

}  // namespace

TEST(PacketCall, OutputsComeBackOnlyFromAReplyThatPassesEveryCheck)
{
    FakeCentre centre;
    CCmdTarget target(&centre, CMD_MODE_LOG, nullptr, nullptr, true);

    // In-out count: 436 bytes out, 436 expected back; the doubled value arrives.
    centre.handler = [](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) { return Serve(d, n, r, rn, 0); };
    uint32_t count = 21;
    EXPECT_EQ(target.Call(u"Twice", CCmdArg(u"count", count, CMD_FLAG_INOUT)), 0u);
    EXPECT_EQ(centre.lastPacket.size(), 436u);
    EXPECT_EQ(count, 42u);

    // A reply four bytes short is ignored.
    centre.handler = [](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) {
        RESULT64 res = Serve(d, n, r, rn, 0);
        *rn -= 4;
        return res;
    };
    count = 5;
    EXPECT_EQ(target.Call(u"Twice", CCmdArg(u"count", count, CMD_FLAG_INOUT)), 0u);
    EXPECT_EQ(count, 5u);

    // A failure code with a valid reply: the code is returned, the outputs still copied.
    const RESULT64 tooSmall = MakeResult(0x224, KIND_BUFFER_TOO_SMALL);
    centre.handler = [&](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) {
        return Serve(d, n, r, rn, tooSmall);
    };
    count = 8;
    EXPECT_EQ(target.Call(u"Twice", CCmdArg(u"count", count, CMD_FLAG_INOUT)), tooSmall);
    EXPECT_EQ(count, 16u);

    // A reply with another function name is ignored.
    centre.handler = [](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) {
        RESULT64 res = Serve(d, n, r, rn, 0);
        static_cast<uint8_t*>(r)[CMD_OFF_FUNCTION] = 'X';
        CmdSealPacket(static_cast<uint8_t*>(r), *rn);
        return res;
    };
    count = 3;
    EXPECT_EQ(target.Call(u"Twice", CCmdArg(u"count", count, CMD_FLAG_INOUT)), 0u);
    EXPECT_EQ(count, 3u);
}

TEST(PacketCall, CopyBackWritesOnlyTheDeclaredSize)
{
    // A reply of the right total whose records claim other sizes (4 and 8 swapped) must
    // not write 8 bytes into the caller's 4-byte variable.
    FakeCentre centre;
    centre.handler = [](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) {
        RESULT64 res = Serve(d, n, r, rn, 0);
        auto* reply = static_cast<uint8_t*>(r);
        uint32_t first = CMD_HEADER_SIZE;
        uint32_t second = first + CMD_PARAM_HEAD_SIZE + 4;
        CmdWriteU32(reply + first + CMD_PARAM_OFF_SIZE, 8);
        CmdWriteU32(reply + second + CMD_PARAM_OFF_SIZE, 4);
        CmdSealPacket(reply, *rn);
        return res;
    };
    CCmdTarget target(&centre, CMD_MODE_TASK, nullptr, nullptr, true);
    struct {
        uint32_t count = 1;
        uint32_t guard = 0xCAFEBABE;
    } small;
    uint64_t out = 0;
    EXPECT_EQ(target.Call(u"F", CCmdArg(u"count", small.count, CMD_FLAG_INOUT), CCmdArg(u"out", out, CMD_FLAG_OUT)),
              0u);
    EXPECT_EQ(small.guard, 0xCAFEBABEu);
    EXPECT_EQ(small.count, 1u);
}

TEST(PacketCall, PostsNullPointersAndArityCodes)
{
    FakeCentre centre;
    const void* seen = reinterpret_cast<const void*>(1);
    centre.handler = [&](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) {
        CCmdReceiver receiver(d, n);
        void* p = nullptr;
        receiver.GetPointer(u"pBytes", &p, CMD_TYPE_BYTES, 1);
        seen = p;
        return Serve(d, n, r, rn, 0);
    };

    // A post with an output never changes the caller's variable.
    CCmdTarget post(&centre, CMD_MODE_TASK, nullptr, nullptr, false);
    uint32_t count = 4;
    EXPECT_EQ(post.Call(u"Twice", CCmdArg(u"count", count, CMD_FLAG_INOUT)), 0u);
    EXPECT_EQ(centre.posts, 1);
    EXPECT_EQ(count, 4u);

    // A null pointer travels with size 0 and reaches the callee as null.
    CCmdTarget call(&centre, CMD_MODE_TASK, nullptr, nullptr, true);
    EXPECT_EQ(call.Call(u"Bytes", CCmdArg::Bytes(u"pBytes", nullptr, CMD_FLAG_IN, 100)), 0u);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(CmdReadU32(centre.lastPacket.data() + CMD_HEADER_SIZE + CMD_PARAM_OFF_SIZE), 0u);

    // No centre: the code of the arity, logged.
    CCmdTarget none(nullptr, CMD_MODE_TASK, nullptr, nullptr, true);
    uint32_t v = 0;
    CCmdArg a(u"a", v, CMD_FLAG_IN);
    EXPECT_EQ(none.Call(u"F", a), 0x1EA0002u);
    EXPECT_EQ(none.Call(u"F", a, a), 0x1FB0002u);
    EXPECT_EQ(none.Call(u"F", a, a, a), 0x20D0002u);
    EXPECT_EQ(none.Call(u"F", a, a, a, a), 0x2200002u);
    CCmdRequest request(u"F");
    EXPECT_EQ(none.Send(request), 0x1BF0002u);

    // An argument that cannot be added (a name past 99 units): its position's code, nothing sent.
    std::u16string longName(100, u'n');
    CCmdArg bad(longName.c_str(), v, CMD_FLAG_IN);
    const int before = centre.sends;
    EXPECT_EQ(call.Call(u"F", bad), 0x1ED0002u);
    EXPECT_EQ(call.Call(u"F", a, bad), 0x1FE0002u);
    EXPECT_EQ(call.Call(u"F", a, a, bad), 0x2110002u);
    EXPECT_EQ(call.Call(u"F", bad, a, a, a), 0x2220002u);
    EXPECT_EQ(call.Call(u"F", a, a, a, bad), 0x2250002u);
    EXPECT_EQ(centre.sends, before);
}
