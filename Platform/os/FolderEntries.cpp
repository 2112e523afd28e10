/*
 * Counts files and folders at all levels below a folder, ending at stopAt so that a large tree
 * need not be walked in full.
 */
#include "hvkos/FolderEntries.h"

#include <filesystem>
#include <system_error>

namespace hvkos {

size_t CountEntriesBelow(const std::string& folder, size_t stopAt)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    size_t count = 0;
    // An error ends the walk with the count so far; a missing folder gives 0.
    for (; !error && it != fs::recursive_directory_iterator() && count < stopAt; it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace hvkos
