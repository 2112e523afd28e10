// The Settings window: the languages in code order, the first code of a repeated name, and
// OK writing the three settings while Cancel writes none.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QVariant>

#include "ConsoleConfig.h"
#include "SettingWin.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvkos/ModuleLoader.h"
#include "hvkos/Registry.h"
#include "hvktest/FileOverride.h"
#include "hvktest/GuiTest.h"

namespace {

// The language index, the registry files and "uxmeter.ini" beside the program, put back
// afterwards.
class Settings : public ::testing::Test {
protected:
    Settings()
        : m_index((GetLangBaseFolder() + "res/langind.ini").toStdString(),
                  "[fr]\nname=Fran\xc3\xa7" "ais\n[en]\nname=English\n[zh]\nname=Chinese\n[cn]\nname=Chinese\n"),
          m_user(hvkos::RegistryFile(hvkos::RegistryRoot::CurrentUser)),
          m_machine(hvkos::RegistryFile(hvkos::RegistryRoot::LocalMachine)),
          m_ux(hvkos::ProgramFolder() + "/uxmeter.ini", "[UserExperience]\nJOIN=0\n")
    {
        m_user.Remove();
        m_machine.Remove();
    }
    static void WriteConfig(const char* name, const QByteArray& text)
    {
        QFile file(Util::ConfigFileName(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    hvktest::FileOverride m_index, m_user, m_machine, m_ux;
};

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

}  // namespace

TEST_F(Settings, LanguagesInCodeOrderAndTheFirstCodeOfARepeatedName)
{
    WriteConfig("default", "[main]\nlang=@List(zh, fr, en, cn, fr)\n");
    WriteConfig("uiconfig", "[trans]\ncn=hint cn\nen=hint en\nzh=hint zh\n");
    SetLanguageSetting("zh");
    CSettingWin win;
    // Code order: cn, en, fr, zh.
    EXPECT_EQ(Items(win.LanguageBox()), (QStringList{"Chinese", "English", QString::fromUtf8("Fran\xc3\xa7" "ais"), "Chinese"}));
    EXPECT_EQ(win.CodeOfLanguageName("Chinese"), "cn");
    EXPECT_EQ(win.CodeOfLanguageName("chinese"), "");
    // The current language's name is "Chinese": the first entry with that text is chosen.
    EXPECT_EQ(win.LanguageBox()->currentIndex(), 0);
    win.LanguageBox()->setCurrentIndex(1);
    EXPECT_EQ(win.HintLabel()->text(), "hint en");
    win.LanguageBox()->setCurrentIndex(2);
    EXPECT_EQ(win.HintLabel()->text(), "");
    // Choosing the last "Chinese" stores the code that comes first.
    win.LanguageBox()->setCurrentIndex(3);
    EXPECT_TRUE(win.proceedBtnClicked(CQFPopWnd::BTN_OK));
    EXPECT_EQ(GetLanguageSetting(), "cn");
}

// The longest language name shows whole in the styled combo box.
TEST_F(Settings, TheLanguageBoxShowsTheLongestNameWhole)
{
    WriteConfig("default", "[main]\nlang=@List(en, fr, zh)\n");
    CSettingWin win;
    win.show();
    QComboBox* box = win.LanguageBox();
    int longest = 0;
    for (const QString& name : Items(box)) {
        longest = std::max(longest, box->fontMetrics().horizontalAdvance(name));
    }
    // Room for the text beside the style sheet's padding and the drop-down arrow.
    EXPECT_GE(box->width(), longest + 40) << "width " << box->width() << ", text " << longest;
    if (hvktest::ScreenshotRun()) {
        EXPECT_TRUE(hvktest::SaveScreenshot(&win, "console_settings"));
    }
}

TEST_F(Settings, OkWritesTheThreeSettingsAndCancelNone)
{
    WriteConfig("default", "[main]\nlang=@List(en, zh)\n");
    WriteConfig("userconfig", "");
    SetLanguageSetting("en");
    {
        CSettingWin win;
        EXPECT_TRUE(win.AutoUpdateCheck()->isChecked()) << "autoUpdate missing reads true";
        EXPECT_FALSE(win.JoinCheck()->isChecked());
        win.LanguageBox()->setCurrentIndex(1);
        win.AutoUpdateCheck()->setChecked(false);
        win.JoinCheck()->setChecked(true);
        EXPECT_TRUE(win.proceedBtnClicked(CQFPopWnd::BTN_CANCEL));
    }
    EXPECT_EQ(GetLanguageSetting(), "en");
    EXPECT_TRUE(ReadAutoUpdateSetting());
    EXPECT_FALSE(ReadExperienceConsent());
    QVariant value;
    EXPECT_FALSE(Util::readIni("settings", "autoUpdate", value, "userconfig"));

    CSettingWin win;
    win.LanguageBox()->setCurrentIndex(1);
    win.AutoUpdateCheck()->setChecked(false);
    win.JoinCheck()->setChecked(true);
    EXPECT_TRUE(win.proceedBtnClicked(CQFPopWnd::BTN_OK));
    EXPECT_EQ(GetLanguageSetting(), "zh");
    EXPECT_FALSE(ReadAutoUpdateSetting());
    EXPECT_TRUE(ReadExperienceConsent());
}

// The main path through the X server with xdotool: another language chosen from the
// drop-down, both boxes turned, OK.
TEST_F(Settings, OkThroughTheDesktop)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    WriteConfig("default", "[main]\nlang=@List(en, zh)\n");
    WriteConfig("userconfig", "");
    SetLanguageSetting("en");
    CSettingWin win;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        EXPECT_TRUE(hvktest::DesktopChoose(win.LanguageBox(), 1));
        for (CQFCheckBox* box : {win.AutoUpdateCheck(), win.JoinCheck()}) {
            const bool before = box->isChecked();
            ASSERT_TRUE(hvktest::DesktopClick(box, QPoint(6, box->height() / 2)));
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return box->isChecked() != before; }, hvktest::kAnswerMs));
        }
        EXPECT_TRUE(hvktest::SaveScreenshot(&win, "console_settings_desktop"));
        ASSERT_TRUE(hvktest::DesktopClick(win.GetBtn(CQFPopWnd::BTN_OK)));
    });
    EXPECT_EQ(win.Run(), CQFPopWnd::BTN_OK);
    EXPECT_EQ(GetLanguageSetting(), "zh");
    EXPECT_FALSE(ReadAutoUpdateSetting());
    EXPECT_TRUE(ReadExperienceConsent());
}
