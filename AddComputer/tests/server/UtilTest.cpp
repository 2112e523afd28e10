// Small routines of the server: address tests, version numbers, usage-counter keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KstString.h"
#include "hvkos/DataFolder.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"
#include "server/ServerUtil.h"

using namespace nodesrv;

namespace {

TEST(ServerUtil, AddressTextsAndVersions)
{
    struct {
        const char16_t* text;
        bool dotted, valid;
    } cases[] = {
        {u"192.168.0.7", true, true},   {u"10.0.0.256", true, false}, {u"PC-01", false, false},
        {u"host.lan", false, false},    {u"1.2.3", true, false},      {u"", false, false},
        {u"1.2.3.4.5", true, false},    {u"01.2.3.4", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIPString(c.text), c.dotted) << Utf16ToUtf8(c.text);
        EXPECT_EQ(IsValidIPv4(c.text), c.valid) << Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(VersionMajor(u"13.0"), 13);
    EXPECT_EQ(VersionMajor(u"13.77"), 13);
    EXPECT_EQ(VersionMajor(u"12.5"), 12);
    EXPECT_EQ(VersionMajor(u"abc"), 0);
    EXPECT_EQ(VersionMajor(u""), 0);
}

TEST(ServerUtil, UsageKeysCannotBreakTheIniFile)
{
    EXPECT_EQ(EscapeIniKey(u"{manager}ABC-1"), u"{manager}ABC-1");
    EXPECT_EQ(EscapeIniKey(u"a=b"), u"a%3Db");
    std::u16string hostile = u"{manager}x]\n[LABEL]\nother=1;";
    std::u16string escaped = EscapeIniKey(hostile);
    for (char16_t c : escaped)
        EXPECT_TRUE(c != u'\n' && c != u'[' && c != u']' && c != u'=' && c != u';');

    // Counting once per key: the hostile name is stored as one key and leaves others alone.
    const uint32_t id = 9001;
    std::string path = hvkos::ProductDataFolder() + "/uxmeter/" + std::to_string(id) + ".ini";
    std::filesystem::remove(path);
    CountUsageOnce(id, hostile);
    CountUsageOnce(id, hostile);
    EXPECT_EQ(hvkos::IniReadString(path, u"LABEL", escaped, u""), u"1");
    EXPECT_EQ(hvkos::IniReadString(path, u"LABEL", u"other", u""), u"");
    std::filesystem::remove(path);

    // One counter file holds a bounded number of names: past its bound a new one is not
    // added (nor counted), a known one stays known.
    const std::u16string first = u"{manager}FIRST";
    CountUsageOnce(id, first);
    {
        std::ofstream filler(path, std::ios::app);
        for (int i = 0; std::filesystem::file_size(path) < USAGE_ONCE_MAX_BYTES; ++i) {
            filler << "{manager}FILLER" << i << "=1\n";
            filler.flush();
        }
    }
    const auto full = std::filesystem::file_size(path);
    CountUsageOnce(id, u"{manager}LATE");
    EXPECT_EQ(std::filesystem::file_size(path), full);
    EXPECT_EQ(hvkos::IniReadString(path, u"LABEL", u"{manager}LATE", u""), u"");
    EXPECT_EQ(hvkos::IniReadString(path, u"LABEL", first, u""), u"1");
    std::filesystem::remove(path);
}

}  // namespace
