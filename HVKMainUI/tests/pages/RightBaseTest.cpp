// The page base: showing items, the dispatcher with its confirmations and closing step, the
// shared task operations and their worker, and the lost connection.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <algorithm>
#include <QSignalSpy>
#include <QLayout>
#include <QStackedWidget>

#include "ListDetail.h"
#include "OpBtnId.h"
#include "PageFakes.h"
#include "RightTitle.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using namespace pagetest;

namespace {

class RightBaseTest : public ::testing::Test {
protected:
    ServicesScope services;
    CQFSyncObj wait;

    // A page of the kind, initialised over the items, holding the caller's reference.
    TestPage* MakePage(int pageKind, const QStringList& items)
    {
        auto* page = new TestPage(pageKind, &wait);
        page->SetItems(items);
        page->Initialize();
        return page;
    }
    // The default group's page, shown, whose list's fetches give one computer.
    TestPage* ShownGroupPageWithOneComputer()
    {
        services.nodeMgr.hosts = {{"A", HostRecord("A", "PC-ONE", 0)}};
        TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0"});
        // The test's ticks are the only ones: a tick of the page's own timer while the test
        // waits would start the next fetch, of the rows as they were, and the test's own
        // tick would then merely find that fetch running.
        page->GetConnectionTimer()->stop();
        page->ListAt(0)->SetRows({HostRecord("A", "PC-ONE", 0)});
        page->ShowItem("0");
        page->show();
        // The fetch that showing the list started is merged when it ends.
        EXPECT_TRUE(hvktest::ProcessUntil([page] { return page->ListAt(0)->topLevelItemCount() == 1; }, hvktest::kAnswerMs));
        return page;
    }
    // The list's next fetch (started by a tick) has ended and waits for the next tick.
    static void FetchOnATick(TestPage* page)
    {
        page->onTimeout();
        page->ListAt(0)->WaitFetchIdle();
        hvktest::ProcessPosted();
    }
    static QString CurrentId(TestPage* page)
    {
        CPageList* list = page->CurrentList();
        return list ? list->GetId() : QString();
    }
};

TEST_F(RightBaseTest, InitialisationMakesTitleAndOneTabPerItemOnce)
{
    TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0", "5"});
    EXPECT_EQ(page->GetState(), 2);
    EXPECT_EQ(page->titlesMade, 1);
    EXPECT_EQ(page->fetchCalls.load(), 1);
    EXPECT_EQ(page->TabIds(), QStringList({"0", "5"}));
    ASSERT_NE(page->GetTitleBar(), nullptr);
    EXPECT_EQ(page->layout()->indexOf(page->GetTitleBar()), 0);
    page->Initialize();   // a ready page does not start again
    EXPECT_EQ(page->titlesMade, 1);
    EXPECT_EQ(page->TabIds(), QStringList({"0", "5"}));
    page->Release();
}

TEST_F(RightBaseTest, ShowItemNullKnownAndUnknownIds)
{
    TestPage* groups = MakePage(PAGE_KIND_GROUPS, {"0", "5"});
    groups->ShowItem("5");
    EXPECT_EQ(CurrentId(groups), "5");
    EXPECT_EQ(groups->lastShowList, 1);
    // No item on the Groups page: the default group's list becomes current, then the empty page.
    groups->ShowItem(NULL_ITEM_ID);
    EXPECT_EQ(CurrentId(groups), "0");
    EXPECT_EQ(groups->lastShowList, 0);
    ASSERT_NE(groups->GetEmptyPageContainer(), nullptr);
    EXPECT_EQ(groups->makeListCalls, 0);
    groups->Release();

    TestPage* tasks = MakePage(PAGE_KIND_TASKS, {"T1", "T2"});
    tasks->ShowItem("T2");
    EXPECT_EQ(CurrentId(tasks), "T2");
    tasks->ShowItem(NULL_ITEM_ID);
    EXPECT_EQ(CurrentId(tasks), "T2");   // no list is made current on the Tasks page
    EXPECT_EQ(tasks->lastShowList, 0);
    QWidget* empty = tasks->GetEmptyPageContainer();
    ASSERT_NE(empty, nullptr);
    tasks->ShowItem(NULL_ITEM_ID);
    EXPECT_EQ(tasks->GetEmptyPageContainer(), empty);   // made once

    // A known id makes no list; an unknown one makes exactly one, as a new current tab.
    tasks->ShowItem("T1");
    EXPECT_EQ(tasks->makeListCalls, 0);
    tasks->ShowItem("T9");
    EXPECT_EQ(tasks->makeListCalls, 1);
    EXPECT_EQ(tasks->TabIds(), QStringList({"T1", "T2", "T9"}));
    EXPECT_EQ(CurrentId(tasks), "T9");
    EXPECT_FALSE(tasks->CurrentList()->NeedsInitialize());
    tasks->ShowItem("T9");
    EXPECT_EQ(tasks->makeListCalls, 1);
    tasks->Release();
}

TEST_F(RightBaseTest, MakingAListCurrentTurnsItOnAndRefreshesTheTitle)
{
    TestPage* page = MakePage(PAGE_KIND_TASKS, {"T1", "T2"});
    TestList* second = page->ListAt(1);
    second->SetAutoRefresh(false);
    EXPECT_TRUE(second->NeedsInitialize());
    page->ShowItem("T2");
    EXPECT_TRUE(second->IsAutoRefresh());
    EXPECT_FALSE(second->NeedsInitialize());
    second->WaitFetchIdle();
    EXPECT_EQ(second->fetches.load(), 1);   // the first refresh started its fetch
    auto* caption = page->GetTitleBar()->CaptionLabel();
    EXPECT_TRUE(caption->text().contains("List T2"));
    page->Release();
}

// A page of many items finds an item's list by its id: showing one asks a few lists for their
// ids, whatever the number of items (a walk would ask every list, and the navigation presses
// its row again after each operation). The page's lists are made once, one per item.
TEST_F(RightBaseTest, ShowingAnItemFindsItsListWithoutAskingTheOthers)
{
    for (const int items : {0, 30, 120}) {
        SCOPED_TRACE(items);
        QStringList ids;
        for (int i = 0; i < items; ++i)
            ids << QStringLiteral("T%1").arg(i);
        TestPage* page = MakePage(PAGE_KIND_TASKS, ids);
        EXPECT_EQ(page->listsMade, items);
        ASSERT_EQ(page->GetListStack()->count(), items);
        const QString wanted = items > 0 ? ids.last() : QStringLiteral("T0");
        auto idReads = [&] {
            int reads = 0;
            for (int i = 0; i < page->GetListStack()->count(); ++i)
                reads += page->ListAt(i)->idReads.exchange(0);
            return reads;
        };
        idReads();
        page->ShowItem(wanted);
        ASSERT_NE(page->CurrentList(), nullptr);
        EXPECT_EQ(page->CurrentList()->GetId(), wanted);
        EXPECT_LE(idReads(), 8) << "ids asked to show one item";
        EXPECT_EQ(page->listsMade, std::max(items, 1)) << "an item without a list gets one, the others keep theirs";
        // Shown again: the same list, still without a walk.
        page->ShowItem(wanted);
        EXPECT_LE(idReads(), 8);
        EXPECT_EQ(page->listsMade, std::max(items, 1));
        page->Release();
    }
}

TEST_F(RightBaseTest, DeleteGroupAsksAndOnlyTheConfirmingAnswerGoesOn)
{
    TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0", "5"});
    page->ShowItem("5");
    QSignalSpy refreshes(page, &CRightBase::refresh);

    services.boxAnswer = [](const BoxCall&) { return 0x100; };
    page->OnOperation(OPBTN_DELETE_GROUP, QString());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].type, 1);
    EXPECT_EQ(services.boxes[0].text,
              "Are you sure you want to delete the selected Group(s)?<br><br>Group: <b>List 5</b>")
        << "the group of the list the deletion takes";
    EXPECT_EQ(services.boxes[0].buttons, 0x104);
    EXPECT_EQ(services.boxes[0].caption, "{caption}Delete");
    EXPECT_TRUE(page->operations.empty());
    EXPECT_EQ(page->staleRemovals, 0);
    EXPECT_EQ(refreshes.count(), 0);

    // Confirmed: the page deletes (the group is gone at the next fetch) and the base drops
    // the stale tab and refreshes.
    services.boxAnswer = [](const BoxCall&) { return 0x4; };
    page->SetItems({"0"});
    page->OnOperation(OPBTN_DELETE_GROUP, QString());
    ASSERT_EQ(page->operations.size(), 1u);
    EXPECT_EQ(page->operations[0].first, OPBTN_DELETE_GROUP);
    EXPECT_EQ(page->staleRemovals, 1);
    EXPECT_EQ(page->TabIds(), QStringList({"0"}));
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(refreshes.at(0).at(0).toInt(), PAGE_KIND_GROUPS);

    // Delete Logs has its own question; other bits ask none.
    TestPage* logs = MakePage(PAGE_KIND_LOGS, {"Logs"});
    logs->ShowItem("Logs");
    services.boxAnswer = [](const BoxCall&) { return 0x100; };
    logs->OnOperation(OPBTN_DELETE_LOGS, QString());
    EXPECT_TRUE(services.boxes.back().text.startsWith("Are you sure you want to delete the selected Log(s)?"));
    EXPECT_TRUE(logs->operations.empty());
    const size_t asked = services.boxes.size();
    logs->OnOperation(OPBTN_EXPORT_LOGS, QString());
    EXPECT_EQ(services.boxes.size(), asked);
    EXPECT_EQ(logs->operations.size(), 1u);
    logs->Release();
    page->Release();
}

TEST_F(RightBaseTest, DispatcherTable)
{
    struct Case {
        int op;
        bool handled;
        int staleRemovals;
        int refreshes;
    };
    const Case cases[] = {
        {OPBTN_ADD_COMPUTER, false, 0, 0},   // not handled: no closing step
        {OPBTN_ADD_COMPUTER, true, 0, 1},    // handled: the closing step runs all the same
        {OPBTN_DELETE_TASK, false, 1, 1},    // no question; always the stale tabs and a refresh
        {OPBTN_DELETE_COMPUTER, false, 0, 1},
        {OPBTN_DELETE_COMPUTER, true, 0, 0},  // handled ends the operation
        {OPBTN_DELETE_TASK, true, 0, 0},
    };
    for (const Case& c : cases) {
        TestPage* page = MakePage(PAGE_KIND_TASKS, {"T1", "T2"});
        page->ShowItem("T1");
        page->doOperationResult = c.handled;
        QSignalSpy refreshes(page, &CRightBase::refresh);
        page->OnOperation(c.op, QStringLiteral("data"));
        ASSERT_EQ(page->operations.size(), 1u);
        EXPECT_EQ(page->operations[0].second, "data");
        EXPECT_EQ(page->staleRemovals, c.staleRemovals) << std::hex << c.op << " " << c.handled;
        EXPECT_EQ(refreshes.count(), c.refreshes) << std::hex << c.op << " " << c.handled;
        EXPECT_TRUE(services.boxes.empty());
        page->Release();
    }
}

TEST_F(RightBaseTest, ViewLogsSendsOnlyNonEmptyTermsAndEndsTheOperation)
{
    TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0"});
    page->ShowItem("0");
    TestList* list = page->ListAt(0);
    QSignalSpy logs(page, &CRightBase::showLog);
    QSignalSpy refreshes(page, &CRightBase::refresh);

    page->OnOperation(OPBTN_VIEW_LOGS, QString());   // no current row: no term
    EXPECT_EQ(logs.count(), 0);
    EXPECT_EQ(refreshes.count(), 0);

    auto* computer = new QTreeWidgetItem(list);
    computer->setText(0, "PC-ONE");
    computer->setData(0, LIST_ROLE_ID, "A");
    auto* task = new QTreeWidgetItem(computer);
    task->setText(1, "Nightly");
    task->setData(0, LIST_ROLE_ID, "T1");
    list->setCurrentItem(computer);
    page->OnOperation(OPBTN_VIEW_LOGS, QString());
    ASSERT_EQ(logs.count(), 1);
    EXPECT_EQ(logs.at(0).at(0).toStringList(), QStringList({"PC-ONE"}));
    list->setCurrentItem(task);
    page->OnOperation(OPBTN_VIEW_LOGS, QString());
    ASSERT_EQ(logs.count(), 2);
    EXPECT_EQ(logs.at(1).at(0).toStringList(), QStringList({"PC-ONE", "Nightly"}));
    EXPECT_EQ(refreshes.count(), 0);

    // On the Tasks page the second term is the task's name, looked up once.
    services.taskNames.insert("T5", "Weekly");
    TestPage* tasks = MakePage(PAGE_KIND_TASKS, {"T5"});
    tasks->ShowItem("T5");
    QSignalSpy taskLogs(tasks, &CRightBase::showLog);
    tasks->OnOperation(OPBTN_VIEW_LOGS, QString());
    ASSERT_EQ(taskLogs.count(), 1);
    EXPECT_EQ(taskLogs.at(0).at(0).toStringList(), QStringList({"Weekly"}));
    tasks->Release();
    page->Release();
}

TEST_F(RightBaseTest, TaskOperationWorkerMakesExactlyTheCalls)
{
    TestPage* page = MakePage(PAGE_KIND_TASKS, {"T1"});
    const QMap<QString, QStringList> tasks = {{"T1", {"A", "B"}}, {"T2", {"C"}}};
    struct Case {
        int op;
        std::vector<std::string> calls;
        std::vector<bool> undeploys;
    };
    const Case cases[] = {
        {OPBTN_EXECUTE_NOW,
         {"GetTaskInfo T1", "ExcuteTask T1 7 A,B", "GetTaskInfo T2", "ExcuteTask T2 7 C"},
         {}},
        {OPBTN_DISABLE, {"GetTaskInfo T1", "EnableTask T1 A,B off", "GetTaskInfo T2", "EnableTask T2 C off"}, {}},
        {OPBTN_ENABLE, {"GetTaskInfo T1", "EnableTask T1 A,B on", "GetTaskInfo T2", "EnableTask T2 C on"}, {}},
        {OPBTN_UNDEPLOY_TASK, {"GetTaskInfo T1", "GetTaskInfo T2"}, {true, true}},
    };
    for (const Case& c : cases) {
        services.task.calls.clear();
        services.undeploys.clear();
        EXPECT_EQ(page->TaskOperationWorker(tasks, c.op, true), 0u);
        EXPECT_EQ(services.task.Calls(), c.calls) << std::hex << c.op;
        ASSERT_EQ(services.undeploys.size(), c.undeploys.size());
        for (size_t i = 0; i < c.undeploys.size(); ++i)
            EXPECT_EQ(services.undeploys[i].removeImages, c.undeploys[i]);
    }
    ASSERT_EQ(services.undeploys.size(), 2u);
    EXPECT_EQ(services.undeploys[0].task, "T1");
    EXPECT_EQ(services.undeploys[0].hosts, QStringList({"A", "B"}));
    EXPECT_EQ(services.undeploys[1].hosts, QStringList({"C"}));

    // The last call decides: T1 failing and T2 succeeding is success, the other way round not.
    services.task.callFailures = {{"T1", 0x1230001}};
    EXPECT_EQ(page->TaskOperationWorker(tasks, OPBTN_EXECUTE_NOW, false), 0u);
    services.task.callFailures = {{"T2", 0x1230001}};
    EXPECT_EQ(page->TaskOperationWorker(tasks, OPBTN_EXECUTE_NOW, false), 0x1230001u);
    // A task whose summary cannot be read is skipped.
    services.task.callFailures.clear();
    services.task.infoFailures = {{"T2", 0x4560075}};
    services.task.calls.clear();
    EXPECT_EQ(page->TaskOperationWorker(tasks, OPBTN_ENABLE, false), 0x4560075u);
    EXPECT_EQ(services.task.Calls(),
              (std::vector<std::string>{"GetTaskInfo T1", "EnableTask T1 A,B on", "GetTaskInfo T2"}));

    EXPECT_EQ(page->TaskOperationWorker({}, OPBTN_ENABLE, false), 0x14C0001u);
    services.taskBound = false;
    EXPECT_EQ(page->TaskOperationWorker(tasks, OPBTN_ENABLE, false), 0x14C0001u);
    page->Release();
}

TEST_F(RightBaseTest, EditAndNewSingleTaskOpenTheWizardThroughItsHook)
{
    TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0"});
    TestList* list = page->ListAt(0);
    list->SetRows({HostRecord("A", "PC-ONE", 0), HostRecord("B", "PC-TWO", 0)});
    services.nodeMgr.hosts = {{"A", HostRecord("A", "PC-ONE", 0)}, {"B", HostRecord("B", "PC-TWO", 0)}};
    page->ShowItem("0");   // starts the list's first fetch
    list->WaitFetchIdle();
    ASSERT_TRUE(list->RefreshChanged(false));
    QTreeWidgetItem* pcA = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->data(0, LIST_ROLE_ID).toString() == "A")
            pcA = list->topLevelItem(i);
    }
    ASSERT_NE(pcA, nullptr);

    // New Single Task needs exactly one computer.
    page->OnOperation(OPBTN_NEW_SINGLE_TASK, QString());
    EXPECT_TRUE(services.wizards.empty());
    pcA->setSelected(true);
    page->OnOperation(OPBTN_NEW_SINGLE_TASK, QString());
    ASSERT_EQ(services.wizards.size(), 1u);
    EXPECT_EQ(services.wizards[0].taskId, "");
    EXPECT_EQ(services.wizards[0].hostId, "A");
    EXPECT_EQ(services.wizards[0].hostName, "PC-ONE");
    EXPECT_EQ(services.wizards[0].kind, 0);

    // Edit Task needs exactly one task.
    list->clearSelection();
    auto* task = new QTreeWidgetItem(pcA);
    task->setData(0, LIST_ROLE_ID, "T1");
    pcA->setExpanded(true);
    task->setSelected(true);
    page->OnOperation(OPBTN_EDIT_TASK, QString());
    ASSERT_EQ(services.wizards.size(), 2u);
    EXPECT_EQ(services.wizards[1].taskId, "T1");
    EXPECT_EQ(services.wizards[1].hostId, "A");
    EXPECT_EQ(services.wizards[1].hostName, "PC-ONE");

    // Without the task editor the hook is empty and nothing happens.
    GetPageServices().runTaskWizard = nullptr;
    page->OnOperation(OPBTN_EDIT_TASK, QString());
    EXPECT_EQ(services.wizards.size(), 2u);
    page->Release();
}

TEST_F(RightBaseTest, UndeployQuestionCheckBoxReachesUndeployTask)
{
    TestPage* page = MakePage(PAGE_KIND_TASKS, {"T1"});
    TestList* list = page->ListAt(0);
    services.nodeMgr.hosts = {{"A", HostRecord("A", "PC-ONE", 0)}};
    list->SetRows({HostRecord("A", "PC-ONE", 0)});
    page->ShowItem("T1");
    list->WaitFetchIdle();
    ASSERT_TRUE(list->RefreshChanged(false));
    list->topLevelItem(0)->setSelected(true);

    // Cancelled: no worker runs.
    hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_CANCEL)); });
    page->OnOperation(OPBTN_UNDEPLOY_TASK, QString());
    EXPECT_TRUE(services.task.Calls().empty());
    EXPECT_TRUE(services.undeploys.empty());

    // Ticked and confirmed: the worker undeploys with the images.
    for (bool tick : {true, false}) {
        services.undeploys.clear();
        hvktest::OnNextModal([tick](CQFPopWnd* box) {
            QCheckBox* check = box->findChild<QCheckBox*>();
            ASSERT_NE(check, nullptr);
            EXPECT_FALSE(check->isChecked());
            check->setChecked(tick);
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
        });
        page->OnOperation(OPBTN_UNDEPLOY_TASK, QString());
        ASSERT_EQ(services.undeploys.size(), 1u);
        EXPECT_EQ(services.undeploys[0].task, "T1");
        EXPECT_EQ(services.undeploys[0].hosts, QStringList({"A"}));
        EXPECT_EQ(services.undeploys[0].removeImages, tick);
    }
    EXPECT_TRUE(services.errors.empty());

    // A failed undeploy is shown.
    services.undeployResult = 0x2d60001;
    hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
    page->OnOperation(OPBTN_UNDEPLOY_TASK, QString());
    EXPECT_EQ(services.errors, std::vector<RESULT64>({0x2d60001}));
    page->Release();
}

TEST_F(RightBaseTest, LostConnectionGivesOneBoxAndOneLogout)
{
    TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0"});
    page->ShowItem("0");
    QSignalSpy logouts(page, &CRightBase::logout);

    page->onTimeout();   // hidden: nothing is checked
    services.nodeMgr.connected = 0;
    page->onTimeout();
    EXPECT_TRUE(services.boxes.empty());

    page->show();
    services.boxAnswer = [page](const BoxCall&) {
        // The timer would tick while the modal box is open.
        page->onTimeout();
        page->onTimeout();
        return 0x2000;
    };
    page->onTimeout();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].type, 3);
    EXPECT_EQ(services.boxes[0].text, "Server connected failed, please check the connection and login again.");
    EXPECT_EQ(services.boxes[0].detail, "Connect failed");
    EXPECT_EQ(services.boxes[0].buttons, 0x2000);
    EXPECT_EQ(services.boxes[0].caption, "");
    EXPECT_EQ(logouts.count(), 1);
    EXPECT_FALSE(page->GetConnectionTimer()->isActive());

    // The page never checks again.
    page->onTimeout();
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(logouts.count(), 1);
    page->hide();
    page->Release();
}

// The console closed (or logged off) while a tick merges rows: the close, handled among the
// merge's events, marks the program as ending, hides the window and stops the message
// centre. The tick then finds no connection, but that is no lost connection: no box (it
// would wait for OK over a hidden window, and the program would not end) and no log off.
TEST_F(RightBaseTest, ClosedDuringAMergeTheTickShowsNoBox)
{
    for (const bool exiting : {true, false}) {
        SCOPED_TRACE(exiting ? "closed" : "logged off");
        services.nodeMgr.connected = 1;
        TestPage* page = ShownGroupPageWithOneComputer();
        TestList* list = page->ListAt(0);
        QSignalSpy logouts(page, &CRightBase::logout);
        list->SetRows({HostRecord("A", "PC-ONE", 4)});
        FetchOnATick(page);
        list->fillRows = 0;
        list->fill = [&](QTreeWidgetItem* row) {
            row->setText(1, QStringLiteral("filled"));
            if (exiting)
                Util::ExitExe();
            page->hide();
            services.nodeMgr.connected = 0;
        };
        page->onTimeout();
        Util::ResetExitExe();
        EXPECT_EQ(list->fillRows, 1);
        EXPECT_TRUE(services.boxes.empty());
        EXPECT_EQ(logouts.count(), 0);
        list->fill = nullptr;
        page->Release();
    }
}

TEST_F(RightBaseTest, ConnectedPageRefreshesTheCurrentListOnItsTicks)
{
    TestPage* page = ShownGroupPageWithOneComputer();
    TestList* list = page->ListAt(0);
    QSignalSpy refreshes(page, &CRightBase::refresh);
    services.nodeMgr.hosts["B"] = HostRecord("B", "PC-TWO", 0);
    list->SetRows({HostRecord("A", "PC-ONE", 0), HostRecord("B", "PC-TWO", 0)});
    FetchOnATick(page);   // a tick's fetch waits for the next tick (one fetch every other tick)
    EXPECT_EQ(list->topLevelItemCount(), 1);
    page->onTimeout();    // takes it: a row added
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_TRUE(services.boxes.empty());
    page->hide();
    page->Release();
}

// The rows of a list that the page shows appear as soon as its fetch ends, not at the page's
// next tick; a hidden page merges nothing.
TEST_F(RightBaseTest, ShownListIsFilledWhenItsFetchEndsWithoutATick)
{
    services.nodeMgr.hosts = {{"A", HostRecord("A", "PC-ONE", 0)}};
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        TestPage* page = MakePage(PAGE_KIND_GROUPS, {"0"});
        page->GetConnectionTimer()->stop();
        TestList* list = page->ListAt(0);
        list->SetRows({HostRecord("A", "PC-ONE", 0)});
        QSignalSpy refreshes(page, &CRightBase::refresh);
        page->setVisible(shown);
        page->ShowItem("0");
        list->WaitFetchIdle();
        EXPECT_EQ(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == 1; }, shown ? hvktest::kAnswerMs : 100), shown);
        EXPECT_EQ(refreshes.count(), shown ? 1 : 0);
        EXPECT_EQ(list->fetches.load(), 1);
        page->hide();
        page->Release();
    }
}

TEST_F(RightBaseTest, StaleTabsAreDroppedAndTheirListsDestroyed)
{
    TestPage* page = MakePage(PAGE_KIND_TASKS, {"T1", "T2", "T3"});
    std::atomic<bool> destroyed{false};
    page->ListAt(1)->destroyedFlag = &destroyed;
    page->SetItems({"T1", "T3"});
    page->RemoveStaleTabs();
    EXPECT_EQ(page->TabIds(), QStringList({"T1", "T3"}));
    EXPECT_TRUE(destroyed.load());
    page->Release();
}

}  // namespace
