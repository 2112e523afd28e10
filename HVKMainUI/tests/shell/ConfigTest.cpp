// The console's settings and texts: the language and edition values of the current user
// and the local machine, the language folder and translation file, the error tables and
// the ini reader's limit.
#include <gtest/gtest.h>

#include "ConsoleConfig.h"
#include "ShellTestSupport.h"
#include "UIPublic.h"
#include "hvkos/ModuleLoader.h"
#include "hvkos/Registry.h"
#include "hvktest/FileOverride.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "interfaces/StoredCredential.h"

namespace {

// Writes the text of a registry file with the console's one key. An empty argument leaves its line
// out: Values("", "cn") has only Oem, and Values("") is a key without values, which is a different
// case from a missing file.
std::string Values(const std::string& language, const std::string& oem = "")
{
    std::string text = "[SOFTWARE\\orvane\\hvk]\n";
    if (!language.empty()) {
        text += "Language=" + language + "\n";
    }
    if (!oem.empty()) {
        text += "Oem=" + oem + "\n";
    }
    return text;
}

// Holds the values files of the user and the machine. The tests write or remove them before
// reading a setting, so the outcome does not hang on values left from before.
class Config : public ::testing::Test {
protected:
    // The harness gives each test a configuration folder of its own: the user's values.
    hvktest::FileOverride m_user{hvkos::RegistryFile(hvkos::RegistryRoot::CurrentUser)};
    hvktest::FileOverride m_machine{hvkos::RegistryFile(hvkos::RegistryRoot::LocalMachine)};
};

}  // namespace

TEST_F(Config, LanguageOfTheUserElseTheMachineElseEnglish)
{
    // The buffer holds 50 two-byte characters including the closing zero. 49 characters take 98 +
    // 2 = 100 bytes and just fit; 50 would need 102.
    const std::string fifty(50, 'x');
    const std::string fortyNine(49, 'y');
    struct Case {
        const char* user;     // nullptr: no file
        const char* machine;  // nullptr: no file
        QString language;
    };
    const Case cases[] = {
        {nullptr, nullptr, QStringLiteral("en")},
        {"", "", QStringLiteral("en")},
        {nullptr, "zh", QStringLiteral("zh")},
        {"", "zh", QStringLiteral("zh")},
        {"en", "zh", QStringLiteral("en")},
        {"zh", "en", QStringLiteral("zh")},
        // A value that does not fit the 100-byte buffer counts as missing.
        {fifty.c_str(), "zh", QStringLiteral("zh")},
        {fortyNine.c_str(), "zh", QString::fromStdString(fortyNine)},
        {fifty.c_str(), fifty.c_str(), QStringLiteral("en")},
    };
    // Both files are written or removed in every round, since a file left from the round before
    // would answer in place of the missing one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.user ? c.user : "(none)") << " / " << (c.machine ? c.machine : "(none)"));
        if (c.user) {
            ASSERT_TRUE(m_user.Write(Values(c.user)));
        } else {
            m_user.Remove();
        }
        if (c.machine) {
            ASSERT_TRUE(m_machine.Write(Values(c.machine)));
        } else {
            m_machine.Remove();
        }
        EXPECT_EQ(GetLanguageSetting(), c.language);
    }
}

TEST_F(Config, StoringTheLanguageMakesTheKeyAndIsLogged)
{
    m_user.Remove();
    m_machine.Remove();
    SetLanguageSetting(QStringLiteral("zh"));
    EXPECT_EQ(GetLanguageSetting(), QStringLiteral("zh"));
    EXPECT_TRUE(shelltest::LogHas("RegSetValueEx2 = 0x0"));
    // The machine's value is never written.
    EXPECT_EQ(hvktest::ReadTextFile(m_machine.Path()), "");
}

TEST_F(Config, EditionIsTheUsersOnly)
{
    // The machine's edition is set first, with no user file, to show that there is no fallback as
    // there is for the language.
    ASSERT_TRUE(m_machine.Write(Values("", "cn")));
    m_user.Remove();
    EXPECT_EQ(GetOemSetting(), QString());
    EXPECT_FALSE(IsCnEdition());
    ASSERT_TRUE(m_user.Write(Values("", "cn")));
    EXPECT_EQ(GetOemSetting(), QStringLiteral("cn"));
    EXPECT_EQ(GetOemEdition(), 2);
    EXPECT_TRUE(IsCnEdition());
    ASSERT_TRUE(m_user.Write(Values("", "CN")));
    // The edition is compared with case: "cn" gives 2, but "CN" gives 0.
    EXPECT_EQ(GetOemEdition(), 0);
}

TEST_F(Config, LanguageFolderAndTranslationFileFromTheIndex)
{
    const QString base = GetLangBaseFolder();
    EXPECT_TRUE(base.endsWith(QLatin1Char('/')));
    // The base folder is the parent of the program folder and already ends in a slash, so names
    // are appended to it directly.
    EXPECT_EQ(base + QStringLiteral("bin"), QString::fromStdString(hvkos::ProgramFolder()));
    m_user.Remove();
    m_machine.Remove();
    EXPECT_EQ(CLangResPath().Path(), base + QStringLiteral("lang/en/"));
    EXPECT_EQ(GetTranslationFile(), base + QStringLiteral("lang/en/PLX_en.qm"));
    EXPECT_EQ(GetUrlFromIni(QStringLiteral("productUrl")), QStringLiteral("https://orvane.example/hvk/en/"));

    ASSERT_TRUE(m_user.Write(Values("zh")));
    EXPECT_EQ(CLangResPath().Path(), base + QStringLiteral("lang/zh/"));
    EXPECT_EQ(GetTranslationFile(), base + QStringLiteral("lang/zh/PLX_zh.qm"));

    // A language the index does not know: the base folder, which no translator loads.
    ASSERT_TRUE(m_user.Write(Values("fr")));
    // The base already ends in a slash and the unknown language adds an empty folder name and
    // another, so the path ends in two. The translation file, in contrast, is the bare base with
    // one.
    EXPECT_EQ(CLangResPath().Path(), base + QStringLiteral("/"));
    EXPECT_EQ(GetTranslationFile(), base);
    EXPECT_EQ(GetUrlFromIni(QStringLiteral("productUrl")), QString());
}

TEST_F(Config, ErrorTextsFromTheEngineAndTheSharedTables)
{
    m_user.Remove();
    m_machine.Remove();
    // Bit 0x8000: the engine's table, keyed by bits 16 to 27 in lower-case hexadecimal.
    EXPECT_EQ(LookupErrorText(0x1a58075), QStringLiteral("The backup destination is full."));
    // Both codes have bit 0x8000 set and share the key: bits 16 to 27 of 0x1a58075 and of
    // 0xf1a58000 are 1a5. The top four bits and the rest of the low half do not change the text.
    EXPECT_EQ(LookupErrorText(0xf1a58000), QStringLiteral("The backup destination is full."));
    // Otherwise the kind: "OV_ERR_CODE(0x21)".
    EXPECT_EQ(LookupErrorText(0x1e0021), QStringLiteral("The answer was larger than expected."));
    // Bit 0x8000 is clear, so the kind 0x3fff is looked up. It has no text, and the result is
    // empty rather than a general message.
    EXPECT_EQ(LookupErrorText(0x1e3fff), QString());
    ASSERT_TRUE(m_user.Write(Values("zh")));
    // The same code now gives the other language, so the text follows the setting at each lookup.
    EXPECT_EQ(LookupErrorText(0x1a58075), QStringLiteral("备份目标空间已满。"));
    EXPECT_EQ(GetErrorMessage(0x1e0021), QStringLiteral("应答超出预期大小。"));
}

// A login refused unchecked for its address's failures says so, with the wait its place
// carries, never that the password is wrong.
TEST_F(Config, AThrottledLoginSaysHowLongToWaitInEveryLanguage)
{
    m_user.Remove();
    m_machine.Remove();
    // The place, normally a mark of where an error arose, carries the seconds to wait here. 12 is
    // 0xc in the upper half and the kind is 0x1d, which gives the 0xc001d shown by
    // FormatErrorText.
    const RESULT64 throttled = MakeResult(12, KIND_LOGIN_THROTTLED);
    EXPECT_EQ(GetErrorMessage(throttled).toStdString(), "Too many failed logins; try again in 12 s.");
    EXPECT_EQ(FormatErrorText(throttled).toStdString(), "0x(c001d): Too many failed logins; try again in 12 s.");
    // For another kind the place stays out of the text: the 7 appears nowhere in it.
    EXPECT_EQ(GetErrorMessage(MakeResult(7, KIND_PASSWORD_MISMATCH)).toStdString(),
              "The user name or password is incorrect.");
    ASSERT_TRUE(m_user.Write(Values("zh")));
    EXPECT_TRUE(GetErrorMessage(throttled).contains(QStringLiteral("12"))) << GetErrorMessage(throttled).toStdString();
    // The text has a placeholder for the wait, and a translation shown with it unfilled would tell
    // the user nothing.
    EXPECT_FALSE(GetErrorMessage(throttled).contains(QStringLiteral("%1")));
}

TEST_F(Config, StoredCredentialFailuresHaveTextsInEveryLanguage)
{
    m_user.Remove();
    m_machine.Remove();
    struct Case {
        RESULT64 code;
        const char* en;
        const char* zh;
    };
    // The first three texts must name the key file, which is spelled the same in both languages.
    // Only the word for damage is translated, so each language has its own expected part.
    const Case cases[] = {
        {PSW_FROM_NO_KEY, "credential.key", "credential.key"},
        {PSW_FROM_OTHER_KEY, "credential.key", "credential.key"},
        {PSW_TO_NO_KEY, "credential.key", "credential.key"},
        {PSW_FROM_DAMAGED, "damaged", "损坏"},
    };
    // The English round has to run before the user's language is written, since without values
    // files the language is English.
    for (const Case& c : cases) {
        EXPECT_TRUE(LookupErrorText(c.code).contains(QString::fromUtf8(c.en))) << std::hex << c.code;
    }
    ASSERT_TRUE(m_user.Write(Values("zh")));
    for (const Case& c : cases) {
        EXPECT_TRUE(LookupErrorText(c.code).contains(QString::fromUtf8(c.zh))) << std::hex << c.code;
    }
}

TEST_F(Config, MessagesKeepCommasQuotesAndBackslashes)
{
    m_user.Remove();
    m_machine.Remove();
    // Asked for after both files are removed, so it is the English folder, the one LookupErrorText
    // reads below. The override has to go into that same folder.
    const QString folder = CLangResPath().Path();
    const std::string message = "Cannot reach \\\\nas\\backup, \"share\" or 'folder', try again.";
    hvktest::FileOverride texts((folder + QStringLiteral("errormsg.ini")).toStdString(),
                                "[error]\nERR_FAILED=  " + message + "  \n");
    // Bit 0x8000 is clear and the low half is 1, the kind whose text is ERR_FAILED; 0x555 is only
    // the place. The two spaces on either side of the value are trimmed, while everything inside
    // it stays as written.
    EXPECT_EQ(LookupErrorText(0x5550001), QString::fromStdString(message));
    EXPECT_EQ(FormatErrorText(0x5550001), QStringLiteral("0x(5550001): ") + QString::fromStdString(message));
}

TEST(IniReader, ValuesAreCutAt199Characters)
{
    hvktest::TempFolder folder;
    // Longer than the limit by 51 characters, so a reader that did not cut, or cut elsewhere,
    // would give another length.
    const std::string value(250, 'v');
    ASSERT_TRUE(hvktest::WriteTextFile(folder.File("x.ini"), "[s]\nlong=" + value + "\nshort=a, \"b\" \\ c\n"));
    const QString file = QString::fromStdString(folder.File("x.ini"));
    EXPECT_EQ(ReadIniString(file, QStringLiteral("s"), QStringLiteral("long")), QString(199, QLatin1Char('v')));
    // Section and key are found whatever their case, and quotes, commas and backslashes in the
    // value are kept as plain characters.
    EXPECT_EQ(ReadIniString(file, QStringLiteral("S"), QStringLiteral("SHORT")), QStringLiteral("a, \"b\" \\ c"));
    EXPECT_EQ(ReadIniString(file, QStringLiteral("s"), QStringLiteral("none")), QString());
    // A missing file gives the same empty string as a missing key, so a caller cannot tell them
    // apart.
    EXPECT_EQ(ReadIniString(file + QStringLiteral(".missing"), QStringLiteral("s"), QStringLiteral("long")), QString());
}
