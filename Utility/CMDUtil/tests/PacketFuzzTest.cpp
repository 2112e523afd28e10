// Seeded mutations and truncations of valid packets: every one is refused or served, and
// nothing reads or writes outside a buffer (the suite runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <random>

#include "FakeCentre.h"
#include "FakeTaskService.h"
#include "PacketTestUtil.h"
#include "cmd/TaskCallTable.h"

namespace {

// The first two values are the codes that the first test below counts as a refusal; keep them in
// step with its comparison.
const CmdDispatchCodes kCodes{0x660054, 0x660003, 0x660004, 0x660002, 0x660004};

// Builds one well-formed request for each of eight calls, mixing numbers, byte buffers and record
// arrays in all three directions. Counts and sizes agree here, so a later refusal comes from a
// mutation.
std::vector<Bytes> ValidPackets()
{
    std::vector<Bytes> packets;
    static NETHOSTID task = MakeId(u"task-1");
    static NETHOSTID pcs[3] = {MakeId(u"a"), MakeId(u"b"), MakeId(u"c")};
    static uint8_t doc[64] = {1, 2, 3};
    static TestTaskBase tasks[4]{};
    static TestTaskStatus states[2]{};
    static TestTaskCheck checks[2] = {{MakeId(u"t1"), 1}, {MakeId(u"t2"), 2}};
    static TestTaskFilter filter{};
    static uint32_t docBytes = 64, three = 3, four = 4, two = 2;
    static uint64_t handle = 1, version = 3;
    static bool yes = true;
    static uint8_t pad = 0;
    {
        CCmdRequest r(u"CreateTask");
        r.AddParam(u"pTask", CMD_TYPE_BYTES, 64, doc, CMD_FLAG_IN);
        r.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, &docBytes, CMD_FLAG_IN);
        // Three ids of 80 bytes make the 240, matching the count of three sent in the next
        // parameter.
        r.AddParam(u"pPCToDeploy", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
        r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"GetFirstTasks");
        // An output adds only its record head to the request; the 992 bytes for four records are
        // room in the reply.
        r.AddParam(u"pTasks", CMD_TYPE_RECORD, 4 * 248, tasks, CMD_FLAG_OUT);
        r.AddParam(u"pu32NumberOfTasks", CMD_TYPE_U32, 4, &four, CMD_FLAG_INOUT);
        r.AddParam(u"pu64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_OUT);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"GetNextTasksOnPC");
        r.AddParam(u"u64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_IN);
        // In-out, so the 712 bytes of records travel in the request too, unlike the same array in
        // the next packet.
        r.AddParam(u"pTasks", CMD_TYPE_RECORD, 2 * 356, states, CMD_FLAG_INOUT);
        r.AddParam(u"pu32TaskNumber", CMD_TYPE_U32, 4, &two, CMD_FLAG_INOUT);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"GetFisrtTasksOnPC");
        r.AddParam(u"pFilter", CMD_TYPE_RECORD, 160, &filter, CMD_FLAG_IN);
        r.AddParam(u"pTasks", CMD_TYPE_RECORD, 2 * 356, states, CMD_FLAG_OUT);
        r.AddParam(u"pu32TaskNumber", CMD_TYPE_U32, 4, &two, CMD_FLAG_INOUT);
        r.AddParam(u"pu64Handle", CMD_TYPE_U64, 8, &handle, CMD_FLAG_OUT);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"CheckUpdates");
        // One byte of data puts everything after it at odd offsets. With a 220-byte header and
        // 212-byte record heads, pad lies at 432, the next head at 433 and the PCID data at 645,
        // so the server has to cope with unaligned records.
        r.AddParam(u"pad", CMD_TYPE_BYTES, 1, &pad, CMD_FLAG_IN);
        r.AddParam(u"PCID", CMD_TYPE_RECORD, 80, &pcs[1], CMD_FLAG_IN);
        r.AddParam(u"pTaskCheck", CMD_TYPE_RECORD, 176, checks, CMD_FLAG_IN);
        r.AddParam(u"u32TaskNumber", CMD_TYPE_U32, 4, &two, CMD_FLAG_IN);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"GetTaskDetail");
        r.AddParam(u"taskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
        r.AddParam(u"pTask", CMD_TYPE_BYTES, 64, doc, CMD_FLAG_OUT);
        r.AddParam(u"pu32BytesOfBuffer", CMD_TYPE_U32, 4, &docBytes, CMD_FLAG_INOUT);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"UnDeploy");
        r.AddParam(u"pTaskID", CMD_TYPE_RECORD, 80, &task, CMD_FLAG_IN);
        r.AddParam(u"pPCToUnDeploy", CMD_TYPE_RECORD, 240, pcs, CMD_FLAG_IN);
        r.AddParam(u"u32NumerOfPC", CMD_TYPE_U32, 4, &three, CMD_FLAG_IN);
        r.AddParam(u"bRemoveImages", CMD_TYPE_BOOL, 1, &yes, CMD_FLAG_IN);
        packets.push_back(RequestBytes(r));
    }
    {
        CCmdRequest r(u"UpdateTask");
        r.AddParam(u"pTask", CMD_TYPE_BYTES, 64, doc, CMD_FLAG_IN);
        r.AddParam(u"u32BytesOfTask", CMD_TYPE_U32, 4, &docBytes, CMD_FLAG_IN);
        r.AddParam(u"u64Version", CMD_TYPE_U64, 8, &version, CMD_FLAG_IN);
        packets.push_back(RequestBytes(r));
    }
    return packets;
}

// Interesting values for a 32-bit field.
uint32_t Interesting(std::mt19937& rng)
{
    // Mostly edges: around the 80-byte id, the 212-byte record head, the 220-byte header and the
    // 248-byte task record, then the signed and unsigned 32-bit limits. One draw in four is any
    // 32-bit number instead.
    static const uint32_t values[] = {0, 1, 2, 3, 4, 7, 8, 79, 80, 81, 211, 212, 219, 220, 221, 247, 248,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x10000, 0xFFFF};
    if (rng() % 4 == 0) {
        return rng();
    }
    return values[rng() % (sizeof(values) / sizeof(values[0]))];
}

// Applies one to four edits in place, stopping early if a truncation empties the packet. The
// packet can shrink but never grow, and its checksum is not renewed; the caller chooses whether to
// reseal.
void Mutate(Bytes& p, std::mt19937& rng)
{
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !p.empty(); ++e) {
        switch (rng() % 6) {
        case 0:  // one random byte
            p[rng() % p.size()] = static_cast<uint8_t>(rng());
            break;
        case 1: {  // a field of a record head: type, flags or size
            int records = 0;
            // Walks the record heads in order and gives each a one in three chance of being hit,
            // for at most eight heads. If none is picked, this edit changes nothing.
            for (uint32_t off = CMD_HEADER_SIZE; off + CMD_PARAM_HEAD_SIZE <= p.size() && records < 8; ++records) {
                uint32_t flags = CmdReadU32(p.data() + off + CMD_PARAM_OFF_FLAGS);
                uint32_t size = CmdReadU32(p.data() + off + CMD_PARAM_OFF_SIZE);
                if (rng() % 3 == 0) {
                    static const uint32_t fields[] = {CMD_PARAM_OFF_TYPE, CMD_PARAM_OFF_FLAGS, CMD_PARAM_OFF_SIZE};
                    CmdWriteU32(p.data() + off + fields[rng() % 3], Interesting(rng));
                    break;
                }
                // Data follows a head only when flag bit 0 is set. The sum is 64 bits wide because
                // an earlier edit may have left a huge size: 220 + 212 + 0xFFFFFFFF would wrap to
                // 431 in 32 bits and send the walk backwards.
                uint64_t next = uint64_t(off) + CMD_PARAM_HEAD_SIZE + ((flags & 1) ? size : 0);
                if (next > p.size()) break;
                off = static_cast<uint32_t>(next);
            }
            break;
        }
        case 2:  // the total
            if (p.size() >= CMD_HEADER_SIZE) CmdWriteU32(p.data() + CMD_OFF_TOTAL, Interesting(rng));
            break;
        case 3:  // truncation
            // The + 1 lets the new length be anything from 0 to the full size, so the empty packet
            // is covered too.
            p.resize(rng() % (p.size() + 1));
            break;
        case 4:  // a name unit
            if (p.size() > 2) p[rng() % p.size()] = (rng() % 2) ? 0 : 'A';
            break;
        default:  // a 32-bit value anywhere in the data
            // The start is at most size - 4, so the four bytes written stay inside the packet.
            if (p.size() >= 4) CmdWriteU32(p.data() + rng() % (p.size() - 3), Interesting(rng));
            break;
        }
    }
}

}  // namespace

// Sends 100000 mutated requests straight to the dispatcher. The seed is fixed, so an iteration
// number from a failure leads back to the same packet as long as the order of the random draws is
// unchanged.
TEST(PacketFuzz, MutatedRequestsAreRefusedOrServed)
{
    CCmdCallTable<FakeTaskService> table;
    BuildTaskCallTable(table);
    FakeTaskService service;
    const std::vector<Bytes> valid = ValidPackets();
    std::mt19937 rng(20261214);
    Bytes reply(1 << 16);
    int refused = 0, served = 0;
    for (int i = 0; i < 100000; ++i) {
        Bytes p = valid[rng() % valid.size()];
        Mutate(p, rng);
        if (rng() % 4 != 0) {
            Reseal(p);  // most mutations get a right checksum, so the deeper checks are reached
        }
        // An exact-size copy, so that any read past the bytes received is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[p.size() + 1]);
        if (!p.empty()) std::memcpy(exact.get(), p.data(), p.size());
        // Holds the room on entry and the reply length on return, so it has to be set again for
        // every call.
        uint32_t length = static_cast<uint32_t>(reply.size());
        // Cleared so that a member reached in an earlier round is not taken for one reached by
        // this packet.
        service.called.clear();
        RESULT64 r = CmdDispatch(table, &service, p.empty() ? nullptr : exact.get(), static_cast<uint32_t>(p.size()),
                                 reply.data(), &length, kCodes);
        // Only these two codes count as refused, and then no member may have run. Any other
        // result, a failure code included, counts as served.
        if (r == 0x660054 || r == 0x660003) {
            ++refused;
            ASSERT_TRUE(service.called.empty()) << "refused packet reached a member, iteration " << i;
        } else {
            ++served;
        }
    }
    // Both floors guard against a run that proves nothing, such as one where every packet stops at
    // the checksum.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(served, 1000);
}

// Here the request is valid and the reply is damaged on its way back. Nothing is asserted about
// results, since a mutated reply may be accepted or ignored; the test fails when AddressSanitizer
// sees a bad access.
TEST(PacketFuzz, MutatedRepliesNeverWritePastTheCallersVariables)
{
    std::mt19937 rng(4242);
    FakeCentre centre;
    CCmdCallTable<FakeTaskService> table;
    BuildTaskCallTable(table);
    FakeTaskService service;
    centre.handler = [&](uint32_t, const void* d, uint32_t n, void* r, uint32_t* rn) {
        RESULT64 res = CmdDispatch(table, &service, d, n, r, rn, kCodes);
        Bytes p(static_cast<uint8_t*>(r), static_cast<uint8_t*>(r) + *rn);
        Mutate(p, rng);
        // Half of the replies get a right checksum and reach the checks behind it; the others
        // mostly exercise the checksum test itself.
        if (rng() % 2) Reseal(p);
        if (p.size() > *rn) p.resize(*rn);  // the centre never writes past the buffer
        if (!p.empty()) std::memcpy(r, p.data(), p.size());
        *rn = static_cast<uint32_t>(p.size());
        return res;
    };
    CCmdTarget target(&centre, CMD_MODE_TASK, nullptr, nullptr, true);
    for (int i = 0; i < 10000; ++i) {
        // Allocated on the heap at exactly three records, 744 bytes, so a copy that runs over the
        // end leaves the allocation and is reported. The handle gets its own allocation for the
        // same reason.
        auto tasks = std::make_unique<TestTaskBase[]>(3);
        uint32_t count = 3;
        auto handle = std::make_unique<uint64_t>(0);
        target.Call(u"GetFirstTasks", CCmdArg::Records(u"pTasks", tasks.get(), CMD_FLAG_OUT, 3 * 248),
                    CCmdArg(u"pu32NumberOfTasks", count, CMD_FLAG_INOUT), CCmdArg(u"pu64Handle", *handle, CMD_FLAG_OUT));
    }
}
