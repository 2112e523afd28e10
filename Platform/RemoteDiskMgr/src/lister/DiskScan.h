// The disks of this computer and their partitions, read from sysfs ("/sys/block") and,
// where udev keeps them, from udev's device records ("/run/udev/data"). Devices of the
// kernel's own making (loop, ram, device-mapper) are not disks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace remotedisk {

using UdevProperties = std::map<std::string, std::string>;

struct PartitionInfo {
    std::string name;
    uint32_t number = 0;
    uint32_t major = 0, minor = 0;
    uint64_t start512 = 0;  // sysfs counts in 512-byte units whatever the sector size
    uint64_t size512 = 0;
    bool readOnly = false;
    UdevProperties udev;
};

struct DiskInfo {
    std::string name;
    uint32_t major = 0, minor = 0;
    uint64_t size512 = 0;
    uint32_t sectorSize = 512;  // logical
    bool readOnly = false;
    bool offline = false;
    UdevProperties udev;
    std::vector<PartitionInfo> partitions;  // by number
};

// Where the lister reads the system: "/" on a real computer, a fixture tree in tests.
struct SystemPaths {
    std::string root;
    std::string SysBlock() const { return root + "/sys/block"; }
    std::string UdevRecord(uint32_t major, uint32_t minor) const;
    std::string MountInfo() const { return root + "/proc/self/mountinfo"; }
};

// The disks in the order of their names (shorter names first); the place in this list is
// a disk's number.
std::vector<DiskInfo> ScanDisks(const SystemPaths& paths);

}  // namespace remotedisk
