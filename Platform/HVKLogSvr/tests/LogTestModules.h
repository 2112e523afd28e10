// The log module's tests run with their own module folder (HVK_MODULE_DIR): every module of
// the program's folder, except that "NodeMgr.dll" is the fake login mark of this folder,
// and their own data folder (HVK_COMMON_APPDATA).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace logtest {

// Makes a fresh temporary root with "modules" and "appdata" below it and points the
// environment at them. Returns the root.
inline std::string PrepareFolders()
{
    const std::string root = hvktest::MakeTempFolder("hvklog-");
    std::filesystem::create_directories(root + "/appdata");
    const std::string bin = hvktest::BinFolder();
    hvktest::LinkModules(bin, root + "/modules", {{"NodeMgr.so", bin + "/hvklogsvr_fake/NodeMgr.so"}});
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
