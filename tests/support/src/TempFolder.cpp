/*
 * Creates and removes the folders tests work in. A TempFolder object makes its uniquely named
 * folder when constructed and deletes it with its contents when destroyed; if creation failed the
 * path is empty, which RemoveFolder ignores.
 */
#include "hvktest/TempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace hvktest {

std::string MakeTempFolder(const std::string& prefix)
{
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::string("/tmp") : base.string()) + "/" + prefix + "XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        return std::string();
    }
    return pattern;
}

bool MakePrivateFolders(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    size_t pos = 0;
    // For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b". A failed mkdir is passed over
    // because the folder may exist already; the stat below decides.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) {
            next = path.size();
        }
        const std::string partial = path.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0700) == 0) {
            // The umask can take bits from mkdir's mode. Folders that existed before keep theirs.
            chmod(partial.c_str(), 0700);
        }
        pos = next + 1;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void RemoveFolder(const std::string& path)
{
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

bool KeepTestFolders() { return std::getenv("HVK_KEEP_TEST_FOLDERS") != nullptr; }

TempFolder::TempFolder(const std::string& prefix) : m_path(MakeTempFolder(prefix)) {}

TempFolder::~TempFolder() { RemoveFolder(m_path); }

}  // namespace hvktest
