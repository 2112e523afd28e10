#include "LocalNames.h"

#include "KstString.h"
#include "hvkos/TextEncoding.h"

namespace remotedisk {

namespace {

constexpr char32_t kEscapeFirst = 0xF780;  // byte 0x80
constexpr char32_t kEscapeLast = 0xF7FF;   // byte 0xFF

}  // namespace

bool LocalNameToWide(const std::string& bytes, std::u16string& wide)
{
    wide.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        const hvkos::Utf8Sequence sequence = hvkos::ReadUtf8Sequence(bytes.data() + i, bytes.size() - i);
        if (!sequence.valid) {
            // Each byte of a malformed sequence on its own, so that the name comes back whole.
            wide.push_back(static_cast<char16_t>(kEscapeFirst + (static_cast<unsigned char>(bytes[i]) & 0x7F)));
            ++i;
            continue;
        }
        if (sequence.codePoint >= kEscapeFirst && sequence.codePoint <= kEscapeLast) {
            return false;
        }
        hvkos::AppendUtf16(wide, sequence.codePoint);
        i += sequence.length;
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
