/*
 * Checks the path of a task document into packed text and back: the Base64 form by itself, round
 * trips over many sizes, refusal of damaged text, and a stored sample. Document makes the same
 * bytes for the same arguments, and the golden test depends on that, since it rebuilds the stored
 * document instead of reading it. Unpacking is held to one rule throughout: on the refusals where
 * the buffer is compared, both it and its length stay as they were.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KstString.h"
#include "cmd/Crc64.h"
#include "cmd/TaskDetailPack.h"

namespace {

// A task document as the console sends it: UTF-16 JSON with its terminator.
std::vector<uint8_t> Document(size_t approxChars, uint32_t seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so the text is the same on each
    // platform. Changing anything here makes the golden file out of date.
    std::mt19937 rng(seed);
    std::u16string text = u"{\"id\":\"{6F1C2A9E-0000-4000-8000-000000000001}\",\"name\":\"Nightly \u00e9\u4e2d\",";
    text += u"\"source\":{\"backuptype\":2,\"fbfilter\":[";
    // Whole entries are added, so the text may run past approxChars. The fixed opening is already
    // longer than 40 characters, so requests for 1 and 40 add no entry.
    while (text.size() < approxChars) {
        text += u"\"C:\\\\Users\\\\user" + std::u16string(1, u'0' + rng() % 10) + u"\\\\Documents\",";
    }
    text += u"\"end\"]}}";
    std::vector<uint8_t> bytes((text.size() + 1) * 2);
    // Runs one step past the text to write the terminator. Each unit goes low byte first: U+4E2D
    // becomes 2D 4E.
    for (size_t i = 0; i <= text.size(); ++i) {
        char16_t c = i < text.size() ? text[i] : 0;
        bytes[2 * i] = static_cast<uint8_t>(c);
        bytes[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
    return bytes;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(TaskDetailPack, Base64Form)
{
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // The last case gives the values 62, 63, 62, 63 and so reaches both characters that are
    // neither letters nor digits. The ones before it cover two, one and no padding characters.
    const Case cases[] = {
        {{}, ""},
        {{'M'}, "TQ=="},
        {{'M', 'a'}, "TWE="},
        {{'M', 'a', 'n'}, "TWFu"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(Base64Encode(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size())), c.text);
        std::vector<uint8_t> back;
        ASSERT_TRUE(Base64Decode(Base64Encode(c.bytes.data(), c.bytes.size()), &back));
        EXPECT_EQ(back, c.bytes);
    }
    // 60 bytes: 80 characters and CR LF; 61 bytes: then 2 characters and "==".
    std::vector<uint8_t> sixty(61, 0x41);
    // 60 bytes are 20 groups of 4 characters, a full line. The break follows even though no data
    // comes after it, giving 82.
    std::u16string t60 = Base64Encode(sixty.data(), 60);
    ASSERT_EQ(t60.size(), 82u);
    EXPECT_EQ(t60.substr(80), u"\r\n");
    // 80 characters, the break, then 4 for the single byte left over: 86 in all.
    std::u16string t61 = Base64Encode(sixty.data(), 61);
    ASSERT_EQ(t61.size(), 86u);
    EXPECT_EQ(t61.substr(80, 2), u"\r\n");
    EXPECT_EQ(t61.substr(84), u"==");
    // 57 is a multiple of 3, so no padding is due.
    EXPECT_EQ(Base64Encode(sixty.data(), 57).find(u'='), std::u16string::npos);

    // The same bytes with and without the line breaks and the closing "=".
    std::u16string plain;
    // Leaves 82 of the 86 characters, which is not a multiple of 4; the decoder must still find
    // the last byte in the two at the end.
    for (char16_t c : t61) {
        if (c != u'\r' && c != u'\n' && c != u'=') plain.push_back(c);
    }
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(Base64Decode(t61, &a));
    ASSERT_TRUE(Base64Decode(plain, &b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, sixty);
    // The alternative characters of 62 and 63.
    std::vector<uint8_t> alt1, alt2;
    // Position by position, * and [ stand for 62 like +, while - and ] stand for 63 like /.
    ASSERT_TRUE(Base64Decode(u"*-[]", &alt1));
    ASSERT_TRUE(Base64Decode(u"+/+/", &alt2));
    EXPECT_EQ(alt1, alt2);
    // A character outside the alphabet is refused.
    EXPECT_FALSE(Base64Decode(u"TW!u", &alt1));
}

TEST(TaskDetailPack, RoundTripOverSizes)
{
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> inputs;
    for (size_t chars : {1u, 40u, 200u, 5000u, 200000u, 3000000u}) {
        inputs.push_back(Document(chars, static_cast<uint32_t>(chars)));
    }
    for (size_t n : {1u, 2u, 3u, 61u, 1000u, 70000u}) {  // incompressible bytes pack too
        std::vector<uint8_t> random(n);
        for (auto& b : random) b = static_cast<uint8_t>(rng());
        inputs.push_back(random);
    }
    for (const auto& doc : inputs) {
        SCOPED_TRACE(doc.size());
        std::u16string text;
        uint64_t checksum = 0;
        ASSERT_TRUE(PackTaskDetail(doc.data(), doc.size(), text, checksum));
        // The checksum covers the document, not the packed text.
        EXPECT_EQ(checksum, Crc64Of(doc.data(), doc.size()));

        // A buffer of exactly the document's size.
        std::vector<uint8_t> out(doc.size(), 0xEE);
        // Goes in as the capacity of the buffer and comes back as the size of the document.
        uint32_t bytes = doc.size();
        ASSERT_TRUE(UnpackTaskDetail(text, out.data(), &bytes, checksum));
        EXPECT_EQ(bytes, doc.size());
        EXPECT_EQ(out, doc);

        // One byte smaller: refused, buffer and length untouched.
        std::vector<uint8_t> small(doc.size() - 1 + 1, 0xEE);
        bytes = doc.size() - 1;
        // For a document of one byte the smaller capacity would be 0, and that case is left out.
        if (bytes > 0) {
            EXPECT_FALSE(UnpackTaskDetail(text, small.data(), &bytes, checksum));
            EXPECT_EQ(bytes, doc.size() - 1);
            EXPECT_EQ(small, std::vector<uint8_t>(doc.size(), 0xEE));
        }
        // Another checksum: refused.
        bytes = doc.size();
        // The text is intact and the buffer large enough, so the single flipped bit is the one
        // cause for refusal.
        EXPECT_FALSE(UnpackTaskDetail(text, out.data(), &bytes, checksum ^ 1));
    }
    std::u16string text;
    uint64_t checksum = 0;
    EXPECT_FALSE(PackTaskDetail(nullptr, 4, text, checksum));
    uint8_t one = 1;
    EXPECT_FALSE(PackTaskDetail(&one, 0, text, checksum));
}

TEST(TaskDetailPack, DamagedTextIsRefusedWithoutTouchingTheBuffer)
{
    std::vector<uint8_t> doc = Document(3000, 3);
    std::u16string text;
    uint64_t checksum = 0;
    ASSERT_TRUE(PackTaskDetail(doc.data(), doc.size(), text, checksum));
    const char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int tried = 0;
    // Steps of 7 keep the number of unpackings down while the damage still falls on different
    // places within the groups of four.
    for (size_t i = 0; i < text.size(); i += 7) {
        if (text[i] == u'\r' || text[i] == u'\n' || text[i] == u'=') continue;
        std::u16string damaged = text;
        // The shift is 1 to 60, never a multiple of 64, so the character always changes and stays
        // in the alphabet. At i = 7 an A (0) moves by 8 and becomes I.
        damaged[i] = alphabet[(std::u16string(alphabet).find(text[i]) + 1 + i % 60) % 64];
        std::vector<uint8_t> out(doc.size(), 0x55);
        uint32_t bytes = doc.size();
        EXPECT_FALSE(UnpackTaskDetail(damaged, out.data(), &bytes, checksum)) << i;
        EXPECT_EQ(bytes, doc.size());
        EXPECT_EQ(out, std::vector<uint8_t>(doc.size(), 0x55));
        ++tried;
    }
    // Guards against a loop that tested next to nothing; at steps of 7 the packed text must exceed
    // 700 characters.
    EXPECT_GT(tried, 100);
    // Truncated text and an empty one.
    std::vector<uint8_t> out(doc.size());
    uint32_t bytes = doc.size();
    EXPECT_FALSE(UnpackTaskDetail(text.substr(0, text.size() / 2), out.data(), &bytes, checksum));
    EXPECT_FALSE(UnpackTaskDetail(u"", out.data(), &bytes, checksum));
    EXPECT_FALSE(UnpackTaskDetail(text, nullptr, &bytes, checksum));
}

// A packed text committed with the sources: whatever the compressor's version, it unpacks
// to the same document.
TEST(TaskDetailPack, GoldenPackedText)
{
    // HVK_WRITE_GOLDEN=<file> writes a fresh golden file instead of checking.
    if (const char* write = std::getenv("HVK_WRITE_GOLDEN")) {
        std::u16string fresh;
        uint64_t crc = 0;
        std::vector<uint8_t> expected = Document(4000, 11);
        PackTaskDetail(expected.data(), expected.size(), fresh, crc);
        std::ofstream outFile(write, std::ios::binary);
        char head[64];
        // The layout that the reading below expects: the checksum as 16 hex digits, the size in
        // decimal, each on its own line, then the packed text to the end.
        std::snprintf(head, sizeof(head), "%016llx\n%u\n", static_cast<unsigned long long>(crc),
                      static_cast<unsigned>(expected.size()));
        outFile << head << Narrow(fresh);
        return;
    }
    std::ifstream file(HVK_CMDUTIL_TEST_DATA "/golden_task_detail.txt", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::string line, text;
    uint64_t checksum = 0;
    uint32_t size = 0;
    std::getline(file, line);
    checksum = std::stoull(line, nullptr, 16);
    std::getline(file, line);
    size = static_cast<uint32_t>(std::stoul(line));
    std::stringstream rest;
    rest << file.rdbuf();
    text = rest.str();
    std::u16string packed(text.begin(), text.end());
    // The line breaks are part of the packed form, so a file whose CR LF pairs were converted is
    // noticed here.
    EXPECT_NE(packed.find(u"\r\n"), std::u16string::npos);

    // Must have the same arguments as in the writing branch above.
    std::vector<uint8_t> expected = Document(4000, 11);
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(checksum, Crc64Of(expected.data(), expected.size()));
    std::vector<uint8_t> out(size);
    uint32_t bytes = size;
    ASSERT_TRUE(UnpackTaskDetail(packed, out.data(), &bytes, checksum));
    EXPECT_EQ(out, expected);

}
