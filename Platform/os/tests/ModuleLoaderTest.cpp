/*
 * Exercises loading of shared objects under Windows-style names: the name is mapped, a folder is
 * chosen, the module is loaded and its exports are looked up. The modules are real ones that must
 * lie beside the test program. Handles from LoadModule stay open to the end of the process, while
 * ScopedModule ties a load to a scope. The tests share the process environment, where
 * HVK_MODULE_DIR redirects the folder.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/ModuleLoader.h"

namespace {

class ModuleLoader : public ::testing::Test {
protected:
    // Runs even after a fatal assertion, so a folder set by one test cannot redirect the loads of
    // the next.
    void TearDown() override { unsetenv("HVK_MODULE_DIR"); }
};

// Its address lies in the test executable, so FolderOfAddress must give the program folder for it.
int LocalFunction() { return 1; }

}  // namespace

TEST_F(ModuleLoader, SystemNamesMapToSharedObjects)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"tracelog.dll", "tracelog.so"},
        {"HVKDB.DLL", "HVKDB.so"},
        {"NodeMgr.Dll", "NodeMgr.so"},
        {"plain.so", "plain.so"},
        {"noext", "noext"},
        {".dll", ".so"},
    };
    // The extension matches in any case but the stem keeps its own: HVKDB.DLL gives HVKDB.so, not
    // hvkdb.so.
    for (const auto& c : cases) {
        EXPECT_EQ(hvkos::SystemNameToFileName(c.in), c.out) << c.in;
    }
}

TEST_F(ModuleLoader, ProgramAndModuleFolders)
{
    const std::string program = hvkos::ProgramFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program[0], '/');
    EXPECT_NE(program.back(), '/');
    // Holds only if HVK_MODULE_DIR is not already set when the test program starts.
    EXPECT_EQ(hvkos::ModuleFolder(), program);
    EXPECT_EQ(hvkos::FolderOfAddress(reinterpret_cast<const void*>(&LocalFunction)), program);

    setenv("HVK_MODULE_DIR", "/some/where/", 1);
    EXPECT_EQ(hvkos::ModuleFolder(), "/some/where");
    setenv("HVK_MODULE_DIR", "relative/dir", 1);
    EXPECT_EQ(hvkos::ModuleFolder(), program) << "only an absolute folder is taken";
}

TEST_F(ModuleLoader, LoadsByAbsolutePathAndFindsExports)
{
    // Starts nonzero, so the later check for 0 proves that success writes the code.
    unsigned error = 99;
    void* module = hvkos::LoadModule("tracelog.dll", &error);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(hvkos::LoadModule("TRACELOG.dll", &error), nullptr) << "file names are exact";
    EXPECT_NE(hvkos::FindExport(module, "log_write"), nullptr);
    EXPECT_EQ(hvkos::FindExport(module, "no_such_export"), nullptr);
    EXPECT_EQ(hvkos::FindExport(module, ""), nullptr);
    EXPECT_EQ(hvkos::FindExport(nullptr, "log_write"), nullptr);
    EXPECT_EQ(hvkos::LoadModule("tracelog.dll", nullptr), module) << "same module again";
    const std::string folder = hvkos::FolderOfAddress(hvkos::FindExport(module, "log_write"));
    EXPECT_EQ(folder, hvkos::ProgramFolder());
}

TEST_F(ModuleLoader, FailuresCarryAnErrorCode)
{
    hvktest::TempFolder dir;
    unsigned error = 0;
    EXPECT_EQ(hvkos::LoadModule("missing.dll", &error), nullptr);
    EXPECT_EQ(error, static_cast<unsigned>(ENOENT));
    EXPECT_EQ(errno, ENOENT);

    // The file exists under the mapped name, so the failure is ENOEXEC and not ENOENT.
    hvktest::WriteTextFile(dir.File("broken.so"), "not an ELF file");
    EXPECT_EQ(hvkos::LoadModuleFrom(dir.Path(), "broken.dll", &error), nullptr);
    EXPECT_EQ(error, static_cast<unsigned>(ENOEXEC));
    EXPECT_NE(hvkos::LastLoadErrorText().find("broken.so"), std::string::npos)
        << hvkos::LastLoadErrorText();

    // Only a plain file name is accepted; separators, an empty name and the dot folders fail with
    // EINVAL.
    for (const char* name : {"../tracelog.dll", "sub/x.dll", "", ".", ".."}) {
        EXPECT_EQ(hvkos::LoadModule(name, &error), nullptr) << name;
        EXPECT_EQ(error, static_cast<unsigned>(EINVAL)) << name;
    }
    EXPECT_EQ(hvkos::LoadModuleFrom("relative", "tracelog.dll", &error), nullptr);
    EXPECT_EQ(error, static_cast<unsigned>(EINVAL));

    // The module folder comes from HVK_MODULE_DIR when it is set.
    setenv("HVK_MODULE_DIR", dir.Path().c_str(), 1);
    // This name loads from the program folder, so ENOENT here shows there is no fallback to it.
    EXPECT_EQ(hvkos::LoadModule("tracelog.dll", &error), nullptr);
    EXPECT_EQ(error, static_cast<unsigned>(ENOENT));
}

TEST_F(ModuleLoader, ScopedModulesCloseWhenTheyGo)
{
    const std::string path = hvkos::ModuleFolder() + "/ScheduleCalc.so";
    // RTLD_NOLOAD loads nothing and returns a handle only for a module already resident, so it
    // works as a probe.
    ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "not loaded before";
    {
        hvkos::ScopedModule module("ScheduleCalc.dll");
        ASSERT_NE(module.Handle(), nullptr) << hvkos::LastLoadErrorText();
        EXPECT_EQ(module.Error(), 0u);
        EXPECT_NE(module.Find("GetTaskNextRunInfo"), nullptr);
        EXPECT_EQ(module.Find("no_such_export"), nullptr);
        void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(loaded, nullptr) << "loaded while the object lives";
        // A successful probe adds a reference; unless it is dropped, the module would outlive the
        // scope and the last probe would fail.
        if (loaded) {
            dlclose(loaded);
        }
    }
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "closed when it went";

    for (const char* name : {"missing.dll", "../ScheduleCalc.dll"}) {
        hvkos::ScopedModule missing(name);
        EXPECT_EQ(missing.Handle(), nullptr) << name;
        EXPECT_NE(missing.Error(), 0u) << name;
        EXPECT_EQ(missing.Find("GetTaskNextRunInfo"), nullptr) << name;
    }
}
