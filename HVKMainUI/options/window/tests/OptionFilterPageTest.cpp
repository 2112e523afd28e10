// The exclusion list of the page "File filter" as users meet it: a new task's defaults,
// which controls the switch, the mode and the system backup enable, entries added through
// the dialog (normalised, resolved, without exact duplicates) and saved, and deleting only
// on a yes.
#include "ExcludeEntries.h"
#include "FakeMailModule.h"
#include "OptionFilterTestSupport.h"

namespace {

using namespace optiontest;

class FilterPage : public ::testing::Test {
protected:
    void TearDown() override { COptionWnd::SetDriveResolver(nullptr); }
    FakeMailModule mail;
};

QStringList DefaultTexts()
{
    QStringList texts;
    for (const std::u16string& entry : DefaultExcludeEntries()) {
        texts << QString::fromStdU16String(entry);
    }
    return texts;
}

TEST_F(FilterPage, NewTaskListsTheDefaultsSwitchedOff)
{
    CJBuilder doc = NewTaskDoc();
    const JsonValue defaults = doc.Value()["FILE_FILTER"];
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        const COptionWnd::FilterWidgets& f = window.Filter();
        EXPECT_EQ(Texts(window.ExcludeList()), DefaultTexts());
        EXPECT_FALSE(f.excludeSwitch->isChecked());
        EXPECT_FALSE(f.excludeBox->isEnabled());
        EXPECT_FALSE(f.excludeAdd->isEnabled());
        EXPECT_EQ(f.includeSwitch, nullptr) << "the file-type section needs the file-types flag";
        EXPECT_EQ(window.GroupList(), nullptr);
        EXPECT_TRUE(window.ExcludeList()->Model()->IsExclude());
        EXPECT_FALSE(window.ExcludeList()->isEnabled());
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["FILE_FILTER"], defaults);
    EXPECT_EQ(doc.Value()["performance"]["useexcludefilter"], false);
    EXPECT_FALSE(doc.Value().contains("KV_FILTER"));
}

TEST_F(FilterPage, WhatTheSwitchTheModeAndTheSystemBackupEnable)
{
    struct Case {
        int mode;
        bool systemBackup;
        bool storedOn;
        bool clickSwitch;
        // What follows: the switch checked and enabled, the rows' box and ADD enabled.
        bool on, switchEnabled, rows, add;
    } cases[] = {
        {0, false, true, false, true, true, true, true},
        {2, false, false, false, false, true, false, false},
        {2, false, false, true, true, true, true, true},
        {0, false, true, true, false, true, false, false},
        // A system backup's list can be shortened, never extended.
        {0, true, true, false, true, true, true, false},
        {2, true, false, true, true, true, true, false},
        // A stored task's list is fixed, also when the stored switch is on.
        {1, false, true, false, true, false, false, false},
        {1, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        CJBuilder doc = NewTaskDoc();
        WriteUseExcludeFilter(doc, c.storedOn);
        RunWindow(
            doc, c.mode,
            [&](COptionWnd& window) {
                const COptionWnd::FilterWidgets& f = window.Filter();
                if (c.clickSwitch) {
                    Click(f.excludeSwitch);
                }
                const std::string at = "mode " + std::to_string(c.mode) + " system " + std::to_string(c.systemBackup) +
                                       " stored " + std::to_string(c.storedOn) + " click " +
                                       std::to_string(c.clickSwitch);
                EXPECT_EQ(f.excludeSwitch->isChecked(), c.on) << at;
                EXPECT_EQ(f.excludeSwitch->isEnabled(), c.switchEnabled) << at;
                EXPECT_EQ(f.excludeBox->isEnabled(), c.rows) << at;
                EXPECT_EQ(window.ExcludeList()->isEnabled(), c.rows) << at;
                EXPECT_EQ(f.excludeAdd->isEnabled(), c.add) << at;
                Click(window.CancelButton());
            },
            false, c.systemBackup);
    }

    // A record without the magic lists nothing and keeps the switch off.
    CJBuilder wrong = Parse(R"({"FILE_FILTER":{"nMagic":0,"nItemCount":1,"0":{"wszPath":"C:\\x","wszTypeFilter":""}},)"
                            R"("performance":{"useexcludefilter":true}})");
    RunWindow(wrong, 2, [](COptionWnd& window) {
        EXPECT_EQ(Rows(window.ExcludeList()), 0);
        EXPECT_FALSE(window.Filter().excludeSwitch->isChecked());
        Click(window.CancelButton());
    });
}

// Z: is connected to \\srv\data; Y:'s connection cannot be read.
class MappedDrives : public IDriveResolver {
public:
    uint32_t Resolve(char16_t letter, std::u16string* remoteName) override
    {
        remoteName->clear();
        if (letter == u'Z') {
            *remoteName = u"\\\\srv\\data";
        }
        return letter == u'Y' ? 1222 : 0;
    }
};

TEST_F(FilterPage, EntriesAddedThroughTheDialogAreSaved)
{
    MappedDrives drives;
    COptionWnd::SetDriveResolver(&drives);
    CJBuilder doc = Parse(R"({"performance":{"compression":1}})");
    const int result = RunWindow(doc, 0, [](COptionWnd& window) {
        Click(window.Filter().excludeSwitch);
        AddEntries(window, "C:\\Temp\\|*.bak|Cache");
        EXPECT_EQ(Texts(window.ExcludeList()), QStringList({"C:\\Temp", "*.bak", "*Cache*"}));
        AddEntries(window, "a||b");
        AddEntries(window, "C:\\Temp");
        AddEntries(window, "c:\\temp");
        AddEntries(window, "Z:\\Projects\\|x|Y:\\y|z");
        AddEntries(window, ".tmp|%Temp%|\\\\server\\share|C:\\");
        EXPECT_EQ(Texts(window.ExcludeList()),
                  QStringList({"C:\\Temp", "*.bak", "*Cache*", "*a*", "c:\\temp", "*\\\\srv\\data\\Projects\\*", "*x*",
                               "*.tmp", "%Temp%", "*\\\\server\\share*", "C:"}));
        EXPECT_TRUE(window.ExcludeList()->isEnabled());
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    const ExcludeRecord saved = ReadFileFilter(doc);
    EXPECT_TRUE(saved.useExclude);
    ASSERT_EQ(saved.entries.size(), 11u);
    const JsonValue& filter = doc.Value()["FILE_FILTER"];
    EXPECT_EQ(filter["nMagic"], 3925994242u);
    EXPECT_EQ(filter["0"], Json(R"({"wszPath":"C:\\Temp","wszTypeFilter":"","dwRsvd":[0,0,0,0]})"));
    EXPECT_EQ(filter["10"], Json(R"({"wszPath":"","wszTypeFilter":"C:","dwRsvd":[0,0,0,0]})"));
    EXPECT_EQ(filter["9"]["wszTypeFilter"], "*\\\\server\\share*");
}

TEST_F(FilterPage, TheEntryFieldAndItsCheck)
{
    CJBuilder doc = NewTaskDoc();
    WriteUseExcludeFilter(doc, true);
    RunWindow(doc, 0, [](COptionWnd& window) {
        InFilterDialog([](CFilterAddWnd& dialog) {
            EXPECT_EQ(dialog.GetWindowTitle(), "New Type");
            EXPECT_EQ(dialog.size(), QSize(500, 200));
            EXPECT_EQ(dialog.ExtensionField(), nullptr);
            QLineEdit* entry = dialog.EntryField();
            EXPECT_FALSE(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
            // Typed: "/", "<", ">" and the double quote never enter; the rest does.
            Type(entry, "a/b<c>d\"e\\f*g?h|i:j");
            EXPECT_EQ(entry->text(), "abcde\\f*g?h|i:j");
            const std::pair<QString, bool> checks[] = {
                {"C:\\Temp", true},  {"C:\\\\Temp", false}, {"C:x:\\", false},
                {"*.tmp|C:\\Data", true}, {"C:\\Data|C:Temp\\x:\\", false}, {"", false},
            };
            for (const auto& check : checks) {
                Type(entry, check.first);
                EXPECT_EQ(dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled(), check.second) << check.first.toStdString();
            }
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        Click(window.Filter().excludeAdd);
        EXPECT_EQ(Rows(window.ExcludeList()), 5);
        Click(window.CancelButton());
    });
}

TEST_F(FilterPage, OnlyAYesDeletesARow)
{
    CJBuilder doc = NewTaskDoc();
    WriteUseExcludeFilter(doc, true);
    const int result = RunWindow(
        doc, 0,
        [](COptionWnd& window) {
            ShowPage(window, "File filter");
            CFilterListView* list = window.ExcludeList();
            ASSERT_EQ(list->Model()->At(1).text, "*.kzb");
            Hover(list, 1);
            EXPECT_EQ(VisibleButtons(list), QStringList({"Delete"}));
            EXPECT_EQ(list->ButtonRow(), 1);
            for (int answer : {int(CQFPopWnd::BTN_NO), int(CQFPopWnd::BTN_CANCEL), int(CQFPopWnd::BTN_OK)}) {
                BoxSeen asked;
                AnswerBox(asked, answer);
                ClickRowButton(list, 1, list->DeleteButton());
                EXPECT_TRUE(asked.shown);
                EXPECT_EQ(asked.text, "Are you sure to delete the filter item?\n\nFilter item: *.kzb");
                EXPECT_EQ(Rows(list), 5) << answer;
            }
            BoxSeen asked;
            AnswerBox(asked, CQFPopWnd::BTN_YES);
            ClickRowButton(list, 1, list->DeleteButton());
            EXPECT_TRUE(asked.shown);
            EXPECT_EQ(Texts(list), QStringList({"$Recycle.Bin", "*.tmp", "%Temp%",
                                                                "%LocalAppdata%\\Microsoft\\windows\\Temporary Internet Files"}));
            Click(window.SaveButton());
        },
        false, true);  // a system backup's rows can still be deleted
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["FILE_FILTER"]["nItemCount"], 4);
    EXPECT_EQ(doc.Value()["FILE_FILTER"]["1"]["wszTypeFilter"], "*.tmp");
}

TEST_F(FilterPage, StoredTextsAreSavedBackWhole)
{
    // A pattern of 600 characters (more than the 260 a written path holds), a path of the
    // longest a reader takes, and a text that looks like markup.
    const std::string pattern = "*" + std::string(599, 'p');
    const std::string path = "C:\\\\" + std::string(257, 'q');
    CJBuilder doc = Parse(R"({"performance":{"useexcludefilter":true},"FILE_FILTER":{"nMagic":3925994242,"nItemCount":3,)"
                          R"("0":{"wszPath":"","wszTypeFilter":")" + pattern + R"("},)"
                          R"("1":{"wszPath":")" + path + R"(","wszTypeFilter":""},)"
                          R"("2":{"wszPath":"","wszTypeFilter":"<b>bold</b>"}}})");
    const JsonValue before = doc.Value()["FILE_FILTER"];
    const int result = RunWindow(doc, 1, [&](COptionWnd& window) {
        CFilterListView* list = window.ExcludeList();
        ASSERT_EQ(Rows(list), 3);
        EXPECT_EQ(list->Model()->At(0).text.size(), 600);
        // Drawn as it stands, never read as markup (an item view's text is plain).
        ShowPage(window, "File filter");
        EXPECT_EQ(ShownText(list, 2), "<b>bold</b>");
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    JsonValue expected = before;
    for (const char* key : {"0", "1", "2"}) {
        expected[key]["dwRsvd"] = Json("[0,0,0,0]");
    }
    EXPECT_EQ(doc.Value()["FILE_FILTER"], expected);
}

TEST_F(FilterPage, ADisabledRowShowsNoButtons)
{
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        CFilterListView* list = window.ExcludeList();
        ShowPage(window, "File filter");
        Hover(list, 0);
        EXPECT_TRUE(VisibleButtons(list).isEmpty());
        EXPECT_EQ(list->ButtonRow(), -1);
        Unhover(list);
        Click(window.Filter().excludeSwitch);
        Hover(list, 0);
        EXPECT_EQ(VisibleButtons(list), QStringList({"Delete"}));
        EXPECT_EQ(list->ButtonRow(), 0);
        Unhover(list);
        EXPECT_TRUE(VisibleButtons(list).isEmpty());
        // Switched off under the pointer: the buttons go with it.
        Hover(list, 0);
        Click(window.Filter().excludeSwitch);
        EXPECT_TRUE(VisibleButtons(list).isEmpty());
        Click(window.CancelButton());
    });
}

}  // namespace

namespace {

// The pointer going from row to row, past a dialog that opened under it or a list scrolled
// beneath it: only the row under the pointer ever shows the buttons, and they sit on it.
TEST_F(FilterPage, OnlyOneRowShowsItsButtons)
{
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        ShowPage(window, "File filter");
        Click(window.Filter().excludeSwitch);
        CFilterListView* list = window.ExcludeList();
        ASSERT_GE(Rows(list), 3);
        const auto buttonsOn = [list](int row) {
            const QRect bar = list->DeleteButton()->geometry().translated(
                list->DeleteButton()->parentWidget()->mapTo(list->viewport(), QPoint()));
            return list->visualRect(list->Model()->index(row)).contains(bar);
        };
        for (int row : {0, 1, 2, 0}) {
            Hover(list, row);
            EXPECT_EQ(list->ButtonRow(), row);
            EXPECT_EQ(VisibleButtons(list), QStringList({"Delete"})) << row;
            EXPECT_TRUE(buttonsOn(row)) << row;
        }
        // A question answered No: the next move places the buttons on the row under the pointer.
        BoxSeen asked;
        AnswerBox(asked, CQFPopWnd::BTN_NO);
        ClickRowButton(list, 2, list->DeleteButton());
        ASSERT_TRUE(asked.shown);
        Hover(list, 1);
        EXPECT_EQ(list->ButtonRow(), 1);
        EXPECT_TRUE(buttonsOn(1));
        Unhover(list);
        EXPECT_EQ(list->ButtonRow(), -1);
        Click(window.CancelButton());
    });
}

// A stored task with a thousand entries opens with them all, saves them back in their order
// and deletes the one asked for.
TEST_F(FilterPage, AThousandEntries)
{
    std::string json = R"({"performance":{"useexcludefilter":true},"FILE_FILTER":{"nMagic":3925994242,"nItemCount":1000)";
    for (int i = 0; i < 1000; ++i) {
        json += ",\"" + std::to_string(i) + R"(":{"wszPath":"","wszTypeFilter":"*.e)" + std::to_string(i) + "\"}";
    }
    json += "}}";
    CJBuilder doc = Parse(json);
    const int result = RunWindow(doc, 2, [](COptionWnd& window) {
        CFilterListView* list = window.ExcludeList();
        ASSERT_EQ(Rows(list), 1000);
        EXPECT_EQ(list->Model()->At(999).text, "*.e999");
        EXPECT_EQ(list->height(), 1000 * CFilterListView::kRowHeight) << "as tall as its rows: the page scrolls";
        BoxSeen asked;
        AnswerBox(asked, CQFPopWnd::BTN_YES);
        ClickRowButton(list, 998, list->DeleteButton());
        ASSERT_EQ(Rows(list), 999);
        EXPECT_EQ(list->Model()->At(998).text, "*.e999");
        Click(window.SaveButton());
    });
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    const ExcludeRecord saved = ReadFileFilter(doc);
    ASSERT_EQ(saved.entries.size(), 999u);
    EXPECT_EQ(saved.entries[997], u"*.e997");
    EXPECT_EQ(saved.entries[998], u"*.e999");
    EXPECT_EQ(doc.Value()["FILE_FILTER"]["0"], Json(R"({"wszPath":"","wszTypeFilter":"*.e0","dwRsvd":[0,0,0,0]})"));
}

}  // namespace

namespace {

// Tab from where the focus is until it reaches the widget (at most bound keys); false when
// it never does.
bool TabTo(QWidget* window, QWidget* widget, int bound = 30)
{
    for (int i = 0; i < bound && QApplication::focusWidget() != widget; ++i) {
        hvktest::UserKey(window, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == widget;
}

// The exclusion list by keyboard alone: a stop of Tab, the arrows move its current row, which
// shows its Delete button; Tab reaches that button and Space presses it; Shift+Tab comes back
// to the list; the Delete key deletes the current row as the button does (after the question).
TEST_F(FilterPage, TheExclusionListByKeyboard)
{
    CJBuilder doc = NewTaskDoc();
    WriteUseExcludeFilter(doc, true);
    const int result = RunWindow(
        doc, 0,
        [](COptionWnd& window) {
            ShowPage(window, "File filter");
            CFilterListView* list = window.ExcludeList();
            Unhover(list);
            ASSERT_TRUE(TabTo(&window, list)) << "Tab never reaches the exclusion list";
            EXPECT_EQ(list->currentIndex().row(), 0);
            EXPECT_EQ(list->ButtonRow(), 0) << "the current row shows its buttons";
            hvktest::UserKey(&window, Qt::Key_Down);
            EXPECT_EQ(list->currentIndex().row(), 1);
            EXPECT_EQ(list->ButtonRow(), 1);
            EXPECT_EQ(VisibleButtons(list), QStringList({"Delete"}));
            if (hvktest::ScreenshotRun()) {
                EXPECT_TRUE(hvktest::SaveScreenshot(&window, QStringLiteral("options-filter-exclusion-keys")));
            }
            hvktest::UserKey(&window, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), list->DeleteButton());
            BoxSeen asked;
            AnswerBox(asked, CQFPopWnd::BTN_NO);
            hvktest::UserKey(&window, Qt::Key_Space);
            EXPECT_TRUE(asked.shown) << "Space on Delete asks";
            EXPECT_EQ(Rows(list), 5);
            // Back in the window (no window manager gives the activation back): the focus is
            // where it was.
            window.activateWindow();
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return window.isActiveWindow(); }, hvktest::kAnswerMs));
            ASSERT_EQ(QApplication::focusWidget(), list->DeleteButton()) << "after the question";
            hvktest::UserKey(&window, Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), list);
            ASSERT_EQ(list->Model()->At(1).text, "*.kzb");
            BoxSeen deleted;
            AnswerBox(deleted, CQFPopWnd::BTN_YES);
            hvktest::UserKey(&window, Qt::Key_Delete);
            EXPECT_TRUE(deleted.shown);
            EXPECT_EQ(Rows(list), 4);
            EXPECT_FALSE(Texts(list).contains("*.kzb"));
            Click(window.SaveButton());
        },
        false, true);
    ASSERT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(doc.Value()["FILE_FILTER"]["nItemCount"], 4);
}

}  // namespace
