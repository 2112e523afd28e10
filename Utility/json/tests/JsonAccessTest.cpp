// JSON access: the member accessors, array items, parsing and UTF-16 at the edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Json.h"

namespace {

JsonValue Parsed(const std::u16string& text)
{
    JsonValue v;
    EXPECT_TRUE(JsonParse(v, text)) << std::string(text.begin(), text.end());
    return v;
}

// ---- Member accessors -------------------------------------------------------------------

enum class Accessor { String, Int64, Int, UInt, UShort, Bool, IsArray, IsObject };

struct AccessorCase {
    const char* name;
    const char16_t* document;
    const char16_t* key;
    Accessor accessor;
    bool expected;
    int64_t number;          // expected numeric result (Int64, Int, UInt, UShort, Bool)
    const char16_t* text;    // expected string result
};

class MemberAccessorTest : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(MemberAccessorTest, ReadsOnlyTheRightKindAndLeavesTheOutputOtherwise)
{
    const AccessorCase& c = GetParam();
    const JsonValue doc = Parsed(c.document);

    // Every output starts with a sentinel that a false result must leave alone.
    std::u16string s = u"untouched";
    int64_t i64 = 0x5a5a;
    int32_t i32 = 0x5a5a;
    uint32_t u32 = 0x5a5a;
    uint16_t u16 = 0x5a5a;
    bool b = true;
    bool result = false;
    switch (c.accessor) {
    case Accessor::String:
        result = JsonMemberString(doc, c.key, s);
        if (result)
            EXPECT_EQ(s, c.text);
        else
            EXPECT_EQ(s, u"untouched");
        break;
    case Accessor::Int64:
        result = JsonMemberInt64(doc, c.key, i64);
        EXPECT_EQ(i64, result ? c.number : 0x5a5a);
        break;
    case Accessor::Int:
        result = JsonMemberInt(doc, c.key, i32);
        EXPECT_EQ(i32, result ? static_cast<int32_t>(c.number) : 0x5a5a);
        break;
    case Accessor::UInt:
        result = JsonMemberUInt(doc, c.key, u32);
        EXPECT_EQ(u32, result ? static_cast<uint32_t>(c.number) : 0x5a5au);
        break;
    case Accessor::UShort:
        result = JsonMemberUShort(doc, c.key, u16);
        EXPECT_EQ(u16, result ? static_cast<uint16_t>(c.number) : 0x5a5a);
        break;
    case Accessor::Bool:
        result = JsonMemberBool(doc, c.key, b);
        EXPECT_EQ(b, result ? c.number != 0 : true);
        break;
    case Accessor::IsArray:
        result = JsonMemberIsArray(doc, c.key);
        break;
    case Accessor::IsObject:
        result = JsonMemberIsObject(doc, c.key);
        break;
    }
    EXPECT_EQ(result, c.expected);
}

const int64_t kInt64Max = std::numeric_limits<int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Table, MemberAccessorTest,
    ::testing::Values(
        AccessorCase{"StringMember", u"{\"a\":\"x y\"}", u"a", Accessor::String, true, 0, u"x y"},
        AccessorCase{"StringOnArray", u"[\"a\"]", u"a", Accessor::String, false, 0, nullptr},
        AccessorCase{"StringOnString", u"\"a\"", u"a", Accessor::String, false, 0, nullptr},
        AccessorCase{"StringMissingKey", u"{\"b\":\"x\"}", u"a", Accessor::String, false, 0, nullptr},
        AccessorCase{"StringOfInteger", u"{\"a\":5}", u"a", Accessor::String, false, 0, nullptr},
        AccessorCase{"StringOfNull", u"{\"a\":null}", u"a", Accessor::String, false, 0, nullptr},
        AccessorCase{"KeyCaseMatters", u"{\"A\":\"x\"}", u"a", Accessor::String, false, 0, nullptr},
        AccessorCase{"NonAsciiKey", u"{\"n\u00e4me\":\"v\"}", u"n\u00e4me", Accessor::String, true, 0, u"v"},
        // A key written twice is held once: the later value.
        AccessorCase{"KeyTwiceLastWins", u"{\"a\":1,\"a\":2}", u"a", Accessor::Int64, true, 2, nullptr},
        AccessorCase{"KeyTwiceKindOfLast", u"{\"a\":1,\"a\":\"t\"}", u"a", Accessor::Int64, false, 0, nullptr},
        AccessorCase{"Int64OfText", u"{\"a\":\"5\"}", u"a", Accessor::Int64, false, 0, nullptr},
        AccessorCase{"Int64OfBool", u"{\"a\":true}", u"a", Accessor::Int64, false, 0, nullptr},
        AccessorCase{"Int64Negative", u"{\"a\":-5}", u"a", Accessor::Int64, true, -5, nullptr},
        AccessorCase{"Int64Unsigned", u"{\"a\":9223372036854775807}", u"a", Accessor::Int64, true, kInt64Max, nullptr},
        // An unsigned above INT64_MAX keeps its bits (a RESULT64 of all ones reads back as -1).
        AccessorCase{"Int64AllOnes", u"{\"a\":18446744073709551615}", u"a", Accessor::Int64, true, -1, nullptr},
        // A floating value counts only when it is whole and within the 64-bit range.
        AccessorCase{"Int64WholeFloating", u"{\"a\":3.0}", u"a", Accessor::Int64, true, 3, nullptr},
        AccessorCase{"Int64WholeExponent", u"{\"a\":-2e3}", u"a", Accessor::Int64, true, -2000, nullptr},
        AccessorCase{"Int64Fraction", u"{\"a\":3.9}", u"a", Accessor::Int64, false, 0, nullptr},
        AccessorCase{"Int64NegFraction", u"{\"a\":-3.9}", u"a", Accessor::Int64, false, 0, nullptr},
        AccessorCase{"Int64HugeFloating", u"{\"a\":1e300}", u"a", Accessor::Int64, false, 0, nullptr},
        AccessorCase{"Int64OnArray", u"[5]", u"a", Accessor::Int64, false, 0, nullptr},
        // A 32-bit quantity written either way keeps its bits; anything wider is refused.
        AccessorCase{"IntAllOnes32", u"{\"a\":4294967295}", u"a", Accessor::Int, true, -1, nullptr},
        AccessorCase{"IntNegative", u"{\"a\":-2}", u"a", Accessor::Int, true, -2, nullptr},
        AccessorCase{"IntLowest", u"{\"a\":-2147483648}", u"a", Accessor::Int, true, -2147483648LL, nullptr},
        AccessorCase{"IntAbove32Bits", u"{\"a\":4294967303}", u"a", Accessor::Int, false, 0, nullptr},
        AccessorCase{"IntBelowLowest", u"{\"a\":-2147483649}", u"a", Accessor::Int, false, 0, nullptr},
        AccessorCase{"IntFraction", u"{\"a\":1.5}", u"a", Accessor::Int, false, 0, nullptr},
        // Ids, counts and kinds: 0 to 2^32-1, nothing that would wrap onto another row.
        AccessorCase{"UIntHighest", u"{\"a\":4294967295}", u"a", Accessor::UInt, true, 4294967295LL, nullptr},
        AccessorCase{"UIntWholeFloating", u"{\"a\":7.0}", u"a", Accessor::UInt, true, 7, nullptr},
        AccessorCase{"UIntOf2To32", u"{\"a\":4294967296}", u"a", Accessor::UInt, false, 0, nullptr},
        AccessorCase{"UIntOf2To40", u"{\"a\":1099511627776}", u"a", Accessor::UInt, false, 0, nullptr},
        AccessorCase{"UIntNegative", u"{\"a\":-1}", u"a", Accessor::UInt, false, 0, nullptr},
        AccessorCase{"UIntFraction", u"{\"a\":1.5}", u"a", Accessor::UInt, false, 0, nullptr},
        AccessorCase{"UIntOfText", u"{\"a\":\"1\"}", u"a", Accessor::UInt, false, 0, nullptr},
        AccessorCase{"UShortHighest", u"{\"a\":65535}", u"a", Accessor::UShort, true, 65535, nullptr},
        AccessorCase{"UShortAbove16Bits", u"{\"a\":70000}", u"a", Accessor::UShort, false, 0, nullptr},
        AccessorCase{"UShortNegative", u"{\"a\":-1}", u"a", Accessor::UShort, false, 0, nullptr},
        AccessorCase{"UShortOfText", u"{\"a\":\"4698\"}", u"a", Accessor::UShort, false, 0, nullptr},
        AccessorCase{"BoolTrue", u"{\"a\":true}", u"a", Accessor::Bool, true, 1, nullptr},
        AccessorCase{"BoolFalse", u"{\"a\":false}", u"a", Accessor::Bool, true, 0, nullptr},
        AccessorCase{"BoolOfNumber", u"{\"a\":1}", u"a", Accessor::Bool, false, 0, nullptr},
        AccessorCase{"IsArrayOfArray", u"{\"a\":[]}", u"a", Accessor::IsArray, true, 0, nullptr},
        AccessorCase{"IsArrayOfObject", u"{\"a\":{}}", u"a", Accessor::IsArray, false, 0, nullptr},
        AccessorCase{"IsArrayOnArray", u"[[1]]", u"a", Accessor::IsArray, false, 0, nullptr},
        AccessorCase{"IsObjectOfObject", u"{\"a\":{\"b\":1}}", u"a", Accessor::IsObject, true, 0, nullptr},
        AccessorCase{"IsObjectOfArray", u"{\"a\":[]}", u"a", Accessor::IsObject, false, 0, nullptr}),
    [](const ::testing::TestParamInfo<AccessorCase>& info) { return std::string(info.param.name); });

TEST(JsonMember, ObjectAndArrayReadersPointIntoTheDocument)
{
    const JsonValue doc = Parsed(u"{\"o\":{\"k\":\"v\"},\"a\":[1,2]}");
    const JsonValue* object = nullptr;
    ASSERT_TRUE(JsonMemberObject(doc, u"o", object));
    std::u16string v;
    EXPECT_TRUE(JsonMemberString(*object, u"k", v));
    EXPECT_EQ(v, u"v");

    const JsonValue* array = nullptr;
    EXPECT_FALSE(JsonMemberObject(doc, u"a", array));
    EXPECT_EQ(array, nullptr);
    ASSERT_TRUE(JsonMemberArray(doc, u"a", array));
    EXPECT_EQ(array->size(), 2u);
    const JsonValue* notArray = nullptr;
    EXPECT_FALSE(JsonMemberArray(doc, u"o", notArray));
    EXPECT_EQ(notArray, nullptr);
}

TEST(JsonMember, SixtyFourBitReadersKeepTheBitsOfACode)
{
    // RESULT64 codes are written as JSON integers; a failure code from another module may
    // have its high bits set, and a signed writer stores it negative.
    const JsonValue doc = Parsed(u"{\"ErrorCode\":18446744069414584321,\"n\":-1}");
    uint64_t code = 0;
    ASSERT_TRUE(JsonMemberUInt64(doc, u"ErrorCode", code));
    EXPECT_EQ(code, 0xffffffff00000001ULL);
    ASSERT_TRUE(JsonMemberUInt64(doc, u"n", code));
    EXPECT_EQ(code, 0xffffffffffffffffULL);
}

// ---- Array items ------------------------------------------------------------------------

TEST(JsonArrayItem, NestedArraysAndTheSharedNullValue)
{
    const JsonValue doc = Parsed(u"{\"rows\":[[1,[2,3]],[],\"x\"]}");
    const JsonValue* rows = nullptr;
    ASSERT_TRUE(JsonMemberArray(doc, u"rows", rows));

    EXPECT_EQ(JsonArrayItem(JsonArrayItem(JsonArrayItem(*rows, 0), 1), 1), JsonValue(3));
    EXPECT_TRUE(JsonArrayItem(*rows, 1).is_array());
    EXPECT_EQ(JsonArrayItem(*rows, 2), JsonValue("x"));

    const JsonValue& pastEnd = JsonArrayItem(*rows, 3);        // index == size
    const JsonValue& emptyInner = JsonArrayItem(JsonArrayItem(*rows, 1), 0);
    const JsonValue& onString = JsonArrayItem(JsonArrayItem(*rows, 2), 0);
    const JsonValue& onObject = JsonArrayItem(doc, 0);
    for (const JsonValue* v : {&pastEnd, &emptyInner, &onString, &onObject}) {
        EXPECT_TRUE(v->is_null());
        EXPECT_EQ(v, &pastEnd);  // one process-wide null value
    }
    EXPECT_TRUE(JsonArrayItem(*rows, std::numeric_limits<size_t>::max()).is_null());
}

// ---- Parsing -----------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::u16string text;
    bool expected;
};

class JsonParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonParseTest, WholeTextOrNothing)
{
    const ParseCase& c = GetParam();
    JsonValue out = {{"previous", 1}};
    EXPECT_EQ(JsonParse(out, c.text), c.expected);
    if (!c.expected)
        EXPECT_TRUE(out.is_null());
    else
        EXPECT_FALSE(out.is_null());
}

std::u16string Nested(size_t depth)
{
    return std::u16string(depth, u'[') + std::u16string(depth, u']');
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonParseTest,
    ::testing::Values(
        ParseCase{"Empty", u"", false},
        ParseCase{"OnlyBlanks", u"  \t\r\n", false},
        ParseCase{"SecondValue", u"{\"a\":1} {\"b\":2}", false},
        ParseCase{"TrailingGarbage", u"[1]x", false},
        ParseCase{"CutOff", u"{\"a\":", false},
        ParseCase{"CutOffString", u"{\"a\":\"abc", false},
        ParseCase{"TrailingBlanks", u"{\"a\":1} \t\r\n ", true},
        ParseCase{"LeadingBlanks", u"\n  [1,2]", true},
        ParseCase{"Scalar", u"42", true},
        ParseCase{"Comment", u"{\"a\":1} // no", false},
        ParseCase{"LoneHighSurrogateEscape", u"{\"a\":\"\\ud800\"}", false},
        ParseCase{"ModerateNesting", Nested(100), true},
        ParseCase{"DeepestNesting", Nested(512), true},
        ParseCase{"OneLevelTooDeep", Nested(513), false},
        // Brackets inside strings are text, not nesting.
        ParseCase{"BracketsInAString", u"[\"" + std::u16string(1000, u'[') + u"\\\"{\"]", true},
        // Deeper than any document of the system: refused instead of exhausting the stack
        // of whoever writes it out again.
        ParseCase{"HostileNesting", Nested(100000), false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(JsonParse, MessageBodiesByByteCount)
{
    const std::u16string body = u"{\"id\":7}";
    JsonValue v;
    // A body of bytes / 2 units, not terminated; an odd last byte is ignored.
    ASSERT_TRUE(JsonParseBytes(v, body.data(), body.size() * 2 + 1));
    EXPECT_EQ(v["id"], 7);
    // A count that includes the terminator, as a builder's byte size does.
    ASSERT_TRUE(JsonParseBytes(v, body.c_str(), body.size() * 2 + 2));
    EXPECT_EQ(v["id"], 7);
    // A count that stops short of the end is a cut-off text.
    EXPECT_FALSE(JsonParseBytes(v, body.data(), (body.size() - 1) * 2));
    EXPECT_FALSE(JsonParseBytes(v, nullptr, 0));
    EXPECT_FALSE(JsonParse(v, nullptr, 5));
    EXPECT_TRUE(v.is_null());

    // A body at an odd address (inside a packet, after an odd-sized record), terminated
    // or not, with a character outside the BMP.
    const std::u16string text = u"{\"n\":\"\u00e4\U0001F600\",\"id\":7}";
    std::vector<uint8_t> bytes(1 + text.size() * 2 + 2 + 1, 0);
    std::memcpy(bytes.data() + 1, text.c_str(), text.size() * 2 + 2);
    for (size_t count : {text.size() * 2, text.size() * 2 + 2}) {
        v = nullptr;
        ASSERT_TRUE(JsonParseBytes(v, bytes.data() + 1, count)) << count;
        EXPECT_EQ(v["id"], 7);
        EXPECT_EQ(JsonToWide(v["n"]), u"\u00e4\U0001F600");
    }
}

TEST(JsonParse, Utf8TextMustBeValid)
{
    JsonValue v;
    EXPECT_TRUE(JsonParseUtf8(v, "{\"k\":\"\xc3\xa9\"}"));
    EXPECT_EQ(JsonToWide(v["k"]), u"\u00e9");
    EXPECT_FALSE(JsonParseUtf8(v, "{\"k\":\"\xff\"}"));
    EXPECT_TRUE(v.is_null());
}

// The parse's work grows in line with the text: a document of twice the objects takes at most
// twice the steps to build, in the shapes where a builder that looks through the parent
// container again at each object's end (the library's, given a call-back) does the square of
// the work. Counted, not timed (bench_foundation's JsonParseTwiceTheObjects row times it).
TEST(JsonParse, WorkGrowsInLineWithTheText)
{
    const auto objectsInAnArray = [](size_t n) {
        std::string text = "[";
        for (size_t i = 0; i < n; ++i)
            text += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"name\":\"PC-" + std::to_string(i) + "\"}";
        return text + "]";
    };
    const auto objectsInAnObject = [](size_t n) {
        std::string text = "{";
        for (size_t i = 0; i < n; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"a\":[1,{\"b\":null}]}";
        return text + "}";
    };
    struct Shape {
        const char* what;
        std::function<std::string(size_t)> text;
        bool utf16;  // parsed as a message body
    };
    const Shape shapes[] = {
        {"objects in an array", objectsInAnArray, false},
        {"objects in an array, a message body", objectsInAnArray, true},
        {"objects (each holding an object) as members of an object", objectsInAnObject, false},
    };
    constexpr size_t kObjects = 5000;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        uint64_t steps[2] = {};
        for (size_t twice = 0; twice < 2; ++twice) {
            const std::string text = shape.text(kObjects << twice);
            JsonValue v;
            bool parsed;
            if (shape.utf16) {
                const std::u16string wide(text.begin(), text.end());
                parsed = JsonParseBytes(v, wide.data(), wide.size() * 2);
            } else {
                parsed = JsonParseUtf8(v, text);
            }
            ASSERT_TRUE(parsed);
            ASSERT_EQ(v.size(), kObjects << twice);
            steps[twice] = JsonLastParseSteps();
        }
        // At least a start and an end per object: else the parse was not counted at all.
        EXPECT_GE(steps[0], 2 * kObjects) << steps[0] << " steps for " << kObjects
                                          << " objects: the parse did not build through its counted steps";
        EXPECT_LE(steps[1], 2 * steps[0]) << kObjects << " objects: " << steps[0] << " steps; " << 2 * kObjects
                                          << ": " << steps[1];
    }
    // A text refused before anything is built counts nothing.
    JsonValue v;
    EXPECT_FALSE(JsonParseUtf8(v, std::string(600, '[') + std::string(600, ']')));
    EXPECT_EQ(JsonLastParseSteps(), 0u);
}

// ---- UTF-16 at the edges ------------------------------------------------------------------

TEST(JsonUtf16, NonBmpCharactersSurviveParseReadAndDump)
{
    // U+1F600 raw and as an escaped surrogate pair, U+10437, and a BMP character.
    const std::u16string text =
        u"{\"raw\":\"a\U0001F600b\",\"esc\":\"\\ud83d\\ude00\",\"\U00010437\":\"\u00e9\"}";
    JsonValue doc;
    ASSERT_TRUE(JsonParse(doc, text));
    std::u16string s;
    ASSERT_TRUE(JsonMemberString(doc, u"raw", s));
    EXPECT_EQ(s, u"a\U0001F600b");
    ASSERT_TRUE(JsonMemberString(doc, u"esc", s));
    EXPECT_EQ(s, u"\U0001F600");
    ASSERT_TRUE(JsonMemberString(doc, u"\U00010437", s));
    EXPECT_EQ(s, u"\u00e9");

    // The dump writes the characters themselves (no escapes), members in key order.
    const std::u16string dumped = JsonDump(doc);
    EXPECT_EQ(dumped, u"{\"esc\":\"\U0001F600\",\"raw\":\"a\U0001F600b\",\"\U00010437\":\"\u00e9\"}");
    JsonValue again;
    ASSERT_TRUE(JsonParse(again, dumped));
    EXPECT_EQ(again, doc);
}

TEST(JsonUtf16, UnpairedSurrogatesAndBadUtf8AreReplacedNotThrown)
{
    // The "ANSI code page" is UTF-8: only an unpaired surrogate falls outside it.
    const std::u16string lone = u"x\xD800y\xDC00";
    const JsonValue value = JsonFromWide(lone);
    EXPECT_EQ(JsonToWide(value), u"x\uFFFDy\uFFFD");

    JsonValue doc;
    ASSERT_TRUE(JsonParse(doc, u"{\"k\":\"a\xD83D\"}"));
    std::u16string s;
    ASSERT_TRUE(JsonMemberString(doc, u"k", s));
    EXPECT_EQ(s, u"a\uFFFD");

    // A string that holds invalid UTF-8 (put there by code, not by the parser) dumps with
    // the replacement character instead of throwing.
    JsonValue bad = {{"k", std::string("a\xff" "b")}};
    EXPECT_EQ(JsonDump(bad), u"{\"k\":\"a\uFFFDb\"}");
    EXPECT_EQ(JsonToWide(JsonValue(5)), u"");
    EXPECT_EQ(JsonKey(u"n\u00e4me"), "n\xc3\xa4me");
}

// ---- IJson ---------------------------------------------------------------------------------

TEST(IJsonDocument, CountAndOutputConvention)
{
    IJson* doc = IJson::Create();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->Value().is_null());
    EXPECT_EQ(doc->AddRef(), 2);
    EXPECT_EQ(doc->Release(), 1);

    // A given document is emptied and refilled, not replaced.
    doc->Value() = {{"old", 1}};
    IJson* given = doc;
    JsonValue* out = JsonPrepareOut(&given);
    ASSERT_EQ(out, &doc->Value());
    EXPECT_EQ(given, doc);
    EXPECT_TRUE(doc->Value().is_null());

    // A null pointer gets a new document holding null.
    IJson* created = nullptr;
    out = JsonPrepareOut(&created);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(out, &created->Value());
    EXPECT_TRUE(out->is_null());
    EXPECT_EQ(JsonPrepareOut(nullptr), nullptr);

    EXPECT_EQ(created->Release(), 0);
    EXPECT_EQ(doc->Release(), 0);
}

}  // namespace
