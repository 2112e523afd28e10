/*
 * Turns frame headers and peer names into bytes and back, and refuses those that break the format.
 * The small helpers move integers one byte at a time, lowest byte first, so neither the host's
 * byte order nor the alignment of the buffer matters. EncodeHeader writes whatever it is given;
 * the checks are made on the receiving side, in DecodeHeader for the header and DecodeHelloName
 * for a hello's payload.
 */
#include "FrameFormat.h"

#include <cstring>

namespace hvkmc {

namespace {

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void Put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Starts from the highest byte and shifts it up: 48 56 4b 4d gives 0x4d4b5648, the magic.
uint32_t Get32(const uint8_t* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

uint64_t Get64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

}  // namespace

void EncodeHeader(const FrameHeader& h, uint8_t out[kHeaderBytes])
{
    Put32(out + 0, kFrameMagic);
    Put16(out + 4, h.kind);
    Put16(out + 6, h.flags);
    Put64(out + 8, h.sequence);
    Put32(out + 16, h.module);
    Put32(out + 20, h.type);
    Put64(out + 24, h.result);
    Put32(out + 32, h.replyCapacity);
    Put32(out + 36, h.length);
}

// On BadMagic h is left as it was; every later refusal leaves it filled with the unchecked fields,
// so use h only after Ok.
HeaderCheck DecodeHeader(const uint8_t in[kHeaderBytes], uint32_t maxPayload, FrameHeader& h)
{
    if (Get32(in) != kFrameMagic) {
        return HeaderCheck::BadMagic;
    }
    h.kind = Get16(in + 4);
    h.flags = Get16(in + 6);
    h.sequence = Get64(in + 8);
    h.module = Get32(in + 16);
    h.type = Get32(in + 20);
    h.result = Get64(in + 24);
    h.replyCapacity = Get32(in + 32);
    h.length = Get32(in + 36);
    switch (h.kind) {
    case FRAME_HELLO:
        if (h.flags != 0) {
            return HeaderCheck::BadFlags;
        }
        // The name sets the bounds here, not maxPayload: an even length from 2 to 78 (39 units of
        // 2 bytes). A length that is too short or odd also returns TooLarge.
        if (h.length < 2 || h.length > kMaxPeerNameUnits * 2 || (h.length & 1) != 0) {
            return HeaderCheck::TooLarge;
        }
        return HeaderCheck::Ok;
    case FRAME_REQUEST:
        if ((h.flags & ~kRequestFlagNoReplyBuffer) != 0) {
            return HeaderCheck::BadFlags;
        }
        break;
    case FRAME_REPLY:
        // Each flag may stand alone, but both together (0x3) contradict each other and are
        // refused.
        if ((h.flags & ~(kReplyFlagNoReply | kReplyFlagNeededLength)) != 0 ||
            h.flags == (kReplyFlagNoReply | kReplyFlagNeededLength)) {
            return HeaderCheck::BadFlags;
        }
        // This returns before the limit check below, so the needed length in replyCapacity may
        // exceed maxPayload.
        if ((h.flags & kReplyFlagNeededLength) != 0) {
            // Only a number: nothing is allocated for it.
            return h.length == 0 ? HeaderCheck::Ok : HeaderCheck::TooLarge;
        }
        break;
    case FRAME_POST:
        if (h.flags != 0) {
            return HeaderCheck::BadFlags;
        }
        break;
    case FRAME_KEEPALIVE:
        if (h.flags != 0) {
            return HeaderCheck::BadFlags;
        }
        if (h.length != 0) {
            return HeaderCheck::TooLarge;
        }
        return HeaderCheck::Ok;
    default:
        return HeaderCheck::BadKind;
    }
    // Requests, ordinary replies and posts end up here; a value equal to maxPayload still passes.
    if (h.length > maxPayload || h.replyCapacity > maxPayload) {
        return HeaderCheck::TooLarge;
    }
    return HeaderCheck::Ok;
}

bool IsValidPeerName(const std::u16string& name)
{
    if (name.empty() || name.size() > kMaxPeerNameUnits) {
        return false;
    }
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool DecodeHelloName(const uint8_t* payload, size_t bytes, std::u16string& name)
{
    if (bytes < 2 || bytes > kMaxPeerNameUnits * 2 || (bytes & 1) != 0) {
        return false;
    }
    // Built in a local string, so the caller's name changes only when the whole payload is valid.
    std::u16string text(bytes / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
    }
    if (!IsValidPeerName(text)) {
        return false;
    }
    name = std::move(text);
    return true;
}

// Does not check the name: an empty one gives no bytes, which DecodeHelloName refuses.
std::string EncodeHelloName(const std::u16string& name)
{
    std::string out(name.size() * 2, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        out[2 * i] = static_cast<char>(name[i] & 0xff);
        out[2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    return out;
}

}  // namespace hvkmc
