#include "ComputerListDetail.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>
#include <cstring>

#include "HostRecordList.h"
#include "ListColumns.h"
#include "ListDetail.h"
#include "ListView.h"
#include "ListItemDelegate.h"
#include "ListMasks.h"
#include "Locks.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightBase.h"
#include "RowInHand.h"
#include "TaskStatesRead.h"
#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

constexpr RESULT64 kFetchUnbound = MakeResult(0x9a, KIND_FAILED);
constexpr RESULT64 kTasksUnbound = MakeResult(0xc8, KIND_FAILED);

QString TaskIdOf(const _tagHVK_TASK_STATUS& record)
{
    return FixedFieldText(record.TaskID.id, std::size(record.TaskID.id));
}

bool SameStates(const ComputerTasks& a, const ComputerTasks& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.cbegin(); x != a.cend(); ++x) {
        const auto y = b.constFind(x.key());
        // An empty list may have no storage at all, and memcmp takes no null pointer.
        if (y == b.cend() || y->size() != x->size() ||
            (!x->empty() && std::memcmp(x->data(), y->data(), x->size() * sizeof(_tagHVK_TASK_STATUS)) != 0))
            return false;
    }
    return true;
}

// A computer's tasks in ascending task-id order, one record per task (the later of two
// records of one task wins).
void OneRowPerTask(std::vector<_tagHVK_TASK_STATUS>& tasks)
{
    std::vector<std::pair<QString, size_t>> order;
    order.reserve(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i)
        order.emplace_back(TaskIdOf(tasks[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<_tagHVK_TASK_STATUS> sorted;
    sorted.reserve(tasks.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && order[i + 1].first == order[i].first)
            continue;
        sorted.push_back(tasks[order[i].second]);
    }
    tasks.swap(sorted);
}

}  // namespace

CComputerListDetail::CComputerListDetail(const QString& groupId)
    : CQFTreeView(nullptr), m_model(new CComputerListModel(this)), m_delegate(new CListItemDelegate()),
      m_menu(this), m_listId(groupId), m_fetch([this] { return FetchRows(); })
{
    SetUpListView(this, m_delegate);
    // Every row is 36 pixels high (the delegate's): the view need not ask each row.
    setUniformRowHeights(true);
    setModel(m_model);
    setSortingEnabled(true);
    ApplyColumnWidths(this, ReadColumnWidths(PAGE_KIND_GROUPS), {260, 160, 160, 100});
    connect(this, &QAbstractItemView::pressed, this, &CComputerListDetail::onPressed);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CComputerListDetail::sigUpdateTitle);
    // Whether a row is in hand depends on the current row too (RowInHand.h).
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &CComputerListDetail::sigUpdateTitle);
    connect(this, &QWidget::customContextMenuRequested, &m_menu, &CListMenu::Show);
    connect(&m_menu, &CListMenu::sigMenuTriggered, this, &CComputerListDetail::sigMenuTriggered);
    connect(&m_fetch, &CListFetch::sigFetched, this, &CComputerListDetail::sigRowsFetched);
}

CComputerListDetail::~CComputerListDetail()
{
    // The view's own teardown may still report selection changes; this part is gone by then.
    disconnect(this, nullptr, this, nullptr);
    disconnect(selectionModel(), nullptr, this, nullptr);
    StoreWidths();
    WaitForWorkers();
    setItemDelegate(nullptr);
    delete m_delegate;
}

void CComputerListDetail::OnFinalRelease() { WaitForWorkers(); }

void CComputerListDetail::WaitForWorkers()
{
    m_fetch.Wait();
    m_executors.WaitThreadExist();
}

void CComputerListDetail::StoreWidths()
{
    if (m_widthsStored)
        return;
    m_widthsStored = true;
    StoreColumnWidths(PAGE_KIND_GROUPS, this);
}

void CComputerListDetail::ConnectPage(CRightBase* page)
{
    connect(this, &CComputerListDetail::sigUpdateTitle, page, &CRightBase::onUpdateTitle);
    connect(this, &CComputerListDetail::sigMenuTriggered, page, &CRightBase::onOpBtnClicked);
    connect(this, &CComputerListDetail::sigRowsFetched, page, &CRightBase::onRowsFetched);
}

int CComputerListDetail::GetPageKind() { return PAGE_KIND_GROUPS; }

QString CComputerListDetail::GetTitle()
{
    if (m_listId == QLatin1String("0"))
        return tr("DefaultGroupName");
    return COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetGroupName(m_listId.toUInt(), false);
}

QString CComputerListDetail::GetDescription()
{
    if (m_listId == QLatin1String("0"))
        return tr("Auto created");
    _Group_Data group{};
    if (ResultKind(GetPageServices().GetGroupInfo(m_listId.toUInt(), &group)) != 0)
        return QString();
    const QString description = FixedFieldText(group.Describe, std::size(group.Describe));
    return description.isEmpty() ? tr("No description") : description;
}

int CComputerListDetail::GetGroupType() { return GroupTypeOf(m_listId); }

// ---- Fetch (worker) and merge (GUI thread) ----

bool CComputerListDetail::RefreshChanged(bool force)
{
    if (!m_ready || m_merging || !m_autoRefresh)
        return false;
    if (!m_fetch.TakeEnded()) {
        // A fetch for a list being shown, or for its first fill, is merged when it ends
        // rather than at the page's next tick.
        if (force || !m_merged)
            m_fetch.MergeWhenEnded();
        return false;
    }
    ComputerRows rows;
    {
        CAutoLock hold(&m_lock);
        // A fetch that found nothing new leaves the rows as they are.
        if (!m_fetchedNew)
            return false;
        m_fetchedNew = false;
        std::swap(rows, m_fetched);
    }
    m_merging = true;
    const bool changed = m_model->Merge(std::move(rows));
    m_merging = false;
    m_merged = true;
    return changed;
}

RESULT64 CComputerListDetail::FetchRows()
{
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr)
        return kFetchUnbound;
    // The computers are read again only when the host manager's cache moved, and their
    // states only when the task service's version moved or the computers changed: an idle
    // list costs two version checks a refresh.
    uint64_t hostsVersion = 0;
    const bool hostsVersioned = ResultKind(nodeMgr->GetCacheVersion(&hostsVersion)) == 0;
    const bool rowsCurrent = hostsVersioned && m_haveHostsVersion && hostsVersion == m_hostsVersion;
    ComputerRows rows;
    RESULT64 result = 0;
    bool rowsWhole = true;
    if (!rowsCurrent) {
        result = ReadRows(nodeMgr.Get(), rows, &rowsWhole);
        if (Util::IsExitExe())
            return result;
        rows.haveRecords = true;
    }
    const std::vector<QString>& ids = rowsCurrent ? m_readIds : rows.ids;

    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    uint64_t version = 0;
    const bool versioned = task && ResultKind(task->GetTaskStatesVersion(&version)) == 0;
    const bool statesCurrent =
        versioned && m_haveStatesVersion && version == m_statesVersion && (rowsCurrent || ids == m_readIds);
    bool statesChanged = false;
    if (!statesCurrent) {
        ComputerTasks states;
        const bool read = task && ReadTaskStates(task.Get(), ids, states);
        // A read that failed part way holds only the first batches: the rows keep the states
        // they show, and the next refresh reads them all again.
        if (read || !task) {
            statesChanged = !SameStates(states, m_readTasks);
            m_readTasks.swap(states);
        }
        m_statesVersion = version;
        m_haveStatesVersion = versioned && read;
    }
    if (rowsCurrent && !statesChanged)
        return result;
    if (!rowsCurrent)
        m_readIds = rows.ids;
    // Shared with the worker's copy until one of them changes.
    rows.tasks = m_readTasks;
    {
        CAutoLock hold(&m_lock);
        // Records read earlier and not merged yet still count when only states were read now.
        if (!rows.haveRecords && m_fetchedNew && m_fetched.haveRecords) {
            m_fetched.tasks = rows.tasks;
        } else {
            m_fetched = std::move(rows);
        }
        m_fetchedNew = true;
    }
    if (!rowsCurrent) {
        m_hostsVersion = hostsVersion;
        // A listing cut short or a computer that could not be read is tried again next time.
        m_haveHostsVersion = hostsVersioned && rowsWhole;
    }
    return result;
}

RESULT64 CComputerListDetail::ReadRows(IUINodeMgr* nodeMgr, ComputerRows& rows, bool* whole)
{
    // One call that shares the cache's own records: none is copied for the list.
    IHostRecords* shared = nullptr;
    int32_t sharedWhole = 1;
    RESULT64 result = nodeMgr->GetGroupHostRecords(m_listId.toUInt(), &shared, &sharedWhole);
    if (result != NODE_E_RECORDS_NOT_SERVED) {
        rows.source.Attach(shared);
        *whole = result == 0 && sharedWhole != 0;
    } else {
        // A facade without the call: one listing and one record read per computer.
        std::vector<HostRecordPtr> copies;
        NETHOSTID hostId{};
        uint32_t handle = 0;
        result = nodeMgr->FindFirstGroupHost(m_listId.toUInt(), hostId.id, &handle);
        while (result == 0 && !Util::IsExitExe()) {
            _HOST_INFO_DATA record{};
            if (ResultKind(nodeMgr->GetHostInfo(hostId.id, &record)) == 0)
                copies.push_back(std::make_shared<const _HOST_INFO_DATA>(record));
            else
                *whole = false;
            hostId = NETHOSTID{};
            result = nodeMgr->FindNextGroupHost(handle, hostId.id);
        }
        // The facade closes the handle of an empty group itself; a failing close is no fault.
        if (handle != 0)
            nodeMgr->FindClose(handle);
        if (result != 0 && ResultKind(result) != KIND_NO_MORE)
            *whole = false;
        rows.source.Attach(new CHostRecordList(std::move(copies)));
    }
    // Ascending by id, one row a computer (the last record of an id wins).
    const uint32_t count = rows.source ? rows.source->GetCount() : 0;
    std::vector<std::pair<QString, const _HOST_INFO_DATA*>> order;
    order.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const _HOST_INFO_DATA* record = rows.source->GetRecord(i);
        if (record == nullptr) {
            *whole = false;
            continue;
        }
        order.emplace_back(FixedFieldText(record->HOSTID, std::size(record->HOSTID)), record);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.records.clear();
    rows.records.reserve(order.size());
    rows.ids.clear();
    rows.ids.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && order[i + 1].first == order[i].first)
            continue;
        rows.records.push_back(order[i].second);
        rows.ids.push_back(std::move(order[i].first));
    }
    return result;
}

bool CComputerListDetail::ReadTaskStates(IHVKTask* task, const std::vector<QString>& ids, ComputerTasks& out)
{
    std::vector<std::vector<_tagHVK_TASK_STATUS>> perCall;
    const StatesRead read = ReadTaskStatesInCalls(task, ids, perCall);
    if (read == StatesRead::NotServed) {
        // A service without the batched call: one enumeration per computer, still here on
        // the worker.
        for (const QString& id : ids) {
            if (Util::IsExitExe())
                return false;
            std::vector<_tagHVK_TASK_STATUS> one;
            FetchTaskStates(id, &one);
            if (!one.empty()) {
                OneRowPerTask(one);
                out.insert(id, std::move(one));
            }
        }
        return true;
    }
    // Any other failure (the service went away or is slow): asking once per computer would
    // only multiply it. The rows keep their states until the next refresh reads them again.
    if (read != StatesRead::Whole)
        return false;
    for (const auto& records : perCall) {
        for (const _tagHVK_TASK_STATUS& record : records)
            out[FixedFieldText(record.PCID.id, std::size(record.PCID.id))].push_back(record);
    }
    for (auto tasks = out.begin(); tasks != out.end(); ++tasks)
        OneRowPerTask(*tasks);
    return true;
}

RESULT64 CComputerListDetail::FetchTaskStates(const QString& hostId, std::vector<_tagHVK_TASK_STATUS>* out)
{
    if (!out || hostId.isEmpty())
        return kTasksUnbound;
    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    if (!task)
        return kTasksUnbound;
    _tagTaskStausFilter filter{};
    CopyToHostId(hostId, &filter.PCID);
    _tagHVK_TASK_STATUS record{};
    uint32_t count = 1;
    uint64_t handle = 0;
    RESULT64 result = task->GetFisrtTasksOnPC(&filter, &record, &count, &handle);
    while (result == 0 && count > 0) {
        out->push_back(record);
        record = _tagHVK_TASK_STATUS{};
        count = 1;
        result = task->GetNextTasksOnPC(handle, &record, &count);
    }
    return 0;
}

// ---- Selection ----

void CComputerListDetail::GetSelectedIds(QStringList& out, bool all)
{
    if (!all && HeldRows(this) == RowsInHand::Refused)
        return;
    if (all) {
        for (int row = 0; row < m_model->rowCount(); ++row)
            out << m_model->ComputerIdOf(m_model->index(row, 0));
        return;
    }
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) {
        if (!m_model->IsTaskRow(index))
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        out << m_model->ComputerIdOf(m_model->index(row, 0));
}

void CComputerListDetail::GetSelectedTaskHosts(QMap<QString, QStringList>& tasks, QString* computerId)
{
    if (HeldRows(this) == RowsInHand::Refused)
        return;
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) {
        if (!m_model->IsTaskRow(index))
            continue;
        const QString hostId = m_model->ComputerIdOf(index);
        tasks[m_model->TaskIdOf(index)] << hostId;
        if (computerId)
            *computerId = hostId;
    }
}

bool CComputerListDetail::HasSelectedIds() { return selectionModel()->hasSelection(); }

bool CComputerListDetail::FindCachedRecord(const QString& id, _HOST_INFO_DATA* record)
{
    return m_model->Record(id, record);
}

int CComputerListDetail::GetOperationMask(int pageKind, bool groupOnly)
{
    if (pageKind != PAGE_KIND_GROUPS)
        return 0;
    const uint32_t type = static_cast<uint32_t>(GetGroupType());
    if (groupOnly)
        return GroupOwnMask(type);
    if (HeldRows(this) == RowsInHand::Refused) {
        // No row in hand: only the group's own actions, in the title and the row menu alike.
        const int own = GroupOwnMask(type) & ~RowActionsMask(PAGE_KIND_GROUPS);
        m_menu.Rebuild(own, m_listId);
        return own;
    }
    QStringList ids;
    GetSelectedIds(ids, false);
    QMap<QString, QStringList> tasks;
    GetSelectedTaskHosts(tasks, nullptr);
    const int mask = GroupsSelectionMask(type, ids, tasks);
    if (!ids.isEmpty() != !tasks.isEmpty())
        m_menu.Rebuild(mask, m_listId);
    return mask;
}

// ---- The row in hand ----

QModelIndex CComputerListDetail::RowInHand() const
{
    return HeldRows(this) == RowsInHand::Selection ? currentIndex() : QModelIndex();
}

QString CComputerListDetail::GetPressedParentId()
{
    const QModelIndex current = RowInHand();
    return current.isValid() ? m_model->ComputerIdOf(current) : QString();
}

QString CComputerListDetail::GetPressedItemId()
{
    const QModelIndex current = RowInHand();
    return current.isValid() && m_model->IsTaskRow(current) ? m_model->TaskIdOf(current) : QString();
}

QString CComputerListDetail::GetLogSearchName()
{
    const QModelIndex current = RowInHand();
    if (!current.isValid())
        return QString();
    const QModelIndex computer = m_model->IsTaskRow(current) ? current.parent() : current;
    return computer.sibling(computer.row(), 0).data().toString();
}

QString CComputerListDetail::GetLogSearchHost()
{
    const QModelIndex current = RowInHand();
    if (!current.isValid() || !m_model->IsTaskRow(current))
        return QString();
    return current.sibling(current.row(), 1).data().toString();
}

// ---- Mouse and focus ----

void CComputerListDetail::onPressed(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    if (m_focusByMouse && index.sibling(index.row(), 0) == QModelIndex(m_currentAtFocusLoss))
        emit sigUpdateTitle();
    m_focusByMouse = false;
}

void CComputerListDetail::mousePressEvent(QMouseEvent* event)
{
    // A press on a computer's task count shows or hides its task rows.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && !m_model->IsTaskRow(index) && index.column() == 1) {
        const QModelIndex computer = index.sibling(index.row(), 0);
        setExpanded(computer, !isExpanded(computer));
    }
    CQFTreeView::mousePressEvent(event);
}

void CComputerListDetail::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::MouseFocusReason)
        m_focusByMouse = true;
    CQFTreeView::focusInEvent(event);
}

void CComputerListDetail::focusOutEvent(QFocusEvent* event)
{
    const QModelIndex current = currentIndex();
    m_currentAtFocusLoss = current.isValid() ? current.sibling(current.row(), 0) : QModelIndex();
    m_focusByMouse = false;
    CQFTreeView::focusOutEvent(event);
}
