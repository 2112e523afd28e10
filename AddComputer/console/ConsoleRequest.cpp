/*
 * Turns JSON requests into UTF-16 bytes, sends them synchronously through the message centre and
 * reads the replies back within the bounds of their buffers. FetchList builds on SendRequest: a
 * small first reply gives a length and an index, and a second request collects the list with them.
 * SendForBytes instead gets its list in one exchange, repeated with a larger buffer when the
 * server asks for it. The remaining helpers convert between fixed-width fields, IPv4 texts, times
 * and plain values, and keep no state.
 */
#include "ConsoleRequest.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "KstString.h"
#include "NodeMsg.h"
#include "ResultCode.h"
#include "WriteLog.h"
#include "hvkos/FileTime.h"

namespace console {

RESULT64 SendRequest(IMsgCenterImp* centre, uint32_t type, const JsonValue* request,
                     uint32_t replyCapacity, uint32_t timeoutSeconds,
                     std::vector<uint8_t>& reply, uint32_t& replyBytes)
{
    return SendRequestOn(centre, 0, type, request, replyCapacity, timeoutSeconds, reply, replyBytes);
}

RESULT64 SendRequestOn(IMsgCenterImp* centre, uint64_t connection, uint32_t type,
                       const JsonValue* request, uint32_t replyCapacity, uint32_t timeoutSeconds,
                       std::vector<uint8_t>& reply, uint32_t& replyBytes)
{
    replyBytes = 0;
    reply.assign(replyCapacity, 0);
    std::u16string text;
    if (request != nullptr) {
        text = JsonDump(*request);
    }
    uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    // Goes in as the size of the room and comes back as the size the centre reports, which is why
    // it is limited to replyCapacity before anyone reads by it.
    uint32_t got = replyCapacity;
    const void* data = request != nullptr ? text.data() : nullptr;
    void* room = replyCapacity != 0 ? reply.data() : nullptr;
    RESULT64 rc = connection != 0
                      ? centre->SendSyncMsgTo(NODE_MODULE_ID, type, connection, data, bytes, room, &got,
                                              timeoutSeconds)
                      : centre->SendSyncMsg(NODE_MODULE_ID, type, nullptr, nullptr, data, bytes, room,
                                            &got, timeoutSeconds);
    if (rc != 0) {
        WriteLog(u"console request failed, type = %u, err = 0x%I64x\n", type,
                 static_cast<unsigned long long>(rc));
        return rc;
    }
    replyBytes = std::min(got, replyCapacity);
    return 0;
}

RESULT64 SendForBytes(IMsgCenterImp* centre, uint32_t type, const JsonValue& request,
                      uint32_t firstCapacity, uint32_t timeoutSeconds, std::unique_ptr<uint8_t[]>& reply,
                      uint32_t& replyBytes)
{
    replyBytes = 0;
    const std::u16string text = JsonDump(request);
    const uint32_t bytes = static_cast<uint32_t>(text.size() * sizeof(char16_t));
    uint32_t capacity = std::max<uint32_t>(firstCapacity, kSmallReplyBytes);
    // Four sends at most, so a list that keeps growing between them cannot hold the caller here
    // forever. With firstCapacity 100 the first send offers 256 bytes; if the answer asks for
    // 9000, the second offers 9000.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Not zeroed: a room of megabytes for a reply of kilobytes would be written whole
        // (every page of it committed) before each send. Only the bytes the reply wrote are read.
        reply.reset(new uint8_t[capacity]);
        uint32_t got = capacity;
        RESULT64 rc = centre->SendSyncMsg(NODE_MODULE_ID, type, nullptr, nullptr, text.data(), bytes,
                                          reply.get(), &got, timeoutSeconds);
        // Another send is worthwhile only if the size asked for is larger than the one just
        // offered and within the limit. Otherwise the same refusal falls through to the check
        // below and is returned as it came.
        if (ResultKind(rc) == KIND_BUFFER_TOO_SMALL && got > capacity &&
            static_cast<int64_t>(got) <= kMaxListBytes) {
            capacity = got;
            continue;
        }
        if (rc != 0) {
            return rc;
        }
        replyBytes = std::min(got, capacity);
        return 0;
    }
    return HVK_RAISE(KIND_BUFFER_TOO_SMALL);
}

bool ParseReply(const std::vector<uint8_t>& reply, uint32_t replyBytes, JsonValue& out)
{
    size_t bytes = std::min<size_t>(replyBytes, reply.size());
    return JsonParseBytes(out, reply.data(), bytes);
}

bool ParseFirstStepReply(const std::vector<uint8_t>& reply, uint32_t replyBytes, JsonValue& out)
{
    // One unit more than the 128 that can be copied, all zero at first, so the text is terminated
    // even when the reply fills its 256 bytes.
    char16_t text[kSmallReplyBytes / 2 + 1] = {};
    size_t bytes = std::min<size_t>({replyBytes, reply.size(), kSmallReplyBytes});
    std::memcpy(text, reply.data(), bytes);
    return JsonParse(out, text, BoundedLength(text, kSmallReplyBytes / 2));
}

RESULT64 ReplyErrorCode(const JsonValue& reply, bool* present)
{
    uint64_t code = 0;
    bool has = JsonMemberUInt64(reply, u"ErrorCode", code);
    if (present != nullptr) {
        *present = has;
    }
    return has ? code : 0;
}

RESULT64 FetchList(IMsgCenterImp* centre, uint32_t listType, const JsonValue* firstRequest,
                   uint32_t firstTimeout, const char* lengthKey, uint32_t fetchType,
                   bool carryRequest, uint32_t fetchTimeout, const TwoStepCodes& codes,
                   JsonValue& out)
{
    std::vector<uint8_t> reply;
    uint32_t replyBytes = 0;
    RESULT64 rc = SendRequest(centre, listType, firstRequest, kSmallReplyBytes, firstTimeout,
                              reply, replyBytes);
    if (rc != 0) {
        return rc;
    }
    JsonValue first;
    if (!ParseFirstStepReply(reply, replyBytes, first)) {
        return HVK_RAISE_CODE(codes.firstNotJson);
    }
    // Checked before the length is looked for, so that a refusal reaches the caller with the
    // server's own code and not as a missing length.
    rc = ReplyErrorCode(first);
    if (rc != 0) {
        WriteLog(u"list request refused, type = %u, err = 0x%I64x\n", listType,
                 static_cast<unsigned long long>(rc));
        return rc;
    }
    int64_t length = 0;
    std::u16string key = AnsiToWide(lengthKey, std::strlen(lengthKey));
    if (!JsonMemberInt64(first, key, length)) {
        return HVK_RAISE_CODE(codes.noLength);
    }
    // The announced size comes from the peer: a negative or absurd one gets no buffer.
    if (length < 0 || length > kMaxListBytes) {
        return HVK_RAISE_CODE(codes.noBuffer);
    }
    if (!first.is_object() || first.find("MsgIndex") == first.end() ||
        !first["MsgIndex"].is_number()) {
        return HVK_RAISE_CODE(codes.noIndex);
    }
    JsonValue fetch = JsonValue::object();
    // With carryRequest the second request repeats the members of the first, for example its group
    // id, and the index is added to them. The copy leaves the caller's request unchanged.
    if (carryRequest && firstRequest != nullptr && firstRequest->is_object()) {
        fetch = *firstRequest;
    }
    fetch["MsgIndex"] = first["MsgIndex"];
    // The buffer of the first reply is reused and overwritten here; what is still needed from it
    // has already been parsed into first.
    rc = SendRequest(centre, fetchType, &fetch, static_cast<uint32_t>(length), fetchTimeout,
                     reply, replyBytes);
    if (rc != 0) {
        return rc;
    }
    if (!ParseReply(reply, replyBytes, out)) {
        return HVK_RAISE_CODE(codes.secondNotJson);
    }
    // At this point out is already filled, even if the reply is a refusal, so a caller must go by
    // the returned code and not by the content of out.
    rc = ReplyErrorCode(out);
    if (rc != 0) {
        WriteLog(u"list fetch refused, type = %u, err = 0x%I64x\n", fetchType,
                 static_cast<unsigned long long>(rc));
        return rc;
    }
    return 0;
}

void CopyField(char16_t* field, size_t width, std::u16string_view text)
{
    if (field == nullptr || width == 0) {
        return;
    }
    // One unit is kept for the terminator: a text of 20 units in a field of 18 is cut to 17, with
    // the zero at index 17. Units behind the terminator keep their old content.
    size_t n = std::min(text.size(), width - 1);
    std::memcpy(field, text.data(), n * sizeof(char16_t));
    field[n] = 0;
}

std::u16string LowerCase(const char16_t* text)
{
    std::u16string lower(text);
    for (char16_t& c : lower) {
        // Half of a surrogate pair is not a character by itself, so it is passed over; the text
        // keeps its length because each unit is replaced in place.
        if (c < 0xd800 || c > 0xdfff) {
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
        }
    }
    return lower;
}

size_t BoundedLength(const char16_t* text, size_t max)
{
    size_t n = 0;
    if (text != nullptr) {
        while (n < max && text[n] != 0) {
            ++n;
        }
    }
    return n;
}

std::u16string FieldText(const char16_t* field, size_t width)
{
    // The bound matters for a field filled to its full width without a zero, where an unbounded
    // read would run on into the next field.
    return std::u16string(field, BoundedLength(field, width));
}

uint32_t Ipv4Number(std::u16string_view text)
{
    std::string ansi = WideToAnsi(text.data(), text.size());
    in_addr_t value = inet_addr(ansi.c_str());
    return ntohl(value);
}

bool IsIPString(std::u16string_view text)
{
    if (text.find(u'.') == std::u16string_view::npos) {
        return false;
    }
    // Guards against a text of dots alone. Only the characters are tested, not the number of parts
    // or their range: "1.2" and "999.1" pass, while "..." and "10" do not.
    bool digits = false;
    for (char16_t c : text) {
        if (c == u'.') {
            continue;
        }
        if (c < u'0' || c > u'9') {
            return false;
        }
        digits = true;
    }
    return digits;
}

uint64_t FileTimeNowMs()
{
    uint64_t now = hvkos::FileTimeNow();
    // FILETIME counts steps of 100 nanoseconds, 10000 to the millisecond, so the remainder is cut
    // off and not rounded: 123456789 becomes 123450000.
    return now - now % 10000;
}

}  // namespace console
