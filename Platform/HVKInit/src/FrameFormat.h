// The wire format of the message centre: every frame is a fixed 40-byte little-endian
// header followed by exactly `length` payload bytes that the centre never interprets.
//
//   offset size field
//        0    4 magic "HVKM" (0x4d4b5648)
//        4    2 kind: 1 hello, 2 request, 3 reply, 4 post, 5 keep-alive
//        6    2 flags (reply: bit 0 = the handler wrote no reply, bit 1 = the reply did not fit)
//        8    8 sequence (request/reply pairing; 0 for hello and post)
//       16    4 module
//       20    4 type
//       24    8 result (reply: the handler's result code)
//       32    4 reply capacity (request: the caller's reply buffer in bytes; reply with bit 1:
//                the length the reply needs, and no payload)
//       36    4 length of the payload in bytes
//
// A hello carries the sender's peer name as UTF-16LE (1 to 39 units, no terminator). A
// keep-alive has no flags and no payload; the side that connected sends it once it has been
// quiet for a while, and the other side answers it, so that each knows the other is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hvkmc {

constexpr uint32_t kFrameMagic = 0x4d4b5648;
constexpr size_t kHeaderBytes = 40;
constexpr uint32_t kDefaultMaxPayload = 32u * 1024u * 1024u;
// The payload and reply-capacity limit of a peer that is not trusted yet.
constexpr uint32_t kUntrustedMaxPayload = 64u * 1024u;
constexpr size_t kMaxPeerNameUnits = 39;

enum FrameKind : uint16_t {
    FRAME_HELLO = 1,
    FRAME_REQUEST = 2,
    FRAME_REPLY = 3,
    FRAME_POST = 4,
    FRAME_KEEPALIVE = 5,
    // One past the last kind: a new kind goes before it (what goes over every kind, as the
    // centre's tests do, runs from FRAME_HELLO up to it).
    FRAME_KIND_END,
};

constexpr uint16_t kReplyFlagNoReply = 0x1;
// Reply: the handler answered KIND_BUFFER_TOO_SMALL with a reply longer than the caller's
// capacity; the header's reply capacity carries the length it needs, the payload is empty.
constexpr uint16_t kReplyFlagNeededLength = 0x2;
// Request: the caller gave no reply buffer at all (as opposed to one of 0 bytes).
constexpr uint16_t kRequestFlagNoReplyBuffer = 0x1;

struct FrameHeader {
    uint16_t kind = 0;
    uint16_t flags = 0;
    uint64_t sequence = 0;
    uint32_t module = 0;
    uint32_t type = 0;
    uint64_t result = 0;
    uint32_t replyCapacity = 0;
    uint32_t length = 0;
};

void EncodeHeader(const FrameHeader& header, uint8_t out[kHeaderBytes]);

enum class HeaderCheck { Ok, BadMagic, BadKind, BadFlags, TooLarge };

// Decodes and checks a header against the payload limit (length and reply capacity).
HeaderCheck DecodeHeader(const uint8_t in[kHeaderBytes], uint32_t maxPayload, FrameHeader& out);

// A peer name is 1..39 UTF-16 units without NUL or other control characters.
bool IsValidPeerName(const std::u16string& name);
// Reads the name of a hello payload; false when the bytes are no valid name.
bool DecodeHelloName(const uint8_t* payload, size_t bytes, std::u16string& name);
std::string EncodeHelloName(const std::u16string& name);

}  // namespace hvkmc
