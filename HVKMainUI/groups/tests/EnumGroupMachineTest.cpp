// The computer picker over the fake host manager: the group rows and their order, the
// excluded group, presets, OK loading checked groups that were never expanded, a failed
// listing that is asked again, a computer of two groups, and enumeration handles.
#include <gtest/gtest.h>

#include <QApplication>

#include <QCoreApplication>
#include <QLabel>
#include <QStandardItemModel>
#include <QtTest/QTest>

#include "EnumGroupMachine.h"
#include "BoundFakes.h"
#include "LocalEnumTree.h"
#include "MsgBox.h"
#include "facelib/QFButtons.h"
#include "hvktest/GuiTest.h"

using uifakes::BoundFakes;
using uifakes::CountOf;
using uifakes::Group;
using uifakes::Host;

namespace {

// The default group's row carries this translated text, not the name in its record: Network calls
// group 0 "Default", yet the tests find its row only by this text.
QString DefaultName() { return QCoreApplication::translate("CEnumGroupMachine", "DefaultGroupName"); }

// Groups 0 (default), 3 (static "Lab"), 5 (rule "Servers"), 9 (static "Empty"); computers
// A, B, C in the default group, B and C also in "Lab", C in "Servers".
void Network(uifakes::FakeNodeMgr& nodeMgr)
{
    // The picker test expects the rows as 0, 3, 5, 9 although the records are entered as 9, 5, 0,
    // 3.
    nodeMgr.groups[9] = Group(9, GROUP_TYPE_STATIC, "Empty");
    nodeMgr.groups[5] = Group(5, GROUP_TYPE_RULE_OS, "Servers");
    nodeMgr.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Default");
    nodeMgr.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
    // The id is the bare letter and the name has the prefix, so a test can tell them apart: rows
    // show "PC-B" while the picked lists hold "B".
    for (const char* id : {"A", "B", "C"}) {
        nodeMgr.hosts.insert(id, Host(id, QStringLiteral("PC-%1").arg(id), "127.0.17.1"));
    }
    nodeMgr.members[0] = QStringList{"A", "B", "C"};
    nodeMgr.members[3] = QStringList{"B", "C"};
    nodeMgr.members[5] = QStringList{"C"};
    // A group with a record but no members; the fake answers its listing with "no more" at once
    // and leaves no handle open.
    nodeMgr.members[9] = QStringList{};
}

// The texts of the direct children in row order. A null parent gives an empty list, because the
// loop condition tests it before asking for the row count.
QStringList Texts(QStandardItem* parent)
{
    QStringList texts;
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        texts << parent->child(row)->text();
    }
    return texts;
}

// Finds the first direct child with exactly this text. It returns null when there is none, which
// ClickAt turns into a failed assertion; a test that dereferences the result itself needs the row
// to exist.
QStandardItem* Child(QStandardItem* parent, const QString& text)
{
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        if (parent->child(row)->text() == text) {
            return parent->child(row);
        }
    }
    return nullptr;
}

// Returns a copy, so a test has to call it again after each click to see the new check state or
// arrow.
ItemData Data(QStandardItem* item) { return CLocalEnumTree::GetItemData(item); }

// Waits up to ten seconds for both conditions: a row count above zero does not end the wait while
// a load is still running. It can't succeed for a picker without groups, so those tests wait for
// the error box instead.
bool Listed(CEnumGroupMachine* w)
{
    return hvktest::ProcessUntil([w] { return w->Root()->rowCount() > 0 && !w->IsLoading(); }, 10000);
}

void ClickAt(CEnumGroupMachine* w, QStandardItem* item, bool arrow)
{
    // A failed ASSERT leaves only this helper, and the calling script goes on with its next line.
    ASSERT_NE(item, nullptr);
    const QModelIndex index = item->index();
    // An item under a closed parent has no valid rectangle, so a group must be open before one of
    // its computers can be clicked.
    const QRect row = w->Tree()->visualRect(index);
    ASSERT_TRUE(row.isValid()) << item->text().toStdString() << " is not shown";
    CLocalEnumDelegate* d = w->Tree()->Delegate();
    // The delegate works out both areas from the row's rectangle, so the click lands where the
    // arrow or the box is drawn, whatever the indentation of the row.
    const QPoint point = arrow ? d->ArrowArea(row, index).center() : d->CheckArea(row, index).center();
    hvktest::UserClick(w->Tree()->viewport(), point);
}

void ClickArrow(CEnumGroupMachine* w, QStandardItem* item) { ClickAt(w, item, true); }
void ClickCheck(CEnumGroupMachine* w, QStandardItem* item) { ClickAt(w, item, false); }

// Answers the next error box with OK and keeps its text.
void ExpectErrorBox(QString* text)
{
    // Call this before the step that brings up the box, since it only prepares the answer. The
    // string is written later through the pointer and must still exist then.
    hvktest::OnNextModal([text](CQFPopWnd* box) {
        *text = static_cast<CMsgBox*>(box)->TextLabel()->text();
        hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
    });
}

// The picked map is filled only after OK. After Cancel it is empty too, so a test has to look at
// the result as well to tell the two apart.
struct Outcome {
    int result = 0;
    QMap<QString, QStringList> picked;
};

Outcome RunPicker(CEnumGroupMachine* w, const std::function<void(CEnumGroupMachine*)>& script)
{
    // The script is queued before Run, which shows the window and returns its result. Each script
    // in these tests therefore clicks OK or Cancel itself, and may capture the test's locals by
    // reference because they outlive Run.
    hvktest::OnNextModal([script](CQFPopWnd* popup) { script(static_cast<CEnumGroupMachine*>(popup)); });
    Outcome outcome;
    outcome.result = w->Run();
    if (outcome.result == CQFPopWnd::BTN_OK) {
        // The picker belongs to the test, so its rows can still be read after the window has
        // closed.
        outcome.picked = w->GetCheckedHostsByGroup();
    }
    return outcome;
}

}  // namespace

// Ids 0, 3, 5, 9 give Lab, Servers, Empty after the default group; sorting by name would put Empty
// before Lab. Excluding "03" removes nothing, since the excluded id is compared as text and "03"
// differs from "3".
TEST(Picker, GroupsInAscendingIdOrderWithoutTheExcludedOne)
{
    struct Case {
        const char* name;
        QString excluded;
        QStringList groups;
    } cases[] = {
        {"every group", QString(), {DefaultName(), "Lab", "Servers", "Empty"}},
        {"the page's own group left out", "3", {DefaultName(), "Servers", "Empty"}},
        {"an id text compared exactly", "03", {DefaultName(), "Lab", "Servers", "Empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fakes and picker are made anew for each case, so the handle count at the end belongs to
        // that case alone. The picker is declared later and so destroyed first, while the fakes
        // are still bound.
        BoundFakes fakes;
        Network(fakes.nodeMgr);
        CEnumGroupMachine picker(c.excluded, nullptr);
        QStringList shown;
        const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
            EXPECT_TRUE(Listed(w));
            EXPECT_EQ(w->Root()->text(), QCoreApplication::translate("CEnumGroupMachine", "All Groups"));
            EXPECT_EQ(Data(w->Root()).checkState, ENUM_CHECK_NONE) << "the root has no box";
            EXPECT_TRUE(w->Tree()->isExpanded(w->Root()->index()));
            shown = Texts(w->Root());
            QStandardItem* first = w->Root()->child(0);
            EXPECT_EQ(w->GetItemId(first), QStringLiteral("0"));
            EXPECT_EQ(Data(first).kind, ENUM_KIND_GROUP);
            EXPECT_EQ(Data(first).checkState, ENUM_CHECK_UNCHECKED);
            // The arrow is there before the group has been listed; only a listing can show that a
            // group is empty.
            EXPECT_EQ(Data(first).expandable, 1);
            // No item gives an empty text, which stays distinct from "0", the id of the default
            // group.
            EXPECT_EQ(w->GetItemId(nullptr), QString());
            EXPECT_EQ(w->size(), QSize(450, 550));
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EXPECT_EQ(shown, c.groups);
        EXPECT_EQ(outcome.result, CQFPopWnd::BTN_CANCEL);
        // Reading the groups opens a handle of its own, so zero means that this enumeration was
        // closed even though the window was cancelled.
        EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0);
    }
}

TEST(Picker, ExpandingListsComputersOnceAndAnEmptyGroupLosesItsArrow)
{
    BoundFakes fakes;
    Network(fakes.nodeMgr);
    // B remains a member and is still listed, but GetHostInfo fails for it.
    fakes.nodeMgr.unreadableHosts = {"B"};
    CEnumGroupMachine picker;
    const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* def = Child(w->Root(), DefaultName());
        ClickArrow(w, def);
        // Read straight after the click without a wait: the listing has to be finished by the time
        // the click returns.
        EXPECT_EQ(Texts(def), QStringList({"PC-A", "PC-C"})) << "a computer whose record fails is left out";
        EXPECT_TRUE(w->Tree()->isExpanded(def->index()));
        // Row 1 is C because B got no row; row numbers do not follow the member list here.
        EXPECT_EQ(w->GetItemId(def->child(1)), QStringLiteral("C"));
        EXPECT_EQ(Data(def->child(0)).kind, ENUM_KIND_COMPUTER);
        EXPECT_EQ(Data(def->child(0)).expandable, 0);
        ClickArrow(w, def);
        EXPECT_FALSE(w->Tree()->isExpanded(def->index())) << "a second click only closes";
        ClickArrow(w, def);
        // The third click opens the group again. Still two rows means that nothing was appended,
        // and the single recorded listing below confirms that the rows were reused.
        EXPECT_EQ(def->rowCount(), 2);

        QStandardItem* empty = Child(w->Root(), "Empty");
        ClickArrow(w, empty);
        EXPECT_EQ(empty->rowCount(), 0);
        EXPECT_EQ(Data(empty).expandable, 0) << "an empty group shows no arrow";
        EXPECT_EQ(Data(empty).checkState, ENUM_CHECK_UNCHECKED) << "and keeps its box";
        // The box must keep working after the arrow has gone, so that OK meets a checked group
        // without computers.
        ClickCheck(w, empty);
        EXPECT_EQ(Data(empty).checkState, ENUM_CHECK_CHECKED);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
    });
    EXPECT_EQ(outcome.result, CQFPopWnd::BTN_OK);
    EXPECT_TRUE(outcome.picked.isEmpty()) << "a checked empty group adds nothing";
    const auto calls = fakes.nodeMgr.Calls();
    EXPECT_EQ(CountOf(calls, "FindFirstGroupHost 0"), 1);
    EXPECT_EQ(CountOf(calls, "FindFirstGroupHost 9"), 1) << "a group listed empty is not asked again at OK";
    EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0);
}

TEST(Picker, OkLoadsCheckedGroupsNeverExpandedAndKeepsAComputerOfTwoGroupsInBoth)
{
    BoundFakes fakes;
    Network(fakes.nodeMgr);
    CEnumGroupMachine picker;
    const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* def = Child(w->Root(), DefaultName());
        QStandardItem* lab = Child(w->Root(), "Lab");
        QStandardItem* servers = Child(w->Root(), "Servers");
        ClickArrow(w, def);
        // Child 2 is C. One checked computer out of three makes the group partly checked.
        ClickCheck(w, def->child(2));
        EXPECT_EQ(Data(def).checkState, ENUM_CHECK_PARTLY);
        ClickCheck(w, def->child(1));
        // The second click on B takes its check away again, which leaves C as the only pick of the
        // default group.
        ClickCheck(w, def->child(1));
        ClickCheck(w, lab);
        ClickCheck(w, servers);
        // Servers is checked and unchecked, so OK must not ask for its computers; the count for
        // group 5 below proves it.
        ClickCheck(w, servers);
        EXPECT_EQ(lab->rowCount(), 0) << "never expanded";
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
        // These checks run after the click on OK has returned: the rows were added during that
        // click, and the picker object is still alive.
        EXPECT_EQ(Texts(lab), QStringList({"PC-B", "PC-C"})) << "loaded at OK";
        EXPECT_FALSE(w->Tree()->isExpanded(lab->index())) << "without opening it";
    });
    EXPECT_EQ(outcome.result, CQFPopWnd::BTN_OK);
    QMap<QString, QStringList> expected;
    expected["0"] = QStringList{"C"};
    expected["3"] = QStringList{"B", "C"};
    EXPECT_EQ(outcome.picked, expected) << "C under both groups; an unchecked group is not loaded";
    const auto calls = fakes.nodeMgr.Calls();
    EXPECT_EQ(CountOf(calls, "FindFirstGroupHost 5"), 0);
    EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0);
}

TEST(Picker, PresetGroupsOpenWithTheirComputersChecked)
{
    BoundFakes fakes;
    Network(fakes.nodeMgr);
    CEnumGroupMachine picker;
    QMap<QString, QStringList> preset;
    preset["0"] = QStringList{"A", "B", "C"};
    preset["3"] = QStringList{"C", "Z"};   // Z is no computer of the group
    preset["77"] = QStringList{"A"};       // no such group
    picker.SetPreset(preset);
    // IsPreset answers from the preset alone, before the window runs and any group is loaded.
    EXPECT_TRUE(picker.IsPreset("3", "C"));
    EXPECT_FALSE(picker.IsPreset("3", "c")) << "host ids compare exactly";
    EXPECT_FALSE(picker.IsPreset("5", "C"));
    const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
        ASSERT_TRUE(Listed(w));
        // Preset groups load without a click. This second wait covers Lab's own listing, which
        // brings both B and C although only C is preset.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return Child(w->Root(), "Lab")->rowCount() == 2; }, 10000));
        QStandardItem* def = Child(w->Root(), DefaultName());
        QStandardItem* lab = Child(w->Root(), "Lab");
        EXPECT_TRUE(w->Tree()->isExpanded(def->index()));
        EXPECT_TRUE(w->Tree()->isExpanded(lab->index()));
        EXPECT_FALSE(w->Tree()->isExpanded(Child(w->Root(), "Servers")->index()));
        // A, B and C are all preset, so the group is fully checked. In Lab only C of B and C is,
        // hence partly.
        EXPECT_EQ(Data(def).checkState, ENUM_CHECK_CHECKED) << "all preset";
        EXPECT_EQ(Data(lab).checkState, ENUM_CHECK_PARTLY) << "some preset";
        EXPECT_EQ(Data(lab->child(0)).checkState, ENUM_CHECK_UNCHECKED);
        EXPECT_EQ(Data(lab->child(1)).checkState, ENUM_CHECK_CHECKED);
        EXPECT_EQ(Data(w->Root()).checkState, ENUM_CHECK_NONE);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
    });
    QMap<QString, QStringList> expected;
    expected["0"] = QStringList{"A", "B", "C"};
    // Z and group 77 drop out because the result is built from checked rows, and neither has a
    // row.
    expected["3"] = QStringList{"C"};
    EXPECT_EQ(outcome.picked, expected);
    EXPECT_EQ(CountOf(fakes.nodeMgr.Calls(), "FindFirstGroupHost 5"), 0);
}

TEST(Picker, AFailedListingKeepsNothingAndIsAskedAgain)
{
    BoundFakes fakes;
    Network(fakes.nodeMgr);
    // The Lab listing fails after its first computer, once at the expansion and once at OK.
    fakes.nodeMgr.failingListings[3] = 1;
    CEnumGroupMachine picker;
    QString firstBox;
    QString secondBox;
    const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
        ASSERT_TRUE(Listed(w));
        QStandardItem* lab = Child(w->Root(), "Lab");
        // Prepared before the click, because the error box comes up while the click is being
        // handled.
        ExpectErrorBox(&firstBox);
        ClickArrow(w, lab);
        EXPECT_EQ(lab->rowCount(), 0) << "nothing of a listing cut short";
        EXPECT_EQ(Data(lab).expandable, 1);
        ClickArrow(w, lab);  // closes the (empty) row again; it is listed anew
        ASSERT_EQ(Texts(lab), QStringList({"PC-B", "PC-C"})) << "the next expansion lists it whole";

        // A checked group whose listing fails at OK is left out, the window closes.
        fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) { n.failingListings[5] = 0; });
        ClickCheck(w, Child(w->Root(), "Servers"));
        ClickCheck(w, lab);
        ExpectErrorBox(&secondBox);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
    });
    // A group that could not be listed does not hold the window back: the result is still OK, and
    // only Lab appears in it.
    EXPECT_EQ(outcome.result, CQFPopWnd::BTN_OK);
    EXPECT_TRUE(firstBox.contains(QStringLiteral("0x(7f10001)"))) << firstBox.toStdString();
    EXPECT_TRUE(secondBox.contains(QStringLiteral("0x(7f10001)"))) << secondBox.toStdString();
    QMap<QString, QStringList> expected;
    expected["3"] = QStringList{"B", "C"};
    EXPECT_EQ(outcome.picked, expected);
    const auto calls = fakes.nodeMgr.Calls();
    // One listing failed and one was complete. OK used the rows already there and did not ask a
    // third time.
    EXPECT_EQ(CountOf(calls, "FindFirstGroupHost 3"), 2);
    EXPECT_EQ(CountOf(calls, "FindFirstGroupHost 5"), 1);
    EXPECT_EQ(fakes.nodeMgr.OpenHandles(), 0) << "a failed listing is closed too";
}

TEST(Picker, WithoutTheHostManagerEveryStepShowsItsCode)
{
    // No groups at all: the group loader's own code.
    {
        // The host manager is bound as null while the task interface stays available.
        BoundFakes fakes(false, true);
        CEnumGroupMachine picker;
        QString box;
        const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
            ExpectErrorBox(&box);
            // Listed would run into its time limit here, as no group row ever appears, so the wait
            // is for the text of the box.
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return !box.isEmpty(); }, 10000));
            EXPECT_EQ(w->Root()->rowCount(), 0) << "only All Groups";
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
        });
        EXPECT_TRUE(box.contains(QStringLiteral("0x(f70001)"))) << box.toStdString();
        EXPECT_EQ(outcome.result, CQFPopWnd::BTN_OK);
        EXPECT_TRUE(outcome.picked.isEmpty());
    }
    // Only the excluded group: nothing was asked for.
    {
        BoundFakes fakes;
        // The only group is also the excluded one, so no group is left to load and the box shows
        // the same code as without a host manager.
        fakes.nodeMgr.groups[4] = Group(4, GROUP_TYPE_STATIC, "Only");
        CEnumGroupMachine picker(QStringLiteral("4"), nullptr);
        QString box;
        RunPicker(&picker, [&](CEnumGroupMachine* w) {
            ExpectErrorBox(&box);
            EXPECT_TRUE(hvktest::ProcessUntil([&] { return !box.isEmpty(); }, 10000));
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
        EXPECT_TRUE(box.contains(QStringLiteral("0x(f70001)"))) << box.toStdString();
    }
}

// The picker by keys alone (the wizard's "Deploy to Clients"): Tab reaches the tree, Right on
// a group lists its computers and opens it, Space checks a computer, Left closes the group,
// Space on a group checks it whole, and OK hands them back.
TEST(Picker, AGroupIsOpenedAndAComputerCheckedByKeys)
{
    BoundFakes fakes;
    Network(fakes.nodeMgr);
    CEnumGroupMachine picker;
    const Outcome outcome = RunPicker(&picker, [&](CEnumGroupMachine* w) {
        ASSERT_TRUE(Listed(w));
        CLocalEnumTree* tree = w->Tree();
        // The number of stops before the tree is left open: up to ten Tabs are tried, and the
        // assertion after the loop reports a tree that can't be reached.
        for (int i = 0; i < 10 && QApplication::focusWidget() != tree; ++i) {
            hvktest::UserKey(w, Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget(), tree) << "Tab never reaches the tree";
        QStandardItem* def = Child(w->Root(), DefaultName());
        QStandardItem* lab = Child(w->Root(), "Lab");
        for (int i = 0; i < 10 && tree->currentIndex() != def->index(); ++i) {
            hvktest::UserKey(w, Qt::Key_Down);
        }
        ASSERT_EQ(tree->currentIndex(), def->index());
        hvktest::UserKey(w, Qt::Key_Right);
        // The group rows exist already, so this call only waits for the load started by Right to
        // end.
        ASSERT_TRUE(Listed(w));
        EXPECT_EQ(Texts(def), QStringList({"PC-A", "PC-B", "PC-C"})) << "Right lists the group";
        EXPECT_TRUE(tree->isExpanded(def->index()));
        // With the group open, Down goes from its row to its first computer, PC-A.
        hvktest::UserKey(w, Qt::Key_Down);
        hvktest::UserKey(w, Qt::Key_Space);
        EXPECT_EQ(Data(def->child(0)).checkState, ENUM_CHECK_CHECKED) << "Space checks the computer";
        EXPECT_EQ(Data(def).checkState, ENUM_CHECK_PARTLY);
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(w, QStringLiteral("deploy-picker-keys")));
        }
        hvktest::UserKey(w, Qt::Key_Left);
        ASSERT_EQ(tree->currentIndex(), def->index()) << "Left on a computer: its group";
        hvktest::UserKey(w, Qt::Key_Left);
        EXPECT_FALSE(tree->isExpanded(def->index())) << "Left closes the group";
        // The default group is closed by now, so Down skips its computers on the way to Lab.
        for (int i = 0; i < 10 && tree->currentIndex() != lab->index(); ++i) {
            hvktest::UserKey(w, Qt::Key_Down);
        }
        // Lab is checked without having been opened, so its B and C in the result come from the
        // load at OK.
        hvktest::UserKey(w, Qt::Key_Space);
        EXPECT_EQ(Data(lab).checkState, ENUM_CHECK_CHECKED);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
    });
    EXPECT_EQ(outcome.result, CQFPopWnd::BTN_OK);
    QMap<QString, QStringList> expected;
    expected["0"] = QStringList{"A"};
    expected["3"] = QStringList{"B", "C"};
    EXPECT_EQ(outcome.picked, expected);
}
