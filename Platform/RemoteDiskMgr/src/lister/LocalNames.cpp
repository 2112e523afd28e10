#include "LocalNames.h"

#include "KstString.h"

namespace remotedisk {

namespace {

constexpr char32_t kEscapeFirst = 0xF780;  // byte 0x80
constexpr char32_t kEscapeLast = 0xF7FF;   // byte 0xFF

// The length of the valid UTF-8 sequence at i and its code point; 0 when the byte at i does
// not start one.
size_t ValidSequence(const std::string& s, size_t i, char32_t& cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    size_t need;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + need >= s.size()) {
        return 0;
    }
    for (size_t j = 1; j <= need; ++j) {
        const auto cc = static_cast<unsigned char>(s[i + j]);
        if ((cc & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return need + 1;
}

}  // namespace

bool LocalNameToWide(const std::string& bytes, std::u16string& wide)
{
    wide.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const size_t length = ValidSequence(bytes, i, cp);
        if (length == 0) {
            wide.push_back(static_cast<char16_t>(kEscapeFirst + (static_cast<unsigned char>(bytes[i]) & 0x7F)));
            ++i;
            continue;
        }
        if (cp >= kEscapeFirst && cp <= kEscapeLast) {
            return false;
        }
        wide += Utf8ToUtf16(bytes.substr(i, length));
        i += length;
    }
    return true;
}

std::string WideToLocalName(const std::u16string& wide)
{
    std::string out;
    std::u16string run;  // text between escaped bytes
    for (const char16_t c : wide) {
        if (c >= kEscapeFirst && c <= kEscapeLast) {
            out += Utf16ToUtf8(run);
            run.clear();
            out.push_back(static_cast<char>(0x80 | (c - kEscapeFirst)));
        } else {
            run.push_back(c);
        }
    }
    return out + Utf16ToUtf8(run);
}

}  // namespace remotedisk
