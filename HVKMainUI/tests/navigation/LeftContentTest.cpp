// The left navigation over fakes of the host manager and the task interface: the group
// list's merge, presses and sections, NEW GROUP and NEW TASK, marks and the column width.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QSignalSpy>
#include <QTreeWidgetItem>
#include <QtTest/QTest>

#include "GroupAddWnd.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "NavButtons.h"
#include "BoundFakes.h"
#include "NavigationHooks.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "hvktest/GuiTest.h"

using uifakes::BoundFakes;
using uifakes::Group;

namespace {

// Looks the key up in the CLeftContent translation context, so an expected text follows whichever
// translation is loaded. With none loaded, translate() gives back the key itself.
QString Tr(const char* text) { return QCoreApplication::translate("CLeftContent", text); }

// Plain copies of one row's texts. They stay readable after a later refresh changes or deletes the
// tree item they came from.
struct Row {
    QString id;
    QString name;
    QString count;
};

// Reads the top-level rows from top to bottom, the id from the user data of column 0. A row
// without an id gives an empty string there, which is how the tests recognise a group that could
// not be read.
std::vector<Row> GroupRows(CLeftContent& left)
{
    std::vector<Row> rows;
    for (int i = 0; i < left.GroupList()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = left.GroupList()->topLevelItem(i);
        rows.push_back({row->data(0, Qt::UserRole).toString(), row->text(0), row->text(1)});
    }
    return rows;
}

// Turns the recorded signals into pairs of page number and item id, in the order of emission. The
// spy is left as it is, so a test that needs only later signals has to clear it or make a new one.
std::vector<std::pair<int, QString>> Switches(const QSignalSpy& spy)
{
    std::vector<std::pair<int, QString>> switches;
    for (const QList<QVariant>& call : spy) {
        switches.emplace_back(call.at(0).toInt(), call.at(1).toString());
    }
    return switches;
}

// Clicks the centre of a row as a user would. A failed ASSERT leaves only this helper, not the
// test that called it, so the test goes on after the failure is recorded.
void Press(CListView* list, int row)
{
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    // The list takes its height from its rows once its layout has run.
    ASSERT_TRUE(hvktest::ProcessUntil(
        [&] { return list->viewport()->rect().contains(list->visualItemRect(item).center()); }, 5000));
    // The click goes to the viewport because visualItemRect() answers in viewport coordinates and
    // an item view takes its mouse input there.
    hvktest::UserClick(list->viewport(), list->visualItemRect(item).center());
}

// A shown panel of a known width.
class LeftPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fakes are a member of the fixture and so already exist when the panel is built.
        left = new CLeftContent(nullptr);
        left->resize(300, 800);
        left->show();
        // Clicks land where the laid-out panel shows its buttons.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(left, hvktest::kAnswerMs));
    }
    void TearDown() override
    {
        // Hooks set by a test capture that test's locals by reference. Those locals are gone by
        // now, so the hooks are reset before the panel is released.
        GetNavigationHooks() = NavigationHooks();
        static_cast<IOVObject*>(left)->Release();
    }

    // Lives as long as the fixture, so it is still there when TearDown releases the panel.
    BoundFakes fakes;
    CLeftContent* left = nullptr;
};

}  // namespace

TEST_F(LeftPanel, GroupRowsAreMergedInPlace)
{
    // The name "ignored" must not show up: the row of group 0 takes its name from the translation
    // instead. The last two numbers become the count text, so 3 and 5 read "3/5".
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "ignored", 3, 5)},
                            {1, Group(1, GROUP_TYPE_STATIC, "Sales", 1, 2)},
                            {2, Group(2, GROUP_TYPE_RULE_IP, "Lab", 0, 0)}};
    EXPECT_TRUE(left->RefreshGroupList(true, false));
    ASSERT_EQ(GroupRows(*left).size(), 3u);
    EXPECT_EQ(GroupRows(*left)[0].name, Tr("DefaultGroupName")) << "the default group's own name";
    EXPECT_EQ(GroupRows(*left)[0].count, QStringLiteral("3/5")) << "computers in state 0, then all";
    EXPECT_EQ(GroupRows(*left)[1].name, QStringLiteral("Sales"));
    EXPECT_EQ(GroupRows(*left)[2].count, QStringLiteral("0/0"));
    EXPECT_TRUE(left->GroupList()->IsActive());

    // The item pointer is kept across the next refresh to show that the row is updated in place. A
    // list rebuilt from nothing would hold a different item and lose the selection.
    QTreeWidgetItem* sales = left->GroupList()->topLevelItem(1);
    sales->setSelected(true);
    // Lab goes, Sales is renamed, 9 and 10 come (10 before 9 as text), 5 cannot be read.
    fakes.nodeMgr.groups.erase(2);
    fakes.nodeMgr.groups[1] = Group(1, GROUP_TYPE_STATIC, "Sales EU", 2, 2);
    fakes.nodeMgr.groups[9] = Group(9, GROUP_TYPE_STATIC, "Nine", 0, 1);
    fakes.nodeMgr.groups[10] = Group(10, GROUP_TYPE_RULE_OS, "Ten", 1, 1);
    fakes.nodeMgr.groups[5] = Group(5, GROUP_TYPE_STATIC, "Five", 0, 0);
    // Id 5 is still enumerated, only reading its data fails. It therefore takes a place in the
    // list, which makes five rows: 0, 1, 10, 5 and 9.
    fakes.nodeMgr.unreadableGroups = {5};
    EXPECT_TRUE(left->RefreshGroupList(true, false));
    const std::vector<Row> rows = GroupRows(*left);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].id, QStringLiteral("0"));
    EXPECT_EQ(rows[1].id, QStringLiteral("1"));
    EXPECT_EQ(rows[1].name, QStringLiteral("Sales EU"));
    EXPECT_EQ(rows[1].count, QStringLiteral("2/2"));
    EXPECT_EQ(left->GroupList()->topLevelItem(1), sales) << "the renamed row keeps its place";
    EXPECT_TRUE(sales->isSelected()) << "and its selection";
    EXPECT_EQ(rows[2].id, QStringLiteral("10"));
    // Ids ascending as text: 10, 5, 9; the row of 5 could not be filled.
    EXPECT_EQ(rows[3].id, QString());
    EXPECT_EQ(rows[3].name, QString());
    EXPECT_EQ(rows[4].id, QStringLiteral("9"));

    // The row of the unreadable group stays empty, the next refresh replaces it.
    fakes.nodeMgr.unreadableGroups.clear();
    left->RefreshGroupList(false, false);
    const std::vector<Row> again = GroupRows(*left);
    ASSERT_EQ(again.size(), 5u);
    // Kept rows stay in place and new ones go behind them. The empty row had no id to match, so it
    // is dropped and group 5 is added at the end: 0, 1, 10, 9, 5, although "5" sorts before "9".
    EXPECT_EQ(again[3].id, QStringLiteral("9"));
    EXPECT_EQ(again[4].id, QStringLiteral("5"));
    EXPECT_EQ(again[4].name, QStringLiteral("Five"));

    // Pressing the selected row afterwards: the page of that group.
    QSignalSpy switched(left, &CLeftContent::switchContent);
    // With true as the second argument the refresh ends by pressing the selected row. Sales has
    // stayed selected through the refreshes before, hence page 0 with id "1".
    left->RefreshGroupList(false, true);
    EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{0, "1"}}));
    // The test has refreshed four times by now, which sets the lower bound; further closes do no
    // harm.
    EXPECT_GE(fakes.nodeMgr.closes.load(), 4) << "every id enumeration is closed";
}

// A site's many groups: each row is read in an event loop of its own while the refresh
// waits, and the panel is laid out once for the refresh, not once a row; the list's height
// and count column then fit every row, the widest count included.
TEST_F(LeftPanel, ARefreshOfManyGroupsLaysThePanelOutOnce)
{
    constexpr uint32_t kGroups = 300;
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 9000, 9000)}};
    for (uint32_t g = 1; g <= kGroups; ++g) {
        // Group 77 alone has the long count and is neither the first nor the last row, so a width
        // measured on one end of the list would miss it.
        fakes.nodeMgr.groups[g] =
            Group(g, GROUP_TYPE_STATIC, QStringLiteral("Site group %1").arg(g), 1, g == 77 ? 1234567 : 30);
    }
    // Counts the layout requests that reach the panel. Returning false lets each event go on to
    // the panel, so counting does not change the behaviour being measured.
    struct LayoutCount : QObject {
        int layouts = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            layouts += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } counted;
    left->installEventFilter(&counted);
    EXPECT_TRUE(left->RefreshGroupList(true, false));
    // A request posted late in the refresh may still be queued. It is delivered while the filter
    // is installed, otherwise it would be missing from the count.
    QCoreApplication::sendPostedEvents(left, QEvent::LayoutRequest);
    left->removeEventFilter(&counted);
    // Two leaves room for one layout during the refresh and one still pending after it. A layout
    // for each row would come to about 301.
    EXPECT_LE(counted.layouts, 2) << "the panel was laid out again for each row";

    const std::vector<Row> rows = GroupRows(*left);
    ASSERT_EQ(rows.size(), kGroups + 1);
    EXPECT_EQ(rows[0].count, QStringLiteral("9000/9000"));
    // The ids run from 1 to 300, but as text "99" is greater than "300", so group 99 is the last
    // of the 301 rows.
    EXPECT_EQ(rows[kGroups].name, QStringLiteral("Site group 99")) << "ascending as text";
    CListView* list = left->GroupList();
    const QMargins margins = list->contentsMargins();
    // The height is that of 301 rows plus the list's own margins, so the list has room for its
    // rows without scrolling.
    EXPECT_EQ(list->maximumHeight(),
              static_cast<int>(kGroups + 1) * CListView::ItemHeight() + margins.top() + margins.bottom());
    // 80 is the least width of the count column; a longer count widens it.
    EXPECT_EQ(list->columnWidth(1),
              std::max(80, CLeftListDelegate::CountColumnWidth(list->font(), QStringLiteral("1/1234567"))));
}

TEST_F(LeftPanel, UnreadableRowIsEmptyAndNoGroupsEmptiesTheList)
{
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)}};
    // This refresh presses a row too. The spy is created only afterwards, so that press is not
    // counted below.
    left->RefreshGroupList(true, true);
    ASSERT_EQ(GroupRows(*left).size(), 1u);
    fakes.nodeMgr.groups.clear();
    QSignalSpy switched(left, &CLeftContent::switchContent);
    // The result is true because a row went away, even though none is left.
    EXPECT_TRUE(left->RefreshGroupList(true, true));
    EXPECT_EQ(left->GroupList()->topLevelItemCount(), 0);
    EXPECT_EQ(switched.count(), 0) << "no row to press";
    EXPECT_FALSE(left->GroupList()->IsActive()) << "only the marks are cleared";
}

TEST_F(LeftPanel, DefaultGroupPressesAsNullWithoutComputers)
{
    // The third case separates the two numbers: with no computer in state 0 but one in the group,
    // the id is still "0". Only a group with no computers at all gives LEFT_NULL_ID.
    struct Case {
        uint32_t normal, hosts;
        const char* id;
    } cases[] = {{0, 0, LEFT_NULL_ID}, {1, 1, "0"}, {0, 1, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal << "/" << c.hosts);
        fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", c.normal, c.hosts)},
                                {3, Group(3, GROUP_TYPE_STATIC, "Empty", 0, 0)}};
        // The same panel serves the three cases, so from the second one on the existing rows are
        // updated rather than created.
        left->RefreshGroupList(true, false);
        QSignalSpy switched(left, &CLeftContent::switchContent);
        Press(left->GroupList(), 0);
        // The default group is pressed first, so this press also has to move the highlight from
        // row 0 to row 1.
        Press(left->GroupList(), 1);
        EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{0, c.id}, {0, "3"}}))
            << "an empty group other than the default one keeps its id";
        EXPECT_TRUE(left->GroupList()->topLevelItem(1)->isSelected());
        EXPECT_FALSE(left->GroupList()->topLevelItem(0)->isSelected());
    }
}

TEST_F(LeftPanel, SectionButtons)
{
    QSignalSpy switched(left, &CLeftContent::switchContent);
    CExpandBtn* tasks = left->SectionButton(LEFT_SECTION_TASKS);

    // No task: each click shows the Tasks page without an item; the list stays hidden.
    hvktest::UserClick(tasks);
    hvktest::UserClick(tasks);
    EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{1, LEFT_NULL_ID}, {1, LEFT_NULL_ID}}));
    EXPECT_TRUE(left->TaskList()->isHidden());
    EXPECT_TRUE(tasks->IsSelected());

    // With tasks a click only hides or shows the list.
    switched.clear();
    // The spy was cleared before the tasks arrive, so the zero expected below covers the refresh
    // as well as the two clicks.
    fakes.task.SetTasks({{"T1", "Nightly"}, {"T2", "Weekly"}});
    left->RefreshTaskList(true, true);
    EXPECT_FALSE(left->TaskList()->isHidden());
    hvktest::UserClick(tasks);
    EXPECT_TRUE(left->TaskList()->isHidden());
    hvktest::UserClick(tasks);
    EXPECT_FALSE(left->TaskList()->isHidden());
    EXPECT_EQ(left->TaskList()->topLevelItemCount(), 2);
    EXPECT_EQ(switched.count(), 0);

    // LOGS: the Logs page, marked on its button.
    hvktest::UserClick(left->SectionButton(LEFT_SECTION_LOGS));
    EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{2, LEFT_LOGS_ID}}));
    EXPECT_TRUE(left->SectionButton(LEFT_SECTION_LOGS)->IsSelected());
    EXPECT_FALSE(tasks->IsSelected());

    // REMOTE INSTALLATION opens its window through the hook and emits nothing; while it
    // runs a lost connection closes its settings window.
    switched.clear();
    int opened = 0, settingsClosed = 0;
    GetNavigationHooks().closePushInstallSettings = [&] { ++settingsClosed; };
    // The hook runs inside the button click, so this onLogout() comes while the window counts as
    // open. The second one, after the click has returned, must not reach closePushInstallSettings;
    // that is why settingsClosed ends at 1.
    GetNavigationHooks().runPushInstall = [&](QWidget* parent) {
        ++opened;
        EXPECT_EQ(parent, nullptr) << "the owner";
        left->onLogout();
    };
    hvktest::UserClick(left->SectionButton(LEFT_SECTION_PUSH_INSTALL));
    left->onLogout();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settingsClosed, 1) << "only while the window is open";
    EXPECT_EQ(switched.count(), 0);
}

TEST_F(LeftPanel, TaskRowsKeepTheOrderOfTheLoad)
{
    fakes.task.SetTasks({{"T1", "Nightly"}, {"T2", "Weekly"}});
    EXPECT_TRUE(left->RefreshTaskList(false, true));
    QTreeWidgetItem* nightly = left->TaskList()->topLevelItem(0);
    // T1 is already listed and keeps its row, taking the new name. T2 goes, then T3 and T0 are
    // added in the order they were loaded, not sorted by id: T1, T3, T0.
    fakes.task.SetTasks({{"T3", "Hourly"}, {"T1", "Nightly copy"}, {"T0", "First"}});
    EXPECT_TRUE(left->RefreshTaskList(true, true));
    ASSERT_EQ(left->TaskList()->topLevelItemCount(), 3);
    EXPECT_EQ(left->TaskList()->topLevelItem(0), nightly);
    EXPECT_EQ(nightly->text(0), QStringLiteral("Nightly copy"));
    EXPECT_EQ(left->TaskList()->topLevelItem(1)->data(0, Qt::UserRole).toString(), QStringLiteral("T3"));
    EXPECT_EQ(left->TaskList()->topLevelItem(2)->data(0, Qt::UserRole).toString(), QStringLiteral("T0"));
    // The result tells whether rows were added or removed. The same three tasks again give false.
    EXPECT_FALSE(left->RefreshTaskList(true, true)) << "nothing came or went";
    fakes.task.SetTasks({});
    EXPECT_TRUE(left->RefreshTaskList(true, true));
    EXPECT_TRUE(left->TaskList()->isHidden());
}

TEST_F(LeftPanel, NewGroupAppendsAndSelectsTheCreatedRow)
{
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 0, 0)},
                            {4, Group(4, GROUP_TYPE_STATIC, "Four", 0, 0)}};
    // The id the fake hands to the group created below; it appears in the new row and in the
    // signal.
    fakes.nodeMgr.nextGroupId = 12;
    left->RefreshGroupList(true, false);
    // Selecting another row beforehand shows that creating a group moves the highlight instead of
    // adding a second selected row.
    left->GroupList()->topLevelItem(0)->setSelected(true);
    QSignalSpy switched(left, &CLeftContent::switchContent);
    // The handler must be in place before the click, because the click does not return until the
    // modal window has closed.
    hvktest::OnNextModal([](CQFPopWnd* window) {
        auto* groupWindow = qobject_cast<CGroupAddWnd*>(window);
        ASSERT_NE(groupWindow, nullptr);
        EXPECT_FALSE(groupWindow->IsEditMode());
        groupWindow->NameField()->setText(QStringLiteral("Accounting"));
        hvktest::UserClick(groupWindow->OkButton());
    });
    hvktest::UserClick(left->NewGroupButton());
    const std::vector<Row> rows = GroupRows(*left);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].id, QStringLiteral("12"));
    EXPECT_EQ(rows[2].name, QStringLiteral("Accounting"));
    EXPECT_TRUE(left->GroupList()->topLevelItem(2)->isSelected());
    EXPECT_EQ(left->GroupList()->selectedItems().size(), 1);
    EXPECT_TRUE(left->GroupList()->IsActive());
    EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{0, "12"}}));

    // A cancelled window changes nothing.
    switched.clear();
    hvktest::OnNextModal([](CQFPopWnd* window) { hvktest::UserClick(window->GetBtn(CQFPopWnd::BTN_CANCEL)); });
    hvktest::UserClick(left->NewGroupButton());
    EXPECT_EQ(GroupRows(*left).size(), 3u);
    EXPECT_EQ(switched.count(), 0);
}

TEST_F(LeftPanel, NewTaskSelectsTheSavedTask)
{
    fakes.task.SetTasks({{"T1", "Nightly"}});
    left->RefreshTaskList(true, true);
    QSignalSpy switched(left, &CLeftContent::switchContent);
    QString savedId = QStringLiteral("T2");
    // The wizard hands the saved id back through the pointer. The panel then has to find that id
    // among the tasks it loads, so the same hook serves both clicks below and only the fake's task
    // list differs.
    GetNavigationHooks().runNewTaskWizard = [&](QWidget*, QString* taskId) {
        *taskId = savedId;
        return 4;
    };
    // The wizard saved a task the service does not know: no row, nothing shown.
    hvktest::UserClick(left->NewTaskButton());
    EXPECT_EQ(left->TaskList()->topLevelItemCount(), 1);
    EXPECT_EQ(switched.count(), 0);

    fakes.task.SetTasks({{"T1", "Nightly"}, {"T2", "Weekly"}});
    // T2 is now in the loaded tasks, so its row is appended, selected and shown. The first click
    // emitted nothing, so the spy needs no clearing in between.
    hvktest::UserClick(left->NewTaskButton());
    ASSERT_EQ(left->TaskList()->topLevelItemCount(), 2);
    EXPECT_EQ(left->TaskList()->topLevelItem(1)->text(0), QStringLiteral("Weekly"));
    EXPECT_TRUE(left->TaskList()->topLevelItem(1)->isSelected());
    EXPECT_FALSE(left->TaskList()->topLevelItem(0)->isSelected());
    EXPECT_TRUE(left->TaskList()->IsActive());
    EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{1, "T2"}}));
}

TEST_F(LeftPanel, SectionIndicatorsMarksAndColumnWidth)
{
    // The sync object of a section is its button, seen through the CQFSyncObj base. Valid indexes
    // are 0 to 3; the calls after the loop try the nearest values on either side and expect null.
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(left->GetSectionSyncObj(index), static_cast<CQFSyncObj*>(left->SectionButton(index)));
    }
    EXPECT_EQ(left->GetSectionSyncObj(-1), nullptr);
    EXPECT_EQ(left->GetSectionSyncObj(4), nullptr);

    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 0, 0)},
                            {1, Group(1, GROUP_TYPE_STATIC, "One", 0, 0)}};
    left->RefreshGroupList(false, false);
    // No row is selected yet, so choosing the section has to pick one itself.
    left->SelectSection(LEFT_SECTION_GROUPS);
    EXPECT_TRUE(left->GroupList()->topLevelItem(1)->isSelected()) << "the last row";
    left->SelectSection(LEFT_SECTION_LOGS);
    EXPECT_TRUE(left->SectionButton(LEFT_SECTION_LOGS)->IsSelected());
    EXPECT_TRUE(left->GroupList()->selectedItems().isEmpty());
    left->SelectSection(7);
    EXPECT_TRUE(left->SectionButton(LEFT_SECTION_LOGS)->IsSelected()) << "an unknown index does nothing";
    // This section takes no mark of its own: choosing it clears the highlight of LOGS and of both
    // lists and leaves the four buttons unmarked.
    left->SelectSection(LEFT_SECTION_PUSH_INSTALL);
    for (int index = 0; index < 4; ++index) {
        EXPECT_FALSE(left->SectionButton(index)->IsSelected());
    }
    EXPECT_FALSE(left->GroupList()->IsActive());
    EXPECT_FALSE(left->TaskList()->IsActive());
    EXPECT_TRUE(left->GroupList()->selectedItems().isEmpty());

    // The name column gets what the 80 pixels of the count column leave: 300 gives 220 and 410
    // gives 330.
    left->resize(300, 600);
    EXPECT_EQ(left->GroupList()->columnWidth(0), 220);
    left->resize(410, 600);
    EXPECT_EQ(left->GroupList()->columnWidth(0), 330);
}

// The keys choose a row as a press does: the page follows the highlighted row of either list,
// whichever key moved the highlight there (an arrow, with Ctrl or without, Home), and Space or
// Enter on the current row choose it again, as a press on it does, also after the highlight
// went to a section.
TEST_F(LeftPanel, KeysChooseARowAsAPressDoes)
{
    fakes.nodeMgr.groups = {{0, Group(0, GROUP_TYPE_DEFAULT, "", 1, 1)},
                            {10, Group(10, GROUP_TYPE_STATIC, "Walk Group", 0, 0)},
                            {11, Group(11, GROUP_TYPE_STATIC, "Walk Group 2", 0, 0)}};
    fakes.task.SetTasks({{"T1", "Nightly"}, {"T2", "Weekly"}});
    left->RefreshGroupList(false, false);
    left->RefreshTaskList(false, true);
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    // One or more keys sent in a row, with the rows they must choose. An empty chosen means that
    // no signal may be emitted.
    struct Step {
        const char* name;
        Keys keys;
        std::vector<int> chosen;  // the rows chosen, in order; the last one is highlighted
    };
    // The steps of a case build on each other: each starts from the row where the one before it
    // ended, so changing their order changes the expected rows.
    struct Case {
        const char* list;
        CListView* view;
        int page;
        int pressed;  // the row pressed first
        std::vector<Step> steps;
    };
    // From row 2 of the groups, Up leads to 1 and Ctrl+Up to 0, and Space chooses 0 again. Down
    // with Return gives 1 twice, End gives 2 and Home 0. Return and the keypad's Enter are
    // different key codes, so each list tries one of them.
    const Case cases[] = {
        {"groups", left->GroupList(), LEFT_SECTION_GROUPS, 2,
         {{"Up", {{Qt::Key_Up, Qt::NoModifier}}, {1}},
          {"Ctrl+Up", {{Qt::Key_Up, Qt::ControlModifier}}, {0}},
          {"Space", {{Qt::Key_Space, Qt::NoModifier}}, {0}},
          {"Down, Enter", {{Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, {1, 1}},
          {"End", {{Qt::Key_End, Qt::NoModifier}}, {2}},
          {"Home", {{Qt::Key_Home, Qt::NoModifier}}, {0}},
          {"Ctrl+Space (the highlight off)", {{Qt::Key_Space, Qt::ControlModifier}}, {}}}},
        {"tasks", left->TaskList(), LEFT_SECTION_TASKS, 0,
         {{"Down", {{Qt::Key_Down, Qt::NoModifier}}, {1}},
          {"Enter", {{Qt::Key_Enter, Qt::NoModifier}}, {1}},
          {"Up", {{Qt::Key_Up, Qt::NoModifier}}, {0}}}},
    };
    // Builds the expected signals from row numbers, reading each id from the list itself, so the
    // table above needs no ids.
    auto ids = [](CListView* view, int page, const std::vector<int>& rows) {
        std::vector<std::pair<int, QString>> out;
        for (int row : rows)
            out.emplace_back(page, view->topLevelItem(row)->data(0, Qt::UserRole).toString());
        return out;
    };
    for (const Case& c : cases) {
        // The press gives the list the keyboard focus and a current row, which the keys start
        // from. Each step makes its spy later, so the press is not counted.
        Press(c.view, c.pressed);
        ASSERT_TRUE(c.view->hasFocus()) << c.list;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.list) + ", " + step.name);
            QSignalSpy switched(left, &CLeftContent::switchContent);
            for (const auto& [key, modifiers] : step.keys)
                hvktest::UserKey(c.view, key, modifiers);
            EXPECT_EQ(Switches(switched), ids(c.view, c.page, step.chosen));
            // A step that chooses nothing has no last row, and back() must not be called on an
            // empty vector.
            if (!step.chosen.empty()) {
                QTreeWidgetItem* row = c.view->topLevelItem(step.chosen.back());
                EXPECT_EQ(c.view->selectedItems(), QList<QTreeWidgetItem*>{row}) << "the row chosen is highlighted";
                EXPECT_TRUE(c.view->IsActive());
            }
        }
    }
    // A row chosen in one list clears the other's highlight, as a press does.
    EXPECT_TRUE(left->GroupList()->selectedItems().isEmpty());
    EXPECT_FALSE(left->GroupList()->IsActive());

    // LOGS takes the highlight; back in the task list Space chooses its current row again.
    hvktest::UserClick(left->SectionButton(LEFT_SECTION_LOGS));
    ASSERT_TRUE(left->TaskList()->selectedItems().isEmpty());
    // Clearing the selection does not clear the view's current item. The last task step ended on
    // row 0, so Space finds T1 there and takes the mark back from LOGS.
    left->TaskList()->setFocus(Qt::TabFocusReason);
    QSignalSpy switched(left, &CLeftContent::switchContent);
    hvktest::UserKey(left->TaskList(), Qt::Key_Space);
    EXPECT_EQ(Switches(switched), (std::vector<std::pair<int, QString>>{{LEFT_SECTION_TASKS, "T1"}}));
    EXPECT_FALSE(left->SectionButton(LEFT_SECTION_LOGS)->IsSelected());
}
