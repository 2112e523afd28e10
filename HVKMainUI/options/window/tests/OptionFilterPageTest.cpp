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
        EXPECT_EQ(Texts(window.ExcludeRows()), DefaultTexts());
        EXPECT_FALSE(f.excludeSwitch->isChecked());
        EXPECT_FALSE(f.excludeBox->isEnabled());
        EXPECT_FALSE(f.excludeAdd->isEnabled());
        EXPECT_EQ(f.includeSwitch, nullptr) << "the file-type section needs the file-types flag";
        for (CFilterItem* row : window.ExcludeRows()) {
            EXPECT_TRUE(row->IsExclude());
            EXPECT_FALSE(row->isEnabled());
        }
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
                EXPECT_EQ(window.ExcludeRows().first()->isEnabled(), c.rows) << at;
                EXPECT_EQ(f.excludeAdd->isEnabled(), c.add) << at;
                Click(window.CancelButton());
            },
            false, c.systemBackup);
    }

    // A record without the magic lists nothing and keeps the switch off.
    CJBuilder wrong = Parse(R"({"FILE_FILTER":{"nMagic":0,"nItemCount":1,"0":{"wszPath":"C:\\x","wszTypeFilter":""}},)"
                            R"("performance":{"useexcludefilter":true}})");
    RunWindow(wrong, 2, [](COptionWnd& window) {
        EXPECT_TRUE(window.ExcludeRows().isEmpty());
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
        EXPECT_EQ(Texts(window.ExcludeRows()), QStringList({"C:\\Temp", "*.bak", "*Cache*"}));
        AddEntries(window, "a||b");
        AddEntries(window, "C:\\Temp");
        AddEntries(window, "c:\\temp");
        AddEntries(window, "Z:\\Projects\\|x|Y:\\y|z");
        AddEntries(window, ".tmp|%Temp%|\\\\server\\share|C:\\");
        EXPECT_EQ(Texts(window.ExcludeRows()),
                  QStringList({"C:\\Temp", "*.bak", "*Cache*", "*a*", "c:\\temp", "*\\\\srv\\data\\Projects\\*", "*x*",
                               "*.tmp", "%Temp%", "*\\\\server\\share*", "C:"}));
        for (CFilterItem* row : window.ExcludeRows()) {
            EXPECT_TRUE(row->isEnabled()) << row->GetText().toStdString();
        }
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
        EXPECT_EQ(window.ExcludeRows().size(), 5);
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
            CFilterItem* row = window.ExcludeRows()[1];
            ASSERT_EQ(row->GetText(), "*.kzb");
            Hover(row, true);
            EXPECT_EQ(VisibleButtons(row), QStringList({"Delete"}));
            for (int answer : {int(CQFPopWnd::BTN_NO), int(CQFPopWnd::BTN_CANCEL), int(CQFPopWnd::BTN_OK)}) {
                BoxSeen asked;
                AnswerBox(asked, answer);
                Click(row->DeleteButton());
                EXPECT_TRUE(asked.shown);
                EXPECT_EQ(asked.text, "Are you sure to delete the filter item?");
                EXPECT_EQ(window.ExcludeRows().size(), 5) << answer;
            }
            BoxSeen asked;
            AnswerBox(asked, CQFPopWnd::BTN_YES);
            Click(row->DeleteButton());
            EXPECT_EQ(Texts(window.ExcludeRows()), QStringList({"$Recycle.Bin", "*.tmp", "%Temp%",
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
        ASSERT_EQ(window.ExcludeRows().size(), 3);
        EXPECT_EQ(window.ExcludeRows()[0]->GetText().size(), 600);
        EXPECT_EQ(window.ExcludeRows()[2]->Label()->textFormat(), Qt::PlainText);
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
        CFilterItem* row = window.ExcludeRows().first();
        ShowPage(window, "File filter");
        Hover(row, true);
        EXPECT_TRUE(VisibleButtons(row).isEmpty());
        Hover(row, false);
        Click(window.Filter().excludeSwitch);
        Hover(row, true);
        EXPECT_EQ(VisibleButtons(row), QStringList({"Delete"}));
        Hover(row, false);
        EXPECT_TRUE(VisibleButtons(row).isEmpty());
        Click(window.CancelButton());
    });
}

}  // namespace

namespace {

// A leave that never came (a dialog opened under the pointer, a list scrolled beneath it):
// the next row the pointer enters takes the buttons, so only one row ever shows them.
TEST_F(FilterPage, OnlyOneRowShowsItsButtonsEvenWhenALeaveWasLost)
{
    CJBuilder doc = NewTaskDoc();
    RunWindow(doc, 0, [](COptionWnd& window) {
        ShowPage(window, "File filter");
        Click(window.Filter().excludeSwitch);
        ASSERT_GE(window.ExcludeRows().size(), 2);
        CFilterItem* first = window.ExcludeRows()[0];
        CFilterItem* second = window.ExcludeRows()[1];
        Hover(first, true);
        ASSERT_FALSE(VisibleButtons(first).isEmpty());
        Hover(second, true);  // no leave for the first row
        EXPECT_TRUE(VisibleButtons(first).isEmpty());
        EXPECT_FALSE(VisibleButtons(second).isEmpty());
        Hover(second, false);
        Click(window.CancelButton());
    });
}

}  // namespace
