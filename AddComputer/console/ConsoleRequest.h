// What the console's facade and cache share: requests of module 5 to the server (one
// step and the two-step list transfer), reading replies, fixed-width texts and IPv4 texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IMsgCenter.h"
#include "Json.h"

namespace console {

// Size of the first reply of a two-step transfer and of the small replies.
constexpr uint32_t kSmallReplyBytes = 256;
// The first reply room of a list whose size the console does not know yet: a site's
// largest group in one send (it is reserved, not filled, on both sides).
constexpr uint32_t kFirstListRoom = 4u * 1024 * 1024;
// A list larger than this is refused as if its buffer could not be had.
constexpr int64_t kMaxListBytes = 256ll * 1024 * 1024;

// Sends request (null: no body) as compact UTF-16 without terminator to module 5 of the
// server (the default peer). reply holds replyCapacity zeroed bytes on return;
// replyBytes the bytes the server wrote (never more than the capacity). A failure of
// the send is logged and returned.
RESULT64 SendRequest(IMsgCenterImp* centre, uint32_t type, const JsonValue* request,
                     uint32_t replyCapacity, uint32_t timeoutSeconds,
                     std::vector<uint8_t>& reply, uint32_t& replyBytes);
// The same on one connection (0: the default peer): the login goes only over the
// connection whose key the console checked.
RESULT64 SendRequestOn(IMsgCenterImp* centre, uint64_t connection, uint32_t type,
                       const JsonValue* request, uint32_t replyCapacity, uint32_t timeoutSeconds,
                       std::vector<uint8_t>& reply, uint32_t& replyBytes);

// A request whose reply is bytes of a size the console cannot know beforehand: sent with
// a reply buffer of firstCapacity bytes, and sent again with the size the server asks for
// while it answers KIND_BUFFER_TOO_SMALL (a list may grow between two sends), up to
// kMaxListBytes. reply holds replyBytes bytes on success; the rest of its room is left
// unwritten, so that only the pages the reply fills are ever committed.
RESULT64 SendForBytes(IMsgCenterImp* centre, uint32_t type, const JsonValue& request,
                      uint32_t firstCapacity, uint32_t timeoutSeconds, std::unique_ptr<uint8_t[]>& reply,
                      uint32_t& replyBytes);

// A reply read as replyBytes / 2 UTF-16 units.
bool ParseReply(const std::vector<uint8_t>& reply, uint32_t replyBytes, JsonValue& out);
// A first-step reply: at most kSmallReplyBytes, read up to its first zero unit.
bool ParseFirstStepReply(const std::vector<uint8_t>& reply, uint32_t replyBytes, JsonValue& out);

// "ErrorCode" of a reply; absent reads as 0 (present tells whether it was there).
RESULT64 ReplyErrorCode(const JsonValue& reply, bool* present = nullptr);

// The codes one two-step transfer raises.
struct TwoStepCodes {
    RESULT64 firstNotJson;
    RESULT64 noLength;
    RESULT64 noBuffer;
    RESULT64 noIndex;
    RESULT64 secondNotJson;
};

// The two-step transfer: the first request (type listType; null: no body) answers the
// length (lengthKey) and "MsgIndex"; the second (fetchType) carries {"MsgIndex"}, or the
// first request with "MsgIndex" added when carryRequest, into a buffer of that length.
// out receives the parsed second reply; its "ErrorCode" is checked here.
RESULT64 FetchList(IMsgCenterImp* centre, uint32_t listType, const JsonValue* firstRequest,
                   uint32_t firstTimeout, const char* lengthKey, uint32_t fetchType,
                   bool carryRequest, uint32_t fetchTimeout, const TwoStepCodes& codes,
                   JsonValue& out);

// Copies text into a field of width units: at most width - 1 units and the terminator.
void CopyField(char16_t* field, size_t width, std::u16string_view text);
// The text of a field of width units (up to its first zero, at most width units).
std::u16string FieldText(const char16_t* field, size_t width);
// A text in lower case, unit by unit by the rules of the default locale (surrogates kept).
std::u16string LowerCase(const char16_t* text);
// Length of a zero-terminated text, at most max units.
size_t BoundedLength(const char16_t* text, size_t max);

// An IPv4 text (the standard dotted-address parser) as a number in host byte order; a
// text that does not parse counts as 255.255.255.255.
uint32_t Ipv4Number(std::u16string_view text);
// True when the text contains "." and, with every "." removed, reads wholly as a
// decimal integer.
bool IsIPString(std::u16string_view text);

// Current UTC time as a FILETIME count, to the millisecond.
uint64_t FileTimeNowMs();

}  // namespace console
