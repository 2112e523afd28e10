/*
 * Packs two JSON documents into one byte array and unpacks them again, in memory and with no file
 * access. Building appends both texts through the same helper and fills in the first text's length
 * once it is known. Reading checks the header, the magic and that length before it loads either
 * document, so a refusal leaves both as they were.
 */
#include "SchemeFile.h"

#include <string>

namespace {

constexpr uint8_t kMagic[4] = {0x56, 0x66, 0x6D, 0x71};  // "Vfmq"
constexpr size_t kHeaderBytes = 8;

// The document's text with its terminator (the terminator alone for a null document).
void AppendText(std::vector<uint8_t>& out, CJBuilder& document)
{
    document.Serialize();
    const char16_t* text = document.GetText();
    const size_t units = text ? static_cast<size_t>(document.GetByteSize()) / 2 : 1;
    // The last unit is written as zero whatever the text holds there, so a null document, with
    // units at 1, yields just two zero bytes.
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = text && i + 1 < units ? text[i] : 0;
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

// The UTF-16LE text of a span, up to its first zero unit.
std::u16string TextOf(const uint8_t* span, size_t bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const char16_t unit = static_cast<char16_t>(span[i] | (span[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

// A text that does not parse leaves the document null.
void LoadText(CJBuilder& document, const uint8_t* span, size_t bytes)
{
    const std::u16string text = TextOf(span, bytes);
    document.Load(text.c_str(), static_cast<unsigned>(text.size() * 2));
}

}  // namespace

std::vector<uint8_t> BuildSchemeFile(CJBuilder& scheme, CJBuilder& preserve)
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.resize(kHeaderBytes);
    AppendText(out, scheme);
    // Measured before the second text is appended, so it covers the first one alone; a null scheme
    // gives 2, stored as 02 00 00 00.
    const uint32_t length = static_cast<uint32_t>(out.size() - kHeaderBytes);
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    AppendText(out, preserve);
    return out;
}

bool ReadSchemeFile(const uint8_t* data, size_t size, CJBuilder& scheme, CJBuilder& preserve)
{
    if (!data || size < kHeaderBytes) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (data[i] != kMagic[i]) {
            return false;
        }
    }
    const uint64_t length = static_cast<uint64_t>(data[4]) | static_cast<uint64_t>(data[5]) << 8 |
                            static_cast<uint64_t>(data[6]) << 16 | static_cast<uint64_t>(data[7]) << 24;
    // The size check above keeps this subtraction from wrapping; a 20-byte file allows a length up
    // to 12.
    if (length > size - kHeaderBytes) {
        return false;
    }
    LoadText(scheme, data + kHeaderBytes, static_cast<size_t>(length));
    LoadText(preserve, data + kHeaderBytes + length, size - kHeaderBytes - static_cast<size_t>(length));
    return true;
}
