// The computer detail window over the fake host manager and task interface, with the real
// schedule calculator: what it loads, the group rows, the hardware text, the next runs,
// enabling and disabling tasks in a sorted table, and the account link.
#include <gtest/gtest.h>

#include <QDateTime>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "AsynExec.h"
#include "GroupItem.h"
#include "BoundFakes.h"
#include "MachineDetail.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

using uifakes::Group;
using uifakes::Host;
using uifakes::TaskOnPc;

namespace {

// Looks texts up in the CMachineDetail context, so the expected strings are translated the same
// way as the window's own. With no translator installed, Qt returns the English source text
// unchanged.
QString Tr(const char* text) { return QCoreApplication::translate("CMachineDetail", text); }

// Wraps a JSON array of schedules in the task document that the window reads; the array takes the
// place of %1. Callers that have a placeholder of their own must fill it in before calling, as the
// event loop further down does.
QString Document(const char* scheme)
{
    return QStringLiteral(
               "{\"id\":\"T\",\"imagepassword\":\"clear secret\",\"scheme\":{\"backuptype\":1,\"scheme\":%1}}")
        .arg(scheme);
}

// Each test gets a fresh set of fakes filled by SetUp. Tests change the fakes first and then load
// a window, because a window shows what was there when it was loaded.
class MachineDetailTest : public ::testing::Test {
protected:
    uifakes::BoundFakes fakes;

    void SetUp() override
    {
        auto& n = fakes.nodeMgr;
        // H1 belongs to groups 0, 3 and 5 but not to 6. This gives each test its case: a default
        // group to leave out, a static one to delete, a rule group that is read-only, and Office
        // as the one existing group still open to H1.
        n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Default");
        n.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
        n.groups[5] = Group(5, GROUP_TYPE_RULE_OS, "Servers by OS");
        n.groups[6] = Group(6, GROUP_TYPE_STATIC, "Office");
        n.hosts.insert("H1", Host("H1", "PC-ONE", "127.0.17.21", HOST_STATE_LOGON_FAILED));
        n.hosts["H1"].inputport = 4711;
        CopyToField(n.hosts["H1"].KVVersion, QStringLiteral("13.2"));
        n.members[0] = QStringList{"H1"};
        n.members[3] = QStringList{"H1"};
        n.members[5] = QStringList{"H1"};
        n.members[6] = QStringList{};
        n.hardware.insert("H1", {QStringLiteral("8 GB"), {{"Core A", 2}, {"Core B", 1}}});
        auto& t = fakes.task;
        // The number after the state is the last result, chosen so that each text of the result
        // column occurs once: 0 is Success, 2 is Warning, -1 is a dash and 7 is Fail. Beta alone
        // starts disabled, so its link offers Enable.
        t.tasksOnPc["H1"] = {TaskOnPc("T1", "H1", "Alpha", TASKSTATE_IDLE, 0),
                             TaskOnPc("T2", "H1", "Beta", TASKSTATE_IDLE, 2, TASKFLAG_DISABLED),
                             TaskOnPc("T3", "H1", "Gamma", TASKSTATE_IDLE, static_cast<uint32_t>(-1)),
                             TaskOnPc("T4", "H1", "Delta", TASKSTATE_IDLE, 7)};
        // The daily time counts minutes from midnight: 765 = 12 * 60 + 45, shown as 12:45:00. The
        // year 2099 keeps this run in the future. T4 gets no document on purpose, to test an empty
        // next run.
        t.details.insert("T1", Document(R"([{"scheduletype":1,"oncetime":"2099/06/15","dailytime":765}])"));
        t.details.insert("T2", Document(R"([{"scheduletype":5,"eventtype":32,"timestart":"2020/01/01"}])"));
        t.details.insert("T3", Document(R"([{"scheduletype":6}])"));
    }

    // Runs LoadData for H1 through the window's own execution manager and hands back its result, 0
    // for success. It builds no widgets: a test calls BuildWindow after it, once the data is
    // there.
    RESULT64 Load(CMachineDetail& detail)
    {
        return RunAsynExec(static_cast<CQFSyncObj*>(nullptr), QString(), detail.ExeMgr(), &detail,
                           &CMachineDetail::LoadData, QStringLiteral("H1"));
    }

    QString Cell(CMachineDetail& d, const QString& task, int column)
    {
        QTableWidget* table = d.TasksTable();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, CMachineDetail::COL_TASK)->text() == task) {
                return table->item(row, column)->text();
            }
        }
        return QStringLiteral("<none>");
    }
};

}  // namespace

TEST_F(MachineDetailTest, LoadsTheComputerItsGroupsAndHardware)
{
    CMachineDetail detail(QStringLiteral("H1"));
    ASSERT_EQ(Load(detail), 0u);
    detail.BuildWindow();
    EXPECT_EQ(detail.GetWindowTitle(), Tr("Computer info"));
    // H1 is in groups 0, 3 and 5; without group 0 two items remain, in the order of their ids.
    ASSERT_EQ(detail.GroupItems().size(), 2) << "the default group is left out";
    _Group_Data group{};
    detail.GroupItems()[0]->GetGroupData(&group);
    EXPECT_EQ(group.id, 3u);
    EXPECT_TRUE(detail.GroupItems()[0]->DeleteButton()->isEnabled());
    detail.GroupItems()[1]->GetGroupData(&group);
    EXPECT_EQ(group.id, 5u);
    EXPECT_FALSE(detail.GroupItems()[1]->DeleteButton()->isEnabled()) << "a rule group is read-only";
    // Each processor is a line with its count in brackets, then comes an empty line, then the
    // memory.
    EXPECT_EQ(detail.HardwareLabel()->text(), QStringLiteral("Core A(2)\nCore B(1)\n\n") + Tr("Memory: ") + "8 GB");
    EXPECT_FALSE(detail.EditLink()->isHidden()) << "netstate 1 offers the account";
    // The window is not shown in this test, so isVisible would be false for both pages.
    // isVisibleTo asks whether a page would show if its window did, which is what the tab switch
    // decides.
    EXPECT_FALSE(detail.TasksPage()->isVisibleTo(&detail));
    // The header's signal is emitted directly in place of a click, since the window is not on
    // screen. Index 1 is the tasks tab.
    detail.TabHeader()->sigFocusItemChanged(1);
    EXPECT_TRUE(detail.TasksPage()->isVisibleTo(&detail));
    EXPECT_FALSE(detail.BasicPage()->isVisibleTo(&detail));

    // The fixture's own state, a failed logon, offers the link; these three must hide it. Each
    // state needs a new window, because the state is read on loading.
    for (uint32_t state : {HOST_STATE_NORMAL, HOST_STATE_NO_PROGRAM, HOST_STATE_NOT_CONNECTED}) {
        fakes.nodeMgr.With([state](uifakes::FakeNodeMgr& n) { n.hosts["H1"].netstate = state; });
        CMachineDetail other(QStringLiteral("H1"));
        ASSERT_EQ(Load(other), 0u);
        other.BuildWindow();
        EXPECT_TRUE(other.EditLink()->isHidden()) << state;
    }

    // No hardware record: an empty field; an unknown computer does not load.
    fakes.nodeMgr.hardware.clear();
    CMachineDetail bare(QStringLiteral("H1"));
    ASSERT_EQ(Load(bare), 0u);
    bare.BuildWindow();
    EXPECT_EQ(bare.HardwareLabel()->text(), QString());
    CMachineDetail unknown(QStringLiteral("NOPE"));
    // Load is tied to H1, so the call is written out here for an id that the fake host manager
    // does not hold.
    EXPECT_NE(RunAsynExec(static_cast<CQFSyncObj*>(nullptr), QString(), unknown.ExeMgr(), &unknown,
                          &CMachineDetail::LoadData, QStringLiteral("NOPE")),
              0u);
}

TEST_F(MachineDetailTest, NextRunsComeFromTheScheduleCalculator)
{
    {
        CMachineDetail detail(QStringLiteral("H1"));
        // Checked first, because without the module the next-run cells would all be empty and the
        // failures below would point at the wrong cause.
        ASSERT_TRUE(detail.HasScheduleModule());
        ASSERT_EQ(Load(detail), 0u);
        detail.BuildWindow();
        EXPECT_EQ(Cell(detail, "Alpha", CMachineDetail::COL_NEXT), QStringLiteral("2099-06-15 12:45:00"));
        EXPECT_EQ(Cell(detail, "Beta", CMachineDetail::COL_NEXT), Tr("USB device plugged in"));
        // Two kinds of nothing are kept apart: Gamma has a document whose schedule yields no time
        // and shows a dash, while Delta has no document and its cell stays empty.
        EXPECT_EQ(Cell(detail, "Gamma", CMachineDetail::COL_NEXT), Tr("-"));
        EXPECT_EQ(Cell(detail, "Delta", CMachineDetail::COL_NEXT), QString()) << "no document";
        EXPECT_EQ(Cell(detail, "Alpha", CMachineDetail::COL_RESULT), Tr("Success"));
        EXPECT_EQ(Cell(detail, "Beta", CMachineDetail::COL_RESULT), Tr("Warning"));
        EXPECT_EQ(Cell(detail, "Gamma", CMachineDetail::COL_RESULT), Tr("-"));
        EXPECT_EQ(Cell(detail, "Delta", CMachineDetail::COL_RESULT), Tr("Fail"));
        EXPECT_EQ(Cell(detail, "Gamma", CMachineDetail::COL_LAST), Tr("-")) << "a task that never ran";
    }
    {
        // A task that ran shows its last time.
        const QDateTime ran(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::LocalTime);
        // Entry 0 is Alpha. The time goes in as seconds since the epoch but is built from local
        // time, so the expected text holds in whatever time zone the test runs.
        fakes.task.tasksOnPc["H1"][0].u64LastExcute = static_cast<uint64_t>(ran.toSecsSinceEpoch());
        CMachineDetail detail(QStringLiteral("H1"));
        ASSERT_EQ(Load(detail), 0u);
        detail.BuildWindow();
        EXPECT_EQ(Cell(detail, "Alpha", CMachineDetail::COL_LAST), QStringLiteral("2026-03-04 05:06:07"));
    }
    // The event values are separate bits, and each has its own text in place of a date.
    struct Event {
        int event;
        QString text;
    } events[] = {{1, Tr("System startup")}, {2, Tr("System shutdown")}, {4, Tr("User log on")},
                  {8, Tr("User log off")}, {32, Tr("USB device plugged in")}};
    for (const Event& e : events) {
        // The event number is filled in before Document wraps the text, so just one placeholder is
        // left for the outer arg. The UTF-8 buffer is a temporary that lives until the whole
        // statement ends, long enough for the call.
        fakes.task.details["T2"] =
            Document(QStringLiteral(R"([{"scheduletype":5,"eventtype":%1,"timestart":"2020/01/01"}])")
                         .arg(e.event)
                         .toUtf8()
                         .constData());
        CMachineDetail detail(QStringLiteral("H1"));
        // NextRunText takes the task id and is called without Load or BuildWindow; it needs
        // neither the table nor the loaded data.
        EXPECT_EQ(detail.NextRunText("T2"), e.text) << e.event;
    }

    // Without the module every "Next Time" is empty.
    hvktest::TempFolder empty;
    // The variable must point at the empty folder before the window is constructed, since
    // HasScheduleModule is already false right after construction. The scope object is declared
    // after the folder, so it is destroyed before it.
    hvktest::EnvironmentScope folder("HVK_MODULE_DIR", empty.Path());
    CMachineDetail without(QStringLiteral("H1"));
    EXPECT_FALSE(without.HasScheduleModule());
    ASSERT_EQ(Load(without), 0u);
    without.BuildWindow();
    // Beta and Gamma matter most here: their texts name an event or a dash, not a time, yet they
    // too come from the calculator and vanish with it.
    for (const char* task : {"Alpha", "Beta", "Gamma", "Delta"}) {
        EXPECT_EQ(Cell(without, task, CMachineDetail::COL_NEXT), QString()) << task;
    }
}

TEST_F(MachineDetailTest, EnableAndDisableInASortedTable)
{
    CMachineDetail detail(QStringLiteral("H1"));
    ASSERT_EQ(Load(detail), 0u);
    detail.BuildWindow();
    detail.show();
    // The clicks below need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail, hvktest::kAnswerMs));
    // The links are on the tasks tab.
    hvktest::UserClick(detail.TabHeader()->itemWidget(1));
    ASSERT_TRUE(detail.TasksPage()->isVisible());
    // Descending order gives Gamma, Delta, Beta, Alpha, so all four rows leave the place they were
    // created in. A link that remembered its row would now hit another task: Beta's old row 1
    // holds Delta.
    detail.TasksTable()->sortItems(CMachineDetail::COL_TASK, Qt::DescendingOrder);
    EXPECT_EQ(detail.TasksTable()->item(0, CMachineDetail::COL_TASK)->text(), QStringLiteral("Gamma"));
    CQFLinkerButton* beta = detail.TaskLink("T2");
    CQFLinkerButton* alpha = detail.TaskLink("T1");
    ASSERT_TRUE(beta && alpha);
    EXPECT_EQ(beta->text(), Tr("Enable")) << "a disabled task";
    EXPECT_EQ(alpha->text(), Tr("Disable"));
    hvktest::UserClick(beta);
    hvktest::UserClick(alpha);
    // The fake records other calls too. The fragment "ableTask" occurs in both EnableTask and
    // DisableTask, so one search keeps both kinds in the order they were made.
    std::vector<std::string> changes;
    for (const std::string& call : fakes.task.Calls()) {
        if (call.find("ableTask") != std::string::npos) {
            changes.push_back(call);
        }
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"EnableTask T2 H1", "DisableTask T1 H1"}))
        << "each link acts on its own task, wherever sorting put its row";
    // After a successful change the link offers the opposite action; the same button objects are
    // still in use, with new texts.
    EXPECT_EQ(beta->text(), Tr("Disable"));
    EXPECT_EQ(alpha->text(), Tr("Enable"));

    // A refused change keeps the link as it was and shows the code.
    fakes.task.failures.insert("H1", MakeResult(0x99, KIND_FAILED));
    // Starts as a null string, so a value that is no longer null shows that the handler ran and a
    // message box did open.
    QString box;
    // Armed before the click, because the box is modal and this handler is what answers it with
    // OK.
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        box = popup->GetWindowTitle();
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_OK));
    });
    hvktest::UserClick(alpha);
    EXPECT_FALSE(box.isNull());
    EXPECT_EQ(alpha->text(), Tr("Enable"));
}

TEST_F(MachineDetailTest, GroupRowsWrapAndAnEmptiedRowGoes)
{
    auto& n = fakes.nodeMgr;
    // Six more groups with long names join Lab and the OS rule group, which makes the eight items
    // expected below.
    for (uint32_t id = 10; id < 16; ++id) {
        n.groups[id] = Group(id, GROUP_TYPE_STATIC, QStringLiteral("A rather long group name %1").arg(id));
        n.members[id] = QStringList{"H1"};
    }
    CMachineDetail detail(QStringLiteral("H1"));
    ASSERT_EQ(Load(detail), 0u);
    detail.BuildWindow();
    const auto& items = detail.GroupItems();
    ASSERT_EQ(items.size(), 8);
    // The rows as the rule makes them: a new row once the last row's items, each plus 15,
    // and the new item reach 501 pixels.
    QVector<int> expectedRows;
    // Follows the width of the current row. With items 200 wide, the first leaves 215; the second
    // gives 215 + 200 = 415 and stays, leaving 430; the third would give 630 and opens a new row.
    int used = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (i == 0 || used + items[i]->GetItemWidth() >= CMachineDetail::kRowWidth) {
            expectedRows << 0;
            used = 0;
        }
        // A row is counted up right after it is opened, so no entry of expectedRows stays at 0.
        ++expectedRows.last();
        used += items[i]->GetItemWidth() + 15;
    }
    ASSERT_GT(expectedRows.size(), 1) << "the names are long enough to wrap";
    ASSERT_EQ(detail.GroupRowLayouts().size(), expectedRows.size());
    for (int r = 0; r < expectedRows.size(); ++r) {
        // A row's layout holds one entry besides its group items, hence the minus one.
        EXPECT_EQ(detail.GroupRowLayouts()[r]->count() - 1, expectedRows[r]) << "row " << r;
    }

    // Removing every item of the last row takes the row away; the others stay put.
    const int rowsBefore = detail.GroupRowLayouts().size();
    const int lastCount = expectedRows.last();
    // The last item is fetched anew each time, because the one before has just been removed from
    // the list. Taking items from the end empties the last row without reaching the row above.
    for (int i = 0; i < lastCount; ++i) {
        CGroupItem* item = detail.GroupItems().last();
        emit item->sigBtnDelete(item);
    }
    EXPECT_EQ(detail.GroupRowLayouts().size(), rowsBefore - 1);
    EXPECT_EQ(detail.GroupItems().size(), 8 - lastCount);
    // The window's list of groups must shrink together with the items on screen.
    EXPECT_EQ(detail.Groups().size(), static_cast<size_t>(8 - lastCount));
    // Group 15 has the highest id, stands last and is removed first; its removal must reach the
    // host manager once.
    EXPECT_EQ(uifakes::CountOf(fakes.nodeMgr.Calls(), "RemoveGroupMember H1 15"), lastCount >= 1 ? 1 : 0);
}

TEST_F(MachineDetailTest, AddingToAGroupFromItsMenu)
{
    CMachineDetail detail(QStringLiteral("H1"));
    ASSERT_EQ(Load(detail), 0u);
    detail.BuildWindow();
    detail.show();
    QStringList offered;
    // The entry is clicked in the menu once it has popped up below the link.
    hvktest::WhenTrue(&detail, [&] { return detail.GroupMenu() && detail.GroupMenu()->isVisible(); }, [&] {
        QMenu* menu = detail.GroupMenu();
        for (QAction* action : menu->actions()) {
            // All texts are collected before anything is clicked, since the click may close the
            // menu.
            offered << action->text();
        }
        for (QAction* action : menu->actions()) {
            // Office is a group name, data and not interface text, so it is compared untranslated.
            if (action->text() == "Office") {
                hvktest::UserClick(menu, menu->actionGeometry(action).center());
                break;
            }
        }
    });
    hvktest::UserClick(detail.AddGroupLink());
    // The new item does not have to be there when the click returns, so events are processed until
    // the two items have become three, for ten seconds at most.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return detail.GroupItems().size() == 3; }, 10000));
    // Lab is missing because H1 is already in it; the default group and the rule group are not
    // static. The entry for a new group comes last.
    EXPECT_EQ(offered, QStringList({"Office", Tr("New Group")})) << "static groups without the computer";
    EXPECT_EQ(uifakes::CountOf(fakes.nodeMgr.Calls(), "AddGroupMember H1 6"), 1);
    EXPECT_EQ(detail.Groups().back().id, 6u);
}

TEST_F(MachineDetailTest, TheAccountLinkOpensTheEditForm)
{
    CMachineDetail detail(QStringLiteral("H1"));
    ASSERT_EQ(Load(detail), 0u);
    detail.BuildWindow();
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail, hvktest::kAnswerMs));
    QString title;
    QString name;
    QString save;
    // The texts are read while the form is open and before Cancel is clicked; the checks after the
    // click work on these copies.
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        title = popup->GetWindowTitle();
        save = popup->GetBtn(CQFPopWnd::BTN_CONFIRM)->text();
        name = popup->findChild<QComboBox*>()->currentText();
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    hvktest::UserClick(detail.EditLink());
    EXPECT_EQ(title, Tr("Edit Authorization Info"));
    EXPECT_EQ(save, Tr("Save"));
    EXPECT_EQ(name, QStringLiteral("127.0.17.21:4711"));
}

TEST_F(MachineDetailTest, TheAccountLinkShowsForAnAccountThatFailedOrCannotBeRead)
{
    // The third case combines two state bits: an unreadable account must not hide the link that a
    // failed logon calls for.
    const struct {
        uint32_t state;
        bool link;
    } cases[] = {
        {HOST_STATE_NORMAL, false},
        {HOST_STATE_LOGON_FAILED, true},
        {HOST_STATE_LOGON_FAILED | HOST_STATE_ACCOUNT_UNREADABLE, true},
        {HOST_STATE_NOT_CONNECTED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Set before the window is loaded, which is when the state is taken over.
        fakes.nodeMgr.hosts["H1"].netstate = c.state;
        CMachineDetail detail(QStringLiteral("H1"));
        ASSERT_EQ(Load(detail), 0u);
        detail.BuildWindow();
        detail.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail, hvktest::kAnswerMs));
        // Here the window is on screen, so isVisible tests what a user would see, beyond the
        // hidden flag checked in the first test.
        EXPECT_EQ(detail.EditLink()->isVisible(), c.link);
    }
}
