/*
 * Checks name resolution and the syntax test for computer names. The fixture writes a small names
 * table and points HVK_NAMES_FILE at it, so lookups depend on that file first and on the system's
 * resolver after it.
 */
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
        // Set by one test only, but cleared here so that it does not outlast that test when an
        // assertion fails.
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
    // Only the loopback prefix is compared, as the system decides which 127.x address localhost
    // has.
    EXPECT_EQ(ip.rfind("127.", 0), 0u) << ip;
    ip = "unchanged";
    EXPECT_FALSE(hvkos::ResolveComputerName("", ip));
    // The top-level domain "invalid" is reserved and never resolves, so this fails with or without
    // a network.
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

// A label of 63 letters passes and one of 64 fails. The last text is built with its length, 3,
// because a plain literal would end at the zero byte and leave "a", a valid name.
TEST(ComputerNameText, HostNamesAndAddressesOnly)
{
    const struct {
        std::string text;
        bool name;
    } cases[] = {
        {"127.0.4.71", true},
        {"AGENT71", true},
        {"hvk-server.lan", true},
        {"pc_7", true},
        {std::string(63, 'a') + ".b", true},
        {"", false},
        {std::string(64, 'a'), false},
        {std::string(254, 'a'), false},
        {"a..b", false},
        {".a", false},
        {"a.", false},
        {"-l", false},
        {"a b", false},
        {"a;touch x", false},
        {"a|b", false},
        {"$(x)", false},
        {"a\"b", false},
        {"a'b", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:x", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hvkos::IsComputerNameText(c.text), c.name) << c.text;
    }
}
