// The options window's main paths driven through the X server with xdotool, as a person
// drives them: the pages chosen by their headers, drop-downs through their pop-ups, boxes
// ticked, an exclusion rule typed into the filter dialog, a command set in its settings
// dialog, Save; the document holds what was chosen. Only under Xvfb (the screenshot run).
#include "FakeMailModule.h"
#include "OptionFilterTestSupport.h"

namespace {

using namespace optiontest;

class OptionDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!hvktest::DesktopRun()) {
            GTEST_SKIP() << "driven through the X server under Xvfb";
        }
    }
    FakeMailModule mail;
};

// The page's header clicked; true once its page shows.
bool DesktopPage(COptionWnd& window, const QString& title)
{
    for (CTabPageItem* item : window.TabItems()) {
        if (item->GetLabel() && item->GetLabel()->GetText() == title) {
            return hvktest::DesktopClick(item->GetLabel()) &&
                   hvktest::ProcessUntil([&] { return item->GetPage()->isVisible(); }, hvktest::kAnswerMs);
        }
    }
    return false;
}

// A check box ticked on its indicator (a box wider than its text takes clicks on its text only).
bool DesktopTick(QAbstractButton* box)
{
    const bool before = box->isChecked();
    return hvktest::DesktopClick(box, QPoint(6, box->height() / 2)) &&
           hvktest::ProcessUntil([&] { return box->isChecked() != before; }, hvktest::kAnswerMs);
}

bool DesktopChooseText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    return index >= 0 && hvktest::DesktopChoose(box, index);
}

TEST_F(OptionDesktop, PerformanceChoicesAndImageCheck)
{
    CJBuilder doc = Parse(R"({"performance":{"compression":1}})");
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        const COptionWnd::PerformanceWidgets& w = window.Performance();
        ASSERT_TRUE(w.compression->isVisible()) << "the window opens on Performance";
        EXPECT_TRUE(DesktopChooseText(w.compression, "High"));
        EXPECT_TRUE(DesktopChooseText(w.priority, "Low"));
        ASSERT_TRUE(DesktopChooseText(w.split, "Customize"));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w.customSize->isVisible(); }, hvktest::kAnswerMs))
            << "Customize shows the size field";
        EXPECT_TRUE(hvktest::DesktopRetype(w.customSize, "2048")) << w.customSize->text().toStdString();
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-desktop-performance"));

        ASSERT_TRUE(DesktopPage(window, "Image Check"));
        EXPECT_TRUE(DesktopTick(window.ImageCheckSwitch()));
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-desktop-imagecheck"));
        ASSERT_TRUE(hvktest::DesktopClick(window.SaveButton()));
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(PerformanceKeys(doc.Value()),
              Json(R"({"compression":3,"priority":-1,"writespeed":0,"autosplit":false,"manualsplit":2048})"));
    EXPECT_EQ(doc.Value()["checkimage"], Json(R"({"autocheckimage":true})"));
}

// The exclusion list switched on, ADD, a rule typed into the filter dialog, OK: the rows
// are in the list, and Save stores them with the switch.
TEST_F(OptionDesktop, ExclusionRuleThroughTheFilterDialog)
{
    CJBuilder doc = NewTaskDoc();
    const int defaults = static_cast<int>(DefaultExcludeEntries().size());
    const int result = RunWindow(doc, 0, [&](COptionWnd& window) {
        ASSERT_TRUE(DesktopPage(window, "File filter"));
        const COptionWnd::FilterWidgets& f = window.Filter();
        ASSERT_TRUE(DesktopTick(f.excludeSwitch));
        ASSERT_TRUE(f.excludeAdd->isEnabled());
        bool ran = false;
        InFilterDialog([&](CFilterAddWnd& dialog) {
            ran = true;
            QAbstractButton* ok = dialog.GetBtn(CQFPopWnd::BTN_OK);
            EXPECT_FALSE(ok->isEnabled()) << "nothing typed yet";
            ASSERT_TRUE(hvktest::DesktopClick(dialog.EntryField()));
            // "/" and "<" cannot be typed into the field; the rest stands.
            ASSERT_TRUE(hvktest::DesktopType("C:\\Temp\\|*.bak|Ca/che<"));
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return dialog.EntryField()->text() == "C:\\Temp\\|*.bak|Cache"; },
                                              hvktest::kAnswerMs))
                << dialog.EntryField()->text().toStdString();
            EXPECT_TRUE(ok->isEnabled());
            EXPECT_TRUE(hvktest::SaveScreenshot(&dialog, "options-desktop-filter-dialog"));
            ASSERT_TRUE(hvktest::DesktopClick(ok));
        });
        ASSERT_TRUE(hvktest::DesktopClick(f.excludeAdd));
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return Rows(window.ExcludeList()) == defaults + 3; }, hvktest::kAnswerMs));
        EXPECT_TRUE(ran) << "ADD opened no filter dialog";
        EXPECT_EQ(Texts(window.ExcludeList()).mid(defaults), QStringList({"C:\\Temp", "*.bak", "*Cache*"}));
        RowRect(window.ExcludeList(), defaults + 2);
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-desktop-filter-added"));
        ASSERT_TRUE(hvktest::DesktopClick(window.SaveButton()));
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    const ExcludeRecord saved = ReadFileFilter(doc);
    EXPECT_TRUE(saved.useExclude);
    ASSERT_EQ(static_cast<int>(saved.entries.size()), defaults + 3);
    EXPECT_EQ(doc.Value()["performance"]["useexcludefilter"], true);
    const JsonValue& filter = doc.Value()["FILE_FILTER"];
    EXPECT_EQ(filter[std::to_string(defaults)]["wszPath"], "C:\\Temp");
    EXPECT_EQ(filter[std::to_string(defaults + 1)]["wszTypeFilter"], "*.bak");
    EXPECT_EQ(filter[std::to_string(defaults + 2)]["wszTypeFilter"], "*Cache*");
}

// A stored task's commands: the post-command typed over on the page; the pre-command's
// settings dialog opened with "Edit", a program browsed for and then the stored one chosen
// again from the drop-down, the parameters typed, the abort box cleared, OK; Save.
TEST_F(OptionDesktop, CommandSetInItsSettingsDialog)
{
    CJBuilder doc = Parse(
        R"({"commands":{"precommand":"old.bat","preworkpath":"D:\\Work","preparameter":"-x","stopbyprefail":true,)"
        R"("postcommand":"post.bat","postworkpath":"E:\\After","postparameter":"-y","stopbypostfail":true}})");
    const int result = RunWindow(doc, 2, [](COptionWnd& window) {
        ASSERT_TRUE(DesktopPage(window, "Custom Commands"));
        ASSERT_TRUE(hvktest::DesktopRetype(window.Commands().postEdit, "after.bat"));

        bool ran = false;
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* dialog = qobject_cast<COptionCmdSettingDlg*>(popup);
            ASSERT_NE(dialog, nullptr) << "not the command dialog";
            ran = true;
            hvktest::QueueFileDialogAnswer("C:/Tools/pre.bat");
            ASSERT_TRUE(hvktest::DesktopClick(dialog->BrowseButton()));
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return dialog->CommandBox()->currentText() == "pre.bat"; },
                                              hvktest::kAnswerMs))
                << "Browse took no click";
            EXPECT_EQ(dialog->WorkPathEdit()->text(), "C:\\Tools");
            EXPECT_TRUE(DesktopChooseText(dialog->CommandBox(), "old.bat"));
            ASSERT_TRUE(hvktest::DesktopRetype(dialog->ParameterEdit(), "-q --tag [nightly]"));
            ASSERT_NE(dialog->AbortBox(), nullptr);
            EXPECT_TRUE(DesktopTick(dialog->AbortBox()));
            EXPECT_TRUE(hvktest::SaveScreenshot(dialog, "options-desktop-command-dialog"));
            ASSERT_TRUE(hvktest::DesktopClick(dialog->GetBtn(CQFPopWnd::BTN_OK)));
        });
        ASSERT_TRUE(hvktest::DesktopClick(window.Commands().preButton));
        EXPECT_TRUE(ran) << "Edit opened no dialog";
        EXPECT_EQ(window.Commands().preEdit->text(), "old.bat");
        ASSERT_TRUE(hvktest::DesktopClick(window.SaveButton()));
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["commands"],
              Json(R"({"precommand":"old.bat","preworkpath":"C:\\Tools","preparameter":"-q --tag [nightly]",)"
                   R"("stopbyprefail":false,"postcommand":"after.bat","postworkpath":"E:\\After","postparameter":"-y",)"
                   R"("stopbypostfail":true})"));
}

}  // namespace
