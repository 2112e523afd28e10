// The log proxy bound as the console binds it ("GetImp" of HVKLogCUI.dll with the message
// centre), over an in-process centre that records the packets and serves them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "FakeCentre.h"
#include "IHVKLog.h"
#include "KstString.h"
#include "ModuleBinding.h"
#include "cmd/CmdReceiver.h"
#include "cmd/CmdRequest.h"
#include "cmd/Crc64.h"

namespace {

IHVKLog* Bind(IMsgCenterImp* centre)
{
    // A successful call hands out a reference, also when the object already exists, so it has to
    // be paired with a Release. A reference left over would keep the object on its old centre for
    // the next test.
    return static_cast<IHVKLog*>(LoadImpWithArg(HVK_LOG_PROXY_MODULE, centre, "GetImp"));
}

// What a captured packet says about itself. The function stays empty when the receiver does not
// accept the packet, and the sizes keep packet order, so that a test can check them by index.
struct Seen {
    std::u16string function;
    std::vector<std::pair<std::u16string, uint32_t>> sizes;  // name, size
};

// Walks the packet from the end of the header, one record head at a time. The size read is the
// declared one, which for an output record is the room wanted in the reply and not bytes present
// in the request.
Seen Inspect(const std::vector<uint8_t>& packet)
{
    Seen seen;
    CCmdReceiver receiver(packet.data(), static_cast<uint32_t>(packet.size()));
    // A null function name means that the packet was not accepted; its records are then not
    // walked, since their sizes could not be relied on.
    if (!receiver.GetFuncName()) {
        return seen;
    }
    seen.function = receiver.GetFuncName();
    uint32_t offset = CMD_HEADER_SIZE;
    while (offset < packet.size()) {
        std::u16string name;
        CmdReadName(packet.data() + offset, &name);
        uint32_t flags = CmdReadU32(packet.data() + offset + CMD_PARAM_OFF_FLAGS);
        uint32_t size = CmdReadU32(packet.data() + offset + CMD_PARAM_OFF_SIZE);
        seen.sizes.emplace_back(name, size);
        // Only input records have data behind the head. Adding the size of an output record such
        // as pLogs would jump over the records that follow it.
        offset += CMD_PARAM_HEAD_SIZE + ((flags & CMD_FLAG_IN) ? size : 0);
    }
    return seen;
}

}  // namespace

TEST(LogProxy, FactoryArgumentChecksAndPackets)
{
    // A null centre on the first call: null; a later call with a centre makes a working object.
    EXPECT_EQ(Bind(nullptr), nullptr);

    // With two centres the send counters show which one the shared object is really using.
    FakeCentre centre, other;
    centre.handler = [](uint32_t module, const void* d, uint32_t n, void* r, uint32_t* rn) -> RESULT64 {
        CCmdReceiver receiver(d, n);
        if (module != CMD_MODE_LOG || !receiver.GetFuncName()) return MakeResult(1, KIND_BAD_PACKET);
        // The reply is prepared before any output is looked up, because the pointers got below
        // lead into it: what is written through them is what SealReply seals.
        receiver.PrepareReply();
        void* count = nullptr;
        // Calls without a count, such as RecordLog and EndGet, skip this block and get a sealed
        // reply with no item in it.
        if (receiver.GetPointer(u"pu32LogCounts", &count, CMD_TYPE_U32, 4) && count) {
            // One item is served whatever the room, so a caller that offered 100 must see its
            // count become 1.
            uint32_t one = 1;
            std::memcpy(count, &one, 4);
            void* logs = nullptr;
            receiver.GetPointer(u"pLogs", &logs, CMD_TYPE_RECORD, sizeof(_tagHVK_LOG_ITEM));
            _tagHVK_LOG_ITEM item{};
            item.u64LogId = 77;
            std::memcpy(logs, &item, sizeof item);
        }
        const uint8_t* sealed = receiver.SealReply();
        uint32_t length = receiver.GetReplyLength();
        // The reply is copied only if it fits the caller's room, but its length is reported in
        // either case.
        if (sealed && length <= *rn) std::memcpy(r, sealed, length);
        *rn = length;
        return 0;
    };
    IHVKLog* log = Bind(&centre);
    ASSERT_NE(log, nullptr);
    IHVKLog* again = Bind(&other);
    EXPECT_EQ(again, log) << "one object per process, still on the first centre";
    // Gives back the reference of the second Bind. The one held by log is then the last, which the
    // rebinding at the end of the test depends on.
    again->Release();

    // Argument checks: nothing is sent.
    _tagHVK_LOG_ITEM items[100];
    // A count of 0 is itself a reason for refusal in GetFirstLogs, while GetLogDetails accepts a
    // length of 0, so the same variable serves both groups of checks.
    uint32_t count = 0;
    uint64_t handle = 0;
    EXPECT_EQ(log->GetFirstLogs(&handle, items, &count, nullptr), 0x340002u);
    EXPECT_EQ(log->GetFirstLogs(&handle, nullptr, &count, nullptr), 0x340002u);
    EXPECT_EQ(log->GetNextLogs(1, items, nullptr), 0x480002u);
    EXPECT_EQ(log->GetLogDetail(1, nullptr, &count), 0x670002u);
    // Each of the three GetLogDetails calls below has one wrong argument: null ids, 0 ids, then a
    // null length.
    const uint64_t ids[2] = {5, 6};
    EXPECT_EQ(log->GetLogDetails(nullptr, 2, items, &count), 0x690002u);
    EXPECT_EQ(log->GetLogDetails(ids, 0, items, &count), 0x690002u);
    EXPECT_EQ(log->GetLogDetails(ids, 2, items, nullptr), 0x690002u);
    EXPECT_EQ(centre.sends, 0);
    EXPECT_EQ(other.sends, 0);

    // GetFirstLogs with a null handle pointer sends "pu64Handle" with size 0.
    count = 100;
    _tagHVK_LOG_FILTER filter{};
    EXPECT_EQ(log->GetFirstLogs(nullptr, items, &count, &filter), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(static_cast<uint64_t>(items[0].u64LogId), 77u);
    Seen first = Inspect(centre.lastPacket);
    EXPECT_EQ(first.function, u"GetFirstLogs");
    ASSERT_EQ(first.sizes.size(), 4u);
    EXPECT_EQ(first.sizes[0], std::make_pair(std::u16string(u"pu64Handle"), 0u));
    // The room for 100 items of 532 bytes. It is a size only: pLogs is an output, so no item bytes
    // are in the request.
    EXPECT_EQ(first.sizes[1], std::make_pair(std::u16string(u"pLogs"), 53200u));
    EXPECT_EQ(first.sizes[2], std::make_pair(std::u16string(u"pu32LogCounts"), 4u));
    EXPECT_EQ(first.sizes[3], std::make_pair(std::u16string(u"pLogFilter"), 612u));

    // RecordLog with a null text sends "pLog" with size 0 and still "u32BytesOfLog".
    EXPECT_EQ(log->RecordLog(nullptr, 10), 0u);
    Seen record = Inspect(centre.lastPacket);
    EXPECT_EQ(record.function, u"RecordLog");
    ASSERT_EQ(record.sizes.size(), 2u);
    EXPECT_EQ(record.sizes[0], std::make_pair(std::u16string(u"pLog"), 0u));
    EXPECT_EQ(record.sizes[1], std::make_pair(std::u16string(u"u32BytesOfLog"), 4u));
    // The header takes 220 bytes and each record head 212. The null pLog adds no data and
    // u32BytesOfLog adds 4, which makes 648.
    EXPECT_EQ(centre.lastPacket.size(), 220u + 212u + 212u + 4u);

    // The size includes the terminating null: 13 characters and the null make 14 units, or 28
    // bytes.
    const char16_t text[] = u"{\"operate\":4}";
    EXPECT_EQ(log->RecordLog(text, sizeof(text)), 0u);
    EXPECT_EQ(Inspect(centre.lastPacket).sizes[0].second, sizeof(text));

    // The handler serves nothing: another mode, a damaged packet, a valid one.
    CCmdRequest request(u"RecordLog");
    uint32_t bytes = 0;
    request.AddParam(u"u32BytesOfLog", CMD_TYPE_U32, 4, &bytes, CMD_FLAG_IN);
    // The packet is copied out of the request so that a byte of it can be changed further down.
    std::vector<uint8_t> packet(request.SealRequest(), request.SealRequest() + request.GetLength());
    auto call = [&](uint32_t module, std::vector<uint8_t>& p) {
        uint32_t replyBytes = 0;
        return log->OnCall(1, module, 0, reinterpret_cast<const char16_t*>(p.data()), p.size(), nullptr, &replyBytes);
    };
    EXPECT_EQ(call(99, packet), 0x250003u);
    // The same packet in the right mode passes the mode and packet checks and so reaches the last
    // refusal.
    EXPECT_EQ(call(100, packet), 0x260003u);
    // One flipped bit is enough to turn the packet just taken as valid into one that fails the
    // check.
    packet[30] ^= 1;
    EXPECT_EQ(call(100, packet), 0x260054u);

    // Both references are now returned, so the object goes away and the next Bind is free to take
    // another centre.
    log->Release();
    // After the last release a new object is made, on the centre it is given then.
    IHVKLog* fresh = Bind(&other);
    ASSERT_NE(fresh, nullptr);
    // The second centre has had no handler until now; it needs one before the first call reaches
    // it.
    other.handler = centre.handler;
    EXPECT_EQ(fresh->EndGet(5), 0u);
    EXPECT_EQ(other.sends, 1);
    fresh->Release();
}

namespace {

// One record as it must lie in the request: its head, and its data when it carries some.
struct ExpectedRecord {
    const char16_t* name;
    uint32_t type;
    uint32_t flags;
    // For an input the number of data bytes behind the head, for an output the room the caller
    // offers.
    uint32_t size;
    const void* data;  // the bytes that follow the head (flags bit 0), else null
};

// One row of the table: the call to make and the packet it must produce, with the records in the
// order in which they must lie. The label names the row in a failure message.
struct ExpectedCall {
    const char* label;
    std::function<RESULT64(IHVKLog*)> call;
    const char16_t* function;
    std::vector<ExpectedRecord> records;
};

// The reply the caller expects: the header and every output record with its room.
uint32_t ReplyLength(const std::vector<ExpectedRecord>& records)
{
    // A length of 0 also means that no output has been met yet, so a call with inputs only, such
    // as EndGet, expects no reply room at all, not even a header.
    uint32_t length = 0;
    for (const ExpectedRecord& r : records) {
        if (r.flags & CMD_FLAG_OUT) {
            // The header is counted once, with the first output. For the details row this gives
            // 220 + (212 + 40) + (212 + 4) = 688 bytes.
            length += (length ? 0 : CMD_HEADER_SIZE) + CMD_PARAM_HEAD_SIZE + r.size;
        }
    }
    return length;
}

}  // namespace

TEST(LogProxy, EveryCallLaysOutItsPacket)
{
    FakeCentre centre;
    // The handler leaves the reply untouched, so count, length and room keep their values. The
    // table points at these same variables for the expected bytes, and a changed value would no
    // longer match the packet already sent.
    centre.handler = [](uint32_t, const void*, uint32_t, void*, uint32_t*) -> RESULT64 { return 0; };
    // This gets an object on this centre because the test above released its own; otherwise the
    // older object would be returned.
    IHVKLog* log = Bind(&centre);
    ASSERT_NE(log, nullptr);

    const char16_t text[] = u"{\"operate\":4}";
    const uint32_t textBytes = sizeof text;
    // The row that uses this length expects pLog to go out with size 1, while u32BytesOfLog still
    // carries the full value.
    const uint32_t wide = 0xFFFFFFFFu;
    // The eight bytes all differ, so a handle cut short or sent in another byte order would fail
    // the comparison.
    const uint64_t handle = 0x1122334455667788ull;
    const uint64_t logId = 0x99;
    _tagHVK_LOG_FILTER filter{};
    filter.u32Flags = HVK_LOG_FILTER_BY_ID;
    filter.u64LogId = logId;
    _tagHVK_LOG_ITEM items[3];
    uint32_t count = 3, length = 40;
    // 3 items of 532 bytes make 1596, the size pLogs must declare in the paged rows.
    const uint32_t page = 3 * sizeof(_tagHVK_LOG_ITEM);
    uint64_t handleOut = 0;
    uint8_t buffer[40];
    const uint64_t ids[2] = {5, 6};
    // A variable rather than a literal, because the table needs an address to compare the sent
    // bytes with.
    const uint32_t two = 2;
    uint32_t room = 40;

    // The calls capture by reference and the records hold plain pointers, so the locals above must
    // outlive the loop over the table.
    const std::vector<ExpectedCall> table = {
        {"record", [&](IHVKLog* l) { return l->RecordLog(text, textBytes); }, u"RecordLog",
         {{u"pLog", CMD_TYPE_BYTES, CMD_FLAG_IN, textBytes, text},
          {u"u32BytesOfLog", CMD_TYPE_U32, CMD_FLAG_IN, 4, &textBytes}}},
        {"record, all-ones length", [&](IHVKLog* l) { return l->RecordLog(text, wide); }, u"RecordLog",
         {{u"pLog", CMD_TYPE_BYTES, CMD_FLAG_IN, 1, text}, {u"u32BytesOfLog", CMD_TYPE_U32, CMD_FLAG_IN, 4, &wide}}},
        {"first page", [&](IHVKLog* l) { return l->GetFirstLogs(&handleOut, items, &count, &filter); },
         u"GetFirstLogs",
         {{u"pu64Handle", CMD_TYPE_U64, CMD_FLAG_OUT, 8, nullptr},
          {u"pLogs", CMD_TYPE_RECORD, CMD_FLAG_OUT, page, nullptr},
          {u"pu32LogCounts", CMD_TYPE_U32, CMD_FLAG_INOUT, 4, &count},
          {u"pLogFilter", CMD_TYPE_RECORD, CMD_FLAG_IN, sizeof filter, &filter}}},
        {"first page, no filter", [&](IHVKLog* l) { return l->GetFirstLogs(&handleOut, items, &count, nullptr); },
         u"GetFirstLogs",
         {{u"pu64Handle", CMD_TYPE_U64, CMD_FLAG_OUT, 8, nullptr},
          {u"pLogs", CMD_TYPE_RECORD, CMD_FLAG_OUT, page, nullptr},
          {u"pu32LogCounts", CMD_TYPE_U32, CMD_FLAG_INOUT, 4, &count},
          {u"pLogFilter", CMD_TYPE_RECORD, CMD_FLAG_IN, 0, nullptr}}},
        {"next page", [&](IHVKLog* l) { return l->GetNextLogs(handle, items, &count); }, u"GetNextLogs",
         {{u"u64Handle", CMD_TYPE_U64, CMD_FLAG_IN, 8, &handle},
          {u"pLogs", CMD_TYPE_RECORD, CMD_FLAG_OUT, page, nullptr},
          {u"pu32LogCounts", CMD_TYPE_U32, CMD_FLAG_INOUT, 4, &count}}},
        {"end", [&](IHVKLog* l) { return l->EndGet(handle); }, u"EndGet",
         {{u"u64Handle", CMD_TYPE_U64, CMD_FLAG_IN, 8, &handle}}},
        {"detail", [&](IHVKLog* l) { return l->GetLogDetail(logId, buffer, &length); }, u"GetLogDetail",
         {{u"u64LogID", CMD_TYPE_U64, CMD_FLAG_IN, 8, &logId},
          {u"pLogBuffer", CMD_TYPE_BYTES, CMD_FLAG_OUT, 40, nullptr},
          {u"pu32BufferLen", CMD_TYPE_U32, CMD_FLAG_INOUT, 4, &length}}},
        {"details", [&](IHVKLog* l) { return l->GetLogDetails(ids, 2, buffer, &room); }, u"GetLogDetails",
         {{u"pu64LogIDs", CMD_TYPE_U64, CMD_FLAG_IN, 16, ids},
          {u"u32Count", CMD_TYPE_U32, CMD_FLAG_IN, 4, &two},
          {u"pDetails", CMD_TYPE_BYTES, CMD_FLAG_OUT, 40, nullptr},
          {u"pu32BufferLen", CMD_TYPE_U32, CMD_FLAG_INOUT, 4, &room}}},
        // Without a buffer the room travels with size 0, to be told the bytes needed.
        {"details, no buffer", [&](IHVKLog* l) { return l->GetLogDetails(ids, 2, nullptr, &room); },
         u"GetLogDetails",
         {{u"pu64LogIDs", CMD_TYPE_U64, CMD_FLAG_IN, 16, ids},
          {u"u32Count", CMD_TYPE_U32, CMD_FLAG_IN, 4, &two},
          {u"pDetails", CMD_TYPE_BYTES, CMD_FLAG_OUT, 0, nullptr},
          {u"pu32BufferLen", CMD_TYPE_U32, CMD_FLAG_INOUT, 4, &room}}},
        {"remove", [&](IHVKLog* l) { return l->RemoveLogs(&filter); }, u"RemoveLogs",
         {{u"pLogFilter", CMD_TYPE_RECORD, CMD_FLAG_IN, sizeof filter, &filter}}},
    };

    for (const ExpectedCall& row : table) {
        SCOPED_TRACE(row.label);
        // The counter runs on from row to row, so each row compares with its own starting value
        // and must add exactly one send.
        const int sends = centre.sends;
        ASSERT_EQ(row.call(log), 0u);
        ASSERT_EQ(centre.sends, sends + 1);
        EXPECT_EQ(centre.posts, 0);
        // Mode 100, message type 0, the centre's default peer, a reply awaited for 180 s.
        EXPECT_EQ(centre.lastSend.module, CMD_MODE_LOG);
        EXPECT_EQ(centre.lastSend.type, 0u);
        EXPECT_FALSE(centre.lastSend.targeted);
        EXPECT_EQ(centre.lastSend.timeoutSeconds, 180u);
        EXPECT_EQ(centre.lastSend.replyCapacity, ReplyLength(row.records));

        const std::vector<uint8_t>& p = centre.lastPacket;
        ASSERT_GE(p.size(), CMD_HEADER_SIZE);
        EXPECT_EQ(std::memcmp(p.data(), "XQPN", 4), 0);
        // The checksum covers the packet from CMD_CRC_START to its end, so the bytes before that
        // point, its own field among them, are left out of the sum.
        EXPECT_EQ(CmdReadU64(p.data() + CMD_OFF_CRC), Crc64Of(p.data() + CMD_CRC_START, p.size() - CMD_CRC_START));
        std::u16string function;
        ASSERT_TRUE(CmdReadName(p.data() + CMD_OFF_FUNCTION, &function));
        EXPECT_EQ(function, row.function);
        EXPECT_EQ(CmdReadU32(p.data() + CMD_OFF_TOTAL), p.size());
        EXPECT_EQ(CmdReadU32(p.data() + CMD_OFF_COUNT), row.records.size());

        size_t offset = CMD_HEADER_SIZE;
        for (const ExpectedRecord& r : row.records) {
            SCOPED_TRACE(Utf16ToUtf8(r.name));
            // This must stop the test and not merely note a failure, since the reads below would
            // run past the end of the packet.
            ASSERT_LE(offset + CMD_PARAM_HEAD_SIZE, p.size());
            const uint8_t* head = p.data() + offset;
            std::u16string name;
            ASSERT_TRUE(CmdReadName(head + CMD_PARAM_OFF_NAME, &name));
            EXPECT_EQ(name, r.name);
            EXPECT_EQ(CmdReadU32(head + CMD_PARAM_OFF_TYPE), r.type);
            EXPECT_EQ(CmdReadU32(head + CMD_PARAM_OFF_FLAGS), r.flags);
            EXPECT_EQ(CmdReadU32(head + CMD_PARAM_OFF_SIZE), r.size);
            offset += CMD_PARAM_HEAD_SIZE;
            // An output moves the offset by its head alone: in the first page row pLogs declares
            // 1596 bytes but takes up 212.
            if (r.flags & CMD_FLAG_IN) {
                ASSERT_LE(offset + r.size, p.size());
                // An empty input, such as the missing filter, has null as its expected data, and
                // memcmp must not be given a null pointer even for 0 bytes.
                if (r.size) {
                    EXPECT_EQ(std::memcmp(head + CMD_PARAM_HEAD_SIZE, r.data, r.size), 0);
                }
                offset += r.size;
            }
        }
        EXPECT_EQ(offset, p.size()) << "nothing follows the last record";
    }
    // The object is bound to a centre that is local to this test, so it has to go before the
    // centre does.
    log->Release();
}
