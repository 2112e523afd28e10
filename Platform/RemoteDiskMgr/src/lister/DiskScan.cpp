/*
 * Lists the computer's block devices and their partitions from sysfs, adding the properties udev
 * stored for each. ScanDisks walks the block folder in name order, skips virtual devices and those
 * without a readable device number, and uses that number to find the udev record. The small
 * readers turn missing or malformed files into empty text or a fallback, so one unreadable
 * attribute does not stop the scan. Sizes and starts stay in the kernel's 512-byte units, whatever
 * the sector size.
 */
#include "DiskScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace remotedisk {

namespace {

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    // If the file cannot be opened, line stays empty, which the callers treat as a missing value.
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

uint64_t ReadNumber(const std::string& path, uint64_t fallback)
{
    const std::string text = ReadFirstLine(path);
    // Nineteen digits always fit in 64 bits, so stoull cannot throw; signs and other characters
    // give the fallback.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return fallback;
    }
    return std::stoull(text);
}

bool ReadDevice(const std::string& path, uint32_t& major, uint32_t& minor)
{
    const std::string text = ReadFirstLine(path);
    const size_t colon = text.find(':');
    // "8:1" gives major 8 and minor 1. At most nine characters may stand before the colon and ten
    // after it.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon > 9 ||
        text.size() - colon > 11 || text.find_first_not_of("0123456789:") != std::string::npos) {
        return false;
    }
    major = static_cast<uint32_t>(std::stoul(text.substr(0, colon)));
    minor = static_cast<uint32_t>(std::stoul(text.substr(colon + 1)));
    return true;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    // The unique_ptr closes the folder on every way out, including an exception from push_back.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) {
        return names;
    }
    while (dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The kernel's own block devices live below /sys/devices/virtual.
bool IsVirtual(const std::string& path)
{
    char resolved[PATH_MAX];
    // Entries of the block folder are symbolic links, so only the resolved path tells: loop0 leads
    // to /sys/devices/virtual/block/loop0. A path that cannot be resolved counts as virtual and is
    // left out.
    if (realpath(path.c_str(), resolved) == nullptr) {
        return true;
    }
    return std::string(resolved).find("/devices/virtual/") != std::string::npos;
}

UdevProperties ReadUdev(const SystemPaths& paths, uint32_t major, uint32_t minor)
{
    UdevProperties out;
    std::ifstream in(paths.UdevRecord(major, minor));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E:", 0) != 0) {
            continue;
        }
        const size_t equals = line.find('=');
        // "E:ID_FS_TYPE=vfat" stores "vfat" under "ID_FS_TYPE". The key starts at 2, so equals
        // must be greater for it not to be empty; further equals signs stay in the value.
        if (equals != std::string::npos && equals > 2) {
            out[line.substr(2, equals - 2)] = line.substr(equals + 1);
        }
    }
    return out;
}

bool NameLess(const std::string& a, const std::string& b)
{
    // Shorter names first puts sdb before sdaa, which plain text order would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::string SystemPaths::UdevRecord(uint32_t major, uint32_t minor) const
{
    return root + "/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor);
}

std::vector<DiskInfo> ScanDisks(const SystemPaths& paths)
{
    std::vector<DiskInfo> disks;
    std::vector<std::string> names = Entries(paths.SysBlock());
    std::sort(names.begin(), names.end(), NameLess);
    for (const std::string& name : names) {
        const std::string folder = paths.SysBlock() + "/" + name;
        DiskInfo disk;
        disk.name = name;
        if (IsVirtual(folder) || !ReadDevice(folder + "/dev", disk.major, disk.minor)) {
            continue;
        }
        disk.size512 = ReadNumber(folder + "/size", 0);
        const uint64_t sector = ReadNumber(folder + "/queue/logical_block_size", 512);
        // Never zero, since later code divides by it: 4096 is kept, while 0 or a value out of
        // range becomes 512.
        disk.sectorSize = sector >= 512 && sector <= 65536 ? static_cast<uint32_t>(sector) : 512;
        disk.readOnly = ReadNumber(folder + "/ro", 0) != 0;
        const std::string state = ReadFirstLine(folder + "/device/state");
        disk.offline = state == "offline";
        disk.udev = ReadUdev(paths, disk.major, disk.minor);
        for (const std::string& child : Entries(folder)) {
            const std::string part = folder + "/" + child;
            // Only a partition's folder holds a "partition" file, which keeps out siblings such as
            // "queue".
            if (!Exists(part + "/partition")) {
                continue;
            }
            PartitionInfo p;
            p.name = child;
            p.number = static_cast<uint32_t>(ReadNumber(part + "/partition", 0));
            // 0 is also the fallback for an unreadable number, so such an entry is dropped rather
            // than listed without one.
            if (p.number == 0 || !ReadDevice(part + "/dev", p.major, p.minor)) {
                continue;
            }
            p.start512 = ReadNumber(part + "/start", 0);
            p.size512 = ReadNumber(part + "/size", 0);
            // A read-only disk makes its partitions read-only, whatever their own flag says.
            p.readOnly = disk.readOnly || ReadNumber(part + "/ro", 0) != 0;
            p.udev = ReadUdev(paths, p.major, p.minor);
            disk.partitions.push_back(std::move(p));
        }
        // readdir promises no order, so the partitions are sorted by number.
        std::sort(disk.partitions.begin(), disk.partitions.end(),
                  [](const PartitionInfo& a, const PartitionInfo& b) { return a.number < b.number; });
        // A disk without partitions is listed too, with an empty vector.
        disks.push_back(std::move(disk));
    }
    return disks;
}

}  // namespace remotedisk
