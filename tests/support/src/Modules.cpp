/*
 * Fills a folder with symbolic links to the .so files of another, putting chosen files in place of
 * some. The names to be replaced are left out of the first pass because create_symlink fails on a
 * name that exists.
 */
#include "hvktest/Modules.h"

#include <filesystem>

namespace hvktest {

namespace fs = std::filesystem;

bool LinkModules(const std::string& from, const std::string& to, const std::map<std::string, std::string>& replaced)
{
    std::error_code error;
    fs::create_directories(to, error);
    if (error) {
        return false;
    }
    // If the folder cannot be opened, the loop body never runs and error stays set for the check
    // after the loop. A link's relative target is resolved from the link's own folder, so from
    // should be absolute.
    for (const auto& entry : fs::directory_iterator(from, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".so" && replaced.count(name) == 0) {
            fs::create_symlink(entry.path(), to + "/" + name, error);
            if (error) {
                return false;
            }
        }
    }
    if (error) {
        return false;
    }
    // A name that from does not hold is linked as well, so modules can also be added this way.
    for (const auto& item : replaced) {
        fs::create_symlink(item.second, to + "/" + item.first, error);
        if (error) {
            return false;
        }
    }
    return true;
}

}  // namespace hvktest
