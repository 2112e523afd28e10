#include "hvktest/TempFolder.h"

#include <stdlib.h>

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
