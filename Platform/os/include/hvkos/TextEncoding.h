// UTF-8 <-> UTF-16 over exact lengths (embedded zeros are kept). Invalid bytes, overlong
// forms, encoded surrogates and unpaired surrogates become U+FFFD; nothing fails.
#pragma once

#include <cstddef>
#include <string>

namespace hvkos {

std::u16string Utf8ToUtf16Text(const char* text, size_t byteCount);
std::string Utf16ToUtf8Text(const char16_t* text, size_t unitCount);

}  // namespace hvkos
