// Screenshots of the task editor's windows and page (kept only in the Xvfb run).
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTreeWidget>

#include "AddTaskDstWnd.h"
#include "AddTaskSrcWnd.h"
#include "AddTaskWnd.h"
#include "TaskFakes.h"
#include "OpBtnId.h"
#include "Tasks.h"
#include "facelib/QFInputs.h"
#include "facelib/QFSyncObj.h"
#include "hvktest/GuiTest.h"

using tasktest::Bound;

// Bound is declared first and therefore destroyed last, so the fakes stay hooked up for as long as
// the three windows exist.
TEST(TaskScreenshots, WizardDestinationAndContent)
{
    Bound fakes;
    fakes.task.SetTaskNames({QStringLiteral("Disk Zaruvo")});
    CAddTaskWnd wizard(QString(), nullptr, QString(), QString(), 0);
    wizard.DescriptionField()->setPlainText(QStringLiteral("The system disks of the lab, every night."));
    hvktest::SaveScreenshot(&wizard, QStringLiteral("task-wizard"));

    CAddTaskDstWnd destination(QStringLiteral("\\\\127.0.18.5\\images"), QStringLiteral("backup"),
                               QStringLiteral("s3cret"), 1);
    hvktest::SaveScreenshot(&destination, QStringLiteral("task-destination"));

    // The text uses the bracketed form that the wizard's content box holds, with a space after
    // each entry, and mixes all volumes, a drive and a folder in one picture.
    CAddTaskSrcWnd content(QStringLiteral("[All Volumes] [D:] [C:\\Users\\Public] "), false, true);
    hvktest::SaveScreenshot(&content, QStringLiteral("task-content"));
}

TEST(TaskScreenshots, TasksPage)
{
    Bound fakes;
    fakes.task.SetTaskNames({QStringLiteral("Nightly"), QStringLiteral("Weekly files")});
    // This is the id SetTaskNames gives to the first name, "Nightly". The task lists below must
    // use it, or they would refer to a task the fake does not list.
    const QString task = QStringLiteral("0000000A-0000-4000-8000-000000000001");
    fakes.nodeMgr.groups[0] = uifakes::Group(0, 1, QStringLiteral("Default"));
    fakes.nodeMgr.groups[10] = uifakes::Group(10, 2, QStringLiteral("Lab"));
    for (const char* id : {"H1", "H2"})
        fakes.nodeMgr.hosts[id] = uifakes::Host(id, QStringLiteral("AGENT-%1").arg(id), QStringLiteral("127.0.18.3"));
    // H1 belongs to both groups and H2 to one, while each has the same task in a different state,
    // so the picture shows an idle and a waiting entry.
    fakes.nodeMgr.members[0] = QStringList{"H1", "H2"};
    fakes.nodeMgr.members[10] = QStringList{"H1"};
    fakes.task.tasksOnPc["H1"] = {uifakes::TaskOnPc(task, "H1", "Nightly", TASKSTATE_IDLE, 0)};
    fakes.task.tasksOnPc["H2"] = {uifakes::TaskOnPc(task, "H2", "Nightly", TASKSTATE_WAITING, 2)};
    CQFSyncObj wait;
    auto* page = new CTasks(&wait);
    page->resize(1000, 560);
    page->show();
    page->Initialize();
    // Initialization finishes through the event loop, so events are processed until the page
    // reports it done; selecting the task earlier could meet a page without data.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !page->NeedsInitialize(); }, 10000));
    page->ShowItem(task);
    auto* list = qobject_cast<QTreeWidget*>(page->GetListStack()->currentWidget());
    ASSERT_NE(list, nullptr);
    // The rows also arrive through events, and a picture taken before both are there would show an
    // incomplete list.
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return list->topLevelItemCount() == 2; }, 10000));
    hvktest::SaveScreenshot(page, QStringLiteral("task-page"));

    // Clearing the names empties the fake's task list, and a second page is then built from
    // scratch to show the state without tasks. The first page has its data already and stays alive
    // meanwhile.
    fakes.task.SetTaskNames({});
    CQFSyncObj emptyWait;
    auto* empty = new CTasks(&emptyWait);
    empty->resize(1000, 560);
    empty->show();
    empty->Initialize();
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return !empty->NeedsInitialize(); }, 10000));
    empty->ShowItem(NULL_ITEM_ID);
    hvktest::SaveScreenshot(empty, QStringLiteral("task-page-empty"));
    // Both pages are given up while their sync objects and the fakes still exist, since those are
    // locals that go away after this line.
    empty->Release();
    page->Release();
}
