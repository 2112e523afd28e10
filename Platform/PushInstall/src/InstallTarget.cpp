/*
 * Turns a computer's name into the settings kept in its folder. FindTarget checks the name,
 * resolves it to an address and joins that to the root; LoadTarget then checks the folder itself
 * and reads target.ini. On failure both return false with a reason in why and leave out unchanged.
 * TargetEnvironment derives from a loaded target the variables for programs run there.
 */
#include "InstallTarget.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "KstString.h"
#include "hvkos/HostNames.h"
#include "hvkos/IniFile.h"

namespace hvkpush {

namespace {

std::string ReadText(const std::string& path, const char16_t* section, const char16_t* key)
{
    return Utf16ToUtf8(hvkos::IniReadString(path, section, key, std::u16string()));
}

// 0 stands for a missing, malformed or out-of-range port alike: "70000" parses as a number but
// exceeds 65535, so it reads the same as no key.
uint16_t ReadPort(const std::string& path, const char16_t* key)
{
    uint32_t value = 0;
    if (!ParseNumber(ReadText(path, u"Target", key), value) || value == 0 || value > 65535) {
        return 0;
    }
    return static_cast<uint16_t>(value);
}

// The address as inet_ntop writes it, so that one computer has one folder.
bool CanonicalAddress(const std::string& text, std::string& out)
{
    in_addr addr{};
    char buffer[INET_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1 ||
        inet_ntop(AF_INET, &addr, buffer, sizeof buffer) == nullptr) {
        return false;
    }
    out = buffer;
    return true;
}

bool IsFolder(const std::string& path)
{
    // lstat does not follow a link, so a symbolic link to a folder does not count as a computer's
    // folder.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool ParseNumber(const std::string& text, uint32_t& value)
{
    // strtoull accepts a sign and would turn "-1" into its largest value, so signed text is turned
    // away before the call.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like this call's.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // end must have reached the terminator: "12ab" stops at the 'a' and is refused.
    if (errno != 0 || end == nullptr || *end != 0 || parsed > 0xffffffffull) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool LoadTarget(const std::string& folder, InstallTarget& out, std::string& why)
{
    std::string address;
    const size_t slash = folder.find_last_of('/');
    const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    // The folder may come from a caller other than FindTarget, so its last part must be an address
    // in canonical form. A trailing '/' leaves that part empty and fails here.
    if (!CanonicalAddress(last, address) || address != last) {
        why = "the folder " + folder + " is not named after an address";
        return false;
    }
    if (!IsFolder(folder)) {
        why = "no computer folder " + folder;
        return false;
    }
    InstallTarget target;
    target.address = address;
    target.folder = folder;
    const std::string ini = target.SettingsFile();
    target.net = hvknet::LoadNetConfig(ini);
    // Shared by the reads below. ParseNumber leaves it alone on failure, and each use sits behind
    // a success, so a bad value keeps the field's default.
    uint32_t number = 0;
    if (ParseNumber(ReadText(ini, u"Target", u"OSLanguage"), number)) {
        target.osLanguage = number;
    }
    target.backupVersion = ReadText(ini, u"Target", u"BackupVersion");
    target.reachPort = ReadPort(ini, u"ReachPort");
    target.agentPort = ReadPort(ini, u"AgentPort");
    if (ParseNumber(ReadText(ini, u"Faults", u"ConnectError"), number)) {
        target.faults.connectError = number;
    }
    if (ParseNumber(ReadText(ini, u"Faults", u"CopyError"), number)) {
        target.faults.copyError = number;
    }
    if (ParseNumber(ReadText(ini, u"Faults", u"InstallExit"), number)) {
        // The flag tells a configured status of 0 from no setting at all.
        target.faults.installExitSet = true;
        target.faults.installExit = static_cast<int32_t>(number);
    }
    target.faults.noResult = ReadText(ini, u"Faults", u"NoResult") == "1";
    out = std::move(target);
    return true;
}

bool FindTarget(const std::string& root, const std::string& name, InstallTarget& out, std::string& why)
{
    if (root.empty()) {
        why = "no [PushInstall] Root is configured";
        return false;
    }
    if (!hvkos::IsComputerNameText(name)) {
        why = "not a host name or address";
        return false;
    }
    std::string resolved;
    std::string address;
    if (!hvkos::ResolveComputerName(name, resolved) || !CanonicalAddress(resolved, address)) {
        why = "the name does not resolve";
        return false;
    }
    std::string base = root;
    // "/srv/push//" becomes "/srv/push"; the size test keeps a root of "/" from becoming empty.
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return LoadTarget(base + "/" + address, out, why);
}

std::vector<std::string> TargetEnvironment(const InstallTarget& target)
{
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + target.folder,
        "HVK_COMMON_APPDATA=" + target.DataRoot(),
        std::string(kTargetVariable) + "=" + target.folder,
    };
    for (const char* name : {"HVK_NAMES_FILE", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    return env;
}

}  // namespace hvkpush
