// The page "Custom Commands" and its settings dialog as users meet them: browsing for a
// command, a typed line, an emptied line, the post-command's dialog without the abort box,
// Cancel after browsing, and OK only with a command.
#include "FakeMailModule.h"
#include "OptionWndTestSupport.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"

namespace {

using namespace optiontest;

class CommandsPage : public ::testing::Test {
protected:
    // Each test gets a new fixture, so the records start empty and the fakes are in place before
    // the test body makes a window.
    FakeMailModule mail;
};

// Clicks the command's "Edit" and runs script in its dialog.
void EditCommand(QAbstractButton* edit, const std::function<void(COptionCmdSettingDlg&)>& script)
{
    // The hook is set before the click, because the click comes back only when the modal dialog
    // has closed. If no dialog opens, or one of another type, ran stays false and the check at the
    // end fails instead of the script being skipped unnoticed. Each script ends by pressing OK or
    // Cancel to close the dialog.
    bool ran = false;
    hvktest::OnNextModal([&](CQFPopWnd* window) {
        auto* dialog = qobject_cast<COptionCmdSettingDlg*>(window);
        ASSERT_NE(dialog, nullptr) << "not the command dialog";
        ran = true;
        EXPECT_EQ(dialog->GetWindowTitle(), "Settings");
        script(*dialog);
    });
    Click(edit);
    EXPECT_TRUE(ran);
}

// The key is looked for first, as a const document cannot gain it by indexing. Without it a
// default value comes back, and the caller's comparison fails as an ordinary mismatch.
JsonValue Commands(const JsonValue& doc) { return doc.contains("commands") ? doc["commands"] : JsonValue(); }

// "C:/Tools/pre.bat" is split into the command "pre.bat" and the folder "C:\Tools", with the
// slashes turned. The ticked box and the typed "-q" complete the pre-command, while the untouched
// post-command is saved as empty texts and false.
TEST_F(CommandsPage, BrowsedCommandIsSavedWithItsFolder)
{
    CJBuilder doc = NewTaskDoc();
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        // Queued before Browse is clicked, since the file dialog takes its answer from here.
        hvktest::QueueFileDialogAnswer("C:/Tools/pre.bat");
        EditCommand(window.Commands().preButton, [](COptionCmdSettingDlg& dialog) {
            ASSERT_NE(dialog.AbortBox(), nullptr);
            EXPECT_FALSE(dialog.AbortBox()->isChecked());
            Click(dialog.BrowseButton());
            EXPECT_EQ(dialog.CommandBox()->currentText(), "pre.bat");
            EXPECT_EQ(dialog.CommandBox()->count(), 2) << "the setting's (empty) command stays an item";
            EXPECT_EQ(dialog.WorkPathEdit()->text(), "C:\\Tools");
            Click(dialog.AbortBox());
            Type(dialog.ParameterEdit(), "-q");
            ASSERT_TRUE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            Click(dialog.GetBtn(CQFPopWnd::BTN_OK));
        });
        EXPECT_EQ(hvktest::FileDialogCaptions(), QStringList({"Browse"}));
        EXPECT_EQ(window.Commands().preEdit->text(), "pre.bat");
        // OK in the dialog has already changed the window's setting, though the document is
        // written only by Save below.
        EXPECT_EQ(window.PreCommand().workPath, "C:\\Tools");
        Click(window.SaveButton());
    });
    // Fatal, because without a Save the document would tell nothing about the choices.
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(Commands(doc.Value()),
              Json(R"({"precommand":"pre.bat","preworkpath":"C:\\Tools","preparameter":"-q","stopbyprefail":true,)"
                   R"("postcommand":"","postworkpath":"","postparameter":"","stopbypostfail":false})"));
}

// A stored task whose two commands have all their values.
constexpr char kStoredCommands[] =
    R"({"commands":{"precommand":"old.bat","preworkpath":"D:\\Work","preparameter":"-x","stopbyprefail":true,)"
    R"("postcommand":"post.bat","postworkpath":"E:\\After","postparameter":"-y","stopbypostfail":true}})";

// Typing on the page replaces the command name alone: "old.bat" becomes "new.cmd" and keeps
// "D:\Work", "-x" and true. Emptying the line drops these values as well, for both commands.
TEST_F(CommandsPage, TypedAndEmptiedLines)
{
    struct Case {
        const char* pre;   // typed over the pre-command's line
        const char* post;  // typed over the post-command's line
        const char* saved;
    } cases[] = {
        // A typed line keeps the setting's stored folder, parameters and flag.
        {"new.cmd", "post.bat",
         R"({"precommand":"new.cmd","preworkpath":"D:\\Work","preparameter":"-x","stopbyprefail":true,)"
         R"("postcommand":"post.bat","postworkpath":"E:\\After","postparameter":"-y","stopbypostfail":true})"},
        // An emptied line is no command: empty texts and false, whatever the setting held.
        {"", "",
         R"({"precommand":"","preworkpath":"","preparameter":"","stopbyprefail":false,)"
         R"("postcommand":"","postworkpath":"","postparameter":"","stopbypostfail":false})"},
    };
    for (const Case& c : cases) {
        // Parsed anew for each case, as Save changes the document; otherwise the second case would
        // start from "new.cmd" and not "old.bat".
        CJBuilder doc = Parse(kStoredCommands);
        const int result = RunWindow(doc, 1, [&](COptionWnd& window) {
            EXPECT_EQ(window.Commands().preEdit->text(), "old.bat");
            EXPECT_EQ(window.Commands().postEdit->text(), "post.bat");
            Type(window.Commands().preEdit, c.pre);
            Type(window.Commands().postEdit, c.post);
            Click(window.SaveButton());
        });
        ASSERT_EQ(result, CQFPopWnd::BTN_OK);
        EXPECT_EQ(Commands(doc.Value()), Json(c.saved)) << c.pre;
    }
}

// The post-command's dialog offers no way to see or change its flag, so pressing OK there must
// carry the stored true along while the parameter goes from "-y" to "-z".
TEST_F(CommandsPage, PostCommandDialogHasNoAbortBoxAndKeepsTheStoredFlag)
{
    CJBuilder doc = Parse(kStoredCommands);
    const int result = RunWindow(doc, 2, [](COptionWnd& window) {
        EditCommand(window.Commands().preButton, [](COptionCmdSettingDlg& dialog) {
            ASSERT_NE(dialog.AbortBox(), nullptr);
            // The stored values must show up in the pre-command's dialog, which is then cancelled
            // so that only the post-command changes.
            EXPECT_TRUE(dialog.AbortBox()->isChecked());
            EXPECT_EQ(dialog.CommandBox()->currentText(), "old.bat");
            EXPECT_EQ(dialog.WorkPathEdit()->text(), "D:\\Work");
            EXPECT_EQ(dialog.ParameterEdit()->text(), "-x");
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EditCommand(window.Commands().postButton, [](COptionCmdSettingDlg& dialog) {
            EXPECT_EQ(dialog.AbortBox(), nullptr);
            // A null AbortBox alone would not rule out a check box that the dialog shows without
            // handing it out, so the children are searched too.
            EXPECT_TRUE(dialog.findChildren<QCheckBox*>().isEmpty());
            Type(dialog.ParameterEdit(), "-z");
            Click(dialog.GetBtn(CQFPopWnd::BTN_OK));
        });
        // Checked in the window before Save and in the document afterwards, which tells a flag
        // lost in the dialog from one lost in saving.
        EXPECT_TRUE(window.PostCommand().stopOnFail);
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["commands"]["stopbypostfail"], true);
    EXPECT_EQ(doc.Value()["commands"]["postparameter"], "-z");

    // A new task's post-command keeps false.
    CJBuilder fresh = NewTaskDoc();
    // The line is typed on the page and no dialog is opened, so the flag can only be the one a new
    // task starts with.
    RunWindow(fresh, 0, [](COptionWnd& window) {
        Type(window.Commands().postEdit, "after.bat");
        Click(window.SaveButton());
    });
    EXPECT_EQ(fresh.Value()["commands"]["postcommand"], "after.bat");
    EXPECT_EQ(fresh.Value()["commands"]["stopbypostfail"], false);
}

// Browsing and the abort box change the dialog's fields only. After Cancel the window must still
// hold "old.bat", "D:\Work" and true, not "tool.exe" with its folder and false.
TEST_F(CommandsPage, CancelAfterBrowseChangesNothing)
{
    CJBuilder doc = Parse(kStoredCommands);
    const JsonValue before = doc.Value();
    RunWindow(doc, 2, [](COptionWnd& window) {
        hvktest::QueueFileDialogAnswer("C:/Other/tool.exe");
        EditCommand(window.Commands().preButton, [](COptionCmdSettingDlg& dialog) {
            Click(dialog.BrowseButton());
            EXPECT_EQ(dialog.CommandBox()->currentText(), "tool.exe");
            Click(dialog.AbortBox());
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EXPECT_EQ(window.Commands().preEdit->text(), "old.bat");
        EXPECT_EQ(window.PreCommand().command, "old.bat");
        EXPECT_EQ(window.PreCommand().workPath, "D:\\Work");
        EXPECT_TRUE(window.PreCommand().stopOnFail);
        // Save, not Cancel: a cancelled window would leave the document alone anyway, and the
        // comparison below would prove nothing.
        Click(window.SaveButton());
    });
    EXPECT_EQ(doc.Value()["commands"], before["commands"]);
}

// The OK button follows the current command: off for the empty one, on after "run.bat" is browsed
// for, and off again when the empty item is chosen.
TEST_F(CommandsPage, OkOnlyWithACommand)
{
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        EditCommand(window.Commands().preButton, [](COptionCmdSettingDlg& dialog) {
            EXPECT_EQ(dialog.size(), QSize(650, 450));
            EXPECT_EQ(dialog.CommandBox()->currentText(), "");
            EXPECT_FALSE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            // No file chosen: nothing changes.
            Click(dialog.BrowseButton());
            EXPECT_FALSE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            // The one item is the setting's empty command; a Browse without an answer adds none.
            EXPECT_EQ(dialog.CommandBox()->count(), 1);
            hvktest::QueueFileDialogAnswer("/opt/tools/run.bat");
            Click(dialog.BrowseButton());
            EXPECT_TRUE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            // A path without a drive keeps its leading separator: "/opt/tools/run.bat" gives
            // "\opt\tools".
            EXPECT_EQ(dialog.WorkPathEdit()->text(), "\\opt\\tools");
            // The browsed command went in ahead of the empty one, which therefore moved from index
            // 0 to 1.
            dialog.CommandBox()->setCurrentIndex(1);  // back to the empty command
            EXPECT_FALSE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        Click(window.CancelButton());
    });

    // A stored command of 520 characters or more is no text the page takes.
    CJBuilder stored = Parse(R"({"commands":{"precommand":")" + std::string(520, 'c') + R"("}})");
    // The text has exactly 520 characters, the shortest length that is refused; the line comes up
    // empty, not cut to fit.
    RunWindow(stored, 1, [](COptionWnd& window) {
        EXPECT_EQ(window.Commands().preEdit->text(), "");
        Click(window.CancelButton());
    });
}

// The stored task fills the fields, so the pictures show a page and dialogs with values in them.
// Both dialogs and the window are cancelled, and nothing is saved.
TEST_F(CommandsPage, Screenshots)
{
    // The skip leaves the test before any window is made.
    if (!hvktest::ScreenshotRun()) {
        GTEST_SKIP() << "screenshots are taken under Xvfb";
    }
    CJBuilder doc = Parse(kStoredCommands);
    RunWindow(doc, 2, [](COptionWnd& window) {
        // The page is brought to the front first, as the picture of the window shows only the
        // current page.
        ShowPage(window, "Custom Commands");
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-4-commands-set"));
        EditCommand(window.Commands().preButton, [](COptionCmdSettingDlg& dialog) {
            EXPECT_TRUE(hvktest::SaveScreenshot(&dialog, "options-4-commands-dialog"));
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EditCommand(window.Commands().postButton, [](COptionCmdSettingDlg& dialog) {
            EXPECT_TRUE(hvktest::SaveScreenshot(&dialog, "options-4-commands-post-dialog"));
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        Click(window.CancelButton());
    });
}

}  // namespace
