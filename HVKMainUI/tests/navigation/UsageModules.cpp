// The usage records of the group window are read back from UsageGather's reports: for the
// whole test program the modules come from a folder of links to build/bin, with a copy of
// UsageGather beside an "uxmeter.ini" that says the user takes part (the shipped one says
// not). A module is loaded
// once per process, so this holds before the first test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "hvktest/Environment.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

class UsageModules : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<hvktest::TempFolder>("hvk-nav-modules-");
        ASSERT_TRUE(hvktest::LinkModules(hvktest::BinFolder(), m_folder->Path()));
        // The module reads the settings beside its real file: a copy, not a link.
        const std::string usage = m_folder->File("UsageGather.so");
        std::error_code error;
        std::filesystem::remove(usage, error);
        ASSERT_TRUE(std::filesystem::copy_file(hvktest::BinFolder() + "/UsageGather.so", usage, error)) << error.message();
        ASSERT_TRUE(hvktest::WriteTextFile(m_folder->File("uxmeter.ini"), "[UserExperience]\nJOIN=1\nOPSERVER=\n"));
        m_setting = std::make_unique<hvktest::EnvironmentScope>("HVK_MODULE_DIR", m_folder->Path());
    }
    void TearDown() override
    {
        m_setting.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<hvktest::TempFolder> m_folder;
    std::unique_ptr<hvktest::EnvironmentScope> m_setting;
};

[[maybe_unused]] ::testing::Environment* const g_usageModules =
    ::testing::AddGlobalTestEnvironment(new UsageModules());

}  // namespace
