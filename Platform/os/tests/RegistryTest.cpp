#include <gtest/gtest.h>

#include "hvkos/ModuleLoader.h"
#include "hvkos/Registry.h"
#include "hvktest/Environment.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

using hvkos::RegistryReadString;
using hvkos::RegistryRoot;
using hvkos::RegistryWriteString;

namespace {

const char16_t kKey[] = u"SOFTWARE\\orvane\\hvk";

}  // namespace

TEST(Registry, CurrentUserValuesLiveInTheUsersConfigurationFolder)
{
    hvktest::TempFolder home("hvk-registry-");
    hvktest::EnvironmentScope xdg("XDG_CONFIG_HOME", home.Path() + "/config");
    const std::string file = home.Path() + "/config/Orvane/HVK/registry.ini";
    EXPECT_EQ(hvkos::RegistryFile(RegistryRoot::CurrentUser), file);
    EXPECT_EQ(hvkos::RegistryFile(RegistryRoot::LocalMachine), hvkos::ProgramFolder() + "/registry.ini");

    // Nothing yet: the output stays as it was.
    std::u16string value = u"unchanged";
    EXPECT_FALSE(RegistryReadString(RegistryRoot::CurrentUser, kKey, u"Language", value));
    EXPECT_EQ(value, u"unchanged");

    // The first write makes the folders, the file and the key; an empty text is a value.
    ASSERT_TRUE(RegistryWriteString(kKey, u"Language", u"zh"));
    ASSERT_TRUE(RegistryWriteString(kKey, u"Oem", u""));
    EXPECT_TRUE(RegistryReadString(RegistryRoot::CurrentUser, kKey, u"language", value));
    EXPECT_EQ(value, u"zh");
    EXPECT_TRUE(RegistryReadString(RegistryRoot::CurrentUser, kKey, u"Oem", value));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(RegistryReadString(RegistryRoot::CurrentUser, u"SOFTWARE\\orvane", u"Language", value));
    EXPECT_NE(hvktest::ReadTextFile(file).find("[SOFTWARE\\orvane\\hvk]"), std::string::npos);

    // A line break would make a second value out of one: refused, the old value kept.
    EXPECT_FALSE(RegistryWriteString(kKey, u"Language", u"en\nOem=cn"));
    EXPECT_TRUE(RegistryReadString(RegistryRoot::CurrentUser, kKey, u"Language", value));
    EXPECT_EQ(value, u"zh");
}

TEST(Registry, WithoutAConfigurationFolderNothingIsReadOrWritten)
{
    hvktest::EnvironmentScope xdg("XDG_CONFIG_HOME", "");
    hvktest::EnvironmentScope home("HOME", "relative/home");
    EXPECT_EQ(hvkos::RegistryFile(RegistryRoot::CurrentUser), "");
    std::u16string value;
    EXPECT_FALSE(RegistryReadString(RegistryRoot::CurrentUser, kKey, u"Language", value));
    EXPECT_FALSE(RegistryWriteString(kKey, u"Language", u"en"));
}
