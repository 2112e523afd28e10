/*
 * Checks WinFormat's printf-like output against exact texts, for narrow and UTF-16 targets. Narrow
 * and Wide fold result and output into one comparable string, and BOTH runs one format through the
 * two of them. Cases that depend on the format's own width are written out per width. The last
 * test calls WinFormat directly, because it must see the target after a refusal.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "WinFormat.h"

namespace {

template <class... A>
std::string Narrow(const char* format, A... args)
{
    // The marker makes a call that succeeds without writing show up as a mismatch.
    std::string out = "<unchanged>";
    if (!WinFormat(out, format, args...)) {
        return "<invalid>";
    }
    return out;
}

template <class... A>
std::u16string Wide(const char16_t* format, A... args)
{
    std::u16string out = u"<unchanged>";
    if (!WinFormat(out, format, args...)) {
        return u"<invalid>";
    }
    return out;
}

// Widens byte by byte, so it suits ASCII only; other expected texts are written as u"" literals.
std::u16string U(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

// Every conversion whose arguments are the same for both widths, checked in both.
#define BOTH(fmt, expected, ...)                                                   \
    do {                                                                           \
        EXPECT_EQ(Narrow(fmt, __VA_ARGS__), std::string(expected)) << fmt;         \
        EXPECT_EQ(Wide(u"" fmt, __VA_ARGS__), U(expected)) << fmt;                 \
    } while (0)

TEST(WinFormat, IntegerConversionsInBothWidths)
{
    BOTH("%d", "42", 42);
    BOTH("%d", "-42", -42);
    BOTH("%i", "7", 7);
    BOTH("%d", "-2147483648", INT_MIN);
    BOTH("%u", "4294967295", 4294967295u);
    BOTH("%x", "ff", 255);
    BOTH("%X", "FF", 255);
    BOTH("%#x", "0xff", 255);
    BOTH("%#X", "0XFF", 255);
    // Zero gets no 0x prefix, even with the # flag.
    BOTH("%#x", "0", 0);
    BOTH("%o", "10", 8);
    BOTH("%#o", "010", 8);
    // The l prefix takes a 32-bit argument here, as on Windows; 64-bit values use I64 or ll.
    BOTH("%ld", "-5", -5);
    BOTH("%lu", "4000000000", 4000000000u);
    BOTH("%lx", "deadbeef", 0xdeadbeefu);
    // Only the low 16 bits count: 65535 is 0xffff, read as -1, and 65537 is 0x10001, read as 1.
    BOTH("%hd", "-1", 65535);
    BOTH("%hu", "1", 65537);
    BOTH("%hhx", "ff", 0x1ff);
    BOTH("%I64d", "-9223372036854775808", INT64_MIN);
    BOTH("%I64u", "18446744073709551615", UINT64_MAX);
    BOTH("%I64x", "800006", 0x800006ULL);
    BOTH("%I64X", "ABCDEF0123456789", 0xabcdef0123456789ULL);
    BOTH("%lld", "-1234567890123", -1234567890123LL);
    BOTH("%llu", "1234567890123", 1234567890123ULL);
    BOTH("%llx", "ffffffffffffffff", ~0ULL);
    BOTH("%I32d", "-3", -3);
    BOTH("%zu", "12", static_cast<size_t>(12));
}

TEST(WinFormat, FlagsWidthAndPrecisionInBothWidths)
{
    BOTH("%5d", "   42", 42);
    BOTH("%-5d|", "42   |", 42);
    BOTH("%05d", "00042", 42);
    // The sign counts toward the width: one sign and four digits make 5.
    BOTH("%05d", "-0042", -42);
    BOTH("%-05d|", "42   |", 42);
    BOTH("%+d", "+42", 42);
    BOTH("% d", " 42", 42);
    BOTH("%+d", "-42", -42);
    BOTH("%.3d", "042", 42);
    BOTH("%8.3d", "     042", 42);
    // A precision cancels the zero flag, so the three digits are padded with blanks to 8.
    BOTH("%08.3d", "     042", 42);
    // Precision 0 with value 0 prints no digit; the bar shows that nothing came before it.
    BOTH("%.0d|", "|", 0);
    BOTH("%*d", "   42", 5, 42);
    BOTH("%-*d|", "42   |", 5, 42);
    // A negative width argument means left alignment in its absolute value, here 5.
    BOTH("%*d|", "42   |", -5, 42);
    // The prefix is part of the width: 2 characters and 8 digits make 10.
    BOTH("%#010x", "0x000000ff", 255);
    BOTH("%08I64X", "0000ABCD", 0xabcdULL);
}

TEST(WinFormat, FloatingConversionsInBothWidths)
{
    BOTH("%f", "1.500000", 1.5);
    BOTH("%lf", "2.250000", 2.25);
    BOTH("%.2f", "3.14", 3.14159);
    BOTH("%.0f", "3", 3.4);
    BOTH("%8.3f", "  -1.250", -1.25);
    BOTH("%-8.1f|", "2.5     |", 2.5);
    BOTH("%08.2f", "00003.50", 3.5);
    BOTH("%+.1f", "+0.5", 0.5);
    BOTH("%.*f", "1.2346", 4, 1.23456);
    BOTH("%e", "1.500000e+00", 1.5);
    BOTH("%.2E", "1.23E+04", 12345.0);
    BOTH("%g", "0.0001", 0.0001);
    // The exponent -5 is below -4, so the exponent form is chosen; 0.0001 above, at -4, stays
    // fixed.
    BOTH("%G", "1E-05", 0.00001);
}

TEST(WinFormat, CharactersPercentAndPointers)
{
    BOTH("%c", "A", 'A');
    BOTH("[%3c]", "[  x]", 'x');
    BOTH("[%-3c]", "[x  ]", 'x');
    // The 0 is not consumed by the format; it only fills BOTH's argument list.
    BOTH("100%%", "100%", 0);
    BOTH("%%d", "%d", 0);
    BOTH("%5%", "%", 0);
    // Pointers print as 16 upper-case digits without a prefix, null included.
    BOTH("%p", "00000000DEADBEEF", reinterpret_cast<void*>(0xdeadbeefULL));
    BOTH("%p", "0000000000000000", static_cast<void*>(nullptr));
    BOTH("no conversions", "no conversions", 0);
    // The other width's character: %C, and the explicit h/l/w prefixes.
    EXPECT_EQ(Narrow("%C", u'\u00e9'), "\xc3\xa9");
    EXPECT_EQ(Narrow("%lc%wc%hc", u'a', u'b', 'c'), "abc");
    EXPECT_EQ(Wide(u"%C", 'z'), u"z");
    EXPECT_EQ(Wide(u"%c", u'\u20ac'), u"\u20ac");
    EXPECT_EQ(Wide(u"%hc%lc", 'h', u'l'), u"hl");
}

TEST(WinFormat, StringsOfTheOwnAndTheOtherWidth)
{
    // Narrow format: %s narrow, %S wide.
    EXPECT_EQ(Narrow("%s|%S", "ab", u"cd"), "ab|cd");
    // h always means narrow and l or w wide, whatever the format's own width.
    EXPECT_EQ(Narrow("%hs|%ls|%ws", "h", u"l", u"w"), "h|l|w");
    EXPECT_EQ(Narrow("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]");
    // The surrogate pair of U+1F600 must be joined into one four-byte UTF-8 sequence.
    EXPECT_EQ(Narrow("%S", u"\u00e9\u20ac\U0001F600"), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(Narrow("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
              "(null)|(null)");
    // Wide format: %s wide, %S narrow.
    EXPECT_EQ(Wide(u"%s|%S", u"ab", "cd"), u"ab|cd");
    EXPECT_EQ(Wide(u"%hs|%ls|%ws", "h", u"l", u"w"), u"h|l|w");
    EXPECT_EQ(Wide(u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcdef"), u"[   ab][ab   ][ab]");
    EXPECT_EQ(Wide(u"%S", "\xc3\xa9\xf0\x9f\x98\x80"), u"\u00e9\U0001F600");
    EXPECT_EQ(Wide(u"[%6S]", "ab"), u"[    ab]");
    EXPECT_EQ(Wide(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    // A precision never splits a character, and never reads past itself.
    EXPECT_EQ(Wide(u"%.1s", u"\U0001F600x"), u"");
    // Precision counts bytes here: the two-byte character fits in 2, but with 1 it is left out
    // whole.
    EXPECT_EQ(Narrow("%.2s", "\xc3\xa9x"), "\xc3\xa9");
    EXPECT_EQ(Narrow("%.1s", "\xc3\xa9x"), "");
    // No zero follows the array, so the precision of 3 is what must stop the read.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(Narrow("%.3s", unterminated), "abc");
}

TEST(WinFormat, TheFailureLineFormat)
{
    EXPECT_EQ(Wide(u"file: %S, line: %d, error = 0x%I64x, lasterror = %d \n", "a/b.cpp", 128,
                   0x800006ULL, 2),
              u"file: a/b.cpp, line: 128, error = 0x800006, lasterror = 2 \n");
    EXPECT_EQ(Wide(u"Loadd %S err=%u", "x.dll", 2u), u"Loadd x.dll err=2");
}

TEST(WinFormat, InvalidFormatsLeaveTheTargetAlone)
{
    // Covers formats that end before their conversion letter, unknown letters, %n and an oversized
    // width. With "abc%" the text before the error must not reach the target either.
    for (const char* bad : {"%", "abc%", "%y", "%n", "%5", "%l", "%I64", "%99999999d"}) {
        std::string out = "kept";
        // Gives %n a valid int to point at, so an accepted %n would fail the check rather than
        // write through a stray pointer.
        int dummy = 0;
        EXPECT_FALSE(WinFormat(out, bad, &dummy)) << bad;
        EXPECT_EQ(out, "kept") << bad;
    }
    std::u16string wide = u"kept";
    EXPECT_FALSE(WinFormat(wide, u"%q", 1));
    EXPECT_EQ(wide, u"kept");
    EXPECT_FALSE(WinFormat(wide, static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(wide, u"kept");
}
