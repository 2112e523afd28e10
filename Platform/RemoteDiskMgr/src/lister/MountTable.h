// The drive letters of this computer, from its mount table ("/proc/self/mountinfo"):
// "/" is C; every other mount backed by a block device gets D, E, … in the order of its
// mount point (up to Z). Windows paths of the console become paths of this file system and
// back through these letters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace remotedisk {

struct MountEntry {
    uint32_t major = 0;
    uint32_t minor = 0;
    std::string point;   // where it is mounted, unescaped
    std::string fsType;
    std::string source;
};

class MountTable {
public:
    // The text of a mountinfo file; lines that do not parse are passed over.
    static MountTable Parse(const std::string& text);
    // An unreadable file gives an empty table (no letters, not even C).
    static MountTable Read(const std::string& path);

    // 'C'… for the device's lettered mount with the first letter; 0 when it has none.
    char LetterOf(uint32_t major, uint32_t minor) const;
    // Every mount point of the device (lettered or not), in table order.
    std::vector<const MountEntry*> MountsOf(uint32_t major, uint32_t minor) const;

    // "X:\a\b" (either slash; letter in any case) to the path below X's mount point. False
    // for an unknown letter, a path without "X:", and a "." or ".." part.
    bool ToLocal(const std::u16string& windows, std::string& local) const;
    // The other way, through the mount point that holds the path most closely; empty when
    // no letter holds it or a name in it holds a backslash.
    std::u16string ToWindows(const std::string& local) const;

private:
    std::vector<MountEntry> m_entries;                     // one per mount point, the last mount of each
    std::vector<std::pair<char, size_t>> m_letters;        // letter -> entry index, in letter order
};

}  // namespace remotedisk
