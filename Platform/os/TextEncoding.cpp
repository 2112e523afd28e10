/*
 * Converts text between UTF-8 and UTF-16, turning malformed input into U+FFFD instead of reporting
 * an error. Both directions loop over the input, copying a run of ASCII in one step and otherwise
 * decoding one sequence, unit or surrogate pair. The forms that fill a caller's string clear it
 * first, so the input must not point into that string.
 */
#include "hvkos/TextEncoding.h"

#include <cstdint>
#include <type_traits>

namespace hvkos {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate, since it checks neither. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The run of ASCII that starts at text[i], if any, appended to out one unit for one: most of
// every text here is ASCII, which reads the same in either form. i moves past the run.
template <class Unit, class Out>
bool AppendAsciiRun(const Unit* text, size_t count, size_t& i, Out& out)
{
    size_t end = i;
    // Where char is signed, a byte such as 0xC3 is negative and would pass as ASCII without the
    // unsigned cast.
    while (end < count && static_cast<std::make_unsigned_t<Unit>>(text[end]) < 0x80) {
        ++end;
    }
    if (end == i) {
        return false;
    }
    const size_t at = out.size();
    out.resize(at + (end - i));
    for (auto* to = &out[at]; i < end; ++i) {
        *to++ = static_cast<typename Out::value_type>(text[i]);
    }
    return true;
}

}  // namespace

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Needs at least one byte, as s[0] is read unchecked. The returned length is at least 1 even for
// invalid input, so a caller's loop moves on.
Utf8Sequence ReadUtf8Sequence(const char* text, size_t byteCount)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char c = s[0];
    if (c < 0x80) {
        return {1, true, c};
    }
    size_t need;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only start overlong forms, and leads above F4 would exceed 0x10FFFF, so both
    // fall through to invalid.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, cp = c & 0x07, min = 0x10000;
    } else {
        return {1, false, 0};  // a stray continuation byte or an invalid lead
    }
    size_t j = 1;
    for (; j <= need && j < byteCount; ++j) {
        const unsigned char cc = s[j];
        if ((cc & 0xC0) != 0x80) {
            break;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (j <= need) {
        // Only the bytes that fitted are consumed: E2 82 41 returns length 2, and the 41 is then
        // read as a letter of its own.
        return {j, false, 0};  // cut short
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. ED A0 80 decodes to
    // the surrogate D800 and is refused too.
    const bool valid = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    return {need + 1, valid, valid ? cp : 0};
}

void Utf8ToUtf16Text(const char* text, size_t byteCount, std::u16string& out)
{
    out.clear();
    if (text == nullptr || byteCount == 0) {
        return;
    }
    // Enough for any input, as no sequence yields more units than it has bytes; four bytes make
    // two units.
    out.reserve(byteCount);
    size_t i = 0;
    while (i < byteCount) {
        if (AppendAsciiRun(text, byteCount, i, out)) {
            continue;
        }
        const Utf8Sequence sequence = ReadUtf8Sequence(text + i, byteCount - i);
        AppendUtf16(out, sequence.valid ? sequence.codePoint : kReplacement);
        i += sequence.length;
    }
}

std::u16string Utf8ToUtf16Text(const char* text, size_t byteCount)
{
    std::u16string out;
    Utf8ToUtf16Text(text, byteCount, out);
    return out;
}

void Utf16ToUtf8Text(const char16_t* text, size_t unitCount, std::string& out)
{
    out.clear();
    if (text == nullptr || unitCount == 0) {
        return;
    }
    // The worst case is three bytes for one unit; a surrogate pair needs four for two.
    out.reserve(unitCount * 3);
    size_t i = 0;
    while (i < unitCount) {
        if (AppendAsciiRun(text, unitCount, i, out)) {
            continue;
        }
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < unitCount && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            i += 2;
            continue;
        }
        // An unpaired surrogate becomes the replacement character.
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
        ++i;
    }
}

std::string Utf16ToUtf8Text(const char16_t* text, size_t unitCount)
{
    std::string out;
    Utf16ToUtf8Text(text, unitCount, out);
    return out;
}

}  // namespace hvkos
