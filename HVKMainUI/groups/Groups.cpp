/*
 * Carries out what the user starts on the Groups page. Requests arrive through DoOperation, the
 * slots of the two title drop-downs or the placeholder's button, act on the current list and take
 * the computers' ids from its selection. Longer calls go through RunWorker, which runs a worker
 * method of the page and hands back its result while a waiting window is up. Events are processed
 * meanwhile, so these operations hold the list with CListRef. The group ids are shared between
 * FetchData, MakeTabs, MakeList and HasItem, each taking m_lock.
 */
#include "Groups.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVariantMap>
#include <memory>

#include "AsynExec.h"
#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "ConfirmNames.h"
#include "EnumGroupMachine.h"
#include "GroupAddWnd.h"
#include "ListDetail.h"
#include "ListMasks.h"
#include "Locks.h"
#include "MachineDetail.h"
#include "MsgBox.h"
#include "MultiComputerAddWnd.h"
#include "NavButtons.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "RowInHand.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "facelib/QFButtons.h"
#include "facelib/QFMenu.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"

namespace {

// Preset failures of the workers (no interface, or no computer given).
constexpr RESULT64 kAddToGroupUnbound = MakeResult(0x2f1, KIND_FAILED);
constexpr RESULT64 kDeleteGroupUnbound = MakeResult(0x323, KIND_FAILED);
constexpr RESULT64 kDeleteComputersUnbound = MakeResult(0x36b, KIND_FAILED);
constexpr int kQuestionBox = 1;
// The button values are single bits, so a box's buttons are OR-ed together and its answer is
// tested with a mask: Yes with No is 0x800 | 0x1000 = 0x1800.
constexpr int kButtonOk = 0x4;
constexpr int kButtonCancel = 0x100;
constexpr int kButtonYes = 0x800;
constexpr int kButtonNo = 0x1000;
// Arrives in the same answer as the button: Yes with the box ticked is 0x800 | 0x200 = 0xa00.
constexpr int kCheckTicked = 0x200;
// Keys into the map that a drop-down's action carries as its data: the group's id text here, the
// task's id text below.
const char* const kGroupKey = "512";
const char* const kTaskKey = "4";

// Holds one reference to a list for the length of an operation that processes events.
class CListRef {
public:
    explicit CListRef(CPageList* list) : m_list(list)
    {
        if (m_list) {
            m_list->AddRef();
        }
    }
    ~CListRef()
    {
        if (m_list) {
            m_list->Release();
        }
    }
    // Not copyable: a copy would release the list a second time without having added a reference.
    CListRef(const CListRef&) = delete;
    CListRef& operator=(const CListRef&) = delete;
    CPageList* operator->() const { return m_list; }
    explicit operator bool() const { return m_list != nullptr; }
    CPageList* get() const { return m_list; }

private:
    CPageList* m_list;
};

// The list must not be null. Callers pass all = true as the fallback when nothing is selected.
QStringList Ids(CPageList* list, bool all)
{
    QStringList ids;
    list->GetSelectedIds(ids, all);
    return ids;
}

// Rows selected with the current row outside them: the actions on rows refuse (RowInHand.h).
bool RowsRefused(CPageList* list) { return HeldRows(list->View()) == RowsInHand::Refused; }

}  // namespace

CGroups::CGroups(CQFSyncObj* syncObj) : CRightBase(PAGE_KIND_GROUPS, syncObj) {}

// The workers run on this object. Waiting in the destructor's body, before the members are
// destroyed, keeps m_lock and m_groupIds alive until the last worker has ended.
CGroups::~CGroups() { m_exeMgr.WaitThreadExist(); }

// Runs a member function of the page through m_exeMgr and returns its result. The arguments are
// taken by value, so a worker has its own copies whatever happens to the caller's list or
// selection during the wait. The waiter lives on the stack and goes when the call returns.
template <class Member, class... A>
RESULT64 CGroups::RunWorker(const QString& waitText, Member member, A... args)
{
    CQFUISyncWaiter waiter(waitText, window());
    return RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_exeMgr, this, member, args...);
}

void CGroups::ShowError(RESULT64 code) { GetPageServices().ShowError(code, window()); }

// ---- Framework ----

CRightTitle* CGroups::MakeTitle()
{
    auto* title = new CGroupTitle();
    // A title without the button gives null, and the drop-down is then left unconnected.
    if (CQFToolButton* add = title->GetToolBtn(OPBTN_ADD_TO_GROUP)) {
        connect(add, &CQFToolButton::sigActionTriggered, this, &CGroups::on_addtogroup_clicked);
    }
    if (CQFToolButton* deploy = title->GetToolBtn(OPBTN_DEPLOY_TASK)) {
        connect(deploy, &CQFToolButton::sigActionTriggered, this, &CGroups::on_task_clicked);
    }
    return title;
}

RESULT64 CGroups::FetchData()
{
    // The ids are fetched before the lock is taken, so the GUI thread waits at most for the
    // assignment, not for the whole query.
    const QStringList ids = COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetGroupIds(true, true);
    CAutoLock lock(&m_lock);
    m_groupIds = ids;
    return 0;
}

QList<CPageList*> CGroups::MakeTabs()
{
    // A group's list (a view with its own worker) is made when the group is first shown
    // (MakeList): a site of many groups pays for the groups it opens, not for every group.
    QList<CPageList*> lists;
    CAutoLock lock(&m_lock);
    for (const QString& id : m_groupIds) {
        // FindList gives null for a group whose list has not been made yet; such a group is left
        // out. With groups 1, 2 and 3 fetched and only 2 opened, the result holds one list.
        if (CPageList* list = FindList(id)) {
            lists << list;
        }
    }
    return lists;
}

CPageList* CGroups::MakeList(const QString& id)
{
    CAutoLock lock(&m_lock);
    // A group fetched already keeps its one place; a group made since the fetch joins it.
    if (!m_groupIds.contains(id)) {
        m_groupIds << id;
    }
    return new CComputerListDetail(id);
}

bool CGroups::HasItem(const QString& id)
{
    CAutoLock lock(&m_lock);
    return m_groupIds.contains(id);
}

void CGroups::RefreshTab()
{
    CPageList* list = CurrentList();
    CRightTitle* title = GetTitleBar();
    if (!list) {
        return;
    }
    // Keeps the list alive to the end of the method, across the menu services called on the way.
    CListRef hold(list);
    UpdateTitleMenus(list);
    if (!title) {
        return;
    }
    title->SetCaption(list->GetTitle(), list->GetDescription());
    int allowed = list->GetOperationMask(PAGE_KIND_GROUPS, false);
    // A task for one computer, or a task edited for it, only while the computer is normal.
    const QStringList ids = Ids(list, false);
    _HOST_INFO_DATA record{};
    if (!ids.isEmpty()) {
        list->FindCachedRecord(ids.first(), &record);
        if (record.netstate != HOST_STATE_NORMAL) {
            allowed &= ~OPBTN_NEW_SINGLE_TASK;
        }
    }
    QMap<QString, QStringList> tasks;
    QString hostId;
    list->GetSelectedTaskHosts(tasks, &hostId);
    if (!tasks.isEmpty() && !hostId.isEmpty()) {
        // Cleared so that nothing of the computer looked up above is left in the record when the
        // task's computer is looked up.
        record = _HOST_INFO_DATA{};
        list->FindCachedRecord(hostId, &record);
        if (record.netstate != HOST_STATE_NORMAL) {
            allowed &= ~OPBTN_EDIT_TASK;
        }
    }
    // The group's buttons stay in their places whatever is selected; those the selection does
    // not allow, or cannot run now, are disabled.
    title->ShowOperations(GroupsPageButtons(static_cast<uint32_t>(list->GetGroupType())), allowed);
}

// Rebuilds both drop-downs. Each new menu is set on its button before the old one is given to
// deleteLater, so the button does not point to a menu about to go. The QPointer members turn null
// if a menu is destroyed elsewhere, which keeps the next deleteLater from reaching a dead object.
void CGroups::UpdateTitleMenus(CPageList* list)
{
    CRightTitle* title = GetTitleBar();
    if (!list || !title) {
        return;
    }
    CQFToolButton* add = title->GetToolBtn(OPBTN_ADD_TO_GROUP);
    if (!add) {
        return;
    }
    if (list->HasSelectedIds()) {
        CQFMenu* menu = GetPageServices().CreateGroupMenu(list->GetListId(), QString());
        if (!menu) {
            return;
        }
        add->SetMenu(menu);
        if (m_groupMenu) {
            m_groupMenu->deleteLater();
        }
        m_groupMenu = menu;
    } else if (list->GetGroupType() != static_cast<int>(GROUP_TYPE_DEFAULT)) {
        // Without a menu the button stands for the plain operation, which opens the computer
        // picker. The detached menu stays in m_groupMenu until a later one replaces it. In the
        // default group the button keeps the menu it has.
        add->SetMenu(nullptr);
    }
    CQFToolButton* deploy = title->GetToolBtn(OPBTN_DEPLOY_TASK);
    if (!deploy) {
        return;
    }
    if (CQFMenu* menu = GetPageServices().CreateTaskMenu(QString())) {
        deploy->SetMenu(menu);
        if (m_taskMenu) {
            m_taskMenu->deleteLater();
        }
        m_taskMenu = menu;
    }
}

// Maps an operation id to its method. For Add to Group and Deploy Task, data is the id text chosen
// in a menu, and empty when the button itself was pressed.
bool CGroups::DoOperation(int op, const QString& data)
{
    switch (op) {
    case OPBTN_EDIT_GROUP:
        EditGroup();
        return false;
    case OPBTN_ADD_COMPUTER:
        AddComputer();
        return true;
    case OPBTN_ADD_MULTI_COMPUTER:
        AddMultipleComputers();
        return false;
    case OPBTN_NEW_GROUP:
    case MENUID_NEW_GROUP:
        NewGroup();
        return false;
    case OPBTN_COMPUTER_INFO:
        ShowComputerInfo();
        return false;
    case OPBTN_DELETE_GROUP:
        DeleteGroup();
        return false;
    case OPBTN_DELETE_COMPUTER:
    case OPBTN_REMOVE_COMPUTER:
        DeleteComputers();
        return false;
    case MENUID_NEW_TASK:
        NewTask();
        return false;
    case OPBTN_DEPLOY_TASK:
        if (!data.isEmpty()) {
            DeployFromMenu(data);
        }
        return false;
    case OPBTN_ADD_TO_GROUP:
        if (data.isEmpty()) {
            AddComputersToGroup();
            return false;
        }
        // With data given, leaves the switch for the common end below: data "7" adds the computers
        // to group 7.
        break;
    default:
        break;
    }
    // Also reached by ids without a case of their own: non-empty data is then read as a group id.
    // A new operation that carries other data needs its own case with a return.
    if (!data.isEmpty()) {
        AddToGroupFromMenu(data);
    }
    return false;
}

// ---- Groups ----

void CGroups::EditGroup()
{
    CPageList* list = CurrentList();
    // An empty id is refused because toUInt would turn it into 0 and the window would be opened
    // for group 0.
    if (!list || list->GetListId().isEmpty()) {
        return;
    }
    CGroupAddWnd window(list->GetListId().toUInt(), this->window());
    window.Run();
}

void CGroups::NewGroup()
{
    CGroupAddWnd window(this->window());
    window.Run();
}

void CGroups::DeleteGroup()
{
    CPageList* list = CurrentList();
    if (!list || list->GetListId().isEmpty()) {
        return;
    }
    // The one call of the page made on the GUI thread itself.
    const RESULT64 result = DeleteGroupWorker(list->GetListId().toUInt());
    if (result != 0) {
        ShowError(result);
    }
}

RESULT64 CGroups::DeleteGroupWorker(unsigned groupId)
{
    // Without the node manager the preset failure is returned, so the caller shows an error
    // instead of taking the group as deleted.
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr) {
        return kDeleteGroupUnbound;
    }
    return nodeMgr->DeleteGroup(groupId);
}

// ---- Computers ----

void CGroups::AddComputer()
{
    QTimer* timer = GetConnectionTimer();
    // The connection timer rests while the window is open. The inner block destroys the window
    // before the timer starts again, so a return added in between would have to restart the timer
    // too.
    timer->stop();
    {
        CComputerAddWnd window(this->window());
        window.exec();
    }
    timer->start();
}

void CGroups::AddMultipleComputers()
{
    CMultiComputerAddWnd window(this->window());
    window.exec();
}

void CGroups::ShowComputerInfo()
{
    CPageList* list = CurrentList();
    if (!list) {
        return;
    }
    CListRef hold(list);
    // The computer of the list's current row; with none current there is nothing to show.
    const QString hostId = list->GetPressedParentId();
    if (hostId.isEmpty()) {
        return;
    }
    // Made before its data is there: LoadData fills it on a worker of its own ExeMgr, and
    // BuildWindow runs only after that succeeded, back on this thread.
    CMachineDetail detail(hostId, window());
    RESULT64 result = 0;
    {
        // The block ends the waiting window before an error or the details are shown.
        CQFUISyncWaiter waiter(tr("Initializing machine data..."), window());
        result = RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), detail.ExeMgr(), &detail,
                             &CMachineDetail::LoadData, hostId);
    }
    // Tests the kind of the result, not the whole code: a non-zero result of kind 0 does not stop
    // the window.
    if (ResultKind(result) != 0) {
        ShowError(result);
        return;
    }
    detail.BuildWindow();
    detail.Run();
}

// The button without a menu choice: picks computers from other groups for the current one. It runs
// only with nothing selected, since a selection is added to another group by the menu instead.
void CGroups::AddComputersToGroup()
{
    CPageList* list = CurrentList();
    if (!list || list->HasSelectedIds()) {
        return;
    }
    CListRef hold(list);
    const QString groupId = list->GetListId();
    // The current group's id is passed as the excluded one, so its own computers are not offered
    // again.
    CEnumGroupMachine picker(groupId, window());
    picker.SetWindowTitle(tr("[Title]Add to Group"));
    picker.ResetBtnText(CQFPopWnd::BTN_OK, tr("Add"));
    if (picker.Run() != CQFPopWnd::BTN_OK) {
        return;
    }
    QStringList hostIds;
    const QMap<QString, QStringList> picked = picker.GetCheckedHostsByGroup();
    // Flattens the picks of all groups into one list. A computer checked under two groups is in it
    // twice: "5" with a and b, "6" with b gives a, b, b.
    for (const QStringList& ids : picked) {
        hostIds << ids;
    }
    const RESULT64 result = RunWorker(tr("Adding machines to group..."), &CGroups::AddToGroupWorker, hostIds,
                                      static_cast<unsigned>(groupId.toUInt()));
    if (result != 0) {
        ShowError(result);
    }
}

// Adds the selected computers, or those of the whole list when none is selected, to the group
// chosen in the menu. Nothing happens when the current row lies outside the selection.
void CGroups::AddToGroupFromMenu(const QString& groupId)
{
    CPageList* list = CurrentList();
    if (!list || RowsRefused(list)) {
        return;
    }
    CListRef hold(list);
    QStringList hostIds = Ids(list, false);
    if (hostIds.isEmpty()) {
        hostIds = Ids(list, true);
    }
    const RESULT64 result = RunWorker(tr("Adding machines to group..."), &CGroups::AddToGroupWorker, hostIds,
                                      static_cast<unsigned>(groupId.toUInt()));
    if (ResultKind(result) != 0) {
        ShowError(result);
    }
}

// Runs on a worker. The preset failure is also what comes back for an empty list of computers, as
// the loop then never sets a result.
RESULT64 CGroups::AddToGroupWorker(QStringList hostIds, unsigned groupId)
{
    RESULT64 result = kAddToGroupUnbound;
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr) {
        return result;
    }
    for (const QString& id : hostIds) {
        NETHOSTID hostId;
        CopyToHostId(id, &hostId);
        // AddGroupMember takes the group by pointer, so each call gets a fresh copy and cannot
        // change the group used for the next computer.
        uint32_t group = groupId;
        result = nodeMgr->AddGroupMember(hostId.id, &group);
    }
    return result;
}

// Asks first, then works in one of two ways by group type: in the default group the computers are
// deleted from the console with their tasks, in another group only their membership goes. The ids,
// type and group id are read before the question, so the worker gets what the user was asked about
// even if the selection changes meanwhile.
void CGroups::DeleteComputers()
{
    CPageList* list = CurrentList();
    if (!list) {
        return;
    }
    CListRef hold(list);
    const QStringList hostIds = Ids(list, false);
    if (hostIds.isEmpty()) {
        return;
    }
    const unsigned groupType = static_cast<unsigned>(list->GetGroupType());
    const QString groupId = list->GetListId();
    QStringList names;
    for (const QString& id : hostIds) {
        const QString name = HostNameOf(list, id);
        // A computer without a known name is listed by its id, so the question leaves no selected
        // computer out.
        names << (name.isEmpty() ? id : name);
    }
    const QString named = ConfirmNames::Line(ConfirmNames::Kind::Computer, names);
    bool removeImages = false;
    if (groupType & GROUP_TYPE_DEFAULT) {
        // The question is rich text: names are escaped so that "R&D" goes in as "R&amp;D" and
        // shows as typed, and the line break must become a <br> to be seen.
        const QString text = ConfirmNames::Question(
            tr("Delete machine from %1 will also delete the tasks deployed on the machine.\nAre you "
               "sure you want to delete the selected machine(s)?")
                .arg(GetPageServices().GetProductName().toHtmlEscaped())
                .replace(QLatin1Char('\n'), QStringLiteral("<br>")),
            {named});
        CMsgBox box(this);
        const int answer = box.ExecWithCheck(kQuestionBox, text, tr("delete related images"), QString(),
                                             kButtonYes | kButtonNo, QString());
        // For Yes with the box ticked the answer is 0xa00: masked with 0x1100 it gives 0, so the
        // work goes on, and masked with 0x200 it is non-zero, so the images are removed too.
        if (answer & (kButtonCancel | kButtonNo)) {
            return;
        }
        removeImages = (answer & kCheckTicked) != 0;
    } else {
        const QString name = COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetGroupName(groupId.toUInt(), false);
        // No tick box here: removeImages stays false, as taking a computer out of a group does not
        // undeploy its tasks.
        const int answer = GetPageServices().ShowMsgBox(
            kQuestionBox,
            ConfirmNames::Question(tr("Are you sure you want to remove it from %1?").arg(name.toHtmlEscaped()),
                                   {named}),
            this,
            QString(), kButtonYes | kButtonNo, tr("{caption}Delete"));
        if (answer & (kButtonCancel | kButtonNo)) {
            return;
        }
    }
    const RESULT64 result = RunWorker(tr("Deleting machines..."), &CGroups::DeleteComputersWorker, hostIds, groupId,
                                      groupType, removeImages);
    if (result != 0) {
        ShowError(result);
    }
}

// Runs on a worker. Both interfaces must be there before the first computer is touched, even when
// only memberships are removed. Each computer is handled by itself, so a failure does not stop the
// ones after it.
RESULT64 CGroups::DeleteComputersWorker(QStringList hostIds, QString groupId, unsigned groupType, bool removeImages)
{
    RESULT64 result = kDeleteComputersUnbound;
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    if (!nodeMgr || !task) {
        return result;
    }
    const bool fromConsole = (groupType & GROUP_TYPE_DEFAULT) != 0;
    for (const QString& id : hostIds) {
        NETHOSTID hostId;
        CopyToHostId(id, &hostId);
        uint64_t elapsed = 0;
        if (fromConsole) {
            // A computer whose tasks stay deployed is not deleted.
            const RESULT64 undeployed = GetPageServices().UndeployTask(nullptr, &hostId, 1, removeImages);
            if (undeployed != 0) {
                result = undeployed;
                continue;
            }
            // Started after the undeployment, so the recorded time covers the DeleteHost call
            // alone.
            const CUsageStopwatch watch;
            result = nodeMgr->DeleteHost(hostId);
            elapsed = watch.ElapsedMs();
        } else {
            uint32_t group = groupId.toUInt();
            const CUsageStopwatch watch;
            result = nodeMgr->RemoveGroupMember(hostId.id, &group);
            elapsed = watch.ElapsedMs();
        }
        // One record per computer for which the delete or remove call was made, whether it
        // succeeded or failed.
        CUsageTracker usage;
        usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_REMOVE_COMPUTER);
        usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(result));
        usage.SetText(USAGE_KEY_DETAIL, fromConsole && removeImages ? QStringLiteral("Delete image")
                                                                    : QStringLiteral("No delete image"));
        usage.SetValue(USAGE_KEY_ELAPSED, elapsed);
        usage.SetValue(USAGE_KEY_RESULT, result);
        usage.Commit();
    }
    return result;
}

// ---- Title drop-downs ----

void CGroups::on_addtogroup_clicked(QAction* action)
{
    if (!action || !action->data().isValid()) {
        return;
    }
    const QVariant data = action->data();
    // The action carries either a plain menu id or a map for an existing group. The type is tested
    // first because a map converts to 0 as an integer and must not be compared as a menu id.
    if (data.type() != QVariant::Map && data.toInt() == MENUID_NEW_GROUP) {
        NewGroup();
    } else {
        const unsigned groupId = data.toMap().value(QLatin1String(kGroupKey)).toString().toUInt();
        CPageList* list = CurrentList();
        if (!list || RowsRefused(list)) {
            return;
        }
        CListRef hold(list);
        const RESULT64 result =
            RunWorker(tr("Adding machines to group..."), &CGroups::AddToGroupWorker, Ids(list, false), groupId);
        if (result != 0) {
            ShowError(result);
        }
    }
    // Reached after a new group and after an attempt to add, failed or not; the early returns
    // above skip it.
    emit refresh(PAGE_KIND_GROUPS);
}

void CGroups::on_task_clicked(QAction* action)
{
    if (!action || !action->data().isValid()) {
        return;
    }
    const QVariant data = action->data();
    // The same split as for groups: a plain id opens the task wizard, a map names an existing
    // task.
    if (data.type() != QVariant::Map && data.toInt() == MENUID_NEW_TASK) {
        NewTask();
        return;
    }
    DeployFromMenu(data.toMap().value(QLatin1String(kTaskKey)).toString());
}

void CGroups::DeployFromMenu(const QString& taskId)
{
    CPageList* list = CurrentList();
    if (!list || RowsRefused(list)) {
        return;
    }
    CListRef hold(list);
    // These computers are only the picker's preset; the user can still change them before anything
    // is deployed.
    const QStringList ids = list->HasSelectedIds() ? Ids(list, false) : Ids(list, true);
    QVector<QString> hostIds(ids.begin(), ids.end());
    const RESULT64 result = DeployTask(taskId, list->GetListId(), hostIds);
    if (ResultKind(result) != 0) {
        ShowError(result);
    }
}

// The group's computers come checked, but every group is offered. Cancelling returns 0, the same
// as success, and leaves hostIds as it was.
RESULT64 CGroups::DeployTask(const QString& taskId, const QString& groupId, QVector<QString>& hostIds)
{
    QMap<QString, QStringList> preset;
    preset.insert(groupId, QStringList(hostIds.begin(), hostIds.end()));
    CEnumGroupMachine picker(window());
    picker.SetWindowTitle(tr("[Title]Deploy Task"));
    picker.SetPreset(preset);
    if (picker.Run() != CQFPopWnd::BTN_OK) {
        return 0;
    }
    // Emptied only after OK, then filled with the final picks: a and b preset under "7", b
    // unchecked and c checked under "9" gives a, c. Groups come in the order of their id text, so
    // "10" precedes "9".
    hostIds.clear();
    const QMap<QString, QStringList> picked = picker.GetCheckedHostsByGroup();
    for (const QStringList& ids : picked) {
        for (const QString& id : ids) {
            hostIds << id;
        }
    }
    return RunWorker(tr("Deploying tasks..."), &CGroups::DeployTaskWorker, taskId, hostIds);
}

RESULT64 CGroups::DeployTaskWorker(QString taskId, QVector<QString> hostIds)
{
    return COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())
        ->DeployTask(QStringList(hostIds.begin(), hostIds.end()), taskId);
}

void CGroups::NewTask()
{
    GetPageServices().RunTaskWizard(QString(), window(), QString(), QString(), 0);
    // Read after the wizard has closed, since the current list may have changed meanwhile. The
    // menus are rebuilt so that Deploy Task is made from the tasks as they now are.
    if (CPageList* list = CurrentList()) {
        CListRef hold(list);
        UpdateTitleMenus(list);
    }
    emit refresh(PAGE_KIND_TASKS);
}

// ---- Placeholder ----

QWidget* CGroups::MakeEmptyPage()
{
    auto* placeholder = new CQFWidget();
    auto* layout = new QVBoxLayout(placeholder);
    auto* label = new QLabel(tr("<font size=\"24\" color=\"#BBBBBB\">No Computer</font>"), placeholder);
    layout->addWidget(label, 0, Qt::AlignCenter);
    m_addNow = new CAddBtn(tr("Add Computer Now!"), placeholder);
    m_addNow->SetTextPixelSize(24);
    const QColor clear(0, 0, 0, 0);
    m_addNow->setFrmColor({clear, clear, clear, clear});
    m_addNow->setTextColor({QColor(75, 174, 178, 255), QColor(75, 174, 178, 204), QColor(67, 156, 160, 255),
                            QColor(128, 128, 128, 255)});
    m_addNow->SetIconFile(QString());
    connect(m_addNow, &QPushButton::clicked, this, &CGroups::onAddNew);
    layout->addWidget(m_addNow);
    // The list's scroll bars are turned off while the placeholder stands in for the rows; ShowList
    // and eventFilter turn them on again.
    if (CPageList* list = CurrentList()) {
        list->View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->View()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // An empty strip of 300 pixels at the bottom, which moves the text and button up from the
    // middle.
    auto* filler = new QLabel(placeholder);
    filler->setFixedHeight(300);
    layout->addWidget(filler);
    // Sends the placeholder's events through eventFilter, which needs m_placeholder to recognise
    // them.
    placeholder->installEventFilter(this);
    m_placeholder = placeholder;
    return placeholder;
}

void CGroups::ShowList(bool show)
{
    // The placeholder is asked for first; if there is still none, there is nothing to switch.
    EnsureEmptyPage();
    if (!m_placeholder) {
        return;
    }
    if (show) {
        m_placeholder->hide();
        if (CPageList* list = CurrentList()) {
            // Set here as well as in eventFilter, because a placeholder that is already hidden
            // gets no Hide event.
            list->View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            list->View()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
    } else {
        m_placeholder->show();
    }
}

// Lets the placeholder act for the list it covers: a right press opens the list's context menu,
// and showing or hiding it switches the list's scroll bars. Other objects' events go to the base
// class.
bool CGroups::eventFilter(QObject* watched, QEvent* event)
{
    CPageList* list = CurrentList();
    if (!event || !list || watched != m_placeholder) {
        return CRightBase::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            QPoint point = press->pos();
            QTreeView* view = qobject_cast<QTreeView*>(list->View());
            // Moves the press down by the view's height less its header: y 40 with a view of 500
            // and a header of 30 gives 510. A view that is not a tree counts as having no header.
            point.setY(point.y() + list->View()->height() - (view ? view->header()->height() : 0));
            list->ShowContextMenu(point);
            // The press is used up here; the other events return false below, so the placeholder
            // still handles them itself.
            return true;
        }
    } else if (event->type() == QEvent::Hide) {
        list->View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->View()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else if (event->type() == QEvent::Show) {
        list->View()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->View()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return false;
}

// Goes through OnOperation rather than straight to AddComputer, so the button takes the
// framework's route for operations.
void CGroups::onAddNew() { OnOperation(OPBTN_ADD_COMPUTER, QString()); }

void InstallGroupsPage()
{
    // The page is created only when the factory is called, so this must run before the Groups page
    // is first asked for.
    SetRightPageFactory(PAGE_KIND_GROUPS, [](CQFSyncObj* syncObj) -> CRightBase* { return new CGroups(syncObj); });
}
