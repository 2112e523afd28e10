/*
 * Holds a table of ways to spoil a key file, each a name, a flag and a function that takes the
 * file's path, so that one test can run through them all.
 */
#include "hvktest/KeyFileSpoils.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace hvktest {

namespace fs = std::filesystem;

const std::vector<KeyFileSpoil>& KeyFileSpoils()
{
    // Built once, on the first call. The flag is true only for the change of owner, which an
    // ordinary user may not make. The two rewrites truncate the file in place, so its owner and
    // mode stay and only the content differs.
    static const std::vector<KeyFileSpoil> spoils = {
        {"deleted", false, [](const std::string& key) { fs::remove(key); }},
        {"replaced", false,
         [](const std::string& key) { std::ofstream(key, std::ios::trunc) << "00112233445566778899aabbccddeeff\n"; }},
        {"open to others", false,
         [](const std::string& key) { fs::permissions(key, fs::perms::others_read, fs::perm_options::add); }},
        {"another owner", true, [](const std::string& key) { (void)::chown(key.c_str(), 65534, 65534); }},
        {"not a key", false, [](const std::string& key) { std::ofstream(key, std::ios::trunc) << "not a key\n"; }},
    };
    return spoils;
}

}  // namespace hvktest
