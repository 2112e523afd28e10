// The file-type groups of the page "File filter" (a file backup of one computer): the
// shipped groups on a first start, a stored choice applied, new, edited and reset groups,
// what a save writes ("KV_FILTER", the group file, the file rules), and damaged group files.
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QTextEdit>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "FakeMailModule.h"
#include "OptionFilterTestSupport.h"
#include "hvktest/GuiTest.h"
#include "facelib/Util.h"
#include "hvkos/ModuleLoader.h"
#include "hvktest/TextFiles.h"

namespace {

using namespace optiontest;

// Opens the options window on a task document, drives it from a script while it runs modally, and
// then checks the window, the document and the group file on disk. The group file is the state
// that passes from one window to the next: opening a window creates it when it is missing, and a
// save can rewrite it. Tests that need certain groups therefore write the file before the first
// window opens, and tests that change the shipped groups run a window first. The scripts end with
// a click on Save or Cancel, which ends the modal run and gives the result the test checks.
const QStringList kShippedGroups = {"Archives", "Documents", "Mail", "Music", "Pictures", "Videos"};

class FileTypes : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so this member is made anew before a test
    // body runs and destroyed after it. No test body here uses it directly.
    FakeMailModule mail;
};

// Worked out at each call, so the path is asked for while a test runs and not during static
// initialisation.
QString UserFile() { return Util::ConfigFileName("FileExtend.xml"); }
QString ShippedFile() { return QString::fromStdString(hvkos::ProgramFolder()) + "/FileExtend_default.xml"; }

QByteArray Bytes(const QString& path)
{
    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    // A caller that compares two files needs a check that the file exists, or two missing files
    // would count as equal.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // The ASSERT leaves this helper alone and not the calling test, which goes on after a failed
    // open. The file is closed when the QFile goes out of scope, so the bytes are written before
    // the caller opens a window on them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList Names(const QList<FileTypeEntry>& entries)
{
    QStringList names;
    for (const FileTypeEntry& entry : entries) {
        names << entry.name;
    }
    return names;
}

// Runs a file backup's window (the file-types flag set).
int RunFileWindow(CJBuilder& doc, int mode, const std::function<void(COptionWnd&)>& script)
{
    // The last two arguments switch the file-types flag on and the system backup off. The result
    // is the button that ended the window.
    return RunWindow(doc, mode, script, true, false);
}

TEST_F(FileTypes, FirstStartCopiesTheShippedFile)
{
    // A file already there could make the byte comparison at the end pass without a copy having
    // been made.
    ASSERT_FALSE(QFileInfo::exists(UserFile()));
    CJBuilder doc = NewTaskDoc();
    RunFileWindow(doc, 0, [](COptionWnd& window) {
        CFilterListModel* groups = window.GroupList()->Model();
        EXPECT_EQ(Texts(window.GroupList()), kShippedGroups);
        // The same model class serves the exclusion list, where this flag is true.
        EXPECT_FALSE(groups->IsExclude());
        for (int row = 0; row < groups->rowCount(); ++row) {
            EXPECT_TRUE(groups->At(row).isDefault);
            EXPECT_FALSE(groups->At(row).checked);
        }
        EXPECT_FALSE(window.GroupList()->isEnabled()) << "the section's switch is off";
        EXPECT_EQ(Names(window.GetGroupExtensions("Mail")), QStringList({".pst", ".ost", ".eml", ".msg"}));
        EXPECT_FALSE(window.Filter().includeSwitch->isChecked());
        EXPECT_FALSE(window.Filter().groupAdd->isEnabled());
        Click(window.CancelButton());
    });
    // Created although the window was cancelled: the copy belongs to opening the window, not to
    // saving it.
    ASSERT_TRUE(QFileInfo::exists(UserFile()));
    EXPECT_EQ(Bytes(UserFile()), Bytes(ShippedFile()));
    // The mask keeps just the read bits of the group and of others, so the owner's bits have no
    // say in the result.
    EXPECT_EQ(QFileInfo(UserFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(FileTypes, AStoredChoiceIsApplied)
{
    // Two groups under the keys "0" and "1", as nGroupNo says. Each szFilter is split at "|" and
    // loses its leading "*": "*.doc" becomes ".doc", while "*tar.gz" becomes "tar.gz" with no dot
    // put in front.
    const std::string stored =
        R"({"performance":{"compression":1},"KV_FILTER":{"bIsFileType":true,"nGroupNo":2,)"
        R"("0":{"szGroup":"Documents","szFilter":"*.doc|*.odt"},"1":{"szGroup":"Mine","szFilter":"*.abc|*tar.gz"}}})";
    for (int mode : {1, 2}) {
        // Parsed again for each mode, so nothing the first window did to its document can reach
        // the second.
        CJBuilder doc = Parse(stored);
        RunFileWindow(doc, mode, [](COptionWnd& window) {
            EXPECT_TRUE(window.Filter().includeSwitch->isChecked());
            // "Mine" is not in the shipped file. It is added from the stored choice, behind the
            // shipped groups.
            EXPECT_EQ(Texts(window.GroupList()), kShippedGroups + QStringList({"Mine"}));
            QStringList checked;
            const CFilterListModel* groups = window.GroupList()->Model();
            for (int row = 0; row < groups->rowCount(); ++row) {
                if (groups->At(row).checked) {
                    checked << groups->At(row).text;
                }
            }
            EXPECT_EQ(checked, QStringList({"Documents", "Mine"}));
            const QList<FileTypeEntry> documents = window.GetGroupExtensions("Documents");
            // The stored filter replaces the extensions of a standard group and is not merged with
            // them: two are left of the nine that the group ships with.
            EXPECT_EQ(Names(documents), QStringList({".doc", ".odt"}));
            EXPECT_EQ(documents[1].isDefault, "Yes");
            const QList<FileTypeEntry> mine = window.GetGroupExtensions("Mine");
            EXPECT_EQ(Names(mine), QStringList({".abc", "tar.gz"}));
            // Lower case here, while an extension added through the edit dialog gets "No" (see
            // EditAndResetAStandardGroup). The comparison is case-sensitive, so the two spellings
            // cannot be swapped.
            EXPECT_EQ(mine[0].isDefault, "no");
            EXPECT_FALSE(groups->At(groups->rowCount() - 1).isDefault);
            Click(window.CancelButton());
        });
    }
    // A new task's first opening does not apply it.
    CJBuilder doc = Parse(stored);
    RunFileWindow(doc, 0, [](COptionWnd& window) {
        // The switch does follow the stored value in mode 0. It is the groups that stay as
        // shipped, as the next checks show.
        EXPECT_TRUE(window.Filter().includeSwitch->isChecked());
        EXPECT_EQ(Texts(window.GroupList()), kShippedGroups);
        // Row 1 is "Documents", the second of kShippedGroups.
        EXPECT_FALSE(window.GroupList()->Model()->At(1).checked);
        // Nine is the shipped number; two would mean that the stored "*.doc|*.odt" had been
        // applied.
        EXPECT_EQ(window.GetGroupExtensions("Documents").size(), 9);
        Click(window.CancelButton());
    });
}

// Checks the rows of the names by clicking them as a user does.
void CheckGroups(COptionWnd& window, const QStringList& names)
{
    CFilterListView* list = window.GroupList();
    for (int row = 0; row < Rows(list); ++row) {
        // A click toggles the row, so a group that is already checked would be unchecked here. A
        // name that is not in the list is passed over without a failure. The section has to be
        // switched on first, since a disabled list takes no clicks.
        if (names.contains(list->Model()->At(row).text)) {
            ClickRow(list, row);
        }
    }
}

TEST_F(FileTypes, SavedChoiceRulesAndGroupFile)
{
    CJBuilder doc = NewTaskDoc();
    std::vector<FileTreeItem> rules;
    {
        // Built here and not through RunFileWindow, because the rules are fetched from the window
        // after its run has ended. The inner block then destroys the window before the document
        // and the group file are checked.
        COptionWnd window(&doc, 0, true, false);
        hvktest::OnNextModal([&](CQFPopWnd*) {
            ShowPage(window, "File filter");
            Click(window.Filter().includeSwitch);
            // A new group, then one that exists (standard or custom): refused with a message.
            InFilterDialog([](CFilterAddWnd& dialog) {
                Type(dialog.NameField(), "Mine");
                dialog.ExtensionField()->setFocus();
                // The text is split at the semicolons, blanks are trimmed, a missing dot is added
                // and a repeated extension is dropped: "abc; .def;abc" gives ".abc" and ".def".
                hvktest::UserType(dialog.ExtensionField(), "abc; .def;abc");
                ClickOk(dialog);
            });
            // This click opens the dialog and returns when it has closed, so its script has to be
            // set beforehand.
            Click(window.Filter().groupAdd);
            for (const QString& taken : {QString("Mine"), QString("Documents")}) {
                BoxSeen refused;
                InFilterDialog([&](CFilterAddWnd& dialog) {
                    Type(dialog.NameField(), taken);
                    dialog.ExtensionField()->setFocus();
                    hvktest::UserType(dialog.ExtensionField(), "x");
                    // Has to be set before OK is clicked, since the message comes up during that
                    // click.
                    ExpectBox(refused);
                    ClickOk(dialog);
                });
                Click(window.Filter().groupAdd);
                EXPECT_TRUE(refused.shown) << taken.toStdString();
                EXPECT_EQ(refused.text, "The group name exists.");
            }
            // The two refused attempts have left neither a second row nor the extension "x" in a
            // group.
            EXPECT_EQ(Texts(window.GroupList()), kShippedGroups + QStringList({"Mine"}));
            EXPECT_EQ(Names(window.GetGroupExtensions("Mine")), QStringList({".abc", ".def"}));
            CheckGroups(window, {"Music", "Mine"});
            Click(window.SaveButton());
        });
        ASSERT_EQ(window.Run(), CQFPopWnd::BTN_OK);
        // Has to come after Run, when the checked groups have been saved.
        window.GetFileRuleList(rules);
    }
    // The numbered keys follow the order of the rows, and nGroupNo counts the checked groups:
    // "Music" is row 3 and becomes "0", "Mine" is row 6 and becomes "1". Each filter is the
    // group's extensions with "*" in front, joined by "|". The whole object is compared, so an
    // extra key fails too.
    EXPECT_EQ(doc.Value()["KV_FILTER"],
              Json(R"({"bIsFileType":true,"nGroupNo":2,"0":{"szGroup":"Music","szFilter":"*.mp3|*.wav|*.wma|*.flac"},)"
                   R"("1":{"szGroup":"Mine","szFilter":"*.abc|*.def"}})"));
    // One rule for each checked group, in the same order as the keys of "KV_FILTER".
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[1].flags, 0x44);
    EXPECT_EQ(rules[1].reserved0, 0);
    // A zero first character means an empty root path: the rule carries a filter and no folder.
    EXPECT_EQ(rules[1].rootPath[0], 0);
    EXPECT_EQ(std::u16string(rules[0].filter), u"*.mp3|*.wav|*.wma|*.flac");
    EXPECT_EQ(std::u16string(rules[1].filter), u"*.abc|*.def");
    const QByteArray written = Bytes(UserFile());
    EXPECT_EQ(QFileInfo(UserFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0)
        << "the rewritten file stays the user's";
    // The file holds the extension without its dot, "abc", while the window lists it as ".abc".
    // Indentation, the order of the attributes and the empty ones are compared as well, so a
    // change in how the file is written shows up here.
    EXPECT_TRUE(written.contains("    <GROUP default=\"No\" name=\"Mine\" icon=\"\">\n"
                                 "        <EXTEND default=\"No\" name=\"abc\" icon=\"\" comment=\"\"/>\n"))
        << written.toStdString();
    // The shipped text up to the closing root tag has to come back byte for byte, with the user's
    // group behind it.
    EXPECT_TRUE(written.startsWith(Bytes(ShippedFile()).left(Bytes(ShippedFile()).indexOf("</ORVANE>"))));

    // The next window lists the custom group from the user's file.
    CJBuilder again = NewTaskDoc();
    RunFileWindow(again, 0, [](COptionWnd& window) {
        EXPECT_EQ(Texts(window.GroupList()), kShippedGroups + QStringList({"Mine"}));
        Click(window.CancelButton());
    });
}

TEST_F(FileTypes, SwitchedOnWithNoneCheckedAndSwitchedOff)
{
    CJBuilder doc = NewTaskDoc();
    // Starts with one rule in it, so the empty result below proves that GetFileRuleList clears
    // what the caller hands in.
    std::vector<FileTreeItem> rules(1);
    {
        COptionWnd window(&doc, 0, true, false);
        hvktest::OnNextModal([&](CQFPopWnd*) {
            Click(window.Filter().includeSwitch);
            Click(window.SaveButton());
        });
        ASSERT_EQ(window.Run(), CQFPopWnd::BTN_OK);
        window.GetFileRuleList(rules);
    }
    EXPECT_TRUE(rules.empty());
    // With no group checked the count is 0 and there are no numbered keys, but the switch is still
    // stored as on.
    EXPECT_EQ(doc.Value()["KV_FILTER"], Json(R"({"bIsFileType":true,"nGroupNo":0})"));

    // Switched off: only "bIsFileType" false, and the group file keeps its time and bytes.
    const std::string path = UserFile().toStdString();
    // A time far in the past, so that a rewrite during the test would show as a newer one.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    // A comment behind the root element belongs to no group, so a file written anew from the
    // groups would lose it.
    WriteFile(UserFile(), Bytes(UserFile()) + "<!-- mine -->\n");
    // WriteFile has just given the file a new time, so the old one is set again before the window
    // opens.
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    const QByteArray before = Bytes(UserFile());
    CJBuilder stored = Parse(R"({"KV_FILTER":{"bIsFileType":true,"nGroupNo":1,"0":{"szGroup":"Music","szFilter":"*.mp3"}}})");
    const int result = RunFileWindow(stored, 2, [](COptionWnd& window) {
        // The next click toggles the switch. If it started off, the click would turn it on and the
        // test would check the wrong case.
        ASSERT_TRUE(window.Filter().includeSwitch->isChecked());
        Click(window.Filter().includeSwitch);
        EXPECT_FALSE(window.Filter().groupBox->isEnabled());
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    // The stored group and its count stay as they were, so the choice is still in the document
    // while the switch is off.
    EXPECT_EQ(stored.Value()["KV_FILTER"],
              Json(R"({"bIsFileType":false,"nGroupNo":1,"0":{"szGroup":"Music","szFilter":"*.mp3"}})"));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, 1000000000);
    EXPECT_EQ(Bytes(UserFile()), before);
}

TEST_F(FileTypes, EditAndResetAStandardGroup)
{
    CJBuilder doc = NewTaskDoc();
    RunFileWindow(doc, 0, [](COptionWnd& window) {
        Click(window.Filter().includeSwitch);
        CFilterListView* list = window.GroupList();
        // Row 2 is used by number from here on, so its group is made sure of first.
        ASSERT_EQ(list->Model()->At(2).text, "Mail");
        Hover(list, 2);
        EXPECT_EQ(VisibleButtons(list), QStringList({"Edit", "Reset"}));
        InFilterDialog([](CFilterAddWnd& dialog) {
            EXPECT_EQ(dialog.GetWindowTitle(), "Edit Type");
            EXPECT_EQ(dialog.size(), QSize(500, 360));
            EXPECT_EQ(dialog.NameField()->text(), "Mail");
            EXPECT_FALSE(dialog.NameField()->isEnabled());
            // The field lists the extensions with a semicolon behind each one, the last included.
            EXPECT_EQ(dialog.ExtensionField()->toPlainText(), ".pst;.ost;.eml;.msg;");
            EXPECT_TRUE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            // Replaces the whole text: ".msg" is kept, "mbox" is new and gets its dot, and the
            // other three extensions are dropped.
            dialog.ExtensionField()->setPlainText(".msg; mbox");
            ClickOk(dialog);
        });
        ClickRowButton(list, 2, list->EditButton());
        const QList<FileTypeEntry> edited = window.GetGroupExtensions("Mail");
        EXPECT_EQ(Names(edited), QStringList({".msg", ".mbox"}));
        EXPECT_EQ(edited[0].isDefault, "Yes") << "a kept extension keeps its entry";
        EXPECT_EQ(edited[1].isDefault, "No");
        // Pressing a button on the row is not a click on the row itself, so it does not check the
        // group.
        EXPECT_FALSE(list->Model()->At(2).checked);

        BoxSeen asked;
        AnswerBox(asked, CQFPopWnd::BTN_NO);
        ClickRowButton(list, 2, list->ResetButton());
        EXPECT_EQ(asked.text, "Are you sure to reset the filter item?\n\nFilter item: Mail");
        // Still the two edited extensions: the answer No leaves the group alone.
        EXPECT_EQ(window.GetGroupExtensions("Mail").size(), 2);
        AnswerBox(asked, CQFPopWnd::BTN_YES);
        ClickRowButton(list, 2, list->ResetButton());
        // The reset brings back the shipped extensions in their shipped order and drops the added
        // ".mbox".
        EXPECT_EQ(Names(window.GetGroupExtensions("Mail")), QStringList({".pst", ".ost", ".eml", ".msg"}));
        Click(window.CancelButton());
    });
}

TEST_F(FileTypes, RowsHoverAndClickToCheck)
{
    CJBuilder doc = NewTaskDoc();
    // Written before the window opens, so the window reads this file and not a copy of the shipped
    // one.
    WriteFile(UserFile(), "<?xml version=\"1.0\"?><ORVANE><GROUP default=\"Yes\" name=\"Documents\"/>"
                          "<GROUP default=\"No\" name=\"A custom group whose name is far too long to be shown whole "
                          "in the row of the list\"><EXTEND name=\"x\"/></GROUP></ORVANE>");
    RunFileWindow(doc, 0, [](COptionWnd& window) {
        ShowPage(window, "File filter");
        CFilterListView* list = window.GroupList();
        ASSERT_EQ(Rows(list), 2);
        Hover(list, 1);
        EXPECT_TRUE(VisibleButtons(list).isEmpty()) << "a switched-off section's rows are disabled";
        Unhover(list);
        Click(window.Filter().includeSwitch);
        Hover(list, 1);
        EXPECT_EQ(VisibleButtons(list), QStringList({"Edit", "Delete"}));
        Hover(list, 0);
        EXPECT_EQ(VisibleButtons(list), QStringList({"Edit", "Reset"}));
        Unhover(list);
        EXPECT_TRUE(VisibleButtons(list).isEmpty());

        ClickRow(list, 1);
        EXPECT_TRUE(list->Model()->At(1).checked);
        ClickRow(list, 1);
        EXPECT_FALSE(list->Model()->At(1).checked);
        EXPECT_FALSE(list->Model()->At(0).checked);

        // The custom group's long name is cut at its end; the standard group's is whole.
        const QString shown = ShownText(list, 1);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // chopped(1) takes off the ellipsis; what is left has to be the start of the full name,
        // which the model keeps uncut.
        EXPECT_TRUE(list->Model()->At(1).text.startsWith(shown.chopped(1)));
        EXPECT_EQ(ShownText(list, 0), "Documents");

        // Deleting a custom group takes it out of the groups too.
        const QString customName = list->Model()->At(1).text;
        BoxSeen asked;
        AnswerBox(asked, CQFPopWnd::BTN_YES);
        ClickRowButton(list, 1, list->DeleteButton());
        EXPECT_EQ(Texts(list), QStringList({"Documents"}));
        EXPECT_TRUE(window.GetGroupExtensions(customName).isEmpty());
        Click(window.CancelButton());
    });
}

// The file-type groups by keyboard alone: the list is a stop of Tab, Space checks and
// unchecks the current group, the arrows move to another, and Tab goes through the current
// row's buttons (Edit and Reset of a standard group, Edit and Delete of the user's own), each
// pressed by Space; the Delete key deletes the user's own group, never a standard one.
TEST_F(FileTypes, TheGroupsByKeyboard)
{
    CJBuilder doc = NewTaskDoc();
    WriteFile(UserFile(), "<?xml version=\"1.0\"?><ORVANE><GROUP default=\"Yes\" name=\"Documents\"/>"
                          "<GROUP default=\"No\" name=\"Mine\"><EXTEND name=\"x\"/></GROUP></ORVANE>");
    RunFileWindow(doc, 0, [](COptionWnd& window) {
        ShowPage(window, "File filter");
        Click(window.Filter().includeSwitch);
        CFilterListView* list = window.GroupList();
        ASSERT_EQ(Rows(list), 2);
        // With the pointer off the list, the buttons follow the current row and not a hovered one.
        Unhover(list);
        window.Filter().includeSwitch->setFocus(Qt::TabFocusReason);
        // The limit of 30 keys makes a list that Tab cannot reach fail the check below and not
        // loop forever.
        for (int i = 0; i < 30 && QApplication::focusWidget() != list; ++i) {
            hvktest::UserKey(&window, Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), list) << "Tab never reaches the groups";
        ASSERT_EQ(list->currentIndex().row(), 0);
        hvktest::UserKey(&window, Qt::Key_Space);
        EXPECT_TRUE(list->Model()->At(0).checked);
        hvktest::UserKey(&window, Qt::Key_Space);
        EXPECT_FALSE(list->Model()->At(0).checked);
        hvktest::UserKey(&window, Qt::Key_Delete);
        EXPECT_EQ(Rows(list), 2) << "a standard group is reset, never deleted";

        // The standard group's buttons: Edit, then Reset.
        hvktest::UserKey(&window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), list->EditButton());
        bool edited = false;
        InFilterDialog([&edited](CFilterAddWnd& dialog) {
            edited = true;
            EXPECT_EQ(dialog.NameField()->text(), "Documents");
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        hvktest::UserKey(&window, Qt::Key_Space);
        EXPECT_TRUE(edited) << "Space on Edit opens the group";
        window.activateWindow();  // no window manager gives the activation back
        // QApplication::focusWidget gives null while no window of the application is active, so
        // the focus can be checked only after the window is active again.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.isActiveWindow(); }, hvktest::kAnswerMs));
        ASSERT_EQ(QApplication::focusWidget(), list->EditButton()) << "after the group's window";
        hvktest::UserKey(&window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), list->ResetButton());

        // Back to the list, down to the user's group: Edit, Delete.
        hvktest::UserKey(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        hvktest::UserKey(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), list);
        hvktest::UserKey(&window, Qt::Key_Down);
        hvktest::UserKey(&window, Qt::Key_Space);
        EXPECT_TRUE(list->Model()->At(1).checked);
        EXPECT_EQ(VisibleButtons(list), QStringList({"Edit", "Delete"}));
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(&window, QStringLiteral("options-filter-groups-keys")));
        }
        // Two steps forward: from the list to Edit, then to Delete, which takes the place of Reset
        // in the user's own group.
        hvktest::UserKey(&window, Qt::Key_Tab);
        hvktest::UserKey(&window, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), list->DeleteButton());
        BoxSeen asked;
        AnswerBox(asked, CQFPopWnd::BTN_YES);
        hvktest::UserKey(&window, Qt::Key_Space);
        EXPECT_TRUE(asked.shown);
        EXPECT_EQ(Texts(list), QStringList({"Documents"}));
        Click(window.CancelButton());
    });
}

TEST_F(FileTypes, DamagedGroupFilesGiveNoGroups)
{
    // Three kinds of damage: a root element that is never closed, bytes that are not XML, and
    // well-formed XML whose root is "orvane" in lower case. The second needs its length given,
    // because a literal that starts with a zero byte would otherwise give an empty array.
    const QByteArray files[] = {
        "<ORVANE><GROUP default=\"Yes\" name=\"Documents\">",
        QByteArray("\0\xff\xfe<", 4),
        "<orvane><GROUP default=\"Yes\" name=\"Documents\"/></orvane>",
    };
    for (const QByteArray& bytes : files) {
        WriteFile(UserFile(), bytes);
        CJBuilder doc = NewTaskDoc();
        const int result = RunFileWindow(doc, 0, [](COptionWnd& window) {
            EXPECT_EQ(Rows(window.GroupList()), 0);
            // Switches the section on so that the save has a change it could write; without this
            // click the checks below would prove little.
            Click(window.Filter().includeSwitch);
            Click(window.SaveButton());
        });
        EXPECT_EQ(result, CQFPopWnd::BTN_OK);
        // A file that could not be read is not what the window saves: no rows, no write.
        EXPECT_EQ(Bytes(UserFile()), bytes);
        EXPECT_FALSE(doc.Value().contains("KV_FILTER"));
    }
}

TEST_F(FileTypes, Screenshots)
{
    if (!hvktest::ScreenshotRun()) {
        GTEST_SKIP() << "screenshots are taken under Xvfb";
    }
    CJBuilder doc = NewTaskDoc();
    // The exclusion section has to be on before AddEntries can use its button.
    WriteUseExcludeFilter(doc, true);
    RunFileWindow(doc, 2, [](COptionWnd& window) {
        ShowPage(window, "File filter");
        AddEntries(window, "C:\\Users\\Public\\Downloads\\|Cache");
        Click(window.Filter().includeSwitch);
        CheckGroups(window, {"Documents", "Pictures"});
        Hover(window.ExcludeList(), 2);
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-7-filter-both-sections"));
        Unhover(window.ExcludeList());
        // Scrolls the page down to the group section's button, so that the group rows are in the
        // second picture. The page has to be a QScrollArea, as qobject_cast gives null for another
        // type.
        qobject_cast<QScrollArea*>(window.Filter().page)->ensureWidgetVisible(window.Filter().groupAdd);
        Hover(window.GroupList(), 1);
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-7-filter-group-hover"));
        Click(window.CancelButton());
    });

    // A new task: the defaults listed, both sections off; a custom group's long name cut.
    WriteFile(UserFile(), Bytes(UserFile()).replace("</ORVANE>", "    <GROUP default=\"No\" name=\"Drawings of the "
                                                                 "projects of the last three years, all offices\" "
                                                                 "icon=\"\"/>\n</ORVANE>"));
    CJBuilder fresh = NewTaskDoc();
    RunFileWindow(fresh, 0, [](COptionWnd& window) {
        ShowPage(window, "File filter");
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-7-filter-new-task"));
        qobject_cast<QScrollArea*>(window.Filter().page)->ensureWidgetVisible(window.Filter().groupAdd);
        EXPECT_TRUE(hvktest::SaveScreenshot(&window, "options-7-filter-new-task-groups"));
        Click(window.CancelButton());
    });
}

}  // namespace
