/*
 * Checks the frame header and the peer name of a hello as raw bytes. Headers are encoded into a
 * buffer of kHeaderBytes and decoded again under a payload limit given by the caller, and the
 * decoder must either return the same fields or name the reason for refusal. Names go through
 * their own pair of functions, as two bytes per UTF-16 unit. The tests share no state and need no
 * connection.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FrameFormat.h"

using namespace hvkmc;

TEST(FrameFormat, HeaderRoundTripsLittleEndian)
{
    FrameHeader h;
    h.kind = FRAME_REPLY;
    h.flags = kReplyFlagNoReply;
    // Eight different bytes, so a swapped or misplaced byte shows: 0x08 must land at offset 8 and
    // 0x01 at offset 15.
    h.sequence = 0x0102030405060708ULL;
    h.module = 99;
    h.type = 0x8003;
    h.result = 0x1234567890abcdefULL;
    h.replyCapacity = 436;
    h.length = 3;
    uint8_t raw[kHeaderBytes];
    EncodeHeader(h, raw);
    EXPECT_EQ(raw[0], 'H');
    EXPECT_EQ(raw[3], 'M');
    EXPECT_EQ(raw[8], 0x08);  // sequence, lowest byte first
    EXPECT_EQ(raw[15], 0x01);
    EXPECT_EQ(raw[36], 3);

    FrameHeader back;
    ASSERT_EQ(DecodeHeader(raw, kDefaultMaxPayload, back), HeaderCheck::Ok);
    EXPECT_EQ(back.kind, h.kind);
    EXPECT_EQ(back.flags, h.flags);
    EXPECT_EQ(back.sequence, h.sequence);
    EXPECT_EQ(back.module, h.module);
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.result, h.result);
    EXPECT_EQ(back.replyCapacity, h.replyCapacity);
    EXPECT_EQ(back.length, h.length);
}

TEST(FrameFormat, RefusesMalformedHeaders)
{
    struct Case {
        const char* what;
        uint16_t kind;
        uint16_t flags;
        uint32_t capacity;
        uint32_t length;
        bool corruptMagic;
        HeaderCheck expected;
    };
    // With the limit of 4096 used below, 4096 passes and 4097 does not. A needed-length reply may
    // carry 9000 in the capacity field, but then no payload. A hello must have an even, non-zero
    // length of at most 78 bytes, which is 39 units.
    const Case cases[] = {
        {"good post of odd length", FRAME_POST, 0, 0, 7, false, HeaderCheck::Ok},
        {"bad magic", FRAME_POST, 0, 0, 7, true, HeaderCheck::BadMagic},
        {"kind 0", 0, 0, 0, 0, false, HeaderCheck::BadKind},
        {"kind 6", 6, 0, 0, 0, false, HeaderCheck::BadKind},
        {"keep-alive", FRAME_KEEPALIVE, 0, 0, 0, false, HeaderCheck::Ok},
        {"keep-alive with a payload", FRAME_KEEPALIVE, 0, 0, 1, false, HeaderCheck::TooLarge},
        {"keep-alive with a flag", FRAME_KEEPALIVE, 1, 0, 0, false, HeaderCheck::BadFlags},
        {"unknown flag", FRAME_REQUEST, 0x8, 10, 10, false, HeaderCheck::BadFlags},
        {"payload over the limit", FRAME_REQUEST, 0, 0, 4097, false, HeaderCheck::TooLarge},
        {"capacity over the limit", FRAME_REQUEST, 0, 4097, 0, false, HeaderCheck::TooLarge},
        {"payload at the limit", FRAME_REQUEST, 0, 4096, 4096, false, HeaderCheck::Ok},
        {"hello of odd length", FRAME_HELLO, 0, 0, 5, false, HeaderCheck::TooLarge},
        {"empty hello", FRAME_HELLO, 0, 0, 0, false, HeaderCheck::TooLarge},
        {"hello of 40 units", FRAME_HELLO, 0, 0, 80, false, HeaderCheck::TooLarge},
        {"hello of 39 units", FRAME_HELLO, 0, 0, 78, false, HeaderCheck::Ok},
        {"reply with the needed length", FRAME_REPLY, kReplyFlagNeededLength, 9000, 0, false, HeaderCheck::Ok},
        {"needed length with bytes", FRAME_REPLY, kReplyFlagNeededLength, 9000, 1, false, HeaderCheck::TooLarge},
        {"needed length and no reply", FRAME_REPLY, kReplyFlagNoReply | kReplyFlagNeededLength, 9, 0, false,
         HeaderCheck::BadFlags},
    };
    for (const Case& c : cases) {
        FrameHeader h;
        h.kind = c.kind;
        h.flags = c.flags;
        h.replyCapacity = c.capacity;
        h.length = c.length;
        uint8_t raw[kHeaderBytes];
        EncodeHeader(h, raw);
        if (c.corruptMagic) {
            // XOR with 0xff changes the byte whatever its value, so the magic is certain to be
            // wrong.
            raw[1] ^= 0xff;
        }
        FrameHeader out;
        EXPECT_EQ(DecodeHeader(raw, 4096, out), c.expected) << c.what;
    }
}

TEST(FrameFormat, PeerNamesInHello)
{
    std::u16string name;
    // The prefix has 9 units and the rest 30, so this is the longest valid name: 39 units, 78
    // bytes.
    std::string bytes = EncodeHelloName(u"{manager}0123456789ABCDEF0123456789ABCD");
    ASSERT_EQ(bytes.size(), 78u);
    ASSERT_TRUE(DecodeHelloName(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name));
    EXPECT_EQ(name, u"{manager}0123456789ABCDEF0123456789ABCD");

    // Read in pairs, low byte first, these are 'a', NUL, 'b'. The array below is 'a' and a line
    // feed; both units are refused inside a name.
    const uint8_t withNul[] = {'a', 0, 0, 0, 'b', 0};
    EXPECT_FALSE(DecodeHelloName(withNul, sizeof withNul, name));
    const uint8_t control[] = {'a', 0, 0x0a, 0};
    EXPECT_FALSE(DecodeHelloName(control, sizeof control, name));
    EXPECT_FALSE(IsValidPeerName(std::u16string(40, u'a')));
    EXPECT_TRUE(IsValidPeerName(u"ORVANE_HVK_PIPE_MSG"));
}
