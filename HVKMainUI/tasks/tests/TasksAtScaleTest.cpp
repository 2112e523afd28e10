// The Tasks page at a site's scale, over counting fakes: a task's computers are read a page of
// states a call and cost the host manager the same work per row for any number of rows; a
// refresh that finds nothing new asks no page and fills no row, a changed state fills its row
// alone; opening the page with a thousand tasks makes the shown task's list alone and reads
// the task list a page a call.
#include <gtest/gtest.h>

#include <QStackedWidget>

#include "TaskComputerList.h"
#include "TaskFakes.h"
#include "Tasks.h"
#include "UIPublic.h"
#include "facelib/QFSyncObj.h"
#include "hvktest/GuiTest.h"

using tasktest::Bound;

namespace {

const QString kSiteTask = QStringLiteral("0000000A-0000-4000-8000-000000000001");

// The list with its fills counted.
class CountedList : public CTaskComputerList {
public:
    using CTaskComputerList::CTaskComputerList;
    void FillRow(QTreeWidgetItem* row) override
    {
        ++fills;
        CTaskComputerList::FillRow(row);
    }
    int fills = 0;
};

// n computers "H00000"…, every one in the default group and in the plain group "Site", the
// first one also in "Lab"; the site's task deployed on all of them.
void Site(Bound& fakes, int n)
{
    fakes.task.SetTaskNames({QStringLiteral("Site task")});
    auto& nodes = fakes.nodeMgr;
    nodes.keepsVersion = true;
    nodes.groups[0] = uifakes::Group(0, GROUP_TYPE_DEFAULT, QStringLiteral("Default"));
    nodes.groups[10] = uifakes::Group(10, GROUP_TYPE_STATIC, QStringLiteral("Site"));
    nodes.groups[11] = uifakes::Group(11, GROUP_TYPE_STATIC, QStringLiteral("Lab"));
    QStringList ids;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("H%1").arg(i, 5, 10, QLatin1Char('0'));
        ids << id;
        nodes.hosts.insert(id, uifakes::Host(id, QStringLiteral("PC-") + id, QStringLiteral("127.0.19.2")));
        fakes.task.tasksOnPc[id] = {uifakes::TaskOnPc(kSiteTask, id, QStringLiteral("Site task"), TASKSTATE_IDLE, 0)};
    }
    nodes.members[0] = ids;
    nodes.members[10] = ids;
    nodes.members[11] = ids.mid(0, 1);
}

// The list's row of a computer, or null.
QTreeWidgetItem* RowOf(CTaskComputerList* list, const QString& id)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->data(0, LIST_ROLE_ID).toString() == id)
            return list->topLevelItem(i);
    }
    return nullptr;
}

}  // namespace

// A task deployed to 0, 2,000 and 10,000 computers: its states come in pages of 500 (at most
// N / 500 + 1 calls), and the host manager's work is a few steps a row whatever N is (the
// groups of every row found in one pass, not by walking every group for each row). A refresh
// with nothing new reads no page and fills no row; a state that changed fills its one row.
TEST(TasksAtScale, ATaskOfManyComputersCostsACallPer500AndTheSameWorkARow)
{
    for (const int n : {0, 2000, 10000}) {
        SCOPED_TRACE(n);
        Bound fakes;
        Site(fakes, n);
        auto* list = new CountedList(kSiteTask);
        list->Initialize(nullptr);
        auto fetch = [&] {
            list->RefreshChanged(false);
            return hvktest::ProcessUntil([&] { return !list->IsFetching(); }, 60000);
        };
        const long long workBefore = fakes.nodeMgr.work.load();

        ASSERT_TRUE(fetch());
        const int pages = fakes.task.statePages.load();
        EXPECT_GE(pages, 1);
        ASSERT_LE(pages, n / 500 + 1) << "calls to the service for the task's states";
        ASSERT_LE(fakes.nodeMgr.work.load() - workBefore, 8LL * n + 20) << "the host manager's work of the fetch";
        list->RefreshChanged(false);
        ASSERT_EQ(list->topLevelItemCount(), n);
        const long long work = fakes.nodeMgr.work.load() - workBefore;
        EXPECT_LE(work, 8LL * n + 20) << "the host manager's work: " << work << " for " << n << " rows";
        EXPECT_EQ(list->fills, n);
        if (n > 0) {
            QTreeWidgetItem* first = RowOf(list, QStringLiteral("H00000"));
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->text(0), QStringLiteral("PC-H00000"));
            EXPECT_EQ(first->text(1), QStringLiteral("Site, Lab")) << "the default group is left out";
            EXPECT_EQ(first->text(3), QStringLiteral("success"));
            QTreeWidgetItem* last = RowOf(list, QStringLiteral("H%1").arg(n - 1, 5, 10, QLatin1Char('0')));
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->text(1), QStringLiteral("Site"));
        }

        // Nothing changed: a version check, no page, no fill.
        list->fills = 0;
        ASSERT_TRUE(fetch());
        list->RefreshChanged(false);
        EXPECT_EQ(fakes.task.statePages.load(), pages) << "a refresh with nothing new read the states";
        EXPECT_EQ(list->fills, 0);

        if (n > 0) {
            // One computer's state changes: its row alone is filled again.
            const QString changed = QStringLiteral("H%1").arg(n / 2, 5, 10, QLatin1Char('0'));
            {
                std::lock_guard<std::mutex> guard(fakes.task.lock);
                fakes.task.tasksOnPc[changed][0].u32Status = TASKSTATE_RUNNING;
                fakes.task.tasksOnPc[changed][0].u32LastResult = 1;
            }
            ASSERT_TRUE(fetch());
            list->RefreshChanged(false);
            EXPECT_LE(fakes.task.statePages.load() - pages, n / 500 + 1);
            EXPECT_EQ(list->fills, 1) << "rows filled again for one changed state";
            COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
            QTreeWidgetItem* row = RowOf(list, changed);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->text(2), shared->GetTaskStateText(TASKSTATE_RUNNING));
            EXPECT_EQ(row->text(3), QStringLiteral("fail"));
        }
        list->Release();
    }
}

// A page of states that fails (the service went away or did not answer in time) leaves the
// rows as they are, and the next refresh reads the states again and shows what changed.
TEST(TasksAtScale, AFailedPageKeepsTheRowsAndTheNextRefreshReadsAgain)
{
    Bound fakes;
    Site(fakes, 1200);
    auto* list = new CountedList(kSiteTask);
    list->Initialize(nullptr);
    auto refresh = [&] {
        list->RefreshChanged(false);
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return !list->IsFetching(); }, 60000));
        list->RefreshChanged(false);
    };
    refresh();
    ASSERT_EQ(list->topLevelItemCount(), 1200);
    const QString changed = QStringLiteral("H00700");
    {
        std::lock_guard<std::mutex> guard(fakes.task.lock);
        fakes.task.tasksOnPc[changed][0].u32Status = TASKSTATE_RUNNING;
        fakes.task.failStatePage = fakes.task.statePages.load() + 2;
    }
    list->fills = 0;
    const int before = fakes.task.statePages.load();
    refresh();
    EXPECT_EQ(fakes.task.statePages.load() - before, 2) << "the read ends at the failed page";
    EXPECT_EQ(list->topLevelItemCount(), 1200) << "the rows stay";
    EXPECT_EQ(list->fills, 0);
    refresh();
    EXPECT_EQ(list->fills, 1) << "the next refresh shows the change";
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    ASSERT_NE(RowOf(list, changed), nullptr);
    EXPECT_EQ(RowOf(list, changed)->text(2), shared->GetTaskStateText(TASKSTATE_RUNNING));
    list->Release();
}

// A site of 1,000 tasks: opening the Tasks page reads the task list a page of 500 a call and
// makes the list of the task it shows, no other; each task's list is made when it is first
// shown, once.
TEST(TasksAtScale, OpeningThePageMakesTheShownTasksListAlone)
{
    Bound fakes;
    QStringList names;
    for (int i = 1; i <= 1000; ++i)
        names << QStringLiteral("Site task %1").arg(i, 4, 10, QLatin1Char('0'));
    fakes.task.SetTaskNames(names);
    fakes.task.taskPages = 0;
    CQFSyncObj wait;
    auto* page = new CTasks(&wait);
    page->resize(900, 600);
    page->show();
    page->Initialize();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !page->NeedsInitialize(); }, 10000));
    EXPECT_LE(fakes.task.taskPages.load(), 1000 / 500 + 1) << "calls for the task list";
    const QString last = QStringLiteral("0000000A-0000-4000-8000-000000001000");
    EXPECT_TRUE(page->HasItem(last));
    EXPECT_EQ(page->GetListStack()->count(), 0) << "lists made by opening the page";

    page->ShowItem(kSiteTask);
    page->ShowItem(last);
    CPageList* lastList = page->CurrentList();
    ASSERT_NE(lastList, nullptr);
    EXPECT_EQ(lastList->GetId(), last);
    page->ShowItem(kSiteTask);
    page->ShowItem(last);
    EXPECT_EQ(page->CurrentList(), lastList) << "a task's list is made once";
    EXPECT_EQ(page->GetListStack()->count(), 2);
    page->Release();
}
