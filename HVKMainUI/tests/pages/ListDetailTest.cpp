// The list base: the loading protocol, the merge of fetched rows, the operation masks of
// every page kind, the stored column widths and the wait for a running fetch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QVariant>
#include <thread>

#include "ListDetail.h"
#include "OpBtnId.h"
#include "PageFakes.h"
#include "RightMenu.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using namespace pagetest;

namespace {

// A list with the fake shell, ready (initialised), its rows handed by the fake cache.
class ListDetailTest : public ::testing::Test {
protected:
    ServicesScope services;

    TestList* MakeList(int pageKind, const QString& id)
    {
        auto* list = new TestList(pageKind, id);
        list->Initialize(nullptr);
        return list;
    }

    // Puts computers into the fake cache and into the list's next fetch.
    void Offer(TestList* list, const QList<_HOST_INFO_DATA>& rows)
    {
        for (const _HOST_INFO_DATA& row : rows)
            services.nodeMgr.hosts.insert(QString::fromUtf16(row.HOSTID), row);
        list->SetRows(rows);
    }

    // One whole round of the protocol: the call that starts the fetch, then the merge.
    bool Merge(TestList* list)
    {
        EXPECT_FALSE(list->RefreshChanged(false));
        list->WaitFetchIdle();
        return list->RefreshChanged(false);
    }

    // The ids of every row, sorted (the list sorts its rows itself).
    static QStringList RowIds(TestList* list)
    {
        QStringList ids;
        list->GetSelectedIds(ids, true);
        ids.sort();
        return ids;
    }
    static QTreeWidgetItem* RowOf(TestList* list, const QString& id)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->data(0, LIST_ROLE_ID).toString() == id)
                return list->topLevelItem(i);
        }
        return nullptr;
    }
};

TEST_F(ListDetailTest, LoadingProtocolStartsTakesAndStartsAgain)
{
    TestList* list = MakeList(PAGE_KIND_GROUPS, "0");
    list->SetRows({HostRecord("A", "alpha", 0)});
    HostRows rows;

    list->HoldNextFetch();
    EXPECT_FALSE(list->TakeFetchedRows(rows));   // starts the fetch
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->FetchEntered(); }, 10000));
    EXPECT_FALSE(list->TakeFetchedRows(rows));   // while it runs
    EXPECT_EQ(list->fetches.load(), 0);
    list->ReleaseFetch();
    list->WaitFetchIdle();

    EXPECT_TRUE(list->TakeFetchedRows(rows));    // takes the result
    EXPECT_EQ(rows.keys(), QStringList({"A"}));
    EXPECT_EQ(list->fetches.load(), 1);

    EXPECT_FALSE(list->TakeFetchedRows(rows));   // starts the next one
    list->WaitFetchIdle();
    EXPECT_EQ(list->fetches.load(), 2);
    list->Release();
}

TEST_F(ListDetailTest, NotReadyOrAutoRefreshOffStartsNothing)
{
    auto* fresh = new TestList(PAGE_KIND_GROUPS, "0");
    EXPECT_TRUE(fresh->NeedsInitialize());
    EXPECT_FALSE(fresh->RefreshChanged(true));
    EXPECT_FALSE(fresh->IsFetching());

    TestList* off = MakeList(PAGE_KIND_GROUPS, "0");
    EXPECT_FALSE(off->NeedsInitialize());
    off->SetAutoRefresh(false);
    EXPECT_FALSE(off->RefreshChanged(true));
    EXPECT_FALSE(off->IsFetching());
    // Neither starts a fetch later on its own (a time wait: one would come meanwhile).
    hvktest::ProcessPosted();
    hvktest::ProcessFor(20);
    EXPECT_EQ(fresh->fetches.load() + off->fetches.load(), 0);
    fresh->Release();
    off->Release();
}

TEST_F(ListDetailTest, MergeUpdatesRemovesAndAddsInPlace)
{
    TestList* list = MakeList(PAGE_KIND_GROUPS, "0");
    Offer(list, {HostRecord("A", "alpha", 0), HostRecord("B", "bravo", 0), HostRecord("C", "charlie", 4)});
    EXPECT_TRUE(Merge(list));   // three rows added
    ASSERT_EQ(RowIds(list), QStringList({"A", "B", "C"}));
    EXPECT_EQ(list->fillRows, 3);

    QTreeWidgetItem* rowA = RowOf(list, "A");
    QTreeWidgetItem* rowB = RowOf(list, "B");
    EXPECT_EQ(rowA->text(0), "alpha");
    EXPECT_EQ(rowA->data(0, LIST_ROLE_NETSTATE).toInt(), 0);
    EXPECT_EQ(rowA->data(0, LIST_ROLE_PICTURE).toString(), CListDetail::StateIconPath(0));
    EXPECT_EQ(RowOf(list, "C")->data(0, LIST_ROLE_PICTURE).toString(), Util::getResFullPath("../res/state_closed.png"));
    // An account the service cannot read shows as the state it comes with.
    EXPECT_EQ(CListDetail::StateIconPath(HOST_STATE_LOGON_FAILED | HOST_STATE_ACCOUNT_UNREADABLE),
              Util::getResFullPath("../res/state_locked.png"));
    EXPECT_EQ(CListDetail::StateIconPath(HOST_STATE_NOT_CONNECTED | HOST_STATE_ACCOUNT_UNREADABLE),
              Util::getResFullPath("../res/state_closed.png"));
    auto* child = new QTreeWidgetItem(rowB);
    child->setData(0, LIST_ROLE_ID, "T1");
    rowB->setExpanded(true);
    rowA->setSelected(true);

    // Only a text changes: the row objects, the selection and the expansion stay, no change.
    Offer(list, {HostRecord("A", "alpha-renamed", 0), HostRecord("B", "bravo", 0), HostRecord("C", "charlie", 4)});
    EXPECT_FALSE(Merge(list));
    EXPECT_EQ(RowOf(list, "A"), rowA);
    EXPECT_EQ(rowA->text(0), "alpha-renamed");
    EXPECT_TRUE(rowA->isSelected());
    EXPECT_TRUE(rowB->isExpanded());
    EXPECT_EQ(rowB->childCount(), 1);

    // A state changes.
    Offer(list, {HostRecord("A", "alpha-renamed", 1), HostRecord("B", "bravo", 0), HostRecord("C", "charlie", 4)});
    EXPECT_TRUE(Merge(list));
    EXPECT_EQ(rowA->data(0, LIST_ROLE_PICTURE).toString(), Util::getResFullPath("../res/state_locked.png"));

    // C goes, D comes; a failed lookup leaves B as it was although its record changed.
    services.nodeMgr.failingLookups.insert("B");
    Offer(list, {HostRecord("A", "alpha-renamed", 1), HostRecord("B", "bravo-new", 2), HostRecord("D", "delta", 0)});
    services.nodeMgr.hosts.remove("C");
    EXPECT_TRUE(Merge(list));
    EXPECT_EQ(RowIds(list), QStringList({"A", "B", "D"}));
    EXPECT_EQ(RowOf(list, "B"), rowB);
    EXPECT_EQ(rowB->text(0), "bravo");
    EXPECT_EQ(rowB->data(0, LIST_ROLE_NETSTATE).toInt(), 0);

    // A row whose lookup fails when it is added stays empty and goes at the next merge.
    services.nodeMgr.failingLookups = {"E"};
    Offer(list, {HostRecord("A", "alpha-renamed", 1), HostRecord("B", "bravo", 0), HostRecord("D", "delta", 0),
                 HostRecord("E", "echo", 0)});
    EXPECT_FALSE(Merge(list));
    EXPECT_EQ(RowIds(list), QStringList({"", "A", "B", "D"}));
    services.nodeMgr.failingLookups.clear();
    Offer(list, {HostRecord("A", "alpha-renamed", 1), HostRecord("B", "bravo", 0), HostRecord("D", "delta", 0)});
    EXPECT_FALSE(Merge(list));
    EXPECT_EQ(RowIds(list), QStringList({"A", "B", "D"}));
    list->Release();
}

TEST_F(ListDetailTest, WithoutFacadeRowsStayButGoneRowsGo)
{
    TestList* list = MakeList(PAGE_KIND_GROUPS, "0");
    Offer(list, {HostRecord("A", "alpha", 0), HostRecord("B", "bravo", 0)});
    EXPECT_TRUE(Merge(list));
    services.nodeMgrBound = false;
    list->SetRows({HostRecord("A", "renamed", 4)});
    EXPECT_FALSE(Merge(list));
    EXPECT_EQ(RowIds(list), QStringList({"A"}));
    EXPECT_EQ(list->topLevelItem(0)->text(0), "alpha");
    list->Release();
}

// The Groups page's list: two computers, each with one task row, in a group of a type.
class GroupMaskTest : public ListDetailTest {
protected:
    TestList* list = nullptr;
    QTreeWidgetItem* pcA = nullptr;
    QTreeWidgetItem* pcB = nullptr;
    QTreeWidgetItem* taskA = nullptr;
    QTreeWidgetItem* taskB = nullptr;

    void SetUp() override
    {
        services.groupTypes = {{0, GROUP_TYPE_DEFAULT}, {2, GROUP_TYPE_STATIC}, {4, GROUP_TYPE_RULE_OS},
                               {8, GROUP_TYPE_RULE_IP}};
        list = MakeList(PAGE_KIND_GROUPS, "0");
        pcA = Row(nullptr, "A");
        pcB = Row(nullptr, "B");
        taskA = Row(pcA, "T1");
        taskB = Row(pcB, "T1");
        pcA->setExpanded(true);
        pcB->setExpanded(true);
    }
    void TearDown() override { list->Release(); }

    QTreeWidgetItem* Row(QTreeWidgetItem* parent, const QString& id)
    {
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(list);
        row->setData(0, LIST_ROLE_ID, id);
        return row;
    }
    int Mask(const QString& group, std::initializer_list<QTreeWidgetItem*> selected)
    {
        list->clearSelection();
        list->SetListId(group);
        for (QTreeWidgetItem* row : selected)
            row->setSelected(true);
        return list->GetOperationMask(PAGE_KIND_GROUPS, false);
    }
};

TEST_F(GroupMaskTest, GroupsPageMasksByGroupTypeAndSelection)
{
    struct Case {
        const char* group;
        std::vector<int> rows;   // 0 pcA, 1 pcB, 2 taskA, 3 taskB
        int mask;
    };
    const Case cases[] = {
        {"0", {}, 0x5c},         {"2", {}, 0x606},        {"4", {}, 0x406},        {"8", {}, 0x406},
        {"99", {}, 0x5c},  // a group that cannot be read counts as the default group
        {"0", {0}, 0x401039c},   {"0", {0, 1}, 0x1039c},  {"2", {0}, 0x4020384},   {"2", {0, 1}, 0x20384},
        {"4", {0}, 0x4000384},   {"8", {0, 1}, 0x384},
        {"0", {0, 2}, 0},        {"2", {1, 3}, 0},
    };
    for (const Case& c : cases) {
        std::vector<QTreeWidgetItem*> rows = {pcA, pcB, taskA, taskB};
        list->clearSelection();
        list->SetListId(c.group);
        for (int index : c.rows)
            rows[static_cast<size_t>(index)]->setSelected(true);
        EXPECT_EQ(list->GetOperationMask(PAGE_KIND_GROUPS, false), c.mask) << "group " << c.group;
        if (c.rows.empty()) {
            EXPECT_EQ(list->GetOperationMask(PAGE_KIND_GROUPS, true), c.mask) << "group " << c.group;
        }
    }
}

TEST_F(GroupMaskTest, TaskRowsFollowTheirStatusRecords)
{
    // Neither record disabled: Enable goes; the default group adds Add Computer and Add Multiple.
    services.SetStatus("T1", "A", TASKSTATE_IDLE, 0);
    EXPECT_EQ(Mask("2", {taskA}), 0xb900);
    EXPECT_EQ(Mask("0", {taskA}), 0xb918);
    // Any disabled record: Disable goes.
    services.SetStatus("T1", "B", TASKSTATE_IDLE, TASKFLAG_DISABLED);
    EXPECT_EQ(Mask("2", {taskA, taskB}), 0xd900);
    // The last record read runs: both go.
    services.SetStatus("T1", "B", TASKSTATE_RUNNING, 0);
    EXPECT_EQ(Mask("2", {taskA, taskB}), 0x9900);
    // Every look-up failing: no record shows a disabled task, so Enable goes as for enabled ones.
    services.statuses.clear();
    EXPECT_EQ(Mask("2", {taskA, taskB}), 0xb900);
    // The selection's mask rebuilt the context menu with the list's group.
    ASSERT_NE(list->GetContextMenu(), nullptr);
    EXPECT_EQ(list->GetContextMenu()->GetGroupId(), "2");
}

TEST_F(ListDetailTest, TasksAndLogsPagesMasks)
{
    services.SetStatus("T1", "A", TASKSTATE_IDLE, 0);
    services.SetStatus("T1", "B", TASKSTATE_IDLE, TASKFLAG_DISABLED);
    TestList* tasks = MakeList(PAGE_KIND_TASKS, "T1");
    TestList* logs = MakeList(PAGE_KIND_LOGS, "Logs");
    for (TestList* list : {tasks, logs}) {
        for (const char* id : {"A", "B"})
            (new QTreeWidgetItem(list))->setData(0, LIST_ROLE_ID, QString(id));
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(elsewhere);
    layout->addWidget(tasks);
    layout->addWidget(logs);
    window.show();
    QApplication::setActiveWindow(&window);
    elsewhere->setFocus();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return elsewhere->hasFocus(); }, 5000));

    EXPECT_EQ(tasks->GetOperationMask(PAGE_KIND_TASKS, true), 0x1124);
    EXPECT_EQ(tasks->GetOperationMask(PAGE_KIND_TASKS, false), 0x1124);   // nothing selected
    tasks->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(tasks->GetOperationMask(PAGE_KIND_TASKS, false), 0xa900);   // without the focus too
    tasks->setFocus();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return tasks->hasFocus(); }, 5000));
    EXPECT_EQ(tasks->GetOperationMask(PAGE_KIND_TASKS, false), 0xa900);   // less Enable
    tasks->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(tasks->GetOperationMask(PAGE_KIND_TASKS, false), 0xc900);   // less Disable

    auto* empty = MakeList(PAGE_KIND_LOGS, "Logs");
    EXPECT_EQ(empty->GetOperationMask(PAGE_KIND_LOGS, true), 0);
    EXPECT_EQ(empty->GetOperationMask(PAGE_KIND_LOGS, false), 0);
    empty->Release();
    EXPECT_EQ(logs->GetOperationMask(PAGE_KIND_LOGS, true), 0x100000);
    logs->topLevelItem(0)->setSelected(true);
    elsewhere->setFocus();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return elsewhere->hasFocus(); }, 5000));
    EXPECT_EQ(logs->GetOperationMask(PAGE_KIND_LOGS, false), 0x380000);   // without the focus too
    logs->setFocus();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return logs->hasFocus(); }, 5000));
    EXPECT_EQ(logs->GetOperationMask(PAGE_KIND_LOGS, false), 0x380000);

    layout->removeWidget(tasks);
    layout->removeWidget(logs);
    tasks->setParent(nullptr);
    logs->setParent(nullptr);
    tasks->Release();
    logs->Release();
}

TEST_F(ListDetailTest, SelectedTaskMapByPage)
{
    TestList* tasks = MakeList(PAGE_KIND_TASKS, "T7");
    QMap<QString, QStringList> map;
    tasks->GetSelectedTaskHosts(map, nullptr);
    EXPECT_EQ(map, (QMap<QString, QStringList>{{"T7", {"T7"}}}));
    for (const char* id : {"A", "B"})
        (new QTreeWidgetItem(tasks))->setData(0, LIST_ROLE_ID, QString(id));
    tasks->topLevelItem(1)->setSelected(true);
    map.clear();
    tasks->GetSelectedTaskHosts(map, nullptr);
    EXPECT_EQ(map, (QMap<QString, QStringList>{{"T7", {"B"}}}));
    tasks->Release();
}

TEST_F(ListDetailTest, FourColumnsStoreThreeWidthsOneColumnNone)
{
    auto* four = new TestList(PAGE_KIND_TASKS, "T1", 4);
    four->setColumnWidth(0, 111);
    four->setColumnWidth(1, 122);
    four->setColumnWidth(2, 133);
    four->Release();
    QVariant stored;
    ASSERT_TRUE(Util::readIni("page1", "header-width", stored, "userconfig"));
    EXPECT_EQ(stored.toStringList(), QStringList({"111", "122", "133"}));

    // The next list of that kind starts from them.
    auto* next = new TestList(PAGE_KIND_TASKS, "T2", 4);
    EXPECT_EQ(next->GetSavedColumnWidths(), QStringList({"111", "122", "133"}));
    next->Release();

    auto* one = new TestList(PAGE_KIND_LOGS, "Logs", 1);
    one->Release();
    QVariant none;
    EXPECT_FALSE(Util::readIni("page2", "header-width", none, "userconfig"));
}

// A row that counts its own deletion.
class CountedRow : public QTreeWidgetItem {
public:
    explicit CountedRow(int* freed) : m_freed(freed) {}
    ~CountedRow() override { ++*m_freed; }

private:
    int* m_freed;
};

TEST_F(ListDetailTest, ClearingSoonEmptiesAtOnceAndFreesTheRowsFromTheEventLoop)
{
    constexpr int kRows = 5000;
    int freed = 0;
    // kRows counted rows, each with a counted child.
    auto fill = [&](TestList* list) {
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < kRows; ++i) {
            auto* row = new CountedRow(&freed);
            row->setText(0, QString::number(i));
            row->addChild(new CountedRow(&freed));
            rows << row;
        }
        list->addTopLevelItems(rows);
    };
    TestList* list = MakeList(PAGE_KIND_LOGS, "Logs");
    fill(list);
    list->topLevelItem(3)->setSelected(true);
    list->ClearRowsSoon();
    // Empty at once, without the wait for thousands of deletions.
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(list->RowsToFree(), kRows);
    // The list takes new rows meanwhile; the old ones are all freed by the event loop.
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{"new"}));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return freed == 2 * kRows; }, 10000));
    EXPECT_EQ(list->RowsToFree(), 0);
    EXPECT_EQ(list->topLevelItemCount(), 1);

    // A list that goes before its rows were freed frees them itself.
    freed = 0;
    fill(list);
    list->ClearRowsSoon();
    list->Release();
    EXPECT_EQ(freed, 2 * kRows);
}

TEST_F(ListDetailTest, DestroyingAListWaitsForItsFetch)
{
    std::atomic<bool> destroyed{false};
    std::atomic<bool> fetchFinished{false};
    TestList* list = MakeList(PAGE_KIND_GROUPS, "0");
    list->destroyedFlag = &destroyed;
    list->fetchFinishedFlag = &fetchFinished;
    list->SetRows({HostRecord("A", "alpha", 0)});
    list->HoldNextFetch();
    EXPECT_FALSE(list->RefreshChanged(false));
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->FetchEntered(); }, 10000));

    std::thread releaser([list] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        list->ReleaseFetch();
    });
    list->Release();   // the last reference: waits for the fetch before the list goes
    EXPECT_TRUE(fetchFinished.load());
    EXPECT_TRUE(destroyed.load());
    releaser.join();
}

}  // namespace
