// The group form of the filter dialog on its own: which names and extensions enable OK,
// typed against pasted characters, and what OK collects or refuses.
#include <QApplication>
#include <QClipboard>

#include "hvktest/TabMoves.h"
#include "OptionFilterTestSupport.h"
#include "hvktest/GuiTest.h"

namespace {

using namespace optiontest;

// Runs the filter dialog without an options window around it. RunNewGroup builds the empty form,
// hands the script to the next modal run and returns the button that ended it. The dialog belongs
// to the caller, so its collected name and extensions can still be read after the run. The scripts
// work through typed keys, the clipboard and clicks, because the dialog treats typed and pasted
// characters differently and checks its fields again as they change.
bool OkEnabled(CFilterAddWnd& dialog) { return dialog.GetBtn(CQFPopWnd::BTN_OK)->isEnabled(); }

void TypeExtensions(CFilterAddWnd& dialog, const QString& text)
{
    // The keys go in one at a time, so characters that the box refuses are dropped on the way,
    // which a paste would not do.
    dialog.ExtensionField()->setFocus();
    hvktest::UserType(dialog.ExtensionField(), text);
}

// Runs a new group's dialog with script; its result.
int RunNewGroup(const std::function<void(CFilterAddWnd&)>& script, CFilterAddWnd& dialog)
{
    // The form comes first, since the script uses its fields. An empty name and no extensions make
    // it the form of a new group.
    dialog.BuildTypeForm(QString(), {}, false);
    hvktest::OnNextModal([&](CQFPopWnd*) { script(dialog); });
    return dialog.Run();
}

TEST(FilterDialog, TypedCharactersAreRefusedPastedOnesAreNot)
{
    CFilterAddWnd dialog;
    RunNewGroup(
        [](CFilterAddWnd& dialog) {
            EXPECT_EQ(dialog.GetWindowTitle(), "New Type");
            EXPECT_EQ(dialog.ExtensionField()->placeholderText(),
                      "File types should be separated with a semicolon. For example(.exe; .html; .doc;).");
            // Ten letters with nine refused characters between them, so exactly the letters have
            // to remain.
            TypeExtensions(dialog, "a*b:c\\d/e|f<g>h?i\"j");
            EXPECT_EQ(dialog.ExtensionField()->toPlainText(), "abcdefghij");
            QApplication::clipboard()->setText("*:");
            // Pasted at the cursor behind the typed letters, and both characters stay although the
            // same two were refused as keys.
            dialog.ExtensionField()->paste();
            EXPECT_EQ(dialog.ExtensionField()->toPlainText(), "abcdefghij*:");
            // The name field refuses what no group name may hold.
            Type(dialog.NameField(), "a\\b/c:d*e?f\"g<h>i|j");
            EXPECT_EQ(dialog.NameField()->text(), "abcdefghij");
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        },
        dialog);
}

TEST(FilterDialog, WhatEnablesOk)
{
    CFilterAddWnd dialog;
    RunNewGroup(
        [](CFilterAddWnd& dialog) {
            // Both fields are still empty here; the name alone is not enough either, as the next
            // check shows.
            EXPECT_FALSE(OkEnabled(dialog));
            Type(dialog.NameField(), "Mine");
            EXPECT_FALSE(OkEnabled(dialog)) << "no extension yet";
            TypeExtensions(dialog, "x");
            EXPECT_TRUE(OkEnabled(dialog));
            // A name of blanks: the extensions edited last count it as given, the name edited
            // last does not.
            Type(dialog.NameField(), "   ");
            EXPECT_FALSE(OkEnabled(dialog));
            TypeExtensions(dialog, "y");
            EXPECT_TRUE(OkEnabled(dialog));
            Type(dialog.NameField(), "  ");
            EXPECT_FALSE(OkEnabled(dialog));
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        },
        dialog);
}

// The file-type box takes no tab characters: Tab and Ctrl+Tab lead on to the next control,
// Shift+Tab and Ctrl+Shift+Tab back to the name, and the box stays empty.
TEST(FilterDialog, TabLeavesTheFileTypesEmpty)
{
    const auto& moves = hvktest::TabMoves();
    for (const hvktest::TabMove& move : moves) {
        SCOPED_TRACE(move.name);
        // A new dialog for each move, so the focus and the empty box do not depend on the move
        // before.
        CFilterAddWnd dialog;
        QWidget* reached = nullptr;
        RunNewGroup(
            [&](CFilterAddWnd& dialog) {
                // Before the window is active the application has no focus widget, and the focus
                // checks would mean nothing.
                EXPECT_TRUE(hvktest::ProcessUntil([&] { return dialog.isActiveWindow(); }, hvktest::kAnswerMs))
                    << "the window never took the keyboard";
                hvktest::UserClick(dialog.NameField());
                hvktest::UserKey(&dialog, Qt::Key_Tab);
                EXPECT_TRUE(dialog.ExtensionField()->hasFocus());
                hvktest::UserKey(&dialog, move.key, move.modifiers);
                // Read before Cancel closes the dialog and takes the focus away. The pointer stays
                // valid for the checks below because the dialog lives until the end of this pass.
                reached = QApplication::focusWidget();
                Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
            },
            dialog);
        // A null pointer would pass the next check, as it also differs from the box.
        EXPECT_NE(reached, nullptr);
        EXPECT_NE(reached, dialog.ExtensionField()) << "the focus stayed in the box";
        // A move forward just has to leave the box; a move back has to land on the name field.
        if (!move.forward) {
            EXPECT_EQ(reached, dialog.NameField());
        }
        EXPECT_EQ(dialog.ExtensionField()->toPlainText(), QString());
    }
}

TEST(FilterDialog, OkCollectsTheExtensionsOrRefusesALongOne)
{
    // A missing dot is added and a repeated extension is dropped. Collecting stops at the first
    // empty part, so "exe;;doc" gives ".exe" alone, while the semicolon at the end of the first
    // case costs nothing. The last case is the longest extension taken: 52 characters, with the
    // added dot not counted.
    struct Case {
        QString typed;
        QStringList collected;
    } cases[] = {
        {".exe; .html; .doc;", {".exe", ".html", ".doc"}},
        {"exe;exe", {".exe"}},
        {"exe;;doc", {".exe"}},
        {QString(52, 'e'), {"." + QString(52, 'e')}},
    };
    for (const Case& c : cases) {
        CFilterAddWnd dialog;
        const int result = RunNewGroup(
            [&](CFilterAddWnd& dialog) {
                Type(dialog.NameField(), "Mine");
                TypeExtensions(dialog, c.typed);
                ClickOk(dialog);
            },
            dialog);
        EXPECT_EQ(result, CQFPopWnd::BTN_OK) << c.typed.toStdString();
        EXPECT_EQ(dialog.GetTypes(), c.collected) << c.typed.toStdString();
        EXPECT_EQ(dialog.GetTypeName(), "Mine");
    }

    CFilterAddWnd dialog;
    BoxSeen refused;
    const int result = RunNewGroup(
        [&](CFilterAddWnd& dialog) {
            Type(dialog.NameField(), "Mine");
            // The first extension is fine and the second is one character too long. OK then
            // collects neither, so GetTypes stays empty and does not hold ".ok".
            TypeExtensions(dialog, "ok;" + QString(53, 'e'));
            ExpectBox(refused);
            ClickOk(dialog);
            EXPECT_TRUE(refused.shown);
            EXPECT_EQ(refused.text, "Length of file Type should be between 1 and 52");
            EXPECT_FALSE(dialog.IsEnded()) << "the dialog stays open";
            EXPECT_TRUE(dialog.GetTypes().isEmpty());
            // The same run goes on: one character fewer, and the second click on OK ends the
            // dialog.
            dialog.ExtensionField()->setPlainText("ok;" + QString(52, 'e'));
            ClickOk(dialog);
        },
        dialog);
    EXPECT_EQ(result, CQFPopWnd::BTN_OK);
    EXPECT_EQ(dialog.GetTypes(), QStringList({".ok", "." + QString(52, 'e')}));
}

TEST(FilterDialog, Screenshots)
{
    if (!hvktest::ScreenshotRun()) {
        GTEST_SKIP() << "screenshots are taken under Xvfb";
    }
    CFilterAddWnd group;
    RunNewGroup(
        [](CFilterAddWnd& dialog) {
            Type(dialog.NameField(), "Projects");
            TypeExtensions(dialog, ".dwg; .dxf; .step;");
            EXPECT_TRUE(hvktest::SaveScreenshot(&dialog, "options-7-filter-group-dialog"));
            Click(dialog.GetBtn(CQFPopWnd::BTN_CANCEL));
        },
        group);
    CFilterAddWnd entry;
    // The entry form has its own field in place of the name and extensions, so RunNewGroup, which
    // builds the group form, cannot be used here.
    entry.BuildExcludeForm();
    hvktest::OnNextModal([&](CQFPopWnd*) {
        // A folder, a pattern and a plain word, separated by "|", show the kinds of entry in one
        // picture.
        Type(entry.EntryField(), "C:\\Temp\\|*.bak|Cache");
        EXPECT_TRUE(hvktest::SaveScreenshot(&entry, "options-7-filter-entry-dialog"));
        Click(entry.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    entry.Run();
}

}  // namespace
