/*
 * Converts between UTF-8 and UTF-16 and gives the two kst_basic_string types their constructors,
 * appends and formatting. The Ansi names treat narrow text as UTF-8, just like the Utf8 ones, and
 * end in the same hvkos converters. Constructors and += take a null pointer as empty text,
 * measuring terminated input before they copy or convert it. ToInt parses decimal text strictly.
 */
#include "KstString.h"

#include <climits>

#include "WinFormat.h"
#include "hvkos/TextEncoding.h"

namespace {

// s must not be null, so callers test it first; WideLength makes that test itself.
size_t NarrowLength(const char* s)
{
    size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

}  // namespace

std::u16string AnsiToWide(const char* text, size_t byteCount)
{
    return hvkos::Utf8ToUtf16Text(text, byteCount);
}

void AnsiToWide(const char* text, size_t byteCount, std::u16string& out)
{
    hvkos::Utf8ToUtf16Text(text, byteCount, out);
}

std::string WideToAnsi(const char16_t* text, size_t charCount)
{
    return hvkos::Utf16ToUtf8Text(text, charCount);
}

void WideToAnsi(const char16_t* text, size_t charCount, std::string& out)
{
    hvkos::Utf16ToUtf8Text(text, charCount, out);
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    return hvkos::Utf8ToUtf16Text(text.data(), text.size());
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    return hvkos::Utf16ToUtf8Text(text.data(), text.size());
}

// Counts char16_t units, so a character stored as a surrogate pair counts as two.
size_t WideLength(const char16_t* text)
{
    if (text == nullptr) {
        return 0;
    }
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

// ---- kst_basic_string<char16_t> ----

kst_basic_string<char16_t>::kst_basic_string(const std::string& s)
    : std::u16string(AnsiToWide(s.data(), s.size()))
{
}

kst_basic_string<char16_t>::kst_basic_string(const char* s)
{
    if (s != nullptr) {
        AnsiToWide(s, NarrowLength(s), *this);
    }
}

kst_basic_string<char16_t>::kst_basic_string(const char16_t* s)
{
    if (s != nullptr) {
        assign(s, WideLength(s));
    }
}

kst_basic_string<char16_t>& kst_basic_string<char16_t>::operator+=(const std::u16string& s)
{
    append(s);
    return *this;
}

kst_basic_string<char16_t>& kst_basic_string<char16_t>::operator+=(const char16_t* s)
{
    if (s != nullptr) {
        append(s, WideLength(s));
    }
    return *this;
}

kst_basic_string<char16_t>& kst_basic_string<char16_t>::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

kst_basic_string<char16_t>& kst_basic_string<char16_t>::FormatV(const char16_t* format, va_list args)
{
    // Formatting goes into a local, so a failure keeps the old text and arguments that point into
    // this string stay readable until assign.
    std::u16string result;
    if (WinFormatV(result, format, args)) {
        assign(result);
    }
    return *this;
}

// ---- kst_basic_string<char> ----

kst_basic_string<char>::kst_basic_string(const char16_t* s, size_t count)
    : std::string(s != nullptr ? WideToAnsi(s, count) : std::string())
{
}

kst_basic_string<char>::kst_basic_string(const std::u16string& s)
    : std::string(WideToAnsi(s.data(), s.size()))
{
}

kst_basic_string<char>::kst_basic_string(const char* s)
{
    if (s != nullptr) {
        assign(s, NarrowLength(s));
    }
}

kst_basic_string<char>::kst_basic_string(const char16_t* s)
{
    if (s != nullptr) {
        WideToAnsi(s, WideLength(s), *this);
    }
}

kst_basic_string<char>& kst_basic_string<char>::operator=(const std::string& s)
{
    // The base operator is named outright; *this = s would call this function again without end.
    std::string::operator=(s);
    return *this;
}

kst_basic_string<char>& kst_basic_string<char>::operator+=(const char* s)
{
    if (s != nullptr) {
        append(s, NarrowLength(s));
    }
    return *this;
}

kst_basic_string<char>& kst_basic_string<char>::operator+=(const char16_t* s)
{
    if (s != nullptr) {
        append(WideToAnsi(s, WideLength(s)));
    }
    return *this;
}

kst_basic_string<char>& kst_basic_string<char>::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

kst_basic_string<char>& kst_basic_string<char>::FormatV(const char* format, va_list args)
{
    std::string result;
    if (WinFormatV(result, format, args)) {
        assign(result);
    }
    return *this;
}

// ---- small helpers ----

int32_t ToInt(const kstWString& text, bool* ok)
{
    // ok starts true and only fail() clears it; with a null ok, a failure looks the same as a
    // parsed 0.
    if (ok != nullptr) {
        *ok = true;
    }
    auto fail = [ok]() {
        if (ok != nullptr) {
            *ok = false;
        }
        return 0;
    };
    size_t i = 0;
    bool negative = false;
    // One sign at most: the second one in "+-5" fails as a non-digit.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a lone sign stop here; the loop would let them through as 0.
    if (i == text.size()) {
        return fail();
    }
    // The limit is on the magnitude, one larger for negatives: "-2147483648" passes, "2147483648"
    // fails. INT32_MIN is widened before negation because its positive does not fit 32 bits.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') {
            return fail();
        }
        value = value * 10 + (c - u'0');
        // Checked after each digit, so value is at most 2147483648 before the next one and cannot
        // overflow int64_t, however long the text.
        if (value > limit) {
            return fail();
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

bool IsEmptyString(const char16_t* text) { return text == nullptr || text[0] == 0; }
