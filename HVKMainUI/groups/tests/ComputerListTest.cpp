// The computer list of a group over the fake host manager and task interface: which
// computers it shows, the task summaries and task rows, the titles, and refreshes that keep
// the rows and the selection.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "ComputerListDetail.h"
#include "BoundFakes.h"
#include "PageServices.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "hvktest/GuiTest.h"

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

    void ReadsFollowTheCacheVersion(bool visits);

    QTreeWidgetItem* Row(const QString& id)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->data(0, LIST_ROLE_ID).toString() == id) {
                return list->topLevelItem(i);
            }
        }
        return nullptr;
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
        EXPECT_EQ(l->headerItem()->text(0), Tr("Machine"));
        EXPECT_EQ(l->headerItem()->text(3), Tr("Last Result"));
        EXPECT_EQ(l->columnWidth(0), 260);
        EXPECT_EQ(l->columnWidth(1), 160);
        l->Release();
    }
}

TEST_F(ComputerList, ComputersTaskSummariesAndTaskRows)
{
    fakes.nodeMgr.unreadableHosts = {"B"};
    Make("3");
    Refresh();
    ASSERT_EQ(list->topLevelItemCount(), 2) << "a computer whose record fails is left out";
    QTreeWidgetItem* a = Row("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(0), QStringLiteral("PC-A"));
    EXPECT_EQ(a->text(1), Tr("%1 task(s)").arg(5));
    EXPECT_EQ(a->data(1, LIST_ROLE_ID).toInt(), 5);
    EXPECT_EQ(a->text(2), QStringLiteral("2 %1;1 %2;2 %3").arg(State("Idle"), State("Running"), State("Waiting")));
    EXPECT_EQ(a->text(3), QStringLiteral("2 %1, 1 %2, 1 %3").arg(Tr("success"), Tr("fail"), Tr("Warning")));
    ASSERT_EQ(a->childCount(), 5);
    QTreeWidgetItem* five = a->child(4);
    EXPECT_EQ(five->data(0, LIST_ROLE_ID).toString(), QStringLiteral("T5"));
    EXPECT_EQ(five->text(1), QStringLiteral("Five"));
    EXPECT_EQ(five->data(1, Qt::UserRole + 1).toString(), QStringLiteral("  ") + Tr("Single-Machine Task"));
    EXPECT_EQ(five->text(2), State("Running") + QStringLiteral(" 42%"));
    EXPECT_EQ(five->text(3), Tr("-"));
    EXPECT_EQ(a->child(3)->text(3), Tr("fail"));
    EXPECT_EQ(a->child(2)->text(3), Tr("Warning"));
    EXPECT_EQ(a->child(0)->data(1, Qt::UserRole + 1).toString(), QString());
    QTreeWidgetItem* c = Row("C");
    EXPECT_EQ(c->text(1), Tr("%1 task(s)").arg(1));

    // No tasks: "No task", "-", nothing in the last column, no task rows.
    fakes.task.tasksOnPc.remove("C");
    Refresh();
    c = Row("C");
    EXPECT_EQ(c->text(1), Tr("No task"));
    EXPECT_EQ(c->text(2), Tr("-"));
    EXPECT_EQ(c->text(3), QString());
    EXPECT_EQ(c->childCount(), 0);
}

TEST_F(ComputerList, RefreshesKeepRowsAndSelection)
{
    Make("3");
    Refresh();
    QTreeWidgetItem* a = Row("A");
    QTreeWidgetItem* c = Row("C");
    ASSERT_TRUE(a && c);
    QTreeWidgetItem* taskTwo = a->child(1);
    c->setSelected(true);
    taskTwo->setSelected(true);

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
    EXPECT_EQ(Row("A"), a) << "the same item objects";
    EXPECT_EQ(Row("C"), c);
    EXPECT_EQ(Row("B"), nullptr);
    EXPECT_TRUE(c->isSelected());
    ASSERT_EQ(a->childCount(), 5);
    EXPECT_EQ(a->child(1), taskTwo) << "a task that stays keeps its row";
    EXPECT_TRUE(taskTwo->isSelected());
    QStringList ids;
    for (int i = 0; i < a->childCount(); ++i) {
        ids << a->child(i)->data(0, LIST_ROLE_ID).toString();
    }
    EXPECT_EQ(ids, QStringList({"T1", "T2", "T4", "T5", "T6"})) << "the new task at the end";
}

TEST_F(ComputerList, WithoutTheTaskModuleComputersShowNoTask)
{
    fakes.shared->BindForTests(&fakes.nodeMgr, nullptr);
    Make("3");
    Refresh();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Row("A")->text(1), Tr("No task"));
    EXPECT_EQ(Row("A")->childCount(), 0);

    // Without the host manager the fetch keeps the rows it had.
    fakes.shared->BindForTests(nullptr, nullptr);
    Refresh();
    EXPECT_EQ(list->topLevelItemCount(), 3);
}

// The states of all the list's computers come in one batched call on the worker, after the
// version check; no computer is asked for on its own.
TEST_F(ComputerList, TaskStatesComeInOneBatchedCall)
{
    Make("3");
    fakes.task.ClearCalls();
    Refresh();
    EXPECT_EQ(fakes.task.Calls(), (std::vector<std::string>{"GetTaskStatesVersion", "GetTasksOnPCs 3"}));
    EXPECT_EQ(Row("A")->text(1), Tr("%1 task(s)").arg(5));
    EXPECT_EQ(Row("B")->text(1), Tr("No task"));
    EXPECT_EQ(Row("C")->childCount(), 1);
}

// A refresh that finds nothing changed asks the task service for its version only and
// leaves every row as it is (a row's text changed here by hand stays).
TEST_F(ComputerList, ARefreshWithNothingChangedOnlyChecksTheVersion)
{
    Make("3");
    Refresh();
    Row("A")->setText(1, "untouched");
    Row("B")->setText(2, "untouched");
    fakes.task.ClearCalls();
    Refresh();
    Refresh();
    EXPECT_EQ(fakes.task.Calls(), (std::vector<std::string>{"GetTaskStatesVersion", "GetTaskStatesVersion"}));
    EXPECT_EQ(Row("A")->text(1), QStringLiteral("untouched"));
    EXPECT_EQ(Row("B")->text(2), QStringLiteral("untouched"));
}

// With a host manager that keeps a cache version, a refresh that finds it unmoved reads no
// computer at all; a change of the cache (its version moves) is read and shown. The
// computers are read through the facade's one-call visit of the records when it serves one,
// else through its listing (read: the call's name).
void ComputerList::ReadsFollowTheCacheVersion(bool visits)
{
    const std::string read = visits ? "VisitGroupHosts" : "FindFirstGroupHost";
    auto callsOf = [&](const std::string& name) {
        int calls = 0;
        for (const std::string& call : fakes.nodeMgr.Calls()) {
            calls += call.rfind(name, 0) == 0 ? 1 : 0;
        }
        return calls;
    };
    auto hostCalls = [&] { return callsOf(read); };
    fakes.nodeMgr.keepsVersion = true;
    fakes.nodeMgr.servesVisits = visits;
    Make("3");
    Refresh();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    fakes.nodeMgr.ClearCalls();
    fakes.task.ClearCalls();
    Row("A")->setText(3, "untouched");
    Refresh();
    Refresh();
    EXPECT_EQ(hostCalls(), 0);
    EXPECT_EQ(fakes.task.Calls(), (std::vector<std::string>{"GetTaskStatesVersion", "GetTaskStatesVersion"}));
    EXPECT_EQ(Row("A")->text(3), QStringLiteral("untouched"));

    // The task states still follow the service's version while the computers stay.
    fakes.task.tasksOnPc["B"].push_back(TaskOnPc("T2", "B", "Two", TASKSTATE_IDLE, 0));
    Refresh();
    EXPECT_EQ(hostCalls(), 0);
    EXPECT_EQ(Row("B")->text(1), Tr("%1 task(s)").arg(1));

    // The cache moves: a computer leaves, another is renamed.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.members[3].removeAll("C");
        CopyToField(n.hosts["A"].ComputerName, QStringLiteral("PC-A2"));
    });
    Refresh();
    EXPECT_EQ(hostCalls(), 1);
    EXPECT_EQ(Row("C"), nullptr);
    EXPECT_EQ(Row("A")->text(0), QStringLiteral("PC-A2"));

    // A computer that could not be read is tried again at the next refresh, moved or not.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.hosts.insert("D", Host("D", QStringLiteral("PC-D"), "127.0.17.4"));
        n.members[3] << "D";
        n.unreadableHosts.insert("D");
    });
    Refresh();
    EXPECT_EQ(Row("D"), nullptr);
    {
        std::lock_guard<std::mutex> guard(fakes.nodeMgr.lock);
        fakes.nodeMgr.unreadableHosts.clear();
    }
    Refresh();
    ASSERT_NE(Row("D"), nullptr);
    EXPECT_EQ(Row("D")->text(0), QStringLiteral("PC-D"));
    if (visits) {
        EXPECT_EQ(callsOf("FindFirstGroupHost"), 0) << "no listing beside the visit";
    }
}

TEST_F(ComputerList, AnUnmovedCacheVersionReadsNoComputer) { ReadsFollowTheCacheVersion(false); }

TEST_F(ComputerList, AnUnmovedCacheVersionVisitsNoComputer) { ReadsFollowTheCacheVersion(true); }

// Adds, removals and changes: only the rows whose data changed are filled again.
TEST_F(ComputerList, AMergeTouchesOnlyTheRowsThatChanged)
{
    Make("3");
    Refresh();
    for (const char* id : {"A", "B", "C"}) {
        Row(id)->setText(3, "untouched");
    }
    fakes.task.tasksOnPc["C"].push_back(TaskOnPc("T2", "C", "Two", TASKSTATE_IDLE, 0));  // C changes
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) {
        n.hosts.insert("D", Host("D", QStringLiteral("PC-D"), "127.0.17.4"));
        n.members[3] = QStringList{"A", "C", "D"};  // B leaves, D comes
    });
    Refresh();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(Row("B"), nullptr);
    ASSERT_NE(Row("D"), nullptr);
    EXPECT_EQ(Row("D")->text(0), QStringLiteral("PC-D"));
    EXPECT_EQ(Row("A")->text(3), QStringLiteral("untouched")) << "A did not change";
    EXPECT_EQ(Row("C")->text(1), Tr("%1 task(s)").arg(2));
    EXPECT_EQ(Row("C")->childCount(), 2);

    // A host record that changes (a new name) is shown at the next merge.
    fakes.nodeMgr.With([](uifakes::FakeNodeMgr& n) { CopyToField(n.hosts["A"].ComputerName, QStringLiteral("PC-A2")); });
    Refresh();
    EXPECT_EQ(Row("A")->text(0), QStringLiteral("PC-A2"));
}

// The states come in batches of 500 computers. When a later batch fails, the rows keep the
// states they showed (not "No task" for the computers of the failed batch); the next refresh
// reads them all again and shows what changed meanwhile.
TEST_F(ComputerList, AFailedBatchKeepsTheStatesShown)
{
    QStringList members;
    fakes.nodeMgr.With([&](uifakes::FakeNodeMgr& n) {
        for (int i = 0; i < 600; ++i) {
            const QString id = QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0'));
            n.hosts.insert(id, Host(id, QStringLiteral("PC-") + id, "127.0.17.5"));
            members << id;
        }
        n.members[7] = members;
        n.groups[7] = Group(7, GROUP_TYPE_STATIC, "Many");
    });
    {
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        for (const QString& id : members) {
            fakes.task.tasksOnPc[id] = {TaskOnPc("T1", id, "One", TASKSTATE_IDLE, 0)};
        }
    }
    Make("7");
    Refresh();
    ASSERT_EQ(list->topLevelItemCount(), 600);
    ASSERT_EQ(Row("H599")->text(1), Tr("%1 task(s)").arg(1));

    // H599 (second batch) gets a second task; the second batched read fails.
    {
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        fakes.task.tasksOnPc["H599"].push_back(TaskOnPc("T2", "H599", "Two", TASKSTATE_IDLE, 0));
        fakes.task.failBatchedCall = 2;
    }
    fakes.task.ClearCalls();
    Refresh();
    EXPECT_EQ(fakes.task.Calls(),
              (std::vector<std::string>{"GetTaskStatesVersion", "GetTasksOnPCs 500", "GetTasksOnPCs 100"}));
    for (const char* id : {"H000", "H499", "H500", "H599"}) {
        EXPECT_EQ(Row(id)->text(1), Tr("%1 task(s)").arg(1)) << id;
        EXPECT_EQ(Row(id)->childCount(), 1) << id;
    }

    Refresh();
    EXPECT_EQ(Row("H599")->text(1), Tr("%1 task(s)").arg(2));
    EXPECT_EQ(Row("H500")->text(1), Tr("%1 task(s)").arg(1));
}
