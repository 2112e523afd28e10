#include "hvkos/DataFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace hvkos {

namespace {
const char kProductFolder[] = "Orvane/HVK";
const char kLogFolder[] = "Logs";
}  // namespace

std::string CommonDataRoot()
{
    const char* root = std::getenv("HVK_COMMON_APPDATA");
    std::string path = (root && *root) ? root : "/var/lib";
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool CreatePrivateFolder(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Walk the path and create each missing component; existing ones keep their mode.
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) {
            next = path.size();
        }
        partial = path.substr(0, next);
        if (!partial.empty() && partial != "/") {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
        pos = next + 1;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProductDataFolder()
{
    const std::string path = CommonDataRoot() + "/" + kProductFolder;
    return CreatePrivateFolder(path) ? path : std::string();
}

std::string LogFolder()
{
    const std::string product = ProductDataFolder();
    if (product.empty()) {
        return std::string();
    }
    const std::string path = product + "/" + kLogFolder;
    return CreatePrivateFolder(path) ? path : std::string();
}

}  // namespace hvkos
