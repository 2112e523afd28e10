/*
 * Turns the ini file into a filled NetConfig and provides the text helpers that do it.
 * LoadNetConfig goes through the file section by section: an absent key takes its default, and a
 * checked key with a malformed value also adds its name to the problems list, so a bad value never
 * stops the load. LocalComputerName then works on the finished structure. No state is kept between
 * calls, so each load reads the file again.
 */
#include "NetConfig.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "KstString.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"

namespace hvknet {

namespace {

std::string ReadAnsi(const std::string& path, const char16_t* section, const char16_t* key)
{
    // The empty default makes an absent key come back as an empty string, which LoadNetConfig
    // takes as "not set".
    const std::u16string value = hvkos::IniReadString(path, section, key, std::u16string());
    return Utf16ToUtf8(value);
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        // Only the bytes A to Z change, so the bytes of multi-byte UTF-8 characters pass through
        // untouched.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A port key: absent gives the default; anything but 1..65535 is a problem and also
// gives the default.
uint16_t ReadPort(const std::string& path, const char16_t* section, const char16_t* key,
                  uint16_t defaultValue, const char* name, std::vector<std::string>& problems)
{
    const std::u16string text = hvkos::IniReadString(path, section, key, std::u16string());
    if (text.empty()) {
        return defaultValue;
    }
    bool ok = false;
    const int32_t value = ToInt(kstWString(text), &ok);
    // The range is checked on the 32-bit value, before the narrowing below: 65537 would otherwise
    // turn into port 1.
    if (!ok || value < 1 || value > 65535) {
        problems.emplace_back(name);
        return defaultValue;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

bool IsIPv4Text(const std::string& text)
{
    in_addr addr{};
    // inet_pton wants all four decimal parts, so a short form such as "127.1" is refused.
    return !text.empty() && inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

bool ParseMacText(const std::string& text, std::array<uint8_t, 6>& mac)
{
    // Six digit pairs and five separators make 17 characters. The fixed length keeps every index
    // below in range: the last one read is 5 * 3 + 1 = 16.
    if (text.size() != 17) {
        return false;
    }
    // Digits are collected here first, so the caller's mac is unchanged when the text turns out to
    // be malformed.
    std::array<uint8_t, 6> out{};
    for (size_t i = 0; i < 6; ++i) {
        uint8_t byte = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = text[i * 3 + j];
            uint8_t nibble = 0;
            if (c >= '0' && c <= '9') {
                nibble = static_cast<uint8_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                nibble = static_cast<uint8_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                nibble = static_cast<uint8_t>(c - 'A' + 10);
            } else {
                return false;
            }
            // The first digit ends up as the high half: "A5" gives 10, then 10 * 16 + 5 = 165.
            byte = static_cast<uint8_t>(byte * 16 + nibble);
        }
        out[i] = byte;
        // Each separator is judged on its own, so one text may mix '-' and ':'. The last pair has
        // none after it.
        if (i < 5 && text[i * 3 + 2] != '-' && text[i * 3 + 2] != ':') {
            return false;
        }
    }
    mac = out;
    return true;
}

std::vector<std::u16string> SplitList(const std::u16string& text)
{
    std::vector<std::u16string> items;
    size_t start = 0;
    // For "OFFICE, LAB" the first comma is at 6, the next round starts at 7 and trims " LAB" to
    // "LAB", then start becomes 12, past the size of 11, and the loop ends. A trailing comma costs
    // one more round with an empty item.
    while (start <= text.size()) {
        size_t comma = text.find(u',', start);
        if (comma == std::u16string::npos) {
            comma = text.size();
        }
        std::u16string item = text.substr(start, comma - start);
        const size_t first = item.find_first_not_of(u" \t");
        const size_t last = item.find_last_not_of(u" \t");
        // An item that is empty or all blanks has no first position and is dropped; last is valid
        // whenever first is.
        if (first != std::u16string::npos) {
            items.push_back(item.substr(first, last - first + 1));
        }
        start = comma + 1;
    }
    return items;
}

std::u16string FoldCase(const std::u16string& text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // Folding goes to upper case and keeps the length. Letters outside ASCII stay as they are,
        // so they match only when identical.
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return out;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    // Since folding keeps the length, texts of different size are told apart without making the
    // folded copies.
    return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}

std::string NetConfigPath()
{
    const char* file = std::getenv("HVK_NETWIRE_CONFIG");
    // A variable that is set but empty counts as unset.
    if (file && *file) {
        return file;
    }
    return hvkos::CommonDataRoot() + "/Orvane/HVK/netwire.ini";
}

NetConfig LoadNetConfig() { return LoadNetConfig(NetConfigPath()); }

NetConfig LoadNetConfig(const std::string& path)
{
    NetConfig config;
    config.path = path;

    config.adapterName = ReadAnsi(path, u"Adapter", u"Name");
    const std::string address = ReadAnsi(path, u"Adapter", u"Address");
    // Only a valid text is stored, because HostOrder in AdapterRecords.cpp converts it later
    // without looking at the result of inet_pton.
    if (IsIPv4Text(address)) {
        config.adapterAddress = address;
    } else if (!address.empty()) {
        config.problems.emplace_back("[Adapter] Address");
    }
    const std::string mac = ReadAnsi(path, u"Adapter", u"Mac");
    if (!mac.empty()) {
        config.hasMac = ParseMacText(mac, config.mac);
        if (!config.hasMac) {
            config.problems.emplace_back("[Adapter] Mac");
        }
    }

    config.computerName = hvkos::IniReadString(path, u"Computer", u"Name", std::u16string());
    config.workgroup = hvkos::IniReadString(path, u"Computer", u"Workgroup", kDefaultWorkgroup);
    // The default passed above covers an absent key; this covers an empty result, since the name
    // is used as a map key below.
    if (config.workgroup.empty()) {
        config.workgroup = kDefaultWorkgroup;
    }
    config.osName = hvkos::IniReadString(path, u"Computer", u"OSName", std::u16string());

    config.broadcastAddress = ReadAnsi(path, u"Broadcast", u"Address");
    if (config.broadcastAddress.empty()) {
        config.broadcastAddress = kDefaultBroadcastAddress;
    }
    config.broadcastPort = ReadPort(path, u"Broadcast", u"Port", kDefaultBroadcastPort,
                                    "[Broadcast] Port", config.problems);

    for (const std::u16string& group :
         SplitList(hvkos::IniReadString(path, u"WorkGroups", u"List", std::u16string()))) {
        bool known = false;
        for (const std::u16string& seen : config.workgroups) {
            known = known || EqualNoCase(seen, group);
        }
        // The first spelling wins: "OFFICE,office,LAB" keeps OFFICE and LAB, and the hosts are
        // read and stored under the kept spelling.
        if (!known) {
            config.workgroups.push_back(group);
            config.workgroupHosts[group] =
                SplitList(hvkos::IniReadString(path, u"WorkGroupHosts", group, std::u16string()));
        }
    }
    // The own workgroup's computers may be listed without naming the group in List.
    bool ownListed = false;
    for (const std::u16string& group : config.workgroups) {
        ownListed = ownListed || EqualNoCase(group, config.workgroup);
    }
    // When List names the own group in other letter case, its hosts are already stored under that
    // spelling; a second entry would split one group over two keys.
    if (!ownListed) {
        config.workgroupHosts[config.workgroup] = SplitList(
            hvkos::IniReadString(path, u"WorkGroupHosts", config.workgroup, std::u16string()));
    }

    // Lower case lets later code compare the backend exactly. An unknown name is kept as it is and
    // not added to problems.
    config.logonBackend = Lower(ReadAnsi(path, u"Logon", u"Backend"));
    if (config.logonBackend.empty()) {
        config.logonBackend = "pam";
    }
    config.accountFile = ReadAnsi(path, u"Logon", u"AccountFile");
    if (config.accountFile.empty()) {
        config.accountFile = hvkos::CommonDataRoot() + "/Orvane/HVK/accounts";
    }
    config.pamService = ReadAnsi(path, u"Logon", u"PamService");
    if (config.pamService.empty()) {
        config.pamService = "hvk-agent";
    }

    config.smbPort =
        ReadPort(path, u"Share", u"SmbPort", kDefaultSmbPort, "[Share] SmbPort", config.problems);

    config.pushInstallRoot = ReadAnsi(path, u"PushInstall", u"Root");
    const std::u16string limit = hvkos::IniReadString(path, u"PushInstall", u"RunLimitMs", std::u16string());
    if (!limit.empty()) {
        bool ok = false;
        const int32_t value = ToInt(kstWString(limit), &ok);
        // Zero, a negative number or text that is no number leaves the default of 60000 from the
        // structure in place.
        if (ok && value > 0) {
            config.pushRunLimitMs = static_cast<uint32_t>(value);
        } else {
            config.problems.emplace_back("[PushInstall] RunLimitMs");
        }
    }
    return config;
}

}  // namespace hvknet

#include <unistd.h>

namespace hvknet {

std::u16string LocalComputerName(const NetConfig& config)
{
    if (!config.computerName.empty()) {
        return config.computerName;
    }
    // gethostname may cut a long name without ending it. Passing one byte less than the zeroed
    // buffer keeps the last byte as terminator.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return std::u16string();
    }
    std::string name(host);
    const size_t dot = name.find('.');
    // "agent1.lan" becomes "agent1"; a name without a dot stays whole.
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    return Utf8ToUtf16(name);
}

}  // namespace hvknet
