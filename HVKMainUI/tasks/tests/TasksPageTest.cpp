// The Tasks page and the computer list of a task over fakes: delete (with and without the
// images, a failed undeployment, a refusal), deploy through the picker, a list made for a
// task the page has not fetched yet, the rows with their groups, states and last results.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTest>

#include "AddTaskWnd.h"
#include "EnumGroupMachine.h"
#include "LocalEnumTree.h"
#include "MsgBox.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "TaskComputerList.h"
#include "TaskFakes.h"
#include "Tasks.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFSyncObj.h"
#include "hvktest/GuiTest.h"

using tasktest::Bound;

namespace {

// The fake numbers tasks by their place in SetTaskNames, counting from 1 in the last part of the
// id, so "Nightly" is kTask1 and "Weekly" is kTask2. Reordering the names in Network would swap
// what these ids mean.
const QString kTask1 = QStringLiteral("0000000A-0000-4000-8000-000000000001");
const QString kTask2 = QStringLiteral("0000000A-0000-4000-8000-000000000002");

void Click(CQFPopWnd* window, int button) { hvktest::UserClick(window->GetBtn(button)); }

// Two tasks; H1 in the default group, Lab and Office, H2 in the default group only, H3 in
// Office; task 1 runs on H1 and H2.
void Network(Bound& fakes)
{
    fakes.task.SetTaskNames({QStringLiteral("Nightly"), QStringLiteral("Weekly")});
    fakes.nodeMgr.groups[0] = uifakes::Group(0, 1, QStringLiteral("Default"));
    fakes.nodeMgr.groups[10] = uifakes::Group(10, 2, QStringLiteral("Lab"));
    fakes.nodeMgr.groups[11] = uifakes::Group(11, 2, QStringLiteral("Office"));
    for (const char* id : {"H1", "H2", "H3"})
        fakes.nodeMgr.hosts[id] = uifakes::Host(id, QStringLiteral("PC-%1").arg(id), QStringLiteral("127.0.18.2"));
    // H1 sits in two named groups so that the picker test meets a duplicate, and H2 in group 0
    // alone so that its row has an empty group text.
    fakes.nodeMgr.members[0] = QStringList{"H1", "H2"};
    fakes.nodeMgr.members[10] = QStringList{"H1"};
    fakes.nodeMgr.members[11] = QStringList{"H1", "H3"};
    fakes.task.tasksOnPc["H1"] = {uifakes::TaskOnPc(kTask1, "H1", "Nightly", TASKSTATE_IDLE, 0)};
    // The last argument is the last result: 0xFFFFFFFF is shown as "-", while the 0 of H1 is shown
    // as "success".
    fakes.task.tasksOnPc["H2"] = {uifakes::TaskOnPc(kTask1, "H2", "Nightly", TASKSTATE_RUNNING, 0xFFFFFFFFu)};
}

// Gives each test a shown page that has already fetched the two tasks of Network. The page holds a
// pointer to wait and works on the fakes, so TearDown releases it while both members still exist.
class TasksPageTest : public ::testing::Test {
protected:
    Bound fakes;
    CQFSyncObj wait;
    CTasks* page = nullptr;

    void SetUp() override
    {
        // The fakes are filled before Initialize, since that starts the fetch of the task list.
        // The fetch ends through the event loop, so the events must run until NeedsInitialize
        // turns false.
        Network(fakes);
        page = new CTasks(&wait);
        page->resize(900, 600);
        page->show();
        page->Initialize();
        ASSERT_TRUE(hvktest::ProcessUntil([this] { return !page->NeedsInitialize(); }, 10000));
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stops at a failed assertion, so the page is checked for
        // null first.
        if (page)
            page->Release();
    }
    // Answers the delete question: the box ticked or not, then the button.
    void AnswerDelete(bool tick, int button, QString* text = nullptr)
    {
        // Only registers the answer, so it must be called before the operation that opens the box.
        // The lambda runs after this method has returned, hence the capture by copy; the string
        // behind text must live until the box is answered.
        hvktest::OnNextModal([=](CQFPopWnd* popup) {
            if (text)
                *text = static_cast<CMsgBox*>(popup)->TextLabel()->text();
            auto* check = popup->findChild<QCheckBox*>(QStringLiteral("MsgBoxCheck"));
            // A failed ASSERT leaves the lambda alone, so the button below is then not clicked.
            ASSERT_NE(check, nullptr);
            EXPECT_FALSE(check->isChecked());
            if (tick)
                hvktest::UserTick(check);
            Click(popup, button);
        });
    }
};

// Looks at direct children only and returns the first with exactly this text. A null parent gives
// null, so calls can be nested without a check between them.
QStandardItem* Child(QStandardItem* parent, const QString& text)
{
    for (int row = 0; parent && row < parent->rowCount(); ++row) {
        if (parent->child(row)->text() == text)
            return parent->child(row);
    }
    return nullptr;
}

// Clicks the check box as a user would: the row's rectangle in viewport coordinates goes to the
// delegate, which tells where in it the box is drawn, and the centre of that area is clicked. The
// item must not be under a collapsed parent, where visualRect is empty.
void ClickCheck(CEnumGroupMachine* w, QStandardItem* item)
{
    ASSERT_NE(item, nullptr);
    const QModelIndex index = item->index();
    hvktest::UserClick(w->Tree()->viewport(),
                       w->Tree()->Delegate()->CheckArea(w->Tree()->visualRect(index), index).center());
}

}  // namespace

TEST_F(TasksPageTest, OneTabPerTaskAndItsComputers)
{
    EXPECT_EQ(page->GetListStack()->count(), 0) << "a task's list is made when it is first shown";
    EXPECT_TRUE(page->HasItem(kTask1));
    // Ids are compared with their case: the "A" in kTask1 becomes "a" here and no longer matches.
    EXPECT_FALSE(page->HasItem(kTask1.toLower()));
    page->ShowItem(kTask1);
    auto* list = dynamic_cast<CTaskComputerList*>(page->CurrentList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetTitle(), QStringLiteral("Nightly"));
    EXPECT_EQ(list->GetId(), kTask1);
    // The rows arrive through the event loop after the list is shown. Two are expected, since H3
    // has no task.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == 2; }, 10000));
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        // The order of the rows is not part of the test, so each row is recognised by its id.
        const QString id = row->data(0, LIST_ROLE_ID).toString();
        SCOPED_TRACE(id.toStdString());
        if (id == QStringLiteral("H1")) {
            EXPECT_EQ(row->text(0), QStringLiteral("PC-H1"));
            EXPECT_EQ(row->text(1), QStringLiteral("Lab, Office")) << "the default group is left out";
            EXPECT_EQ(row->text(2), shared->GetTaskStateText(TASKSTATE_IDLE));
            EXPECT_EQ(row->text(3), QStringLiteral("success"));
        } else {
            EXPECT_EQ(row->text(1), QString());
            EXPECT_EQ(row->text(2), shared->GetTaskStateText(TASKSTATE_RUNNING));
            EXPECT_EQ(row->text(3), QStringLiteral("-"));
        }
    }
}

// Three values have a text of their own: 0, 2 and 0xFFFFFFFF. Checking 1 and 3, on both sides of
// 2, shows that "Warning" belongs to 2 alone and is neither a threshold nor a bit test.
TEST(TaskComputerList, LastResultTexts)
{
    EXPECT_EQ(CTaskComputerList::LastResultText(0), QStringLiteral("success"));
    EXPECT_EQ(CTaskComputerList::LastResultText(0xFFFFFFFFu), QStringLiteral("-"));
    EXPECT_EQ(CTaskComputerList::LastResultText(2), QStringLiteral("Warning"));
    EXPECT_EQ(CTaskComputerList::LastResultText(1), QStringLiteral("fail"));
    EXPECT_EQ(CTaskComputerList::LastResultText(3), QStringLiteral("fail"));
}

// The tick travels with the undeployment only. With task 1 ticked the calls are (kTask1, true) to
// undeploy and (kTask1, false) to remove; with task 2 not ticked both carry false.
TEST_F(TasksPageTest, DeleteWithAndWithoutImagesNeverRemovesImagesItself)
{
    for (bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "ticked" : "not ticked");
        const QString id = tick ? kTask1 : kTask2;
        page->ShowItem(id);
        QString text;
        AnswerDelete(tick, CQFPopWnd::BTN_YES, &text);
        page->OnOperation(OPBTN_DELETE_TASK, QString());
        EXPECT_TRUE(text.contains(QStringLiteral("Are you sure you want to delete the selected Task(s)?")));
        EXPECT_TRUE(text.contains(QStringLiteral("deployed on.<br>Are you sure"))) << "the line break kept";
        ASSERT_FALSE(fakes.task.undeployedAll.empty());
        EXPECT_EQ(fakes.task.undeployedAll.back(), std::make_pair(id, tick));
        ASSERT_FALSE(fakes.task.removed.empty());
        EXPECT_EQ(fakes.task.removed.back(), std::make_pair(id, false));
        EXPECT_FALSE(page->HasItem(id));
    }
    EXPECT_EQ(page->GetListStack()->count(), 0) << "the stale tabs are dropped";
}

TEST_F(TasksPageTest, UndeployFailureRemovesNothingAndShowsTheCode)
{
    fakes.task.undeployResult = MakeResult(0x3a1, KIND_TASK_NOT_DEPLOYED);
    page->ShowItem(kTask1);
    AnswerDelete(false, CQFPopWnd::BTN_YES);
    QString error;
    // Modal handlers are used in the order they were registered: AnswerDelete takes the question
    // and this one the error box that follows. Both must be in place before OnOperation.
    hvktest::OnNextModal([&](CQFPopWnd* box) {
        error = static_cast<CMsgBox*>(box)->TextLabel()->text();
        Click(box, CQFPopWnd::BTN_OK);
    });
    page->OnOperation(OPBTN_DELETE_TASK, QString());
    EXPECT_TRUE(fakes.task.removed.empty());
    // The 3a1 given to MakeResult leads the number shown, so the box prints the whole result in
    // hex, not just its kind.
    EXPECT_TRUE(error.contains(QStringLiteral("0x(3a10302)"))) << error.toStdString();
    EXPECT_TRUE(page->HasItem(kTask1));
}

TEST_F(TasksPageTest, RefusalRemovesNothingButFetchesAgain)
{
    page->ShowItem(kTask1);
    QSignalSpy refreshed(page, &CRightBase::refresh);
    // Counted after ShowItem, so that only a listing caused by the refused delete can raise it.
    const int listings = fakes.task.listings;
    // The box is ticked although the answer is no, to show that the tick alone undeploys nothing.
    AnswerDelete(true, CQFPopWnd::BTN_NO);
    page->OnOperation(OPBTN_DELETE_TASK, QString());
    EXPECT_TRUE(fakes.task.undeployedAll.empty());
    EXPECT_TRUE(fakes.task.removed.empty());
    EXPECT_GT(fakes.task.listings, listings) << "fetched again";
    ASSERT_FALSE(refreshed.isEmpty());
    EXPECT_EQ(refreshed.last().at(0).toInt(), PAGE_KIND_TASKS);
    EXPECT_EQ(page->GetListStack()->count(), 1) << "the shown task's list stays";
}

TEST_F(TasksPageTest, DeployThroughThePickerPassesTheCheckedComputers)
{
    page->ShowItem(kTask2);
    // Drops the calls made while the page was set up and shown, leaving those of the deployment to
    // be counted.
    fakes.task.ClearCalls();
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        EXPECT_EQ(picker->GetBtn(CQFPopWnd::BTN_OK)->text(), QStringLiteral("Deploy"));
        // The tree is filled through the event loop. Waiting for rows as well as for the end of
        // loading keeps an empty tree from passing as a loaded one.
        ASSERT_TRUE(
            hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); }, 10000));
        ClickCheck(picker, Child(picker->Root(), QStringLiteral("Lab")));
        ClickCheck(picker, Child(picker->Root(), QStringLiteral("Office")));
        Click(picker, CQFPopWnd::BTN_OK);
    });
    page->OnOperation(OPBTN_DEPLOY_TASK, QString());
    const std::vector<std::string> calls = fakes.task.Calls();
    // Lab gives H1 and Office gives H1 and H3; joined without the repeat this is "H1,H3", sent in
    // a single call.
    ASSERT_EQ(uifakes::CountOf(calls, "Deploy " + kTask2.toStdString() + " H1,H3"), 1)
        << "H1 of both groups once, in the first order";
}

TEST_F(TasksPageTest, MakeListOfANewTaskAndNoTaskNameAfterADelete)
{
    // Changes the fake after the page has fetched, so the service knows three tasks while the page
    // still knows two.
    fakes.task.SetTaskNames({QStringLiteral("Nightly"), QStringLiteral("Weekly"), QStringLiteral("Fresh")});
    const QString fresh = QStringLiteral("0000000A-0000-4000-8000-000000000003");
    EXPECT_FALSE(page->HasItem(fresh));
    CPageList* list = page->MakeList(fresh);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(page->HasItem(fresh)) << "known until the next fetch";
    EXPECT_EQ(list->GetId(), fresh);
    // A list from MakeList is not in the page's stack here, so the test releases it itself.
    list->Release();
    // An id that the service does not know either still gives a list, but the page does not take
    // it up as an item.
    CPageList* unknown = page->MakeList(QStringLiteral("FFFFFFFF-0000-4000-8000-000000000009"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_FALSE(page->HasItem(QStringLiteral("FFFFFFFF-0000-4000-8000-000000000009")));
    unknown->Release();

    page->ShowItem(kTask1);
    auto* current = dynamic_cast<CTaskComputerList*>(page->CurrentList());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetTitle(), QStringLiteral("Nightly"));
    NETHOSTID id;
    CopyToHostId(kTask1, &id);
    // Removes the task behind the page's back. The title changes without a refresh, so GetTitle
    // looks the name up when asked.
    fakes.task.RemoveTask(id, false);
    EXPECT_EQ(current->GetTitle(), QStringLiteral("No task name"));
}

TEST_F(TasksPageTest, EmptyPageWithNoTask)
{
    // The empty page can be built while tasks exist. It has no parent to delete it here, so the
    // test does.
    QWidget* empty = page->MakeEmptyPage();
    ASSERT_NE(empty, nullptr);
    const QList<QLabel*> labels = empty->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels[0]->text().contains(QStringLiteral("No Task")));
    const QList<QPushButton*> buttons = empty->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("NEW TASK"));
    EXPECT_EQ(buttons[0]->size(), QSize(230, 50));
    delete empty;
}

// Uses no fixture, because Network would add two tasks and this page must start with none.
TEST(TasksPageEmpty, NewTaskFromTheEmptyPageShowsItsTab)
{
    Bound fakes;
    CQFSyncObj wait;
    auto* page = new CTasks(&wait);
    page->resize(900, 600);
    page->show();
    page->Initialize();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !page->NeedsInitialize(); }, 10000));
    page->ShowItem(NULL_ITEM_ID);
    ASSERT_NE(page->GetEmptyPageContainer(), nullptr);
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return page->GetEmptyPageContainer()->isVisible(); }, 5000));
    EXPECT_EQ(page->GetListStack()->count(), 0);
    QPushButton* newTask = page->GetEmptyPageContainer()->findChild<QPushButton*>();
    ASSERT_NE(newTask, nullptr);

    QSignalSpy refreshed(page, &CRightBase::refresh);
    // The page asks for the switch to the new task, as the main window hands it on to the
    // navigation and back to the page.
    QSignalSpy switched(page, &CRightBase::OnSigSwitchswitchContent);
    // Stands in for the main window: without this connection the signal would be recorded, but no
    // tab shown. The page is also the context object, so the connection ends with it.
    QObject::connect(page, &CRightBase::OnSigSwitchswitchContent, page,
                     [page](int, const QString& id) { page->ShowItem(id); });
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        auto* wizard = qobject_cast<CAddTaskWnd*>(popup);
        ASSERT_NE(wizard, nullptr);
        wizard->NameField()->setText(QStringLiteral("From the empty page"));
        Click(wizard, CQFPopWnd::BTN_OK);
    });
    hvktest::UserClick(newTask);
    // Nothing is waited for after the click: the wizard, the creation, the refresh and the switch
    // must all be done when UserClick returns.
    ASSERT_EQ(fakes.task.created.size(), 1u);
    ASSERT_FALSE(refreshed.isEmpty());
    EXPECT_EQ(refreshed.first().at(0).toInt(), PAGE_KIND_TASKS);
    ASSERT_EQ(switched.size(), 1) << "the new task is not shown through the navigation";
    EXPECT_EQ(switched.first().at(0).toInt(), PAGE_KIND_TASKS);
    auto* list = dynamic_cast<CTaskComputerList*>(page->CurrentList());
    ASSERT_NE(list, nullptr) << "the new task's tab is shown";
    EXPECT_EQ(list->GetTitle(), QStringLiteral("From the empty page"));
    EXPECT_TRUE(page->GetListStack()->isVisible());
    page->Release();
}
