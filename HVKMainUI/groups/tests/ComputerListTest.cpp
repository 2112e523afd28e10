// The computer list of a group over the fake host manager and task interface: which
// computers it shows, the task summaries and task rows, the titles, and refreshes that keep
// the rows and the selection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <algorithm>
#include <functional>

#include "ComputerListDetail.h"
#include "BoundFakes.h"
#include "ListDetail.h"
#include "PageServices.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "hvktest/GuiTest.h"
#include "hvktest/ProcessLog.h"

using uifakes::Group;
using uifakes::Host;
using uifakes::TaskOnPc;

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CComputerListDetail", text); }
QString State(const char* text) { return QCoreApplication::translate("CUIPublic", text); }

class ComputerList : public ::testing::Test {
protected:
    uifakes::BoundFakes fakes;
    CComputerListDetail* list = nullptr;

    void SetUp() override
    {
        ConnectPageServicesToShell();
        auto& n = fakes.nodeMgr;
        n.groups[0] = Group(0, GROUP_TYPE_DEFAULT, "Stored default name");
        n.groups[3] = Group(3, GROUP_TYPE_STATIC, "Lab");
        n.groups[5] = Group(5, GROUP_TYPE_STATIC, "Described");
        CopyToField(n.groups[5].Describe, QStringLiteral("second floor"));
        for (const char* id : {"A", "B", "C"}) {
            n.hosts.insert(id, Host(id, QStringLiteral("PC-%1").arg(id), "127.0.17.3"));
        }
        n.members[3] = QStringList{"A", "B", "C"};
        auto& t = fakes.task;
        t.tasksOnPc["A"] = {
            TaskOnPc("T1", "A", "One", TASKSTATE_IDLE, 0), TaskOnPc("T2", "A", "Two", TASKSTATE_IDLE, 0),
            TaskOnPc("T3", "A", "Three", TASKSTATE_WAITING, 2), TaskOnPc("T4", "A", "Four", TASKSTATE_WAITING, 5),
            TaskOnPc("T5", "A", "Five", TASKSTATE_RUNNING, static_cast<uint32_t>(-1), TASKFLAG_SINGLE_MACHINE)};
        t.tasksOnPc["A"][4].u32Running = 42;
        t.tasksOnPc["C"] = {TaskOnPc("T1", "C", "One", TASKSTATE_IDLE, 0)};
    }

    void TearDown() override
    {
        if (list) {
            list->Release();
        }
        GetPageServices() = PageServices();
    }

    void Make(const QString& groupId)
    {
        list = new CComputerListDetail(groupId);
        list->Initialize(nullptr);
    }

    // One whole refresh: a fetch, then the merge of what it read.
    void Refresh()
    {
        list->RefreshChanged(false);
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return !list->IsFetching(); }, 10000));
        list->RefreshChanged(false);
    }

    void ReadsFollowTheCacheVersion(bool shared);

    // Group 7 "Many" with count computers "H000"... (ids of width digits), each holding the
    // task "T1"; their ids in order.
    QStringList ManyComputersWithATask(int count, int width)
    {
        QStringList members;
        for (int i = 0; i < count; ++i)
            members << QStringLiteral("H%1").arg(i, width, 10, QLatin1Char('0'));
        fakes.nodeMgr.With([&](uifakes::FakeNodeMgr& n) {
            for (const QString& id : members)
                n.hosts.insert(id, Host(id, QStringLiteral("PC-") + id, "127.0.17.5"));
            n.members[7] = members;
            n.groups[7] = Group(7, GROUP_TYPE_STATIC, "Many");
        });
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        for (const QString& id : members)
            fakes.task.tasksOnPc[id] = {TaskOnPc("T1", id, "One", TASKSTATE_IDLE, 0)};
        return members;
    }

    // The row of a computer (invalid when the list has none), its cells and its task rows.
    QModelIndex Row(const QString& id) { return list->Model()->RowOf(id); }
    QString Text(const QString& id, int column) { return list->Model()->RowOf(id, column).data().toString(); }
    int TaskCount(const QString& id) { return list->Model()->rowCount(Row(id)); }
    QModelIndex Task(const QString& id, int row, int column = 0) { return list->Model()->index(row, column, Row(id)); }

    // The computers whose rows a merge announced as changed.
    QStringList ChangedRows(const std::function<void()>& merge)
    {
        QStringList ids;
        auto connection = QObject::connect(list->Model(), &QAbstractItemModel::dataChanged,
                                           [&](const QModelIndex& first, const QModelIndex&) {
                                               const QString id = list->Model()->ComputerIdOf(first);
                                               if (!ids.contains(id))
                                                   ids << id;
                                           });
        merge();
        QObject::disconnect(connection);
        ids.sort();
        return ids;
    }
};

}  // namespace

TEST_F(ComputerList, TitlesAndColumns)
{
    struct Case {
        QString group;
        QString title;
        QString description;
    } cases[] = {
        {"0", Tr("DefaultGroupName"), Tr("Auto created")},
        {"3", "Lab", Tr("No description")},
        {"5", "Described", "second floor"},
        {"77", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group.toStdString());
        CComputerListDetail* l = new CComputerListDetail(c.group);
        EXPECT_EQ(l->GetTitle(), c.title);
        EXPECT_EQ(l->GetDescription(), c.description);
        EXPECT_EQ(l->model()->headerData(0, Qt::Horizontal).toString(), Tr("Machine"));
        EXPECT_EQ(l->model()->headerData(3, Qt::Horizontal).toString(), Tr("Last Result"));
        EXPECT_EQ(l->columnWidth(0), 260);
        EXPECT_EQ(l->columnWidth(1), 160);
        l->Release();
    }
}

// One row a computer whatever the order the group lists its members in and however often
// it names one; each row shows its own computer's record.
TEST_F(ComputerList, OneRowEachWhateverTheListingsOrder)
{
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("H%1").arg((i * 37) % 50, 2, 10, QLatin1Char('0'));  // 50 ids, 10 twice
    const std::vector<QStringList> listings = {
        {"A", "B", "C"}, {"C", "B", "A"}, {"C", "A", "C", "B", "A"}, {"B"}, many,
    };
    for (const QStringList& listing : listings) {
        fakes.nodeMgr.With([&](uifakes::FakeNodeMgr& n) {
            for (const QString& id : listing)
                n.hosts.insert(id, Host(id, QStringLiteral("PC-%1").arg(id), "127.0.17.3"));
            n.members[3] = listing;
        });
        Make("3");
        Refresh();
        QStringList ids = listing;
        ids.removeDuplicates();
        ASSERT_EQ(list->TopLevelRowCount(), ids.size()) << listing.join(',').toStdString();
        for (const QString& id : ids) {
            ASSERT_TRUE(Row(id).isValid()) << id.toStdString();
            EXPECT_EQ(Text(id, 0), QStringLiteral("PC-%1").arg(id)) << id.toStdString();
        }
        list->Release();
        list = nullptr;
    }
}

TEST_F(ComputerList, ComputersTaskSummariesAndTaskRows)
{
    fakes.nodeMgr.unreadableHosts = {"B"};
    Make("3");
    Refresh();
    ASSERT_EQ(list->TopLevelRowCount(), 2) << "a computer whose record fails is left out";
    ASSERT_TRUE(Row("A").isValid());
    EXPECT_EQ(Text("A", 0), QStringLiteral("PC-A"));
    EXPECT_EQ(Text("A", 1), Tr("%1 task(s)").arg(5));
    EXPECT_EQ(list->Model()->RowOf("A", 1).data(LIST_ROLE_ID).toInt(), 5);
    EXPECT_EQ(Text("A", 2), QStringLiteral("2 %1;1 %2;2 %3").arg(State("Idle"), State("Running"), State("Waiting")));
    EXPECT_EQ(Text("A", 3), QStringLiteral("2 %1, 1 %2, 1 %3").arg(Tr("success"), Tr("fail"), Tr("Warning")));
    ASSERT_EQ(TaskCount("A"), 5);
    EXPECT_EQ(Task("A", 4).data(LIST_ROLE_ID).toString(), QStringLiteral("T5"));
    EXPECT_EQ(Task("A", 4, 1).data().toString(), QStringLiteral("Five"));
    EXPECT_EQ(Task("A", 4, 1).data(Qt::UserRole + 1).toString(), QStringLiteral("  ") + Tr("Single-Machine Task"));
    EXPECT_EQ(Task("A", 4, 2).data().toString(), State("Running") + QStringLiteral(" 42%"));
    EXPECT_EQ(Task("A", 4, 3).data().toString(), Tr("-"));
    EXPECT_EQ(Task("A", 3, 3).data().toString(), Tr("fail"));
    EXPECT_EQ(Task("A", 2, 3).data().toString(), Tr("Warning"));
    EXPECT_EQ(Task("A", 0, 1).data(Qt::UserRole + 1).toString(), QString());
    EXPECT_EQ(Task("A", 4).parent(), Row("A"));
    EXPECT_EQ(Text("C", 1), Tr("%1 task(s)").arg(1));

    // No tasks: "No task", "-", nothing in the last column, no task rows.
    fakes.task.tasksOnPc.remove("C");
    Refresh();
    EXPECT_EQ(Text("C", 1), Tr("No task"));
    EXPECT_EQ(Text("C", 2), Tr("-"));
    EXPECT_EQ(Text("C", 3), QString());
    EXPECT_EQ(TaskCount("C"), 0);
}

TEST_F(ComputerList, RefreshesKeepRowsAndSelection)
{
    Make("3");
    Refresh();
    QItemSelectionModel* selection = list->selectionModel();
    const QPersistentModelIndex c = Row("C");
    const QPersistentModelIndex taskTwo = Task("A", 1);
    const QPersistentModelIndex taskFive = Task("A", 4);
    selection->select(c, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(taskTwo, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // T3 undeployed, T6 deployed; B leaves the group, A goes offline.
    fakes.task.tasksOnPc["A"].erase(fakes.task.tasksOnPc["A"].begin() + 2);
    fakes.task.tasksOnPc["A"].push_back(TaskOnPc("T6", "A", "Six", TASKSTATE_IDLE, 0));
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.members[3].removeAll("B");
        n.hosts["A"].netstate = HOST_STATE_NOT_CONNECTED;
    });
    list->RefreshChanged(false);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !list->IsFetching(); }, 10000));
    EXPECT_TRUE(list->RefreshChanged(false)) << "a netstate changed";
    Refresh();
    EXPECT_FALSE(Row("B").isValid());
    EXPECT_EQ(QModelIndex(c), Row("C")) << "the row followed its computer";
    EXPECT_TRUE(selection->isRowSelected(Row("C").row(), QModelIndex()));
    EXPECT_EQ(Row("A").data(LIST_ROLE_NETSTATE).toInt(), HOST_STATE_NOT_CONNECTED);
    ASSERT_EQ(TaskCount("A"), 5);
    QStringList ids;
    for (int i = 0; i < TaskCount("A"); ++i) {
        ids << Task("A", i).data(LIST_ROLE_ID).toString();
    }
    EXPECT_EQ(ids, QStringList({"T1", "T2", "T4", "T5", "T6"})) << "the new task at the end";
    QString under;
    QMap<QString, QStringList> tasks;
    list->GetSelectedTaskHosts(tasks, &under);
    EXPECT_TRUE(tasks.isEmpty()) << "A's task rows were made again (a task came and one went)";
    EXPECT_FALSE(taskFive.isValid());
    QStringList selectedIds;
    list->GetSelectedIds(selectedIds, false);
    EXPECT_EQ(selectedIds, QStringList({"C"}));

    // A task row whose computer keeps the same tasks keeps its selection through a change of state.
    selection->select(Task("A", 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    fakes.task.tasksOnPc["A"][1].u32Status = TASKSTATE_WAITING;
    Refresh();
    list->GetSelectedTaskHosts(tasks, &under);
    EXPECT_EQ(tasks, (QMap<QString, QStringList>{{"T2", {"A"}}}));
    EXPECT_EQ(under, QStringLiteral("A"));
    EXPECT_EQ(Task("A", 1, 2).data().toString(), State("Waiting"));
}

TEST_F(ComputerList, WithoutTheTaskModuleComputersShowNoTask)
{
    fakes.shared->BindForTests(&fakes.nodeMgr, nullptr);
    Make("3");
    Refresh();
    ASSERT_EQ(list->TopLevelRowCount(), 3);
    EXPECT_EQ(Text("A", 1), Tr("No task"));
    EXPECT_EQ(TaskCount("A"), 0);

    // Without the host manager the fetch keeps the rows it had.
    fakes.shared->BindForTests(nullptr, nullptr);
    Refresh();
    EXPECT_EQ(list->TopLevelRowCount(), 3);
}

// The states of all the list's computers come in one batched call on the worker, after the
// version check; no computer is asked for on its own.
TEST_F(ComputerList, TaskStatesComeInOneBatchedCall)
{
    Make("3");
    fakes.task.ClearCalls();
    Refresh();
    EXPECT_EQ(fakes.task.Calls(), (std::vector<std::string>{"GetTaskStatesVersion", "GetTasksOnPCs 3"}));
    EXPECT_EQ(Text("A", 1), Tr("%1 task(s)").arg(5));
    EXPECT_EQ(Text("B", 1), Tr("No task"));
    EXPECT_EQ(TaskCount("C"), 1);
}

// A refresh that finds nothing changed asks the task service for its version only and
// leaves every row as it is (no row is announced as changed).
TEST_F(ComputerList, ARefreshWithNothingChangedOnlyChecksTheVersion)
{
    Make("3");
    Refresh();
    fakes.task.ClearCalls();
    EXPECT_EQ(ChangedRows([&] {
                  Refresh();
                  Refresh();
              }),
              QStringList());
    EXPECT_EQ(fakes.task.Calls(), (std::vector<std::string>{"GetTaskStatesVersion", "GetTaskStatesVersion"}));
}

// With a host manager that keeps a cache version, a refresh that finds it unmoved reads no
// computer at all; a change of the cache (its version moves) is read and shown. The
// computers are read through the facade's one call for the shared records when it serves
// one, else through its listing (read: the call's name).
void ComputerList::ReadsFollowTheCacheVersion(bool shared)
{
    const std::string read = shared ? "GetGroupHostRecords" : "FindFirstGroupHost";
    auto callsOf = [&](const std::string& name) {
        int calls = 0;
        for (const std::string& call : fakes.nodeMgr.Calls()) {
            calls += call.rfind(name, 0) == 0 ? 1 : 0;
        }
        return calls;
    };
    auto hostCalls = [&] { return callsOf(read); };
    fakes.nodeMgr.keepsVersion = true;
    fakes.nodeMgr.servesRecords = shared;
    Make("3");
    Refresh();
    ASSERT_EQ(list->TopLevelRowCount(), 3);
    fakes.nodeMgr.ClearCalls();
    fakes.task.ClearCalls();
    EXPECT_EQ(ChangedRows([&] {
                  Refresh();
                  Refresh();
              }),
              QStringList());
    EXPECT_EQ(hostCalls(), 0);
    EXPECT_EQ(fakes.task.Calls(), (std::vector<std::string>{"GetTaskStatesVersion", "GetTaskStatesVersion"}));

    // The task states still follow the service's version while the computers stay.
    fakes.task.tasksOnPc["B"].push_back(TaskOnPc("T2", "B", "Two", TASKSTATE_IDLE, 0));
    Refresh();
    EXPECT_EQ(hostCalls(), 0);
    EXPECT_EQ(Text("B", 1), Tr("%1 task(s)").arg(1));

    // The cache moves: a computer leaves, another is renamed.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.members[3].removeAll("C");
        CopyToField(n.hosts["A"].ComputerName, QStringLiteral("PC-A2"));
    });
    Refresh();
    EXPECT_EQ(hostCalls(), 1);
    EXPECT_FALSE(Row("C").isValid());
    EXPECT_EQ(Text("A", 0), QStringLiteral("PC-A2"));

    // A computer that could not be read is tried again at the next refresh, moved or not.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.hosts.insert("D", Host("D", QStringLiteral("PC-D"), "127.0.17.4"));
        n.members[3] << "D";
        n.unreadableHosts.insert("D");
    });
    Refresh();
    EXPECT_FALSE(Row("D").isValid());
    {
        std::lock_guard<std::mutex> guard(fakes.nodeMgr.lock);
        fakes.nodeMgr.unreadableHosts.clear();
    }
    Refresh();
    ASSERT_TRUE(Row("D").isValid());
    EXPECT_EQ(Text("D", 0), QStringLiteral("PC-D"));
    if (shared) {
        EXPECT_EQ(callsOf("FindFirstGroupHost"), 0) << "no listing beside the shared records";
    }
}

TEST_F(ComputerList, AnUnmovedCacheVersionReadsNoComputer) { ReadsFollowTheCacheVersion(false); }

TEST_F(ComputerList, AnUnmovedCacheVersionSharesNoComputer) { ReadsFollowTheCacheVersion(true); }

// Adds, removals and changes: only the rows whose data changed are filled again.
TEST_F(ComputerList, AMergeTouchesOnlyTheRowsThatChanged)
{
    Make("3");
    Refresh();
    fakes.task.tasksOnPc["C"].push_back(TaskOnPc("T2", "C", "Two", TASKSTATE_IDLE, 0));  // C changes
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.hosts.insert("D", Host("D", QStringLiteral("PC-D"), "127.0.17.4"));
        n.members[3] = QStringList{"A", "C", "D"};  // B leaves, D comes
    });
    EXPECT_EQ(ChangedRows([&] { Refresh(); }), QStringList({"C"})) << "A did not change; D was added";
    ASSERT_EQ(list->TopLevelRowCount(), 3);
    EXPECT_FALSE(Row("B").isValid());
    ASSERT_TRUE(Row("D").isValid());
    EXPECT_EQ(Text("D", 0), QStringLiteral("PC-D"));
    EXPECT_EQ(Text("C", 1), Tr("%1 task(s)").arg(2));
    EXPECT_EQ(TaskCount("C"), 2);

    // A host record that changes (a new name) is shown at the next merge.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) { CopyToField(n.hosts["A"].ComputerName, QStringLiteral("PC-A2")); });
    EXPECT_EQ(ChangedRows([&] { Refresh(); }), QStringList({"A"}));
    EXPECT_EQ(Text("A", 0), QStringLiteral("PC-A2"));
}

// The states of a group of thousands of computers are read in calls of 500 that are in
// flight at once (each call here waits until all four are), and every computer shows its
// own task.
TEST_F(ComputerList, TheStatesOfALargeGroupAreReadInCallsAtOnce)
{
    const QStringList members = ManyComputersWithATask(1600, 4);
    {
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        fakes.task.holdUntilCallsAtOnce = 4;
    }
    Make("7");
    Refresh();
    ASSERT_EQ(list->TopLevelRowCount(), 1600);
    {
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        EXPECT_EQ(fakes.task.mostCallsAtOnce, 4);
        fakes.task.holdUntilCallsAtOnce = 0;
    }
    std::vector<std::string> calls = fakes.task.Calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"GetTaskStatesVersion", "GetTasksOnPCs 100", "GetTasksOnPCs 500",
                                               "GetTasksOnPCs 500", "GetTasksOnPCs 500"}));
    for (int i : {0, 499, 500, 1000, 1599}) {
        const QString& id = members[i];
        EXPECT_EQ(TaskCount(id), 1) << id.toStdString();
        EXPECT_EQ(Text(id, 1), Tr("%1 task(s)").arg(1)) << id.toStdString();
    }
}

// The batched call's first answer decides whether computers are asked one by one: only a
// service that says it does not know the call (an older one) is, with one line for it. A
// service that went away or did not answer in time is not asked once per computer: one line,
// the rows keep the states they showed, and the next refresh reads them all again.
TEST_F(ComputerList, OnlyAServiceWithoutTheBatchedCallIsAskedPerComputer)
{
    struct Case {
        const char* name;
        RESULT64 code;
        bool perComputer;
    };
    const Case cases[] = {
        {"connection gone", MakeResult(0x742, KIND_MC_NO_PEER), false},
        {"connection lost while waiting", MakeResult(0x743, KIND_MC_CONNECTION_LOST), false},
        {"no answer in time", MakeResult(0x744, KIND_MC_TIMEOUT), false},
        {"the call itself failed", MakeResult(0x745, KIND_FAILED), false},
        {"the service does not know the call", 0x660003, true},
        {"no task module at the receiver", MakeResult(0x746, KIND_MC_NO_HANDLER), true},
    };
    const QStringList members = ManyComputersWithATask(600, 3);
    Make("7");
    Refresh();
    ASSERT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A second task on every computer, which only a read that worked shows; the
            // first call (the first 500 computers) fails.
            std::lock_guard<std::mutex> guard(fakes.task.lock);
            for (const QString& id : members)
                fakes.task.tasksOnPc[id].push_back(TaskOnPc("T2", id, "Two", TASKSTATE_IDLE, 0));
            fakes.task.failCallListing = QStringLiteral("H000");
            fakes.task.failCallCode = c.code;
        }
        fakes.task.ClearCalls();
        const size_t logFrom = hvktest::ProcessLog().size();
        Refresh();
        const std::vector<std::string> calls = fakes.task.Calls();
        const auto perComputer = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("GetFisrtTasksOnPC ", 0) == 0;
        });
        EXPECT_EQ(hvktest::CountInLog("task states: ", logFrom), 1u) << "one line for the failed read";
        if (c.perComputer) {
            EXPECT_EQ(perComputer, members.size()) << "the older service's own enumeration";
            EXPECT_EQ(Text("H000", 1), Tr("%1 task(s)").arg(2));
            EXPECT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(2));
        } else {
            EXPECT_EQ(perComputer, 0) << "asked once per computer after a failure of the service";
            EXPECT_EQ(Text("H000", 1), Tr("%1 task(s)").arg(1)) << "the rows keep the states they showed";
            EXPECT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(1));
            fakes.task.ClearCalls();
            Refresh();
            EXPECT_EQ(Text("H000", 1), Tr("%1 task(s)").arg(2)) << "the next refresh reads them again";
            EXPECT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(2));
        }
        {
            std::lock_guard<std::mutex> guard(fakes.task.lock);
            for (const QString& id : members)
                fakes.task.tasksOnPc[id].resize(1);
            fakes.task.failCallListing.clear();
        }
        Refresh();
        ASSERT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(1));
    }
}

// The states come in batches of 500 computers. When a later batch fails, the rows keep the
// states they showed (not "No task" for the computers of the failed batch); the next refresh
// reads them all again and shows what changed meanwhile.
TEST_F(ComputerList, AFailedBatchKeepsTheStatesShown)
{
    ManyComputersWithATask(600, 3);
    Make("7");
    Refresh();
    ASSERT_EQ(list->TopLevelRowCount(), 600);
    ASSERT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(1));

    // H599 (second batch) gets a second task; the second batched read fails.
    {
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        fakes.task.tasksOnPc["H599"].push_back(TaskOnPc("T2", "H599", "Two", TASKSTATE_IDLE, 0));
        fakes.task.failCallListing = QStringLiteral("H599");
    }
    fakes.task.ClearCalls();
    Refresh();
    // The two calls go out at once: their order is the service's.
    std::vector<std::string> calls = fakes.task.Calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"GetTaskStatesVersion", "GetTasksOnPCs 100", "GetTasksOnPCs 500"}));
    for (const char* id : {"H000", "H499", "H500", "H599"}) {
        EXPECT_EQ(Text(id, 1), Tr("%1 task(s)").arg(1)) << id;
        EXPECT_EQ(TaskCount(id), 1) << id;
    }

    Refresh();
    EXPECT_EQ(Text("H599", 1), Tr("%1 task(s)").arg(2));
    EXPECT_EQ(Text("H500", 1), Tr("%1 task(s)").arg(1));
}
