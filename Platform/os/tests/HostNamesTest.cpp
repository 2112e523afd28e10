#include <gtest/gtest.h>

#include <cstdlib>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvkos/HostNames.h"

namespace {

class HostNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        hvktest::WriteTextFile(m_dir.File("names.ini"),
                       "[names]\nAgent-One=127.0.0.11\nbroken=not-an-address\n");
        setenv("HVK_NAMES_FILE", m_dir.File("names.ini").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("HVK_NAMES_FILE");
        unsetenv("HVK_COMMON_APPDATA");
    }
    hvktest::TempFolder m_dir;
};

}  // namespace

TEST_F(HostNames, TableFirstThenTheSystemResolver)
{
    std::string ip;
    EXPECT_TRUE(hvkos::ResolveComputerName("AGENT-one", ip));
    EXPECT_EQ(ip, "127.0.0.11");
    EXPECT_TRUE(hvkos::ResolveComputerName("127.0.0.12", ip));
    EXPECT_EQ(ip, "127.0.0.12") << "an address stays as it is";
    EXPECT_TRUE(hvkos::ResolveComputerName("localhost", ip));
    EXPECT_EQ(ip.rfind("127.", 0), 0u) << ip;
    ip = "unchanged";
    EXPECT_FALSE(hvkos::ResolveComputerName("", ip));
    EXPECT_FALSE(hvkos::ResolveComputerName("no-such-host.invalid", ip));
    EXPECT_FALSE(hvkos::ResolveComputerName("broken.invalid", ip));
    EXPECT_EQ(ip, "unchanged");
}

TEST_F(HostNames, TablePathDefaultsToTheDataRoot)
{
    EXPECT_EQ(hvkos::NamesTablePath(), m_dir.File("names.ini"));
    unsetenv("HVK_NAMES_FILE");
    setenv("HVK_COMMON_APPDATA", "/data/root", 1);
    EXPECT_EQ(hvkos::NamesTablePath(), "/data/root/names.ini");
}
