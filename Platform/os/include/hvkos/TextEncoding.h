// UTF-8 <-> UTF-16 over exact lengths (embedded zeros are kept). Invalid bytes, overlong
// forms, encoded surrogates and unpaired surrogates become U+FFFD; nothing fails.
#pragma once

#include <cstddef>
#include <string>

namespace hvkos {

std::u16string Utf8ToUtf16Text(const char* text, size_t byteCount);
// The same into out, in place of what it held (its room is reused: a reader that converts
// row after row into one string allocates only when a text is longer than any before).
void Utf8ToUtf16Text(const char* text, size_t byteCount, std::u16string& out);

// The UTF-8 sequence at the start of [text, text + byteCount): its length in bytes and, when
// it is well formed (shortest form, no surrogate, at most U+10FFFF), valid and its code point.
// A malformed one gives the bytes a decoder replaces with one U+FFFD: 1 for a bad lead byte,
// the lead and its continuation bytes when cut short, the whole sequence when overlong.
struct Utf8Sequence {
    size_t length;
    bool valid;
    char32_t codePoint;
};
Utf8Sequence ReadUtf8Sequence(const char* text, size_t byteCount);
// The code point's one or two UTF-16 units appended to out.
void AppendUtf16(std::u16string& out, char32_t codePoint);
std::string Utf16ToUtf8Text(const char16_t* text, size_t unitCount);
void Utf16ToUtf8Text(const char16_t* text, size_t unitCount, std::string& out);

}  // namespace hvkos
