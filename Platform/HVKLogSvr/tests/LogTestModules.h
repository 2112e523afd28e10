// The log module's tests run with their own module folder (HVK_MODULE_DIR): every module of
// the program's folder, except that "NodeMgr.dll" is the fake login mark of this folder,
// and their own data folder (HVK_COMMON_APPDATA).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace logtest {

inline std::string ProgramFolder()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = 0;
    return std::filesystem::path(buffer).parent_path().string();
}

// Makes a fresh temporary root with "modules" and "appdata" below it and points the
// environment at them. Returns the root.
inline std::string PrepareFolders()
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "hvklog-XXXXXX").string();
    char* made = mkdtemp(&pattern[0]);
    std::string root = made ? made : "";
    fs::create_directories(root + "/modules");
    fs::create_directories(root + "/appdata");
    const std::string bin = ProgramFolder();
    for (const auto& entry : fs::directory_iterator(bin)) {
        if (entry.path().extension() == ".so" && entry.path().filename() != "NodeMgr.so") {
            fs::create_symlink(entry.path(), root + "/modules/" + entry.path().filename().string());
        }
    }
    fs::create_symlink(bin + "/hvklogsvr_fake/NodeMgr.so", root + "/modules/NodeMgr.so");
    setenv("HVK_MODULE_DIR", (root + "/modules").c_str(), 1);
    setenv("HVK_COMMON_APPDATA", (root + "/appdata").c_str(), 1);
    return root;
}

inline void SetConsoleLogin(uint64_t connection, bool loggedIn);

}  // namespace logtest

#include "ModuleBinding.h"

inline void logtest::SetConsoleLogin(uint64_t connection, bool loggedIn)
{
    using Fn = void (*)(uint64_t, int);
    auto fn = reinterpret_cast<Fn>(LoadProc("NodeMgr.dll", "FakeSetConsoleLogin"));
    if (fn) {
        fn(connection, loggedIn ? 1 : 0);
    }
}
