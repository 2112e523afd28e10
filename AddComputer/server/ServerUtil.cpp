/*
 * Turns JSON documents into replies cut to the caller's buffer, parses requests, reads settings,
 * and tests or escapes text from peers. The reply writers form a chain that ends in
 * WriteReplyBytes, where the capacity is applied. ReadServerConfigInt builds its path with
 * GetModuleDirFile and falls back to the default when there is none. The functions keep no state
 * in memory between calls; what CountUsageOnce remembers lives in an ini file per counter.
 */
#include "server/ServerUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KstString.h"
#include "ModuleBinding.h"
#include "WriteLog.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace nodesrv {

void WriteReplyBytes(const void* bytes, uint32_t count, char16_t* reply, uint32_t* replyBytes)
{
    if (!reply || !replyBytes)
        return;
    // *replyBytes is the capacity on entry and the copied length on return, so callers must set it
    // before every call. With 10 bytes to write and room for 6, 6 are copied and *replyBytes
    // becomes 6, which looks the same as an exact fit.
    uint32_t n = std::min(count, *replyBytes);
    if (n > 0)
        std::memcpy(reply, bytes, n);
    *replyBytes = n;
}

void WriteReplyText(const std::u16string& text, char16_t* reply, uint32_t* replyBytes)
{
    uint64_t bytes = static_cast<uint64_t>(text.size()) * 2;
    // The size is worked out in 64 bits and capped, since 2^31 units make 2^32 bytes, which would
    // wrap to 0 in 32 bits.
    uint32_t count = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
    WriteReplyBytes(text.data(), count, reply, replyBytes);
}

void WriteReply(const JsonValue& doc, char16_t* reply, uint32_t* replyBytes)
{
    if (!reply || !replyBytes)
        return;
    WriteReplyText(JsonDump(doc), reply, replyBytes);
}

void WriteErrorReply(RESULT64 code, char16_t* reply, uint32_t* replyBytes)
{
    JsonValue doc = JsonValue::object();
    doc["ErrorCode"] = code;
    WriteReply(doc, reply, replyBytes);
}

bool ReadRequest(const char16_t* json, uint32_t bytes, JsonValue& out)
{
    // Fewer than 2 bytes cannot hold even one UTF-16 unit.
    if (!json || bytes < 2) {
        out = nullptr;
        return false;
    }
    return JsonParseBytes(out, json, bytes);
}

std::string GetModuleDirFile(const std::string& name)
{
    std::string folder;
    try {
        folder = hvkos::ProgramFolder();
    } catch (...) {
        folder.clear();
    }
    if (folder.empty()) {
        WriteLog(u"GetModuleDirFile: the program folder cannot be read (%S)\n", name.c_str());
        return std::string();
    }
    return folder + "/" + name;
}

int64_t ReadServerConfigInt(const char16_t* key, int64_t defaultValue)
{
    std::string path = GetModuleDirFile("servercfg.txt");
    if (path.empty())
        return defaultValue;
    return hvkos::IniReadInt(path, u"net", key, defaultValue);
}

bool IsIPString(const std::u16string& text)
{
    if (text.find(u'.') == std::u16string::npos)
        return false;
    std::u16string digits;
    for (char16_t c : text)
        if (c != u'.')
            digits.push_back(c);
    if (digits.empty() || digits.size() > 19)
        return false;
    size_t i = 0;
    if (digits[0] == u'-' || digits[0] == u'+')
        i = 1;
    if (i >= digits.size())
        return false;
    for (; i < digits.size(); ++i)
        if (digits[i] < u'0' || digits[i] > u'9')
            return false;
    return true;
}

bool IsValidIPv4(const std::u16string& text)
{
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t start = i;
        uint32_t value = 0;
        // Stops after three digits, so in "1234.1.1.1" the "4" is met where a dot must stand and
        // the text is refused.
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 3) {
            value = value * 10 + (text[i] - u'0');
            ++i;
        }
        // No digits at this point means an empty text, a doubled dot or a trailing one, as in
        // "1.2.3.".
        if (i == start || value > 255)
            return false;
        ++parts;
        if (i == text.size())
            break;
        if (text[i] != u'.' || parts == 4)
            return false;
        ++i;
    }
    return parts == 4;
}

int32_t VersionMajor(const std::u16string& version)
{
    std::string narrow = WideToAnsi(version.c_str(), version.size());
    int major = 0, minor = 0;
    // One converted number is enough, so "7" gives 7 just as "7.2" does.
    if (std::sscanf(narrow.c_str(), "%d.%d", &major, &minor) < 1)
        return 0;
    return major;
}

bool HasPrefixNoCase(const std::u16string& text, const char16_t* prefix)
{
    size_t n = WideLength(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t a = text[i], b = prefix[i];
        // Only ASCII letters are folded; other characters must match exactly.
        if (a >= u'A' && a <= u'Z')
            a = a - u'A' + u'a';
        if (b >= u'A' && b <= u'Z')
            b = b - u'A' + u'a';
        if (a != b)
            return false;
    }
    return true;
}

void SetUsageValue(uint32_t counterId, int64_t value)
{
    if (counterId <= 4095)
        return;
    UsageSetValue(counterId, value, 0);
}

std::u16string EscapeIniKey(const std::u16string& key)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string utf8 = Utf16ToUtf8(key);
    std::u16string out;
    for (unsigned char c : utf8) {
        // "%" is not in the kept set, so it is escaped too and two different UTF-8 keys cannot end
        // up the same. "PC=1" becomes "PC%3D1".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '{' || c == '}' || c == '-' || c == '_' || c == '.';
        if (keep) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(hex[c >> 4]));
            out.push_back(static_cast<char16_t>(hex[c & 15]));
        }
    }
    return out;
}

void CountUsageOnce(uint32_t counterId, const std::u16string& key)
{
    if (key.empty())
        return;
    const std::string data = hvkos::ProductDataFolder();
    if (data.empty())
        return;
    const std::string folder = data + "/uxmeter";
    if (!hvkos::CreatePrivateFolder(folder))
        return;
    std::string path = folder + "/" + std::to_string(counterId) + ".ini";
    std::u16string safeKey = EscapeIniKey(key);
    std::u16string present = hvkos::IniReadString(path, u"LABEL", safeKey, u"");
    if (!present.empty())
        return;
    // A full file keeps what it has: names past it are not told apart any more.
    struct stat file {};
    // The size is tested before the write, so the last name accepted may take the file past the
    // limit. Once it is full, new names are neither stored nor counted.
    if (::stat(path.c_str(), &file) == 0 && static_cast<uint64_t>(file.st_size) >= USAGE_ONCE_MAX_BYTES)
        return;
    hvkos::IniWriteString(path, u"LABEL", safeKey.c_str(), u"1");
    // For ids up to 4095 the name is still recorded; only the increment is left out.
    if (counterId > 4095)
        UsageIncrement(counterId, 1);
}

void CopyField(char16_t* field, size_t n, const std::u16string& text)
{
    if (!field || n == 0)
        return;
    // One unit is kept for the terminator: "HELLO" in a field of 4 is stored as "HEL" and a zero.
    size_t count = std::min(text.size(), n - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count), field);
    field[count] = 0;
}

std::u16string FieldText(const char16_t* field, size_t n)
{
    size_t len = 0;
    // The bound comes first, so a field filled to its last unit without a terminator is read whole
    // and not beyond.
    while (len < n && field[len])
        ++len;
    return std::u16string(field, len);
}

}  // namespace nodesrv
