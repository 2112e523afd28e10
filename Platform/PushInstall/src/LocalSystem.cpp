/*
 * Collects the description of this computer from /proc, /sys, the os-release files and system
 * calls. ParseCpuInfo and ParseOsRelease work on text alone; ReadCpuRecords, FillLocalInfo and
 * FillOsInfo fetch that text, apply the configured names and copy the results into fixed-size
 * UTF-16 records. A source that cannot be read gives a fallback or an empty or zero field, not an
 * error.
 */
#include "LocalSystem.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "KstString.h"

namespace hvkauth {

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, and callers use
// that to fall back. The stream is read to its end because files under /proc report a size of 0.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Reads through strtod because the clock in /proc/cpuinfo has a fraction: "2399.998" becomes 2400.
// Text after the number is ignored, and text without a number gives 0.
uint32_t ToU32(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value >= 0) so that NaN, for which every comparison is false, is refused
    // together with negative values. The upper bound keeps the cast below within 32 bits.
    if (end == text.c_str() || !(value >= 0) || value > 4294967295.0) {
        return 0;
    }
    return static_cast<uint32_t>(value + 0.5);
}

template <size_t N>
void CopyWide(char16_t (&out)[N], const std::u16string& text)
{
    // One element is kept for the terminator, so longer text is cut to N - 1 units. N comes from
    // the array's type, which is why a plain pointer cannot be passed.
    const size_t count = std::min(text.size(), N - 1);
    std::memcpy(out, text.data(), count * sizeof(char16_t));
    out[count] = u'\0';
}

template <size_t N>
void CopyUtf8(char16_t (&out)[N], const std::string& text)
{
    CopyWide(out, Utf8ToUtf16(text));
}

// The highest clock the kernel reports for a processor (kHz in sysfs), 0 when unknown.
uint32_t MaxMhz(uint32_t index)
{
    const std::string text =
        ReadFile("/sys/devices/system/cpu/cpu" + std::to_string(index) + "/cpufreq/cpuinfo_max_freq");
    const uint32_t khz = ToU32(Trim(text));
    // 3600000 kHz gives 3600. A missing cpufreq file arrives here as 0 and stays 0, which
    // ReadCpuRecords takes as unknown.
    return khz / 1000;
}

}  // namespace

// A "processor" line opens an entry and the lines after it fill that entry until the next one.
// Keys are compared with case, so "Processor" is a name and does not open an entry.
std::vector<CpuEntry> ParseCpuInfo(const std::string& text)
{
    std::vector<CpuEntry> entries;
    std::istringstream in(text);
    std::string line;
    CpuEntry* current = nullptr;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, colon));
        const std::string value = Trim(line.substr(colon + 1));
        if (key == "processor") {
            entries.emplace_back();
            // Growing the vector may move its entries, so the pointer is taken again after each
            // addition and not kept across one.
            current = &entries.back();
            current->index = ToU32(value);
            continue;
        }
        // Lines before the first "processor" line belong to no entry and are dropped.
        if (current == nullptr) {
            continue;
        }
        // The keys depend on the processor architecture: x86 kernels write vendor_id where ARM
        // kernels write CPU implementer.
        if (key == "vendor_id" || key == "CPU implementer") {
            current->vendor = value;
        } else if (key == "model name" || key == "Processor" || key == "cpu model") {
            current->name = value;
        } else if (key == "cpu MHz") {
            current->mhz = ToU32(value);
        } else if (key == "cpu cores") {
            current->cores = ToU32(value);
        } else if (key == "cpu family") {
            current->family = ToU32(value);
        }
    }
    return entries;
}

std::map<std::string, std::string> ParseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos || eq == 0) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        std::string raw = line.substr(eq + 1);
        std::string value;
        // A quoted value ends at the matching quote and whatever follows is dropped; an unquoted
        // one is taken whole.
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            const char quote = raw[0];
            for (size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
                // As in a shell, a backslash escapes only inside double quotes: "a\"b" gives a"b,
                // while within single quotes the backslash stays.
                if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size()) {
                    ++i;
                }
                value += raw[i];
            }
        } else {
            value = raw;
        }
        // A key that appears twice keeps its last value.
        values[key] = value;
    }
    return values;
}

std::vector<LS_CPU_INFO> ReadCpuRecords()
{
    std::vector<CpuEntry> entries = ParseCpuInfo(ReadFile("/proc/cpuinfo"));
    // Without a readable processor list there is still one entry per online processor, and at
    // least one even when sysconf returns -1.
    if (entries.empty()) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < std::max(online, 1L); ++i) {
            entries.emplace_back();
            entries.back().index = static_cast<uint32_t>(i);
        }
    }
    std::vector<LS_CPU_INFO> records;
    records.reserve(entries.size());
    for (const CpuEntry& entry : entries) {
        LS_CPU_INFO record;
        // Clears padding and the unused ends of the text arrays too, so no stack contents leave
        // with the record.
        std::memset(&record, 0, sizeof record);
        record.index = entry.index;
        CopyUtf8(record.vendor, entry.vendor);
        CopyUtf8(record.name, entry.name.empty() ? std::string("Processor") : entry.name);
        // The rated clock is steadier than the current one, which varies per processor.
        const uint32_t rated = MaxMhz(entry.index);
        record.mhz = rated != 0 ? rated : entry.mhz;
        record.cores = entry.cores;
        record.family = entry.family;
        records.push_back(record);
    }
    return records;
}

void FillLocalInfo(const hvknet::NetConfig& config, LS_LOCAL_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    passwd entry{};
    passwd* result = nullptr;
    // The strings of entry point into this buffer, so the name is copied while it is in scope. An
    // account record too large for it leaves userName empty.
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr) {
        CopyUtf8(info.userName, result->pw_name);
    }
    CopyWide(info.workgroup, config.workgroup);
    CopyWide(info.computerName, hvknet::LocalComputerName(config));
    char host[256] = {};
    // gethostname need not terminate a name it cuts short; passing one byte less than the zeroed
    // array keeps a terminator in place.
    if (gethostname(host, sizeof host - 1) == 0) {
        const char* dot = std::strchr(host, '.');
        if (dot != nullptr) {
            // "pc1.example.org" gives "example.org"; a host name without a dot leaves the field
            // empty.
            CopyUtf8(info.dnsDomain, dot + 1);
        }
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.processorCount = online > 0 ? static_cast<uint32_t>(online) : 0;
    struct sysinfo system {};
    if (sysinfo(&system) == 0) {
        // totalram counts units of mem_unit bytes. It is widened before the multiplication, which
        // could overflow where unsigned long has 32 bits.
        info.memoryBytes = static_cast<uint64_t>(system.totalram) * system.mem_unit;
    }
}

void FillOsInfo(const hvknet::NetConfig& config, LS_OS_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    std::map<std::string, std::string> release = ParseOsRelease(ReadFile("/etc/os-release"));
    if (release.empty()) {
        release = ParseOsRelease(ReadFile("/usr/lib/os-release"));
    }
    // operator[] yields an empty string for a key that is absent, so missing and empty names take
    // the same path down to "Linux".
    std::string name = release["PRETTY_NAME"];
    if (name.empty()) {
        name = release["NAME"];
    }
    if (name.empty()) {
        name = "Linux";
    }
    if (!config.osName.empty()) {
        CopyWide(info.osName, config.osName);
    } else {
        CopyUtf8(info.osName, name);
    }
    CopyUtf8(info.osVersion, release["VERSION_ID"]);
    utsname uts{};
    if (uname(&uts) == 0) {
        CopyUtf8(info.kernel, uts.release);
        unsigned major = 0, minor = 0, patch = 0;
        // Two numbers are enough: "6.8.0-45-generic" gives 6, 8 and 0, and a release without a
        // third number keeps build at 0.
        if (std::sscanf(uts.release, "%u.%u.%u", &major, &minor, &patch) >= 2) {
            info.major = major;
            info.minor = minor;
            info.build = patch;
        }
    }
}

}  // namespace hvkauth
