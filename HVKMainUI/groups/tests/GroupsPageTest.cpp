// The Groups page in the page container over the fake host manager and task interface: the
// delete and remove operations, adding computers to a group three ways, deploying through
// the picker, the title's drop-downs and the placeholder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVariantMap>
#include <QtTest/QTest>

#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "EnumGroupMachine.h"
#include "GroupAddWnd.h"
#include "Groups.h"
#include "BoundFakes.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LocalEnumTree.h"
#include "MainWin.h"
#include "MsgBox.h"
#include "NavButtons.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFWidgets.h"
#include "facelib/QFSyncObj.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using uifakes::CountOf;
using uifakes::Group;
using uifakes::Host;

namespace {

// One call of the showMsgBox service. The fixture's replacement stores the arguments here and
// opens no window, so a test can check the question after the operation has returned.
struct BoxCall {
    int type;
    QString text;
    int buttons;
    QString caption;
};

// Looks a text up in the context of CGroups. Texts that belong to other classes, such as the
// picker's name for the default group, are looked up in those classes' own contexts.
QString Tr(const char* text) { return QCoreApplication::translate("CGroups", text); }

// Gives each test the page in a real container over fresh fakes. SetUp replaces the process-wide
// page services with recorders, Show opens a group, Select picks rows, and the test then runs an
// operation and reads the recorded calls, boxes and errors. TearDown undoes the process-wide
// changes.
class GroupsPage : public ::testing::Test {
protected:
    // Held by pointer so that a test can drop and rebuild the fakes between its cases. They must
    // outlive the container, which works on them until it is released.
    std::unique_ptr<uifakes::BoundFakes> fakes;
    std::vector<BoxCall> boxes;
    // What the replaced message box returns. For the remove question 0x800 goes ahead and 0x1000
    // refuses; for the question about deleting a group 0x4 goes ahead and 0x100 refuses. SetUp
    // does not reset it.
    int boxAnswer = 0x800;
    // The codes the page passed to the showError service, in call order. Empty means that no error
    // was to be shown.
    std::vector<RESULT64> errors;
    CQFSyncObj wait;
    CRightContent* content = nullptr;

    void SetUp() override
    {
        // Needed although each test gets a new fixture object: the first test calls TearDown and
        // SetUp again for each of its cases.
        boxes.clear();
        errors.clear();
        fakes = std::make_unique<uifakes::BoundFakes>();
        auto& n = fakes->nodeMgr;
        n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Default");
        // The angle brackets check that the name is escaped where it goes into rich text and left
        // as it is in menus and the picker.
        n.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab <1>");
        n.groups[4] = Group(4, GROUP_TYPE_STATIC, "Office");
        for (const char* id : {"H1", "H2", "H3"}) {
            n.hosts.insert(id, Host(id, QStringLiteral("PC-%1").arg(id), "127.0.17.2"));
        }
        // The default group holds all three computers, group 3 two of them and group 4 none, so
        // the row count tells which group's list is shown.
        n.members[0] = QStringList{"H1", "H2", "H3"};
        n.members[3] = QStringList{"H1", "H2"};
        n.members[4] = QStringList{};
        PageServices& services = GetPageServices();
        services.getProductName = [] { return QStringLiteral("HVK Console"); };
        // This recorder and the one for errors capture the fixture, so they must not stay in the
        // process-wide services after the test; TearDown puts a default PageServices back.
        services.showMsgBox = [this](int type, const QString& text, QWidget*, const QString&, int buttons,
                                     const QString& caption) {
            boxes.push_back({type, text, buttons, caption});
            return boxAnswer;
        };
        services.showError = [this](RESULT64 code, QWidget*) { errors.push_back(code); };
        InstallGroupsPage();
        content = new CRightContent(&wait);
        content->resize(1100, 700);
    }

    void TearDown() override
    {
        // The order matters: the container with its page goes first, while the fakes and services
        // it uses still exist, then the factory and the services, and the fakes last.
        content->hide();
        content->Release();
        content = nullptr;
        SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
        GetPageServices() = PageServices();
        fakes.reset();
    }

    // Looked up on each call and not stored, so it follows a container rebuilt within a test. Null
    // when the container has no Groups page.
    CGroups* Page() const { return qobject_cast<CGroups*>(content->GetPage(PAGE_KIND_GROUPS)); }
    // Null when the current list is of another type. It goes through Page() without a check, so
    // use it only once the page has been shown.
    CComputerListDetail* List() const { return dynamic_cast<CComputerListDetail*>(Page()->CurrentList()); }

    // Shows the group's list with its rows.
    void Show(const QString& groupId, int rows)
    {
        content->show();
        QApplication::setActiveWindow(content);
        content->SwitchContent(PAGE_KIND_GROUPS, groupId);
        ASSERT_NE(List(), nullptr);
        ASSERT_EQ(List()->GetListId(), groupId);
        // The rows arrive while events are processed, so the count is waited for; on a timeout the
        // actual number is printed.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return List()->TopLevelRowCount() == rows; }, 10000))
            << List()->TopLevelRowCount();
    }

    // Replaces the selection by the rows with these ids, through the selection model and not the
    // mouse. An empty list just clears the selection, and ids without a row are passed over.
    void Select(const QStringList& ids)
    {
        List()->clearSelection();
        for (int i = 0; i < List()->TopLevelRowCount(); ++i) {
            const QModelIndex row = List()->Model()->index(i, 0);
            if (ids.contains(row.data(LIST_ROLE_ID).toString()))
                List()->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The ids of the list's rows, top to bottom.
    QStringList TreeOrder()
    {
        QStringList ids;
        for (int i = 0; i < List()->TopLevelRowCount(); ++i) {
            ids << List()->Model()->index(i, 0).data(LIST_ROLE_ID).toString();
        }
        return ids;
    }

    // The task interface's recorded calls that start with the prefix, in call order. Since rfind
    // looks at position 0 alone, "Deploy" finds "Deploy T1 H1,H2" but not "UnDeploy * H2 keep".
    std::vector<std::string> TaskCalls(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : fakes->task.Calls()) {
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

    // The same prefix filter over the calls recorded by the fake host manager. Tests clear that
    // record just before the operation, so that the calls made while opening the page do not
    // count.
    std::vector<std::string> NodeCalls(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : fakes->nodeMgr.Calls()) {
            if (call.rfind(prefix, 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }
};

using Calls = std::vector<std::string>;

// Answers the delete question of the default group: ticks the box or not, then a button.
void AnswerDeleteBox(bool tick, int button, QString* text)
{
    // Captures by value because the handler runs after this function has returned. The text
    // pointer still refers to the caller's string, which therefore has to live until the box has
    // closed.
    hvktest::OnNextModal([=](CQFPopWnd* popup) {
        auto* box = static_cast<CMsgBox*>(popup);
        *text = box->TextLabel()->text();
        // The check box is found by its object name and has to be ticked before the button is
        // clicked, as the click closes the box.
        if (tick) {
            box->findChild<QCheckBox*>(QStringLiteral("MsgBoxCheck"))->setChecked(true);
        }
        hvktest::UserClick(box->GetBtn(button));
    });
}

}  // namespace

// Runs each case on a new page with H2 selected. The default group asks through a real CMsgBox
// with a check box, while a static group asks through the showMsgBox service, so the answer is
// given in a different way for each.
TEST_F(GroupsPage, DeletingFromTheConsoleOrRemovingFromAGroup)
{
    // One row of the table: which group, how the question is answered and which calls must follow.
    struct Case {
        const char* name;
        QString group;
        bool tick;
        int answer;
        // DeleteHost calls for the default group and RemoveGroupMember calls for a static one; the
        // checks choose by the group. Empty when the question is refused.
        Calls nodeCalls;
        Calls taskCalls;
        // The text expected in the last usage record; null marks a refused case, in which no
        // record may be added.
        const char* usageText;
    } cases[] = {
        {"default group, images too", "0", true, 0x800, {"DeleteHost H2"}, {"UnDeploy * H2 images"}, "Delete image"},
        {"default group, images kept", "0", false, 0x800, {"DeleteHost H2"}, {"UnDeploy * H2 keep"}, "No delete image"},
        {"default group, refused", "0", true, 0x1000, {}, {}, nullptr},
        {"static group", "3", false, 0x800, {"RemoveGroupMember H2 3"}, {}, "No delete image"},
        {"static group, refused", "3", false, 0x1000, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once. Tearing down first gives each case the
        // full data again; otherwise H2 would be gone after the first case.
        TearDown();
        SetUp();
        // The usage records are not cleared between cases, so what a case adds is measured against
        // this count.
        const size_t reportsBefore = uifakes::UsageReports().size();
        Show(c.group, c.group == "0" ? 3 : 2);
        Select({"H2"});
        fakes->nodeMgr.ClearCalls();
        QString text;
        // Set for both kinds of group, although only the static group's question reads it; the
        // default group's answer goes to AnswerDeleteBox.
        boxAnswer = c.answer;
        if (c.group == "0") {
            AnswerDeleteBox(c.tick, c.answer, &text);
        }
        Page()->OnOperation(c.group == "0" ? OPBTN_DELETE_COMPUTER : OPBTN_REMOVE_COMPUTER, QString());
        if (c.group == "0") {
            EXPECT_TRUE(text.contains(QStringLiteral("HVK Console"))) << text.toStdString();
            // The default group's question came from the real box, so nothing may have gone
            // through the replaced service.
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, Tr("Are you sure you want to remove it from %1?").arg("Lab &lt;1&gt;") +
                                         "<br><br>Computer: <b>PC-H2</b>")
                << "the group's name, escaped for the rich text, and the computer's";
            // 0x1800 is 0x800 and 0x1000 together, the two answers the table uses.
            EXPECT_EQ(boxes[0].buttons, 0x1800);
            EXPECT_EQ(boxes[0].caption, Tr("{caption}Delete"));
        }
        // Each kind of group must make its own call and not the other's: removing H2 from group 3
        // must not delete the computer, and deleting it must not be done as a removal.
        EXPECT_EQ(NodeCalls("DeleteHost"), c.group == "0" ? c.nodeCalls : Calls{});
        EXPECT_EQ(NodeCalls("RemoveGroupMember"), c.group == "0" ? Calls{} : c.nodeCalls);
        EXPECT_EQ(TaskCalls("UnDeploy"), c.taskCalls);
        EXPECT_TRUE(errors.empty());
        const auto reports = uifakes::UsageReports();
        if (c.usageText) {
            // The default group adds two records and a static group one. The checks below read
            // only the last, which is the delete.
            ASSERT_EQ(reports.size(), reportsBefore + (c.group == "0" ? 2 : 1)) << "undeploy and delete";
            EXPECT_EQ(uifakes::UsageValue(reports.back(), 0x3000), 3u);
            EXPECT_EQ(uifakes::UsageValue(reports.back(), 0x3001), 1u);
            EXPECT_EQ(uifakes::UsageText(reports.back(), 0x3003), c.usageText);
        } else {
            EXPECT_EQ(reports.size(), reportsBefore) << "no call, no record";
        }
    }
}

// A computer is deleted only after its undeploy has succeeded. One failure does not stop the
// others, and the error shown depends on the result of the last computer alone.
TEST_F(GroupsPage, AComputerWhoseTasksStayIsNotDeleted)
{
    Show("0", 3);
    // Computer 1 of 3 in the list's order fails its undeploy.
    const QStringList order = TreeOrder();
    Select(order);
    // The failure stays set in the fake, so the same computer fails again in the second half of
    // the test.
    fakes->task.failures.insert(order[0], MakeResult(0x77, KIND_FAILED));
    fakes->nodeMgr.ClearCalls();
    QString text;
    AnswerDeleteBox(false, 0x800, &text);
    Page()->OnOperation(OPBTN_DELETE_COMPUTER, QString());
    EXPECT_EQ(NodeCalls("DeleteHost"),
              (Calls{"DeleteHost " + order[1].toStdString(), "DeleteHost " + order[2].toStdString()}));
    EXPECT_TRUE(errors.empty()) << "the last computer succeeded";
    // Two of the three rows go and the one whose undeploy failed stays.
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return List()->TopLevelRowCount() == 1; }, 10000));
    EXPECT_EQ(List()->Model()->index(0, 0).data(LIST_ROLE_ID).toString(), order[0]);

    // The failure of the last one is shown.
    Select({order[0]});
    AnswerDeleteBox(false, 0x800, &text);
    Page()->OnOperation(OPBTN_DELETE_COMPUTER, QString());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], MakeResult(0x77, KIND_FAILED));
}

TEST_F(GroupsPage, AddingToAGroupFromTheTitleTheContextMenuAndThePicker)
{
    // The title's drop-down: only the selected computers.
    Show("0", 3);
    Select({"H3"});
    // The same button is checked again after the switch to group 4, where it has to lose its menu.
    CQFToolButton* add = Page()->GetTitleBar()->GetToolBtn(OPBTN_ADD_TO_GROUP);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->GetMenu(), nullptr) << "a selection gives the drop-down of the other static groups";
    QStringList entries;
    for (QAction* action : add->GetMenu()->actions()) {
        entries << action->text();
    }
    EXPECT_TRUE(entries.contains("Lab <1>") && entries.contains("Office")) << entries.join('|').toStdString();
    int refreshes = 0;
    // The comparison adds 1 for a refresh of the Groups page and 0 for any other kind, so the
    // count of 1 below means exactly one such refresh.
    QObject::connect(Page(), &CRightBase::refresh, [&](int kind) { refreshes += kind == PAGE_KIND_GROUPS; });
    QAction action;
    QVariantMap data;
    // Stands for an entry of the drop-down: the value is the id of the group to add to, as the
    // recorded call "AddGroupMember H3 4" shows.
    data.insert("512", "4");
    action.setData(data);
    fakes->nodeMgr.ClearCalls();
    // The slot is called directly with the prepared action, so no menu has to be opened.
    Page()->on_addtogroup_clicked(&action);
    EXPECT_EQ(NodeCalls("AddGroupMember"), (Calls{"AddGroupMember H3 4"}));
    EXPECT_EQ(refreshes, 1);

    // The context menu's sub-menu with nothing selected: every computer of the group.
    Select({});
    fakes->nodeMgr.ClearCalls();
    // The data names the target group. With nothing selected the operation takes all rows of the
    // current list, and the calls are expected in the list's order.
    Page()->OnOperation(OPBTN_ADD_TO_GROUP, QStringLiteral("4"));
    Calls every;
    for (const QString& id : TreeOrder()) {
        every.push_back("AddGroupMember " + id.toStdString() + " 4");
    }
    EXPECT_EQ(NodeCalls("AddGroupMember"), every);
    EXPECT_TRUE(errors.empty());

    // The title button on a static group without a selection: the picker, without that group.
    content->SwitchContent(PAGE_KIND_GROUPS, "4");
    ASSERT_EQ(List()->GetListId(), QStringLiteral("4"));
    // Brings the title in line with the group now shown; the button's menu is checked right after
    // it.
    Page()->RefreshTab();
    EXPECT_EQ(add->GetMenu(), nullptr) << "no drop-down: the click picks computers for this group";
    fakes->nodeMgr.ClearCalls();
    QString title;
    QString button;
    QStringList groups;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        title = picker->GetWindowTitle();
        button = picker->GetBtn(CQFPopWnd::BTN_OK)->text();
        // The picker fills its tree after it has opened, so its groups are read only once there
        // are some and loading has ended.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); },
                                          10000));
        for (int i = 0; i < picker->Root()->rowCount(); ++i) {
            groups << picker->Root()->child(i)->text();
        }
        // The entries are the default group and then "Lab <1>", because Office is the group being
        // added to and is left out. Index 1 is therefore Lab, with H1 and H2 under it once
        // expanded.
        QStandardItem* lab = picker->Root()->child(1);
        emit picker->Tree()->sigExpanded(lab->index());
        ASSERT_EQ(lab->rowCount(), 2);
        // Ticks the second computer of Lab and not the group itself, so just H2 is added to group
        // 4 and H1 is not.
        CLocalEnumTree::SetItemData(lab->child(1), 0, ENUM_KIND_COMPUTER, ENUM_CHECK_CHECKED);
        hvktest::UserClick(picker->GetBtn(CQFPopWnd::BTN_OK));
    });
    Page()->OnOperation(OPBTN_ADD_TO_GROUP, QString());
    EXPECT_EQ(title, Tr("[Title]Add to Group"));
    EXPECT_EQ(button, Tr("Add"));
    // An exact comparison, so it also shows that Office is missing. The default group appears
    // under its translated name and not under the stored name "Default".
    EXPECT_EQ(groups, QStringList({QCoreApplication::translate("CEnumGroupMachine", "DefaultGroupName"), "Lab <1>"}));
    EXPECT_EQ(NodeCalls("AddGroupMember"), (Calls{"AddGroupMember H2 4"}));

    // A title drop-down add with only task rows selected passes no computer: the preset failure.
    errors.clear();
    Page()->on_addtogroup_clicked(&action);
    // The errors were cleared just before the call, so the single entry belongs to it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(ResultKind(errors[0]), static_cast<uint32_t>(KIND_FAILED));
}

// A task entry opens the picker with the computers of the current group already ticked, and only
// confirming it makes a Deploy call.
TEST_F(GroupsPage, DeployingPresetsThePickerAndACancelShowsNothing)
{
    fakes->task.tasksOnPc["H1"] = {uifakes::TaskOnPc("T1", "H1", "Nightly", TASKSTATE_IDLE, 0)};
    Show("3", 2);
    Select({});
    QAction action;
    QVariantMap data;
    // The value is the id of the task to deploy; it comes back as T1 in the recorded call.
    data.insert("4", "T1");
    action.setData(data);
    QStringList checked;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        // The ticks are set only when the picker has loaded, so this waits until exactly one group
        // has ticked computers.
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return picker->GetCheckedHostsByGroup().size() == 1; }, 10000));
        EXPECT_EQ(picker->GetWindowTitle(), Tr("[Title]Deploy Task"));
        // The result is keyed by group id; "3" is the group shown when the picker was opened.
        checked = picker->GetCheckedHostsByGroup().value("3");
        hvktest::UserClick(picker->GetBtn(CQFPopWnd::BTN_OK));
    });
    Page()->on_task_clicked(&action);
    EXPECT_EQ(checked, QStringList({"H1", "H2"})) << "every computer of the group, preset";
    // One call for both computers, their ids joined by a comma, and not one call for each.
    EXPECT_EQ(TaskCalls("Deploy"), (Calls{"Deploy T1 H1,H2"}));
    EXPECT_TRUE(errors.empty());

    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    Page()->on_task_clicked(&action);
    // Still the one call from the confirmed picker; the cancelled one added none.
    EXPECT_EQ(TaskCalls("Deploy").size(), 1u);
    EXPECT_TRUE(errors.empty()) << "a cancelled picker shows no box";

    // Empty data deploys nothing.
    Page()->DoOperation(OPBTN_DEPLOY_TASK, QString());
    EXPECT_EQ(TaskCalls("Deploy").size(), 1u);
}

// The add button's menu depends on the selection and on the kind of group: losing the selection
// leaves the menu in place on the default group but takes it away on a static one.
TEST_F(GroupsPage, TitleMenusFollowTheSelection)
{
    Show("0", 3);
    CRightTitle* title = Page()->GetTitleBar();
    CQFToolButton* add = title->GetToolBtn(OPBTN_ADD_TO_GROUP);
    CQFToolButton* deploy = title->GetToolBtn(OPBTN_DEPLOY_TASK);
    ASSERT_NE(deploy, nullptr);
    EXPECT_NE(deploy->GetMenu(), nullptr) << "the task menu, rebuilt on every call";
    Select({"H1"});
    Page()->RefreshTab();
    QMenu* menu = add->GetMenu();
    ASSERT_NE(menu, nullptr);
    Select({});
    Page()->RefreshTab();
    // Compares the pointers, so a menu that was rebuilt with the same entries would fail here as
    // well.
    EXPECT_EQ(add->GetMenu(), menu) << "the default group's button keeps what it had";
    EXPECT_TRUE(title->CaptionLabel()->text().contains(
        QCoreApplication::translate("CComputerListDetail", "DefaultGroupName")))
        << title->CaptionLabel()->text().toStdString();

    // The button belongs to the page's title and still has the menu from the default group, so the
    // check below shows that it is really taken off.
    content->SwitchContent(PAGE_KIND_GROUPS, "3");
    Select({});
    Page()->RefreshTab();
    EXPECT_EQ(add->GetMenu(), nullptr) << "a static group's button drops its menu";
}

TEST_F(GroupsPage, ThePlaceholderItsButtonAndItsRightClick)
{
    Show("0", 3);
    // This id stands for no group: the page shows its placeholder in place of a list.
    content->SwitchContent(PAGE_KIND_GROUPS, QString::fromLatin1(NULL_ITEM_ID));
    QWidget* placeholder = Page()->Placeholder();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return placeholder->isVisible(); }, 5000));
    ASSERT_NE(Page()->AddNowButton(), nullptr);
    EXPECT_EQ(Page()->AddNowButton()->text(), Tr("Add Computer Now!"));

    bool addWindow = false;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        // Uses a checked cast because the kind of window is what is being tested; the window is
        // then cancelled so that the click below returns.
        addWindow = qobject_cast<CComputerAddWnd*>(popup) != nullptr;
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    hvktest::UserClick(Page()->AddNowButton());
    EXPECT_TRUE(addWindow) << "the button runs the add-computer operation";
    EXPECT_TRUE(Page()->GetConnectionTimer()->isActive()) << "the timer runs again";

    bool menuShown = false;
    // Started before the click, because the menu runs its own event loop and holds the click until
    // it closes. The timer fires inside that loop, notes whether the popup is a menu and closes
    // it. With no popup open, menuShown stays false.
    QTimer::singleShot(100, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = qobject_cast<QMenu*>(popup) != nullptr;
            popup->close();
        }
    });
    hvktest::UserClick(placeholder, QPoint(20, 20), Qt::RightButton, Qt::NoModifier);
    EXPECT_TRUE(menuShown) << "a right click opens the list's context menu";
}

TEST_F(GroupsPage, EditingAndDeletingTheCurrentGroup)
{
    Show("3", 2);
    bool editMode = false;
    unsigned edited = 0;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CGroupAddWnd*>(popup);
        // Read while the window is open. It is then cancelled, so group 3 is unchanged for the
        // deletion that follows.
        editMode = w->IsEditMode();
        edited = w->GetGroupId();
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    Page()->OnOperation(OPBTN_EDIT_GROUP, QString());
    EXPECT_TRUE(editMode);
    EXPECT_EQ(edited, 3u);

    // Refused at the base's question: nothing is deleted.
    boxAnswer = 0x100;
    // The answer 0x100 is not the one this question takes as consent, so the operation must end
    // before any DeleteGroup call.
    Page()->OnOperation(OPBTN_DELETE_GROUP, QString());
    EXPECT_TRUE(NodeCalls("DeleteGroup").empty());
    // Confirmed: the group goes, and so does its tab.
    boxAnswer = 0x4;
    Page()->OnOperation(OPBTN_DELETE_GROUP, QString());
    EXPECT_EQ(NodeCalls("DeleteGroup"), (Calls{"DeleteGroup 3"}));
    EXPECT_TRUE(errors.empty());
    // A list returned by FindList has to be released by the caller, which is why a pointer that is
    // unexpectedly not null is released below.
    CPageList* gone = Page()->FindList("3");
    EXPECT_EQ(gone, nullptr) << "the tab of a deleted group is dropped";
    if (gone) {
        gone->Release();
    }
    // Beyond the tab, the page must also have forgotten the id; a page can know a group for which
    // it has no list.
    EXPECT_FALSE(Page()->HasItem("3"));
}

// The Groups page in the main window: a switch to a group that does not come from the
// navigation (the main window's switch called directly) moves the navigation's mark along,
// so that a navigation refresh, which presses the marked row again, keeps that group shown
// instead of going back to the one shown before.
TEST(GroupsPageInTheMainWindow, ASwitchToAGroupMovesTheNavigationsMarkAlong)
{
    // Written before the main window is created, so that the setting is already in place when the
    // window starts.
    Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
    uifakes::BoundFakes fakes;
    auto& n = fakes.nodeMgr;
    n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Default");
    n.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
    for (const char* id : {"H1", "H2"}) {
        n.hosts.insert(id, Host(id, QStringLiteral("PC-%1").arg(id), "127.0.17.2"));
    }
    n.members[0] = QStringList{"H1", "H2"};
    n.members[3] = QStringList{"H1"};
    InstallGroupsPage();
    // The window needs a loop to be constructed with, but the test never runs it; events are
    // processed by ProcessUntil.
    QEventLoop loop;
    auto* window = new CMainWin(&loop);
    window->resize(1175, 832);
    window->show();
    CListView* navigation = window->LeftContent()->GroupList();
    auto page = [&] { return qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS)); };
    // Empty while there is no page or no current list. A std::string is used so that a failed
    // comparison prints readable text.
    auto shown = [&] { return page() && page()->CurrentList() ? page()->CurrentList()->GetListId().toStdString() : std::string(); };
    // The group id of the selected navigation row, or an empty string unless exactly one row is
    // selected.
    auto marked = [&] {
        const QList<QTreeWidgetItem*> rows = navigation->selectedItems();
        return rows.size() == 1 ? rows.first()->data(0, Qt::UserRole).toString().toStdString() : std::string();
    };
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return navigation->topLevelItemCount() == 2 && shown() == "0"; }, 10000));

    QTreeWidgetItem* lab = nullptr;
    for (int i = 0; i < navigation->topLevelItemCount(); ++i) {
        if (navigation->topLevelItem(i)->data(0, Qt::UserRole).toString() == "3") {
            lab = navigation->topLevelItem(i);
        }
    }
    ASSERT_NE(lab, nullptr);
    // Emits the signal of a press on the row directly. Lab has to be shown first, so that the
    // switch back to "0" below is a real change.
    emit navigation->itemPressed(lab, 0);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return shown() == "3"; }, 10000));

    window->onSwitchRightContent(PAGE_KIND_GROUPS, QStringLiteral("0"));
    EXPECT_EQ(shown(), "0");
    EXPECT_EQ(marked(), "0");
    // What a changed list asks for when it shows again.
    window->onRefresh(0);
    EXPECT_EQ(shown(), "0");
    EXPECT_EQ(marked(), "0");

    // An id the navigation has no row for leaves its mark alone.
    window->onSwitchRightContent(PAGE_KIND_GROUPS, QString::fromLatin1(NULL_ITEM_ID));
    EXPECT_EQ(marked(), "0");

    // The window goes before the factory is cleared and before the fakes, which are local objects
    // and are destroyed at the end of the test.
    delete window;
    SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
}

// The Groups page of a site with many groups: opening it makes the list of the group shown
// and no other, and each group's list is made when the group is first shown, once. The page
// still knows every group (a list is made for any of them on its first press).
TEST(GroupsPageAtScale, OpeningThePageMakesTheShownGroupsListAlone)
{
    // 0 is the edge case with the default group alone: the last group is then "0" itself, so one
    // list is expected where the other two sizes expect two.
    for (const uint32_t plain : {0u, 300u, 1000u}) {
        SCOPED_TRACE(plain);
        uifakes::BoundFakes fakes;
        auto& n = fakes.nodeMgr;
        n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Default");
        for (uint32_t g = 1; g <= plain; ++g) {
            n.groups[g] = Group(g, GROUP_TYPE_STATIC, QStringLiteral("Site group %1").arg(g));
            n.members[g] = QStringList{};
        }
        n.hosts.insert("H1", Host("H1", "PC-H1", "127.0.17.2"));
        n.members[0] = QStringList{"H1"};
        InstallGroupsPage();
        CQFSyncObj wait;
        auto* content = new CRightContent(&wait);
        content->resize(900, 600);
        content->show();
        content->SwitchContent(PAGE_KIND_GROUPS, "0");
        auto* page = qobject_cast<CGroups*>(content->GetPage(PAGE_KIND_GROUPS));
        ASSERT_NE(page, nullptr);
        // Searches the page's whole object tree, so a list that was made but is not shown would be
        // counted too.
        auto views = [&] { return page->findChildren<CComputerListDetail*>().size(); };
        auto shown = [&] { return page->CurrentList() ? page->CurrentList()->GetListId() : QString(); };
        EXPECT_EQ(views(), 1) << "lists made by opening the page";
        EXPECT_EQ(shown(), "0");
        // The last group is known to the page although, for 300 and 1000, no list has been made
        // for it yet.
        EXPECT_EQ(page->HasItem(QString::number(plain)), true);

        const QString last = QString::number(plain);
        content->SwitchContent(PAGE_KIND_GROUPS, last);
        EXPECT_EQ(shown(), last);
        CPageList* lastList = page->CurrentList();
        // Leaves the group and comes back to it, so that the comparison below can tell a list that
        // was kept from one made on every switch.
        content->SwitchContent(PAGE_KIND_GROUPS, "0");
        content->SwitchContent(PAGE_KIND_GROUPS, last);
        EXPECT_EQ(page->CurrentList(), lastList) << "a group's list is made once";
        EXPECT_EQ(views(), plain > 0 ? 2 : 1);
        // The stack has to agree with the number of lists found: one for each group shown so far.
        EXPECT_EQ(page->GetListStack()->count(), plain > 0 ? 2 : 1);

        content->hide();
        content->Release();
        SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
    }
}

// The console as an administrator meets it: groups pressed in the navigation with the mouse
// show their own lists (a list made on the first press is the one shown on the next), and a
// computer that changes state shows its new state in the list and in the navigation's counts
// of its groups without the navigation pressing its row again.
TEST(GroupsPageInTheMainWindow, PressedGroupsShowTheirListsAndAStateChangeShowsInPlace)
{
    Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
    uifakes::BoundFakes fakes;
    auto& n = fakes.nodeMgr;
    n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Default");
    n.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
    n.groups[4] = Group(4, GROUP_TYPE_STATIC, "Office");
    for (const char* id : {"H1", "H2", "H3"}) {
        n.hosts.insert(id, Host(id, QStringLiteral("PC-%1").arg(id), "127.0.17.2"));
    }
    n.members[0] = QStringList{"H1", "H2", "H3"};
    n.members[3] = QStringList{"H1", "H2"};
    n.members[4] = QStringList{"H3"};
    InstallGroupsPage();
    QEventLoop loop;
    auto* window = new CMainWin(&loop);
    // Set before the window is shown, so that the clicks and the screenshot meet the rows as the
    // style sheet lays them out.
    window->setStyleSheet(hvktest::ConsoleStyleSheet());
    window->resize(1175, 832);
    window->show();
    QApplication::setActiveWindow(window);
    CListView* navigation = window->LeftContent()->GroupList();
    auto page = [&] { return qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS)); };
    auto list = [&] { return page() ? dynamic_cast<CComputerListDetail*>(page()->CurrentList()) : nullptr; };
    auto shown = [&] { return list() ? list()->GetListId() : QString(); };
    // Finds the navigation row by its group id on every call, so no item pointer is kept while the
    // navigation updates itself.
    auto rowOf = [&](const QString& id) {
        for (int i = 0; i < navigation->topLevelItemCount(); ++i) {
            if (navigation->topLevelItem(i)->data(0, Qt::UserRole).toString() == id) {
                return navigation->topLevelItem(i);
            }
        }
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type requires.
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return navigation->topLevelItemCount() == 3 && shown() == "0"; }, 10000));

    // Group 3 comes twice with group 4 in between, so its second press has to bring back an
    // existing list. The row counts differ between the groups and match the fake's members.
    const struct {
        const char* group;
        int rows;
    } presses[] = {{"3", 2}, {"4", 1}, {"3", 2}, {"0", 3}};
    // The list seen at each group's first press. Only the second press of group 3 finds an entry
    // here to compare with.
    QMap<QString, CPageList*> made;
    for (const auto& p : presses) {
        SCOPED_TRACE(p.group);
        ASSERT_NE(rowOf(p.group), nullptr);
        hvktest::UserClickRow(navigation, rowOf(p.group));
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return shown() == p.group && list()->TopLevelRowCount() == p.rows; },
                                          10000))
            << shown().toStdString();
        if (made.contains(p.group)) {
            EXPECT_EQ(page()->CurrentList(), made.value(p.group)) << "the group's list of its first press";
        }
        made.insert(p.group, page()->CurrentList());
    }

    hvktest::UserClickRow(navigation, rowOf("3"));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return shown() == "3" && list()->TopLevelRowCount() == 2; }, 10000));
    // The second column shows connected computers over all computers of the group: both of Lab's
    // two, and all three of the default group.
    EXPECT_EQ(rowOf("3")->text(1), "2/2");
    EXPECT_EQ(rowOf("0")->text(1), "3/3");
    // Created after the last press, so its count starts at zero and any switch it records comes
    // from the state change.
    QSignalSpy navigationPresses(window->LeftContent(), &CLeftContent::switchContent);
    // H1 is in both the default group and Lab, so this one change has to lower both counts: 3/3
    // becomes 2/3 and 2/2 becomes 1/2. It goes through With because the window is already working
    // on this fake.
    n.With([](uifakes::FakeNodeMgr& f) { f.hosts["H1"].netstate = HOST_STATE_NOT_CONNECTED; });
    // The state in H1's row of the current list's model, found by id since the row may move; -1
    // when there is no such row.
    auto h1State = [&] {
        CComputerListModel* model = list()->Model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex row = model->index(i, 0);
            if (row.data(LIST_ROLE_ID).toString() == "H1") {
                return row.data(LIST_ROLE_NETSTATE).toInt();
            }
        }
        return -1;
    };
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return h1State() == static_cast<int>(HOST_STATE_NOT_CONNECTED); }, 10000))
        << "the list's row shows the new state";
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return rowOf("3")->text(1) == "1/2" && rowOf("0")->text(1) == "2/3"; },
                                      10000))
        << rowOf("3")->text(1).toStdString() << " " << rowOf("0")->text(1).toStdString();
    // Checked after the list and both counts have changed, which shows that the new state arrived
    // without a switch from the navigation.
    EXPECT_EQ(navigationPresses.count(), 0) << "the navigation pressed its row again";
    EXPECT_EQ(shown(), "3");
    EXPECT_TRUE(rowOf("3")->isSelected());
    // Kept when the program runs under an X server with a folder for screenshots.
    hvktest::SaveScreenshot(window, QStringLiteral("groups-main-window-state-shown-in-place"));

    delete window;
    SetRightPageFactory(PAGE_KIND_GROUPS, nullptr);
}
