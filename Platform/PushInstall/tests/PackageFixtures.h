// Agent packages of the installer tests, written with libarchive: members of every kind,
// also those a package may not hold.
#pragma once

#include <string>
#include <vector>

namespace pushtest {

struct Member {
    enum Kind { File, Folder, Symlink, Hardlink };
    std::string path;
    Kind kind = File;
    std::string content;  // a file's bytes, a link's target
    int perm = 0644;
};

// A gzip-compressed tar of the members; false when it cannot be written.
bool WritePackage(const std::string& path, const std::vector<Member>& members);

}  // namespace pushtest
