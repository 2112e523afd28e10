// Strings of both widths. UTF-16 is char16_t; the "ANSI code page" is UTF-8 on this
// system, so the narrow/wide conversions are UTF-8 <-> UTF-16. Unpaired surrogates
// and invalid bytes become the replacement character.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdarg>
#include <string>

std::u16string AnsiToWide(const char* text, size_t byteCount);
// The forms with out write into it in place of what it held, reusing its room.
void AnsiToWide(const char* text, size_t byteCount, std::u16string& out);
std::string WideToAnsi(const char16_t* text, size_t charCount);
void WideToAnsi(const char16_t* text, size_t charCount, std::string& out);

// Database column texts are UTF-8; today the same conversion as the code page's.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

size_t WideLength(const char16_t* text);  // like wcslen, for char16_t

template <class C>
class kst_basic_string;

template <>
class kst_basic_string<char16_t> : public std::u16string {
public:
    kst_basic_string() = default;
    kst_basic_string(const kst_basic_string&) = default;
    kst_basic_string& operator=(const kst_basic_string&) = default;
    kst_basic_string(const std::u16string& s) : std::u16string(s) {}
    kst_basic_string(const std::string& s);
    kst_basic_string(const char* s);
    kst_basic_string(const char16_t* s);

    kst_basic_string& operator+=(const std::u16string& s);
    kst_basic_string& operator+=(const char16_t* s);

    kst_basic_string& Format(const char16_t* format, ...);
    kst_basic_string& FormatV(const char16_t* format, va_list args);
};

template <>
class kst_basic_string<char> : public std::string {
public:
    kst_basic_string() = default;
    kst_basic_string(const kst_basic_string&) = default;
    kst_basic_string& operator=(const kst_basic_string&) = default;
    kst_basic_string(const char16_t* s, size_t count);
    kst_basic_string(const std::string& s) : std::string(s) {}
    kst_basic_string(const std::u16string& s);
    kst_basic_string(const char* s);
    kst_basic_string(const char16_t* s);

    kst_basic_string& operator=(const std::string& s);
    kst_basic_string& operator+=(const char* s);
    kst_basic_string& operator+=(const char16_t* s);

    kst_basic_string& Format(const char* format, ...);
    kst_basic_string& FormatV(const char* format, va_list args);
};

using kstWString = kst_basic_string<char16_t>;
using kstAString = kst_basic_string<char>;

// Whole text: optional sign, decimal digits, nothing else, within int32.
int32_t ToInt(const kstWString& text, bool* ok = nullptr);
bool IsEmptyString(const char16_t* text);
