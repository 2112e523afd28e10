/*
 * Converts between the module's wire forms and the console's values, without any state of its own.
 * Decoding is lenient, taking several characters for 62 and 63, while encoding goes through
 * OpenSSL in fixed lines. The time and size helpers turn raw numbers into what the pages show.
 */
#include "SourceCodecs.h"

#include <openssl/evp.h>

#include <ctime>

#include "hvkos/FileTime.h"

namespace {

int Sextet(char16_t unit)
{
    const unsigned c = unit & 0xff;
    if (c >= 'A' && c <= 'Z') {
        return static_cast<int>(c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<int>(c - 'a' + 26);
    }
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0' + 52);
    }
    if (c == '+' || c == '*' || c == '[') {
        return 62;
    }
    if (c == '/' || c == '-' || c == ']') {
        return 63;
    }
    return 0;
}

}  // namespace

std::vector<uint8_t> Base64DecodeWide(const char16_t* text, size_t units)
{
    std::vector<uint8_t> out;
    uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; text && i < units; ++i) {
        const unsigned c = text[i] & 0xff;
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            break;
        }
        // Four characters fill 24 bits, which leave as three bytes: "TWFu" gives "Man".
        group = (group << 6) | static_cast<uint32_t>(Sextet(text[i]));
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    if (count == 2) {
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else if (count == 3) {
        // Three characters hold 18 bits, two bytes and two spare bits that are dropped: "QUI="
        // gives "AB". With two characters four of the 12 bits are spare.
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    return out;
}

// *size is the capacity on entry and the decoded length on return, so a caller whose buffer was
// too small learns the size it needs.
bool JsonGetBase64Bytes(const CJsonRef& value, uint8_t* buffer, uint32_t* size)
{
    std::u16string text;
    if (!size || !JsonGetString(value, text)) {
        return false;
    }
    const std::vector<uint8_t> bytes = Base64DecodeWide(text.data(), text.size());
    const bool fits = bytes.size() <= *size && buffer != nullptr;
    if (fits && !bytes.empty()) {
        std::copy(bytes.begin(), bytes.end(), buffer);
    }
    *size = static_cast<uint32_t>(bytes.size());
    return fits;
}

std::u16string Base64EncodeW(const unsigned char* data, int length)
{
    std::u16string out;
    // 20 groups of three bytes make one line of 80 characters.
    constexpr int kLineBytes = 60;
    for (int at = 0; data && at < length; at += kLineBytes) {
        const int n = std::min(kLineBytes, length - at);
        // 80 characters and the zero that EVP_EncodeBlock appends. As 60 divides by three, padding
        // can only occur in the last line.
        unsigned char line[81] = {};
        const int written = EVP_EncodeBlock(line, data + at, n);
        out.append(line, line + written);
        // A full last line gets its CR LF too: 60 bytes give 82 units.
        if (n == kLineBytes) {
            out += u"\r\n";
        }
    }
    return out;
}

bool JsonSetBase64(const CJsonRef& ref, const unsigned char* data, int length)
{
    return JsonSetString(ref, Base64EncodeW(data, length));
}

QDateTime ToDateTime(uint64_t fileTime)
{
    const time_t seconds = hvkos::UnixFromFileTime(fileTime);
    if (seconds <= 0) {
        return QDateTime();
    }
    struct tm local = {};
    if (localtime_r(&seconds, &local) == nullptr) {
        return QDateTime();
    }
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec));
}

// 613 is 0x265, so 0x2658000 is such a code.
bool IsEndOfListing(int32_t code) { return (code & 0x8000) != 0 && (code >> 16) == 613; }

QString SizeText(uint64_t bytes)
{
    static const struct {
        uint64_t unit;
        const char* name;
    } kUnits[] = {{1ULL << 40, " TB"}, {1ULL << 30, " GB"}, {1ULL << 20, " MB"}, {1ULL << 10, " KB"}};
    // The largest unit that fits wins, so the table must stay in falling order: 1536 gives "1.50
    // KB", 1023 gives "1023.00 Bytes".
    for (const auto& u : kUnits) {
        if (bytes >= u.unit) {
            return QString::number(static_cast<double>(bytes) / static_cast<double>(u.unit), 'f', 2) +
                   QLatin1String(u.name);
        }
    }
    return QString::number(static_cast<double>(bytes), 'f', 2) + QLatin1String(" Bytes");
}
