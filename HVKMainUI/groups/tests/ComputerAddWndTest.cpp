// The add-computer window over the fake host manager: the name history, OK by mode, a
// failed add that keeps the window, a successful one, the account-edit form, the row-entry
// form, and the usage record of each add.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QtTest/QTest>

#include "ComputerAddWnd.h"
#include "BoundFakes.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using uifakes::CountOf;

namespace {


// Replaces the stored name history, oldest first and most recent last. It has to run before the
// window under test is constructed, because the window already shows the last name when it opens.
// Each test sets its own history, so none depends on what an earlier one stored.
void SetHistory(const QStringList& names)
{
    Util::writeIni("AddComputer", "Account", names, "userconfig");
}

bool OkEnabled(CComputerAddWnd* w) { return w->GetBtn(CQFPopWnd::BTN_CONFIRM)->isEnabled(); }

// Sets the whole text of each field directly, without focus or key events. Tests about typing,
// selection or Enter use the harness's UserType and UserKey instead.
void Fill(CComputerAddWnd* w, const QString& name, const QString& user, const QString& password)
{
    w->NameField()->setEditText(name);
    w->UserField()->setText(user);
    w->PasswordField()->setText(password);
}

// Run returns only when the window has closed, so the script is registered first and works on the
// window from inside Run. The cast relies on this window being the next modal one. A script has to
// end with an accepted OK or with Cancel; the returned value is the button that closed the window.
int RunWith(CComputerAddWnd& window, const std::function<void(CComputerAddWnd*)>& script)
{
    hvktest::OnNextModal([script](CQFPopWnd* popup) { script(static_cast<CComputerAddWnd*>(popup)); });
    return window.Run();
}

void PressOk(CComputerAddWnd* w) { hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM)); }

}  // namespace

// Each case starts from a stored history, adds one computer through the window and compares the
// history read back. With five names stored, adding "f" makes six and drops "a"; adding "c" again
// takes it from the middle and puts it last, so the count stays five.
TEST(AddComputerWindow, HistoryKeepsTheLastFiveMostRecentLast)
{
    struct Case {
        const char* name;
        QStringList before;
        QString added;
        QStringList after;
    } cases[] = {
        {"a new name drops the oldest", {"a", "b", "c", "d", "e"}, "f", {"b", "c", "d", "e", "f"}},
        {"a known name moves last", {"a", "b", "c", "d", "e"}, "c", {"a", "b", "d", "e", "c"}},
        {"letter case makes another name", {"a"}, "A", {"a", "A"}},
        {"trimmed before it is kept", {}, "  PC-9:4698 ", {"PC-9:4698"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uifakes::BoundFakes fakes;
        SetHistory(c.before);
        CComputerAddWnd window;
        // An empty history has no last name to compare with, so the "trimmed" case skips these
        // checks.
        if (!c.before.isEmpty()) {
            EXPECT_EQ(window.NameField()->currentText(), c.before.last()) << "the most recent shows";
            EXPECT_EQ(window.NameField()->itemText(0), c.before.last()) << "and comes first in the drop-down";
            EXPECT_EQ(window.NameField()->count(), c.before.size());
        }
        const int result = RunWith(window, [&](CComputerAddWnd* w) {
            Fill(w, c.added, " admin ", " pass word ");
            PressOk(w);
        });
        EXPECT_EQ(result, CQFPopWnd::BTN_CONFIRM);
        EXPECT_EQ(CComputerAddWnd::ReadHistory(), c.after);
        // The two spaces after "admin" are the separator and the password's own leading space: "
        // admin " is sent trimmed, " pass word " is sent unchanged.
        const std::string expected =
            "AddHost " + c.added.trimmed().toStdString() + " admin  pass word ";
        EXPECT_EQ(fakes.nodeMgr.Calls(), std::vector<std::string>{expected})
            << "name and user trimmed, the password as typed";
    }
}

// The remembered name is a suggestion: the window opens in it, and what is typed at once,
// after Shift+Tab back to it from the user name or after a click into it, replaces it (in the remote installation's entry
// and in the Groups page's window).
TEST(AddComputerWindow, TypingReplacesTheRememberedName)
{
    uifakes::BoundFakes fakes;
    for (const bool rowEntry : {true, false}) {
        SCOPED_TRACE(rowEntry ? "remote installation" : "groups page");
        SetHistory({"TARGET1"});
        CComputerAddWnd window(rowEntry, nullptr);
        QString shown, typed, retyped, clicked;
        RunWith(window, [&](CComputerAddWnd* w) {
            shown = w->NameField()->currentText();
            // The result is kept and checked with EXPECT, not ASSERT: an ASSERT would leave the
            // script before it reaches Cancel. If the focus never comes, typed stays empty and the
            // comparison after Run fails as well.
            const bool opensInTheName =
                hvktest::ProcessUntil([&] { return w->NameField()->hasFocus(); }, hvktest::kAnswerMs);
            EXPECT_TRUE(opensInTheName);
            if (opensInTheName) {
                hvktest::UserType(w->NameField(), QStringLiteral("127.0.61.23"));
                typed = w->NameField()->currentText();
            }
            hvktest::UserClick(w->UserField());
            hvktest::UserKey(w->UserField(), Qt::Key_Backtab, Qt::ShiftModifier);  // Browse...
            hvktest::UserKey(w->UserField(), Qt::Key_Backtab, Qt::ShiftModifier);
            if (w->NameField()->hasFocus()) {
                hvktest::UserType(w->NameField(), QStringLiteral("127.0.61.24"));
                retyped = w->NameField()->currentText();
            }
            // A click at the end of the name, as a person clicks into a field.
            hvktest::UserClick(w->UserField());
            QLineEdit* field = w->NameField()->lineEdit();
            // Aims 30 pixels inside the right edge at mid-height, to land behind the short name
            // rather than on a letter.
            hvktest::UserClick(field, QPoint(field->width() - 30, field->height() / 2));
            // The selection may come a moment after the click. The wait's result is not checked
            // here: without a selection the typed address would be added to the old text, and the
            // comparison of clicked would fail.
            hvktest::ProcessUntil([&] { return field->hasSelectedText(); }, hvktest::kAnswerMs);
            hvktest::UserType(w->NameField(), QStringLiteral("127.0.61.25"));
            clicked = w->NameField()->currentText();
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EXPECT_EQ(shown, QStringLiteral("TARGET1"));
        EXPECT_EQ(typed, QStringLiteral("127.0.61.23"));
        EXPECT_EQ(retyped, QStringLiteral("127.0.61.24"));
        EXPECT_EQ(clicked, QStringLiteral("127.0.61.25"));
    }
}

// Checks when OK is enabled, on windows that are constructed but never run. The add form needs a
// name, a user that is not blank and a password; row entry needs only the name. Spaces count as a
// password but not as a name or user, so "PC-1", "admin", "  " enables OK while "PC-1", "  ",
// "secret" does not in the add form.
TEST(AddComputerWindow, OkFollowsTheFieldsOfEachMode)
{
    uifakes::BoundFakes fakes;
    // With a remembered name, row entry would be enabled from the start and the "disabled at
    // first" check would not describe an empty form.
    SetHistory({});
    struct Case {
        const char* name;
        QString host, user, password;
        bool add, rowEntry;
    } cases[] = {
        {"all three", "PC-1", "admin", "secret", true, true},
        {"no password", "PC-1", "admin", "", false, true},
        {"a password of spaces", "PC-1", "admin", "  ", true, true},
        {"a user of spaces", "PC-1", "  ", "secret", false, true},
        {"only a name", "PC-1", "", "", false, true},
        {"nothing", " ", "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComputerAddWnd add;
        EXPECT_FALSE(OkEnabled(&add)) << "disabled at first";
        Fill(&add, c.host, c.user, c.password);
        EXPECT_EQ(OkEnabled(&add), c.add);
        CComputerAddWnd entry(true, nullptr);
        Fill(&entry, c.host, c.user, c.password);
        EXPECT_EQ(OkEnabled(&entry), c.rowEntry);
    }
    // A remembered name fills the field before anything is typed. That is enough for row entry,
    // while the add form still lacks a user and a password.
    SetHistory({"PC-7"});
    CComputerAddWnd entry(true, nullptr);
    EXPECT_TRUE(OkEnabled(&entry)) << "row entry with a name from the history";
    CComputerAddWnd add;
    EXPECT_FALSE(OkEnabled(&add));
}

// Presses OK twice in one run: first for a name the fake refuses, then for a corrected one. The
// first press must leave the window open with its fields intact and the error row shown in place
// of the spacer; the second closes it.
TEST(AddComputerWindow, AFailureShowsItsRowAndKeepsTheWindow)
{
    uifakes::BoundFakes fakes;
    SetHistory({"old"});
    const RESULT64 refused = MakeResult(0x55, KIND_FAILED);
    // The fake answers an add of this name with the given code; other names succeed.
    fakes.nodeMgr.failures.insert("PC-BAD", refused);
    CComputerAddWnd window;
    bool stayed = false;
    QString error;
    const int result = RunWith(window, [&](CComputerAddWnd* w) {
        EXPECT_FALSE(w->ErrorRow()->isVisible());
        Fill(w, "PC-BAD", "admin", "secret");
        PressOk(w);
        // Read inside the script, straight after the press: once Run has returned, the window is
        // closed either way.
        stayed = w->isVisible();
        error = w->ErrorText()->text();
        EXPECT_TRUE(w->ErrorRow()->isVisible());
        EXPECT_FALSE(w->SpacerLabel()->isVisible());
        EXPECT_EQ(w->NameField()->currentText(), QStringLiteral("PC-BAD"));
        EXPECT_EQ(w->PasswordField()->text(), QStringLiteral("secret"));
        // Corrected and pressed again: added.
        w->NameField()->setEditText("PC-GOOD");
        PressOk(w);
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(error, GetErrorMessage(refused));
    EXPECT_EQ(result, CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(CComputerAddWnd::ReadHistory(), QStringList({"old", "PC-GOOD"})) << "the failure left it alone";
    // Both attempts reached the host manager, the refused one included, though only the good name
    // entered the history.
    EXPECT_EQ(fakes.nodeMgr.Calls().size(), 2u);

    // Without the host manager: its own code in the row.
    uifakes::BoundFakes none(false, false);
    CComputerAddWnd lonely;
    RunWith(lonely, [&](CComputerAddWnd* w) {
        Fill(w, "PC-1", "admin", "secret");
        PressOk(w);
        error = w->ErrorText()->text();
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    // error was overwritten by the second script, so this compares the text of the window without
    // a host manager.
    EXPECT_EQ(error, GetErrorMessage(ADDWND_E_NO_NODEMGR));
}

// Covers the two forms that do not add a host. Account edit shows a fixed "address:port" name and
// sends the new account under the host's id. Row entry sends nothing and leaves the values in the
// window for the caller to read.
TEST(AddComputerWindow, AccountEditAndRowEntry)
{
    uifakes::BoundFakes fakes;
    SetHistory({"x"});
    CComputerAddWnd edit(QStringLiteral("H7"), QStringLiteral("127.0.17.7"), QStringLiteral("4698"), nullptr);
    EXPECT_EQ(edit.NameField()->currentText(), QStringLiteral("127.0.17.7:4698"));
    EXPECT_FALSE(edit.NameField()->isEnabled());
    const int saved = RunWith(edit, [&](CComputerAddWnd* w) {
        w->UserField()->setText("root");
        w->PasswordField()->setText(" pw");
        PressOk(w);
    });
    EXPECT_EQ(saved, CQFPopWnd::BTN_CONFIRM);
    // The call names the host by its id H7, not by the address shown, and the password keeps its
    // leading space, hence the two spaces before "pw".
    EXPECT_EQ(fakes.nodeMgr.Calls(), std::vector<std::string>{"SetHostAccount H7 root  pw"});
    // Saving an account also puts the shown address into the history, behind the older "x".
    EXPECT_EQ(CComputerAddWnd::ReadHistory(), QStringList({"x", "127.0.17.7:4698"}));

    // Drops the account edit's call, so that the empty list expected below speaks for row entry
    // alone.
    fakes.nodeMgr.ClearCalls();
    CComputerAddWnd entry(true, nullptr);
    EXPECT_EQ(entry.ErrorRow(), nullptr) << "no error row in row entry";
    const int taken = RunWith(entry, [&](CComputerAddWnd* w) {
        Fill(w, " PC-2 ", " u ", " p ");
        PressOk(w);
    });
    EXPECT_EQ(taken, CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(FieldText(entry.GetHostInfo().Name), QStringLiteral("PC-2"));
    // Unlike the add form, row entry hands back the user name with its spaces; only the computer
    // name is trimmed.
    EXPECT_EQ(entry.GetUserName(), QStringLiteral(" u "));
    EXPECT_EQ(entry.GetPassword(), QStringLiteral(" p "));
    EXPECT_TRUE(fakes.nodeMgr.Calls().empty()) << "nothing sent";
    EXPECT_EQ(CComputerAddWnd::ReadHistory(), QStringList({"x", "127.0.17.7:4698"})) << "nor remembered";
}

// Each add must write exactly one usage record whose text at 0x3002 tells where the name came
// from: an address typed in, a name typed in, or the network browser. Browsing outweighs what is
// typed later, so the third case still reports "Browse" after the name was changed to PC-EDITED.
TEST(AddComputerWindow, UsageTellsHowTheComputerWasNamed)
{
    uifakes::BoundFakes fakes;
    fakes.nodeMgr.netGroups = QStringList{"WORK"};
    // One group with one computer is all the browser finds, so the first child at each level is
    // the one to check.
    fakes.nodeMgr.netHosts["WORK"] = {uifakes::NetHost("PC-NET", "127.0.17.41")};
    SetHistory({});
    struct Case {
        const char* name;
        QString typed;
        bool browse;
        const char* mode;
    } cases[] = {{"by address", "127.0.17.9", false, "IP"},
                 {"by name", "PC-9", false, "PCName"},
                 {"from the browser, edited afterwards", "PC-EDITED", true, "Browse"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports pile up across the cases, so each case counts from the number present before its
        // own add.
        const size_t before = uifakes::UsageReports().size();
        CComputerAddWnd window;
        QString browsed;
        RunWith(window, [&](CComputerAddWnd* w) {
            if (c.browse) {
                // The browser opens as a second modal window from within the first one's script.
                // Its own script must be registered before the click on Browse, because the click
                // does not return until the browser has closed.
                hvktest::OnNextModal([](CQFPopWnd* popup) {
                    auto* browser = static_cast<CLocalEnumWnd*>(popup);
                    // The tree is filled after the window opens; reading its first row before
                    // loading has ended could find nothing.
                    ASSERT_TRUE(hvktest::ProcessUntil(
                        [&] { return browser->Root()->rowCount() > 0 && !browser->Tree()->Delegate()->IsLoading(); },
                        10000));
                    QStandardItem* work = browser->Root()->child(0);
                    // Emits the signal that expanding the group would send. The computers below it
                    // have to be present as soon as the emit returns, since the next line checks
                    // for them without waiting.
                    emit browser->Tree()->sigExpanded(work->index());
                    ASSERT_GT(work->rowCount(), 0);
                    CLocalEnumTree::SetItemData(work->child(0), 0, ENUM_KIND_COMPUTER, ENUM_CHECK_CHECKED);
                    hvktest::UserClick(browser->GetBtn(CQFPopWnd::BTN_CONFIRM));
                });
                hvktest::UserClick(w->BrowseButton());
                // Read before Fill replaces the text, to show that the browser's choice reached
                // the name field.
                browsed = w->NameField()->currentText();
            }
            Fill(w, c.typed, "admin", "pw");
            PressOk(w);
        });
        if (c.browse) {
            EXPECT_EQ(browsed, QStringLiteral("PC-NET"));
            // Editing the text does not replace the record taken from the browser: the field holds
            // PC-EDITED while the host info still names PC-NET.
            EXPECT_EQ(FieldText(window.GetHostInfo().Name), QStringLiteral("PC-NET")) << "the browsed record stays";
        }
        const auto reports = uifakes::UsageReports();
        ASSERT_EQ(reports.size(), before + 1);
        EXPECT_EQ(uifakes::UsageValue(reports.back(), 0x3000), 1u);
        EXPECT_EQ(uifakes::UsageValue(reports.back(), 0x3001), 1u);
        EXPECT_EQ(uifakes::UsageText(reports.back(), 0x3002), c.mode);
    }
}

// Enter in the filled password field adds the computer (the Groups page's window) or takes
// the row (the remote installation's), as the confirm button does, and never opens the
// network browser beside the name: only the confirm button is the window's default. Each
// field typed by the keyboard, as a person fills the window.
TEST(AddComputerWindow, EnterInThePasswordFieldConfirmsAndNeverBrowses)
{
    for (const bool rowEntry : {false, true}) {
        SCOPED_TRACE(rowEntry ? "remote installation's row entry" : "Groups page's add");
        // New fakes for each form, so the single call expected at the end belongs to this pass
        // alone.
        uifakes::BoundFakes fakes;
        SetHistory({});
        CComputerAddWnd window(rowEntry, nullptr);
        bool closedByEnter = false;
        const int result = RunWith(window, [&](CComputerAddWnd* w) {
            // Keys reach a field only while its window is active, so typing waits for that.
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return w->isActiveWindow(); }, hvktest::kAnswerMs))
                << "the window never took the keyboard";
            hvktest::UserType(w->NameField(), QStringLiteral("PC-9"));
            hvktest::UserType(w->UserField(), QStringLiteral("admin"));
            hvktest::UserType(w->PasswordField(), QStringLiteral("secret"));
            // Enter has to be pressed in the password field itself for the test to mean anything,
            // so the focus is confirmed first.
            ASSERT_TRUE(w->PasswordField()->hasFocus());
            // A browser opened by Enter would be a modal window with no script: the harness
            // fails the test and ends it.
            hvktest::UserKey(w->PasswordField(), Qt::Key_Return);
            closedByEnter = w->IsEnded();
            // Without this Cancel a window that ignored Enter would stay open and Run would not
            // return. The result is then not BTN_CONFIRM, so the failure still shows.
            if (!closedByEnter) {
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        });
        EXPECT_TRUE(closedByEnter);
        EXPECT_EQ(result, CQFPopWnd::BTN_CONFIRM);
        // The two forms leave their proof in different places: row entry in the window's own
        // values, the add form in the fake's calls and the history.
        if (rowEntry) {
            EXPECT_EQ(FieldText(window.GetHostInfo().Name), QStringLiteral("PC-9"));
            EXPECT_EQ(window.GetPassword(), QStringLiteral("secret"));
        } else {
            EXPECT_EQ(fakes.nodeMgr.Calls().size(), 1u) << "one add sent";
            EXPECT_EQ(CComputerAddWnd::ReadHistory(), QStringList({"PC-9"}));
        }
    }
}
