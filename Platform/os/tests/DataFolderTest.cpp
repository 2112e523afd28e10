#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/DataFolder.h"

namespace {

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override { setenv("HVK_COMMON_APPDATA", (m_root.Path() + "/").c_str(), 1); }
    void TearDown() override { unsetenv("HVK_COMMON_APPDATA"); }
    hvktest::TempFolder m_root;
};

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST_F(DataFolder, ProductAndLogFoldersAreCreatedPrivate)
{
    EXPECT_EQ(hvkos::CommonDataRoot(), m_root.Path()) << "trailing slash dropped";
    const std::string product = hvkos::ProductDataFolder();
    EXPECT_EQ(product, m_root.Path() + "/Orvane/HVK");
    EXPECT_EQ(ModeOf(product), 0700u);
    EXPECT_EQ(ModeOf(m_root.Path() + "/Orvane"), 0700u);
    const std::string logs = hvkos::LogFolder();
    EXPECT_EQ(logs, product + "/Logs");
    EXPECT_EQ(ModeOf(logs), 0700u);
}

TEST_F(DataFolder, DefaultRootAndUncreatableFolders)
{
    unsetenv("HVK_COMMON_APPDATA");
    EXPECT_EQ(hvkos::CommonDataRoot(), "/var/lib");
    setenv("HVK_COMMON_APPDATA", "", 1);
    EXPECT_EQ(hvkos::CommonDataRoot(), "/var/lib");

    // A file where a folder should be: the product folder cannot be made.
    hvktest::WriteTextFile(m_root.File("blocked"), "x");
    setenv("HVK_COMMON_APPDATA", m_root.File("blocked").c_str(), 1);
    EXPECT_EQ(hvkos::ProductDataFolder(), "");
    EXPECT_EQ(hvkos::LogFolder(), "");
    EXPECT_FALSE(hvkos::CreatePrivateFolder(""));
    EXPECT_TRUE(hvkos::CreatePrivateFolder(m_root.File("a/b/c")));
    EXPECT_TRUE(hvkos::CreatePrivateFolder(m_root.File("a/b/c"))) << "existing is fine";
}
