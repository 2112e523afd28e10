// The dispatcher of the page operations and the task operations that the Groups and Tasks
// pages share.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <algorithm>
#include <vector>

#include "AsynExec.h"
#include "ConfirmNames.h"
#include "LogCells.h"
#include "ListDetail.h"
#include "MsgBox.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "ResultCode.h"
#include "RightBase.h"
#include "RowInHand.h"
#include "facelib/QFSyncObj.h"

namespace {

// The task-operation worker's own failure: no task chosen or no task interface.
constexpr RESULT64 kTaskOperationUnbound = 0x14C0001;
constexpr int kQuestionBox = 1;
// The button constants are single bits: they are joined to say what a box offers (0x4 | 0x100 is
// OK and Cancel), and the answer is read in the same bits.
constexpr int kButtonOk = 0x4;
constexpr int kButtonCancel = 0x100;
constexpr int kCheckTicked = 0x200;

// Holds one reference on a list for the length of a scope, and drops it on whichever return is
// taken. The callers run dialogs and workers while they use the list, and a tab dropped meanwhile
// must not take the list with it. The list must not be null.
class CHeldList {
public:
    explicit CHeldList(CPageList* list) : m_list(list) { m_list->AddRef(); }
    ~CHeldList() { m_list->Release(); }
    // A copy would release the one reference a second time.
    CHeldList(const CHeldList&) = delete;
    CHeldList& operator=(const CHeldList&) = delete;

private:
    CPageList* m_list;
};

// The selected log rows, in the list's order, each as its operation and start time.
QStringList SelectedLogNames(QAbstractItemView* view)
{
    QStringList names;
    if (!view || !view->selectionModel())
        return names;
    QModelIndexList rows = view->selectionModel()->selectedRows(0);
    // The selection model gives the rows in no promised order; an index compares by row first, so
    // sorting restores the order seen in the list.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& row : rows)
        names << QStringLiteral("%1 (%2)").arg(row.data().toString(),
                                               row.sibling(row.row(), LOG_COLUMN_START_TIME).data().toString());
    return names;
}

// The operations that OnOperation hands to RunTaskOperation. Deleting a task is not among them:
// after the page's own part it only needs the stale tabs dropped.
bool IsTaskOperation(int op)
{
    return op == OPBTN_EXECUTE_NOW || op == OPBTN_EDIT_TASK || op == OPBTN_DISABLE || op == OPBTN_ENABLE ||
           op == OPBTN_UNDEPLOY_TASK || op == OPBTN_NEW_SINGLE_TASK;
}

}  // namespace

// Only the two deletions ask here; for another operation the false lets it go on unasked.
// Undeploying has its own question in RunTaskOperation, since that one also needs a tick box.
bool CRightBase::ConfirmOperation(int op)
{
    // Named as the operation takes them: the group of the current list, the log rows selected.
    CPageList* list = CurrentList();
    QString text;
    if (op == OPBTN_DELETE_GROUP)
        text = ConfirmNames::Question(
            QCoreApplication::translate("Pages", "Are you sure you want to delete the selected Group(s)?"),
            {ConfirmNames::Line(ConfirmNames::Kind::Group, list && !list->GetListId().isEmpty()
                                                               ? QStringList{list->GetTitle()}
                                                               : QStringList())});
    else if (op == OPBTN_DELETE_LOGS)
        text = ConfirmNames::Question(
            QCoreApplication::translate("Pages", "Are you sure you want to delete the selected Log(s)?"),
            {ConfirmNames::Line(ConfirmNames::Kind::Log, list ? SelectedLogNames(list->View()) : QStringList())});
    else
        return false;
    const QString caption = QCoreApplication::translate("Pages", "{caption}Delete");
    const int answer = GetPageServices().ShowMsgBox(kQuestionBox, text, nativeParentWidget(), QString(),
                                                    kButtonOk | kButtonCancel, caption);
    // Compared as a whole, so an answer other than plain OK counts as declined.
    return answer != kButtonOk;
}

// The order matters: a refused selection ends the operation before a question is asked, and the
// question comes before DoOperation, where the page may already act. The generic part, the choice
// of the current list and the refresh follow.
void CRightBase::OnOperation(int op, const QString& data)
{
    CPageList* list = CurrentList();
    if (!list)
        return;
    // DoOperation may change the page's lists, and ViewLogs still uses this one afterwards.
    CHeldList hold(list);
    // Rows selected with the current row outside them: no action on rows acts (RowInHand.h).
    if ((op & RowActionsMask(m_pageKind)) && HeldRows(list->View()) == RowsInHand::Refused)
        return;
    if (ConfirmOperation(op))
        return;
    const bool handled = DoOperation(op, data);
    // For adding a computer the result reads the other way: true goes on to the refresh below,
    // false ends at the later check without one. For other operations true means that the page has
    // done everything, its refresh included if it wants one.
    if (handled && op != OPBTN_ADD_COMPUTER)
        return;

    if (IsTaskOperation(op)) {
        RunTaskOperation(op);
    } else if (op == OPBTN_DELETE_TASK || op == OPBTN_DELETE_GROUP) {
        RemoveStaleTabs();
    } else if (op == OPBTN_VIEW_LOGS) {
        ViewLogs(list);
        // Leaves before the refresh: no row has changed, and showLog has just asked for another
        // page.
        return;
    }

    // The current list may have changed above.
    CPageList* current = CurrentList();
    if (current && m_pageKind == PAGE_KIND_GROUPS) {
        bool isNumber = false;
        const uint parent = current->GetPressedParentId().toUInt(&isNumber);
        // A parent id that is empty, not a number or "0" counts as no parent. With "7" an empty
        // list stays current; with "0" an empty list is given up and SetCurrentList gets null.
        if (!(isNumber && parent != 0) && current->TopLevelRowCount() == 0)
            current = nullptr;
    }
    if (op == OPBTN_ADD_COMPUTER && !handled)
        return;
    SetCurrentList(current);
    emit refresh(m_pageKind);
}

// Sends up to two search terms, the name before the host. When the list gives neither, the signal
// is not sent and the user stays on this page.
void CRightBase::ViewLogs(CPageList* list)
{
    if (list->GetPageKind() != PAGE_KIND_GROUPS && list->GetPageKind() != PAGE_KIND_TASKS)
        return;
    QStringList terms;
    const QString name = list->GetLogSearchName();
    if (!name.isEmpty())
        terms << name;
    const QString host = list->GetLogSearchHost();
    if (!host.isEmpty())
        terms << host;
    if (!terms.isEmpty())
        emit showLog(terms);
}

QString CRightBase::HostNameOf(CPageList* list, const QString& hostId)
{
    _HOST_INFO_DATA record{};
    if (hostId.isEmpty() || !list->FindCachedRecord(hostId, &record))
        return QString();
    return FixedFieldText(record.ComputerName, std::size(record.ComputerName));
}

// Asks the service on each call, unlike HostNameOf, which reads the list's cached record. A failed
// query gives the empty text, and the caller then shows the id.
QString CRightBase::TaskNameOf(const QString& taskId)
{
    _tagHVK_TASK_BASE record{};
    if (taskId.isEmpty() || ResultKind(GetPageServices().QueryTaskInfo(taskId, &record)) != 0)
        return QString();
    return FixedFieldText(record.szTaskName, std::size(record.szTaskName));
}

// Works on a map from each selected task's id to the ids of its computers. Editing and creating
// open the wizard and return; the other operations go to TaskOperationWorker behind a wait
// indicator, undeploying only after its question.
void CRightBase::RunTaskOperation(int op)
{
    CPageList* list = CurrentList();
    if (!list)
        return;
    CHeldList hold(list);
    QMap<QString, QStringList> tasks;
    QString hostId;
    list->GetSelectedTaskHosts(tasks, &hostId);

    if (op == OPBTN_EDIT_TASK) {
        // The wizard edits a single task, so a selection with none or several does nothing.
        if (tasks.size() != 1)
            return;
        GetPageServices().RunTaskWizard(tasks.firstKey(), window(), hostId, HostNameOf(list, hostId), 0);
        return;
    }
    if (op == OPBTN_NEW_SINGLE_TASK) {
        QStringList ids;
        list->GetSelectedIds(ids, false);
        if (ids.size() != 1)
            return;
        // The empty first argument stands where editing passes the task's id: there is no task
        // yet, only the one selected computer.
        GetPageServices().RunTaskWizard(QString(), window(), ids.first(), HostNameOf(list, ids.first()), 0);
        return;
    }

    bool removeImages = false;
    if (op == OPBTN_UNDEPLOY_TASK) {
        // Named as the worker takes them: the tasks and computers of the selection.
        QStringList taskNames;
        QStringList hostNames;
        for (auto task = tasks.cbegin(); task != tasks.cend(); ++task) {
            const QString name = TaskNameOf(task.key());
            // A name that cannot be read must not drop the task from the question, so its id
            // stands in.
            taskNames << (name.isEmpty() ? task.key() : name);
            for (const QString& host : task.value()) {
                const QString hostName = HostNameOf(list, host);
                hostNames << (hostName.isEmpty() ? host : hostName);
            }
        }
        // A computer is met once for each of its tasks: task A on computers 1 and 2 with task B on
        // 2 gives three names, of which two are shown.
        hostNames.removeDuplicates();
        CMsgBox box(this);
        const QString text = ConfirmNames::Question(
            QCoreApplication::translate("Pages", "Do you want to undeploy task?"),
            {ConfirmNames::Line(ConfirmNames::Kind::Task, taskNames),
             ConfirmNames::Line(ConfirmNames::Kind::Computer, hostNames)});
        const QString check = QCoreApplication::translate("Pages", "delete related images");
        const int answer = box.ExecWithCheck(kQuestionBox, text, check, QString(), kButtonOk | kButtonCancel, QString());
        // The tick is reported beside the button, so the answer is tested by bits: OK with the box
        // ticked is 0x204, which equals neither constant.
        if (answer & kButtonCancel)
            return;
        removeImages = (answer & kCheckTicked) != 0;
    }

    RESULT64 result = 0;
    {
        // The inner block ends the wait indicator before an error box can open below.
        CQFUISyncWaiter waiter(QCoreApplication::translate("Pages", "Executing task operation..."), window());
        result = RunAsynExec(&waiter, QString(), &m_executors, this, &CRightBase::TaskOperationWorker, tasks, op,
                             removeImages);
    }
    if (result != 0)
        GetPageServices().ShowError(result, this);
}

// Runs through the executor with its own copy of the map, so a later change of the selection
// cannot reach it. Each task is handled alone with its own computers, and a failure does not stop
// the tasks after it.
RESULT64 CRightBase::TaskOperationWorker(QMap<QString, QStringList> tasks, int op, bool removeImages)
{
    if (tasks.isEmpty())
        return HVK_RAISE_CODE(kTaskOperationUnbound);
    COvAutoPtr<IHVKTask> taskImp(GetPageServices().GetTaskImp());
    if (!taskImp)
        return HVK_RAISE_CODE(kTaskOperationUnbound);

    // The result of the last call made: a failure for one task shows only when no later call
    // replaced it.
    RESULT64 result = kTaskOperationUnbound;
    for (auto task = tasks.cbegin(); task != tasks.cend(); ++task) {
        NETHOSTID taskId;
        CopyToHostId(task.key(), &taskId);
        // The calls below take a plain array and a count, so the ids are converted into one
        // contiguous block that lives until the end of this round.
        std::vector<NETHOSTID> hosts(static_cast<size_t>(task.value().size()));
        for (int i = 0; i < task.value().size(); ++i)
            CopyToHostId(task.value()[i], &hosts[static_cast<size_t>(i)]);
        const uint32_t count = static_cast<uint32_t>(hosts.size());

        _tagHVK_TASK_BASE info{};
        result = taskImp->GetTaskInfo(taskId, &info);
        // Without its record the task is skipped, and the failure stands as the result unless a
        // later task replaces it.
        if (result != 0)
            continue;
        switch (op) {
        case OPBTN_EXECUTE_NOW:
            // The mode comes from the record just read, which is why GetTaskInfo must come first.
            result = taskImp->ExcuteTask(taskId, info.u32ZaruvoMode, hosts.data(), count);
            break;
        case OPBTN_DISABLE:
            result = taskImp->EnableTask(taskId, hosts.data(), count, false);
            break;
        case OPBTN_ENABLE:
            result = taskImp->EnableTask(taskId, hosts.data(), count, true);
            break;
        case OPBTN_UNDEPLOY_TASK:
            result = GetPageServices().UndeployTask(&taskId, hosts.data(), count, removeImages);
            break;
        default:
            break;
        }
    }
    return result;
}
