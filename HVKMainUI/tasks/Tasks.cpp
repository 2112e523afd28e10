/*
 * Runs the page of backup tasks: it fetches the task records, makes a task's computer list when
 * that task is first shown, and deploys or deletes the task of the current list. The records and
 * the set of their ids change together under one lock, because the set answers look-ups for the
 * list. Deploying and deleting ask the user first, then hand the service calls to a worker under a
 * waiter window and show an error box when the result is a failure.
 */
#include "Tasks.h"

#include <QColor>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstring>

#include "ConfirmNames.h"
#include "AddTaskWnd.h"
#include "AsynExec.h"
#include "MsgBox.h"
#include "NavButtons.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "TaskComputerList.h"
#include "TaskComputerPicker.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "facelib/QFSyncObj.h"
#include "facelib/Util.h"

namespace {

constexpr int kTitleButtons = 0xF924;
// A subset of kTitleButtons (0xF924 without 0xE800). It holds from construction until RefreshTab
// passes the mask of the current list.
constexpr int kTitleMask = 0x1124;
constexpr int kQuestion = 1;

}  // namespace

CTaskTitle::CTaskTitle()
{
    Init(kTitleButtons);
    ShowOperations(kTitleButtons, kTitleMask);
}

CTaskTitle::~CTaskTitle() = default;

CTasks::CTasks(CQFSyncObj* syncObj) : CRightBase(PAGE_KIND_TASKS, syncObj) {}

// The workers are member functions of this page, so the wait stands in the destructor's body,
// before the lock and the task data are destroyed.
CTasks::~CTasks() { m_pageExecutors.WaitThreadExist(); }

CRightTitle* CTasks::MakeTitle() { return new CTaskTitle(); }

// Records and ids are built without the lock and swapped in together, so a reader holding the lock
// finds ids that match the records. The lock is released before the two locals are destroyed, so
// freeing the old contents keeps nobody waiting.
RESULT64 CTasks::FetchData()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    QList<_tagHVK_TASK_BASE> tasks = shared->GetAllTasks();
    QSet<QString> ids;
    ids.reserve(tasks.size());
    for (const _tagHVK_TASK_BASE& task : tasks)
        ids.insert(FixedFieldText(task.TaskID, sizeof task.TaskID / sizeof(char16_t)));
    CAutoLock hold(&m_lock);
    m_tasks.swap(tasks);
    m_taskIds.swap(ids);
    return 0;
}

QList<CPageList*> CTasks::MakeTabs()
{
    // A task's list (a view with its own worker) is made when the task is first shown
    // (MakeList): a site of many tasks pays for the tasks it opens, not for every task.
    QList<CPageList*> tabs;
    CAutoLock hold(&m_lock);
    for (const _tagHVK_TASK_BASE& task : m_tasks) {
        if (CPageList* list = FindList(FixedFieldText(task.TaskID, sizeof task.TaskID / sizeof(char16_t))))
            tabs << list;
    }
    return tabs;
}

// The base refreshes first and the mask is then taken from the list that is current afterwards.
// Without a current list the title bar keeps its last mask.
void CTasks::RefreshTab()
{
    CRightBase::RefreshTab();
    CPageList* list = CurrentList();
    // Every button of the page stays in its place; those the selection does not allow are
    // disabled.
    if (list && GetTitleBar())
        GetTitleBar()->ShowOperations(kTitleButtons, list->GetOperationMask(PAGE_KIND_TASKS, false));
}

CPageList* CTasks::MakeList(const QString& taskId)
{
    auto* list = new CTaskComputerList(taskId);
    {
        // A task fetched already keeps its one place; a task made since the fetch joins it.
        CAutoLock hold(&m_lock);
        if (m_taskIds.contains(taskId))
            return list;
    }
    // The query runs without the lock, so a fetch may bring the same task in meanwhile; the second
    // look under the lock keeps it from being entered twice. If the query fails, the list is
    // returned all the same, but the id is not added and HasItem goes on answering false for it.
    _tagHVK_TASK_BASE record;
    std::memset(&record, 0, sizeof record);
    if (ResultKind(GetPageServices().QueryTaskInfo(taskId, &record)) == 0) {
        CAutoLock hold(&m_lock);
        if (!m_taskIds.contains(taskId)) {
            m_tasks << record;
            m_taskIds.insert(taskId);
        }
    }
    return list;
}

bool CTasks::HasItem(const QString& taskId)
{
    CAutoLock hold(&m_lock);
    return m_taskIds.contains(taskId);
}

// Handles the two operations the page does itself; any other code does nothing here. The result is
// false in every case, so it says nothing about success.
bool CTasks::DoOperation(int op, const QString&)
{
    if (op == OPBTN_DEPLOY_TASK) {
        DeployTask();
    } else if (op == OPBTN_DELETE_TASK) {
        DeleteTasks();
    }
    return false;
}

// The page is returned without a parent. The label and the button are its children and go with it
// when it is destroyed.
QWidget* CTasks::MakeEmptyPage()
{
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("<font size=\"24\" color=\"#BBBBBB\">No Task</font>"), page), 0,
                      Qt::AlignCenter);
    auto* button = new CAddBtn(tr("NEW TASK"), page);
    button->setFixedSize(230, 50);
    const QVector<QColor> colours{QColor(75, 174, 178, 255), QColor(75, 174, 178, 204), QColor(67, 156, 160, 255),
                                  QColor(128, 128, 128, 255)};
    button->setTextColor(colours);
    button->setFrmColor(colours);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->SetIconFile(Util::getResFullPath(QStringLiteral("../res/addNewIconGreen.png")));
    connect(button, &QPushButton::clicked, this, &CTasks::onAddNew);
    layout->addWidget(button, 0, Qt::AlignCenter);
    return page;
}

// The empty page is the counterpart of the title bar and the list stack: one side is shown when
// the other is hidden. The empty page and the title bar may not exist yet, hence the tests.
void CTasks::ShowList(bool show)
{
    if (QWidget* empty = GetEmptyPageContainer())
        empty->setVisible(!show);
    if (GetTitleBar())
        GetTitleBar()->setVisible(show);
    GetListStack()->setVisible(show);
}

QString CTasks::CurrentTaskId()
{
    CPageList* list = CurrentList();
    if (!list)
        return QString();
    // The list is held by a reference while it is asked for its id; the AddRef balances the
    // release when hold leaves the scope. An empty id means no list or no pressed item, and the
    // callers then stop.
    COvAutoPtr<CPageList> hold(list);
    list->AddRef();
    return list->GetPressedItemId();
}

void CTasks::DeployTask()
{
    const QString taskId = CurrentTaskId();
    if (taskId.isEmpty())
        return;
    // nativeParentWidget gives null when no ancestor has a native window; window() then serves as
    // the parent.
    QWidget* top = nativeParentWidget() ? nativeParentWidget() : window();
    TaskPickerRequest request;
    request.parent = top;
    request.title = tr("Deploy Task");
    request.proceedText = tr("Deploy");
    HostsByGroup checked;
    if (RunTaskComputerPicker(request, &checked) != CQFPopWnd::BTN_OK)
        return;
    // A computer checked under two groups is deployed to once.
    QStringList joined = JoinCheckedHosts(checked);
    joined.removeDuplicates();
    // Confirming the picker without a checked computer ends here, before any worker starts.
    if (joined.isEmpty())
        return;
    QVector<QString> ids(joined.begin(), joined.end());
    CQFUISyncWaiter waiter(tr("Deploying tasks..."), top);
    const RESULT64 result = RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_pageExecutors, this,
                                        &CTasks::DeployWorker, ids, taskId);
    if (ResultKind(result) != 0)
        GetPageServices().ShowError(result, top);
}

RESULT64 CTasks::DeployWorker(QVector<QString>& computerIds, QString& taskId)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    return shared->DeployTask(QStringList(computerIds.begin(), computerIds.end()), taskId);
}

void CTasks::DeleteTasks()
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // The task is read before the question, which names it.
    const QString taskId = CurrentTaskId();
    if (taskId.isEmpty())
        return;
    const QString name = TaskNameOf(taskId);
    CMsgBox box(this);
    const int answer = box.ExecWithCheck(
        kQuestion,
        ConfirmNames::Question(
            tr("Delete task from %1 will also delete it from those machines which the task has deployed on.\nAre you "
               "sure you want to delete the selected Task(s)?")
                .arg(shared->GetProductName())
                // The box shows rich text: its line break must be one there.
                .toHtmlEscaped()
                .replace(QLatin1Char('\n'), QStringLiteral("<br>")),
            {ConfirmNames::Line(ConfirmNames::Kind::Task, {name.isEmpty() ? taskId : name})}),
        tr("delete related images"), QString(), CQFPopWnd::BTN_YES | CQFPopWnd::BTN_NO);
    // The answer carries the check box's flag beside the button, so it is tested by bits; a
    // comparison with BTN_YES would fail once the box is checked.
    if (answer & (CQFPopWnd::BTN_CANCEL | CQFPopWnd::BTN_NO))
        return;
    const bool removeImages = (answer & CMsgBox::kChecked) != 0;
    QWidget* top = nativeParentWidget() ? nativeParentWidget() : window();
    CQFUISyncWaiter waiter(tr("Deleting tasks..."), top);
    const RESULT64 result = RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_pageExecutors, this,
                                        &CTasks::DeleteWorker, taskId, removeImages);
    if (ResultKind(result) != 0)
        GetPageServices().ShowError(result, top);
}

// Undeploys first and removes the task only when that succeeded, so a failed undeployment leaves
// the task in place to be tried again. That early return also writes no usage record.
RESULT64 CTasks::DeleteWorker(QString& taskId, bool removeImages)
{
    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    if (!task)
        return TASKS_E_NO_TASK_IMP;
    NETHOSTID id;
    CopyToHostId(taskId, &id);
    const RESULT64 undeployed = GetPageServices().UndeployTask(&id, nullptr, 0, removeImages);
    if (ResultKind(undeployed) != 0)
        return undeployed;
    // Started after the undeployment, so the elapsed time recorded covers RemoveTask alone. The
    // record is committed whether the removal succeeded or failed.
    const CUsageStopwatch stopwatch;
    // The images were dealt with by the undeployment.
    const RESULT64 result = task->RemoveTask(id, false);
    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_DELETE_TASK);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(result));
    usage.SetText(USAGE_KEY_DETAIL, removeImages ? QStringLiteral("Delete image") : QStringLiteral("No delete image"));
    usage.SetValue(USAGE_KEY_ELAPSED, stopwatch.ElapsedMs());
    usage.SetValue(USAGE_KEY_RESULT, result);
    usage.Commit();
    return result;
}

// The wizard fills newTaskId, and nothing is refreshed unless it ended with OK. Should the switch
// reach the page before a new fetch has, MakeList can still enter the task by querying it.
void CTasks::onAddNew()
{
    QWidget* top = nativeParentWidget() ? nativeParentWidget() : window();
    QString newTaskId;
    if (RunTaskWizard(QString(), top, QString(), QString(), 0, &newTaskId) != CQFPopWnd::BTN_OK)
        return;
    emit refresh(PAGE_KIND_TASKS);
    // Through the main window, as every switch that does not come from the navigation: the
    // navigation highlights the new task and the page shows it, so the two never disagree.
    emit OnSigSwitchswitchContent(PAGE_KIND_TASKS, newTaskId);
}

void InstallTasksPage()
{
    // Only the factory is stored here; a page is made each time it is called.
    SetRightPageFactory(PAGE_KIND_TASKS, [](CQFSyncObj* syncObj) -> CRightBase* { return new CTasks(syncObj); });
}

void InstallTaskEditor()
{
    InstallTasksPage();
    InstallTaskWizard();
}
