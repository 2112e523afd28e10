/*
 * Checks the conversions between UTF-8 and UTF-16, and the two string types and helpers that rest
 * on them. Most tests walk a table of inputs and expected results, so a new case is usually one
 * more row. Invalid text turns into U+FFFD and is not reported as an error, and null pointers
 * count as empty text. The later tests cover formatting, strict integer parsing and the
 * null-tolerant length helpers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "KstString.h"

TEST(Conversions, Utf8AndUtf16BothWays)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // The rows cover one to four UTF-8 bytes a character. The last one needs a surrogate pair, so
    // its four bytes become two UTF-16 units and must come back as one character.
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
        {"\xe2\x82\xac 5", u"\u20ac 5"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToWide(c.utf8.data(), c.utf8.size()), c.utf16);
        EXPECT_EQ(WideToAnsi(c.utf16.data(), c.utf16.size()), c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(Conversions, WhatCannotBeRepresentedBecomesTheReplacementCharacter)
{
    // The number of replacement characters matters too: c0 af gives two, one a byte, but the three
    // bytes ed a0 80 give one, and so does the cut-off e2 82. The literal "a\xff" "b" is split
    // because b would otherwise be read as a further hex digit.
    const struct {
        std::string bytes;
        std::u16string expected;
    } bad[] = {
        {"a\xff" "b", u"a\uFFFDb"},            // invalid byte
        {"\xc0\xaf", u"\uFFFD\uFFFD"},          // overlong form
        {"\xed\xa0\x80", u"\uFFFD"},            // an encoded surrogate
        {"\xe2\x82", u"\uFFFD"},                // cut short at the end
        {"\xe2\x82z", u"\uFFFDz"},              // cut short in the middle
        {"\x80", u"\uFFFD"},                    // stray continuation byte
    };
    for (const auto& c : bad) {
        EXPECT_EQ(AnsiToWide(c.bytes.data(), c.bytes.size()), c.expected);
    }
    // D800 is followed by y and not by a low surrogate, and DC00 has no high one before it, so
    // each becomes ef bf bd. The array has no terminator, hence the explicit length 4.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
    EXPECT_EQ(WideToAnsi(lone, 4), "x\xef\xbf\xbdy\xef\xbf\xbd");
}

TEST(Conversions, TheWholeGivenLengthIsConverted)
{
    const char text[] = "ab";
    // sizeof counts the terminator, so three bytes go in. The zero must come out as an ordinary
    // character and not end the conversion.
    const std::u16string withZero = AnsiToWide(text, sizeof text);
    ASSERT_EQ(withZero.size(), 3u);
    EXPECT_EQ(withZero.back(), u'\0');
    std::string out = "old";
    WideToAnsi(u"xy", 3, out);
    EXPECT_EQ(out, std::string("xy\0", 3));
    EXPECT_EQ(AnsiToWide(nullptr, 5), u"");
}

// A conversion into a string replaces whatever it held, shorter or longer, ASCII or not.
TEST(Conversions, ConvertingIntoAStringReplacesWhatItHeld)
{
    // Both targets start longer than any result and are reused from row to row, so a leftover tail
    // or a missed truncation would show up in the comparison.
    std::u16string wide = u"a much longer earlier text \u00e9\u00e9\u00e9";
    std::string narrow = "a much longer earlier text \xc3\xa9\xc3\xa9";
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ab\xc3\xa9" "cd\xe2\x82\xac" "ef", u"ab\u00e9cd\u20acef"},
        {"x", u"x"},
        {"", u""},
        {"\xf0\x9f\x98\x80z", u"\U0001F600z"},
    };
    for (const auto& c : cases) {
        AnsiToWide(c.utf8.data(), c.utf8.size(), wide);
        EXPECT_EQ(wide, c.utf16);
        WideToAnsi(c.utf16.data(), c.utf16.size(), narrow);
        EXPECT_EQ(narrow, c.utf8);
    }
    // Null input must still clear the target, although the given length is 3.
    AnsiToWide(nullptr, 3, wide);
    EXPECT_EQ(wide, u"");
}

TEST(KstString, ConstructorsFromNullAreEmpty)
{
    EXPECT_TRUE(kstWString(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(kstWString(static_cast<const char16_t*>(nullptr)).empty());
    EXPECT_TRUE(kstAString(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(kstAString(static_cast<const char16_t*>(nullptr)).empty());
    // A null pointer wins over the length that comes with it.
    EXPECT_TRUE(kstAString(static_cast<const char16_t*>(nullptr), 4).empty());
}

TEST(KstString, ConvertingConstructorsAndAppends)
{
    EXPECT_EQ(kstWString("caf\xc3\xa9"), u"caf\u00e9");
    // The length is taken from the std::string, so the zero in the middle does not cut the text to
    // "x".
    EXPECT_EQ(kstWString(std::string("x\0y", 3)), std::u16string(u"x\0y", 3));
    EXPECT_EQ(kstAString(u"caf\u00e9"), "caf\xc3\xa9");
    EXPECT_EQ(kstAString(std::u16string(u"ab")), "ab");
    EXPECT_EQ(kstAString(u"abcdef", 3), "abc");

    // Appending null adds nothing and leaves the string usable for the appends after it.
    kstWString w(u"a");
    w += static_cast<const char16_t*>(nullptr);
    w += u"b";
    w += std::u16string(u"c");
    EXPECT_EQ(w, u"abc");

    kstAString a("x");
    a += static_cast<const char*>(nullptr);
    a += static_cast<const char16_t*>(nullptr);
    a += "y";
    a += u"\u00e9";
    EXPECT_EQ(a, "xy\xc3\xa9");
    a = std::string("reset");
    EXPECT_EQ(a, "reset");
}

// Format returns the string's content after the call. An empty format is valid and clears it,
// while an invalid one leaves the earlier content in place, so the returned text alone does not
// tell failure from success.
TEST(KstString, FormatReplacesTheContentOrKeepsItOnError)
{
    kstWString w(u"previous");
    EXPECT_EQ(w.Format(u"%s=%d", u"n", 5), u"n=5");
    EXPECT_EQ(w.Format(u""), u"");
    w = kstWString(u"previous");
    EXPECT_EQ(w.Format(u"%y"), u"previous");

    kstAString a("previous");
    // In a narrow format %S takes wide text, the reverse of its role in a wide one. The shift
    // gives 2^40, which needs the 64-bit conversion.
    EXPECT_EQ(a.Format("%S/%I64u", u"w", 1ULL << 40), "w/1099511627776");
    EXPECT_EQ(a.Format("bad %"), "w/1099511627776");
}

TEST(KstString, ToIntAcceptsOnlyAWholeDecimalInRange)
{
    const struct {
        const char16_t* text;
        int32_t value;
        bool ok;
    } cases[] = {
        {u"42", 42, true},
        {u"+7", 7, true},
        {u"-2147483648", INT32_MIN, true},
        {u"2147483647", INT32_MAX, true},
        {u"0", 0, true},
        {u"-0", 0, true},
        {u"2147483648", 0, false},
        {u"-2147483649", 0, false},
        {u"99999999999999999999", 0, false},
        {u" 42", 0, false},
        {u"42 ", 0, false},
        {u"4a2", 0, false},
        {u"", 0, false},
        {u"-", 0, false},
        {u"+", 0, false},
        {u"0x10", 0, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of the expected result, so a call that never sets it
        // fails the test. Refused texts also have to return 0, which makes the flag the only way
        // to tell them from "0".
        bool ok = !c.ok;
        EXPECT_EQ(ToInt(kstWString(c.text), &ok), c.value) << Utf16ToUtf8(c.text);
        EXPECT_EQ(ok, c.ok) << Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(ToInt(kstWString(u"12")), 12) << "the flag is optional";
}

TEST(KstString, IsEmptyString)
{
    EXPECT_TRUE(IsEmptyString(nullptr));
    EXPECT_TRUE(IsEmptyString(u""));
    EXPECT_FALSE(IsEmptyString(u" "));
    EXPECT_EQ(WideLength(u"abc"), 3u);
    EXPECT_EQ(WideLength(nullptr), 0u);
}
