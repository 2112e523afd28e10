#include "ListDetail.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QSet>
#include <QTimer>
#include <cstring>
#include <QVariantMap>
#include <iterator>

#include "ListColumns.h"
#include "ListHeader.h"
#include "Locks.h"
#include "ListItemDelegate.h"
#include "ListMasks.h"
#include "ListSyncUI.h"
#include "ListView.h"
#include "OpBtnId.h"
#include "PageLook.h"
#include "PageServices.h"
#include "RightBase.h"
#include "RowInHand.h"
#include "facelib/Util.h"

namespace {

constexpr int kLogsListRowsMask = OPBTN_EXPORT_LOGS;
constexpr int kLogsSelectionMask = OPBTN_LOG_DETAIL | OPBTN_EXPORT_LOGS | OPBTN_DELETE_LOGS;
constexpr int kTasksPageMask = OPBTN_DEPLOY_TASK | OPBTN_DELETE_TASK | OPBTN_VIEW_LOGS | OPBTN_EDIT_TASK;
constexpr int kTasksSelectionMask =
    OPBTN_EXECUTE_NOW | OPBTN_DISABLE | OPBTN_ENABLE | OPBTN_UNDEPLOY_TASK | OPBTN_VIEW_LOGS;
// Rows freed per turn of the event loop after ClearRowsSoon (a few milliseconds' worth).
constexpr int kRowsFreedPerTurn = 1000;

// Sets a flag for the length of a scope.
class CAutoBoolSet {
public:
    explicit CAutoBoolSet(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CAutoBoolSet() { m_flag = false; }
    CAutoBoolSet(const CAutoBoolSet&) = delete;
    CAutoBoolSet& operator=(const CAutoBoolSet&) = delete;

private:
    bool& m_flag;
};

// Holds one reference to the list for the length of a call that processes events.
class CSelfHold {
public:
    explicit CSelfHold(IOVObject* object) : m_object(object) { m_object->AddRef(); }
    ~CSelfHold() { m_object->Release(); }
    CSelfHold(const CSelfHold&) = delete;
    CSelfHold& operator=(const CSelfHold&) = delete;

private:
    IOVObject* m_object;
};

// Sorting held for the length of a merge: the tree sorts once at the end instead of moving
// each updated or added row into place (and re-sorting whenever events run in between).
class CSortingPaused {
public:
    explicit CSortingPaused(QTreeWidget* tree) : m_tree(tree), m_sorted(tree->isSortingEnabled())
    {
        if (m_sorted)
            m_tree->setSortingEnabled(false);
    }
    ~CSortingPaused()
    {
        if (m_sorted)
            m_tree->setSortingEnabled(true);
    }
    CSortingPaused(const CSortingPaused&) = delete;
    CSortingPaused& operator=(const CSortingPaused&) = delete;

private:
    QTreeWidget* m_tree;
    bool m_sorted;
};

QString RowId(const QTreeWidgetItem* row) { return row->data(0, LIST_ROLE_ID).toString(); }

}  // namespace

CListDetail::CListDetail(int pageKind)
    : CQFTreeWidget(nullptr), m_pageKind(pageKind), m_fetch([this] { return FetchRows(); }),
      m_delegate(new CListItemDelegate()), m_menu(this)
{
    setSortingEnabled(true);
    SetUpListView(this, m_delegate);
    connect(this, &QTreeWidget::itemPressed, this, &CListDetail::onItemPress);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CListDetail::onItemSelectionChanged);
    // Whether a row is in hand depends on the current row too (RowInHand.h).
    connect(this, &QTreeWidget::currentItemChanged, this, &CListDetail::onItemSelectionChanged);
    connect(this, &QWidget::customContextMenuRequested, &m_menu, &CListMenu::Show);
    connect(&m_menu, &CListMenu::sigMenuTriggered, this, &CListDetail::sigMenuTriggered);
    connect(&m_fetch, &CListFetch::sigFetched, this, &CListDetail::sigRowsFetched);

    m_savedWidths = ReadColumnWidths(pageKind);
}

CListDetail::~CListDetail()
{
    // The tree's own teardown may still report selection changes; this part is gone by then.
    disconnect(this, nullptr, this, nullptr);
    StoreColumnWidths();
    WaitForWorkers();
    setItemDelegate(nullptr);
    delete m_delegate;
    qDeleteAll(m_rowsToFree);
}

void CListDetail::OnFinalRelease() { WaitForWorkers(); }

void CListDetail::ConnectPage(CRightBase* page)
{
    connect(this, &CListDetail::sigUpdateTitle, page, &CRightBase::onUpdateTitle);
    connect(this, &CListDetail::sigMenuTriggered, page, &CRightBase::onOpBtnClicked);
    connect(this, &CListDetail::sigRowsFetched, page, &CRightBase::onRowsFetched);
}

void CListDetail::WaitForWorkers()
{
    m_fetch.Wait();
    m_executors.WaitThreadExist();
}

void CListDetail::ClearRowsSoon()
{
    // As clear() does, the selection goes first; the rows then leave in one removal.
    selectionModel()->clear();
    const QList<QTreeWidgetItem*> rows = invisibleRootItem()->takeChildren();
    if (rows.isEmpty())
        return;
    const bool idle = m_rowsToFree.isEmpty();
    m_rowsToFree << rows;
    if (idle)
        QTimer::singleShot(0, this, &CListDetail::FreeRowsSlice);
}

void CListDetail::FreeRowsSlice()
{
    for (int i = 0; i < kRowsFreedPerTurn && !m_rowsToFree.isEmpty(); ++i)
        delete m_rowsToFree.takeLast();
    if (!m_rowsToFree.isEmpty())
        QTimer::singleShot(0, this, &CListDetail::FreeRowsSlice);
}

void CListDetail::StoreColumnWidths()
{
    if (m_widthsStored)
        return;
    m_widthsStored = true;
    ::StoreColumnWidths(m_pageKind, this);
}

void CListDetail::ApplyColumnWidths(const QList<int>& defaults)
{
    ::ApplyColumnWidths(this, m_savedWidths, defaults);
}

int CListDetail::GetPageKind() { return m_pageKind; }

QString CListDetail::GetListId() { return m_listId; }

QTreeWidgetItem* CListDetail::RowInHand()
{
    return HeldRows(this) == RowsInHand::Selection ? currentItem() : nullptr;
}

QString CListDetail::GetPressedParentId()
{
    // On the Groups page the row actions read the row in hand, whether a press or the keys
    // made it current.
    QTreeWidgetItem* row = m_pageKind == PAGE_KIND_GROUPS ? RowInHand() : nullptr;
    if (!row)
        return QString();
    return RowId(row->parent() ? row->parent() : row);
}

QString CListDetail::GetPressedItemId()
{
    if (m_pageKind != PAGE_KIND_GROUPS)
        return m_pressedItemId;
    QTreeWidgetItem* row = RowInHand();
    return row && row->parent() ? RowId(row) : QString();
}

bool CListDetail::NeedsInitialize() { return m_state != 2; }

void CListDetail::FillRow(QTreeWidgetItem*) {}

bool CListDetail::IsAutoRefresh() { return m_autoRefresh; }

void CListDetail::SetAutoRefresh(bool on) { m_autoRefresh = on; }

void CListDetail::Initialize(CQFSyncObj*) { m_state = 2; }

QString CListDetail::GetId()
{
    switch (m_pageKind) {
    case PAGE_KIND_GROUPS:
        return GetListId();
    case PAGE_KIND_TASKS:
        return GetPressedItemId();
    default:
        return QStringLiteral("Logs");
    }
}

void CListDetail::SetHeaderLabels(const QStringList& labels)
{
    if (auto* listHeader = qobject_cast<CListHeader*>(header()))
        listHeader->SetHeaderLabels(labels);
    setHeaderLabels(labels);
}

CListSyncUI* CListDetail::MakeSyncUI() { return new CListSyncUI(m_delegate); }

QString CListDetail::StateIconPath(uint32_t hostState)
{
    // Made absolute once: every row of every merge shows one of these.
    static const QString normal = Util::getResFullPath(QStringLiteral("../res/state_normal.png"));
    static const QString locked = Util::getResFullPath(QStringLiteral("../res/state_locked.png"));
    static const QString disabled = Util::getResFullPath(QStringLiteral("../res/state_disable.png"));
    static const QString closed = Util::getResFullPath(QStringLiteral("../res/state_closed.png"));
    // An account the service cannot read comes with the logon-failed state (or offline): it
    // shows as that state, and is mended the same way, by entering the account again.
    switch (hostState & ~HOST_STATE_ACCOUNT_UNREADABLE) {
    case HOST_STATE_NORMAL:
        return normal;
    case HOST_STATE_LOGON_FAILED:
        return locked;
    case HOST_STATE_NO_PROGRAM:
        return disabled;
    case HOST_STATE_NOT_CONNECTED:
        return closed;
    default:
        return QString();
    }
}

QString CListDetail::StateWords(uint32_t hostState)
{
    if (hostState & HOST_STATE_ACCOUNT_UNREADABLE)
        return PageText("The account cannot be read.");
    if (hostState == HOST_STATE_LOGON_FAILED)
        return PageText("The logon with the account failed.");
    return QString();
}

namespace {

bool SameRecords(const HostRows& a, const HostRows& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.cbegin(), y = b.cbegin(); x != a.cend(); ++x, ++y) {
        if (x.key() != y.key() || std::memcmp(&x.value(), &y.value(), sizeof(_HOST_INFO_DATA)) != 0)
            return false;
    }
    return true;
}

}  // namespace

void CListDetail::ReplaceRowCache(HostRows rows, bool extrasChanged)
{
    CAutoLock hold(&m_listLock);
    if (!extrasChanged && SameRecords(rows, m_rowCache))
        return;
    m_rowCache.swap(rows);
    ++m_cacheGeneration;
}

void CListDetail::MarkRowExtrasChanged()
{
    CAutoLock hold(&m_listLock);
    ++m_cacheGeneration;
}

QByteArray CListDetail::RowStamp(const QString&) { return QByteArray(); }

bool CListDetail::RowShowsFresh(const QString& id, const _HOST_INFO_DATA& record, QByteArray* stamp)
{
    *stamp = RowStamp(id);
    const auto shown = m_shownStamps.constFind(id);
    if (shown == m_shownStamps.constEnd() || *shown != *stamp)
        return false;
    const auto merged = m_mergedRows.constFind(id);
    return merged != m_mergedRows.constEnd() &&
           std::memcmp(&merged.value(), &record, sizeof(_HOST_INFO_DATA)) == 0;
}

bool CListDetail::TakeFetchedRows(HostRows& rows)
{
    if (!m_fetch.TakeEnded())
        return false;
    CAutoLock hold(&m_listLock);
    rows = m_rowCache;
    m_takenGeneration = m_cacheGeneration;
    return true;
}

bool CListDetail::FindCachedRecord(const QString& id, _HOST_INFO_DATA* record)
{
    CAutoLock hold(&m_listLock);
    const auto found = m_rowCache.constFind(id);
    if (found == m_rowCache.constEnd()) {
        *record = _HOST_INFO_DATA{};
        return false;
    }
    *record = found.value();
    return true;
}

bool CListDetail::RefreshChanged(bool force)
{
    if (m_state != 2 || m_filling || !IsAutoRefresh())
        return false;
    // Events run between the rows below; the list must outlive them, and a nested call
    // (a timer tick meanwhile) must find the flag set.
    CSelfHold self(this);
    CAutoBoolSet filling(m_filling);

    HostRows rows;
    if (!TakeFetchedRows(rows)) {
        // A fetch for a list being shown, or for its first fill, is merged when it ends
        // rather than at the page's next tick. A fetch is under way here (running, or just
        // started), and its end is posted to this thread: it may have ended already, so
        // whether the worker still runs says nothing.
        if (force || m_mergedGeneration == 0)
            m_fetch.MergeWhenEnded();
        return false;
    }
    // A fetch that found nothing new leaves the tree as it is.
    if (m_takenGeneration == m_mergedGeneration)
        return false;
    m_mergedGeneration = m_takenGeneration;

    bool changed = false;
    QList<QTreeWidgetItem*> gone;
    QSet<QString> present;
    present.reserve(topLevelItemCount());
    CSortingPaused sorting(this);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (Util::IsExitExe())
            return changed;
        QTreeWidgetItem* row = topLevelItem(i);
        const QString id = RowId(row);
        const auto match = rows.constFind(id);
        if (match == rows.constEnd()) {
            gone << row;
            continue;
        }
        present.insert(id);
        QByteArray stamp;
        if (!RowShowsFresh(id, match.value(), &stamp)) {
            changed = UpdateRow(row, match.value()) || changed;
            m_shownStamps.insert(id, stamp);
        }
    }
    for (QTreeWidgetItem* row : gone) {
        m_shownStamps.remove(RowId(row));
        delete takeTopLevelItem(indexOfTopLevelItem(row));
    }
    changed = AddRows(rows, present) || changed;
    // The taken rows stay shared with the cache: what the rows show is compared with them at
    // the next merge, without a copy of each record.
    m_mergedRows = rows;
    return changed;
}

bool CListDetail::AddRows(const HostRows& records, const QSet<QString>& present)
{
    bool changed = false;
    QList<QTreeWidgetItem*> batch;
    batch.reserve(records.size() - present.size());
    for (auto record = records.cbegin(); record != records.cend(); ++record) {
        if (Util::IsExitExe())
            break;
        if (present.contains(record.key()))
            continue;
        auto* row = new QTreeWidgetItem(0);
        changed = UpdateRow(row, record.value()) || changed;
        // A row whose record could not be read stays empty and goes at the next merge, which
        // tries again: its stamp is not kept.
        if (row->data(0, LIST_ROLE_ID).isValid())
            m_shownStamps.insert(record.key(), RowStamp(record.key()));
        batch << row;
    }
    addTopLevelItems(batch);
    return changed;
}

bool CListDetail::UpdateRow(QTreeWidgetItem* row, const _HOST_INFO_DATA& record)
{
    if (!row)
        return false;
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr)
        return false;
    _HOST_INFO_DATA fresh = record;
    if (ResultKind(nodeMgr->GetHostInfo(fresh.HOSTID, &fresh)) != 0)
        return false;

    const QVariant oldData = row->data(0, LIST_ROLE_NETSTATE);
    const qint64 old = oldData.isValid() ? oldData.toLongLong() : -1;
    const int netstate = static_cast<int>(fresh.netstate);
    row->setData(0, LIST_ROLE_NETSTATE, netstate);
    row->setText(0, FixedFieldText(fresh.ComputerName, std::size(fresh.ComputerName)));
    row->setData(0, LIST_ROLE_PICTURE, StateIconPath(fresh.netstate));
    row->setToolTip(0, StateWords(fresh.netstate));
    row->setData(0, LIST_ROLE_ID, FixedFieldText(fresh.HOSTID, std::size(fresh.HOSTID)));
    FillRow(row);
    return old != netstate;
}

bool CListDetail::AddRow(const _HOST_INFO_DATA& record)
{
    auto* row = new QTreeWidgetItem(this, 0);
    return UpdateRow(row, record);
}

void CListDetail::FillList()
{
    HostRows rows;
    if (!TakeFetchedRows(rows))
        return;
    AddRows(rows, QSet<QString>());
}

int CListDetail::GetGroupType() { return GroupTypeOf(m_listId); }

void CListDetail::GetSelectedIds(QStringList& out, bool all)
{
    if (!all && HeldRows(this) == RowsInHand::Refused)
        return;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = topLevelItem(i);
        if (all || row->isSelected())
            out << RowId(row);
    }
}

void CListDetail::GetSelectedTaskMap(QMap<QString, QStringList>& out, QString* pressedParentOut)
{
    if (m_pageKind == PAGE_KIND_GROUPS) {
        if (HeldRows(this) == RowsInHand::Refused)
            return;
        for (QTreeWidgetItem* row : selectedItems()) {
            QTreeWidgetItem* parent = row->parent();
            if (!parent)
                continue;
            const QString hostId = RowId(parent);
            out[RowId(row)] << hostId;
            if (pressedParentOut)
                *pressedParentOut = hostId;
        }
    } else if (m_pageKind == PAGE_KIND_TASKS) {
        const QString taskId = GetPressedItemId();
        // The page's own task stands for its rows while none is in hand (Edit Task); the
        // actions on rows are not offered then.
        const QList<QTreeWidgetItem*> selected =
            HeldRows(this) == RowsInHand::Selection ? selectedItems() : QList<QTreeWidgetItem*>();
        if (selected.isEmpty()) {
            out[taskId] = QStringList(taskId);
            return;
        }
        for (QTreeWidgetItem* row : selected)
            out[taskId] << RowId(row);
    }
}

void CListDetail::GetSelectedTaskHosts(QMap<QString, QStringList>& tasks, QString* computerId)
{
    GetSelectedTaskMap(tasks, computerId);
}

bool CListDetail::HasSelectedIds()
{
    QStringList ids;
    GetSelectedIds(ids, false);
    if (!ids.isEmpty())
        return true;
    QMap<QString, QStringList> tasks;
    if (m_pageKind == PAGE_KIND_GROUPS)
        GetSelectedTaskMap(tasks, nullptr);
    return !tasks.isEmpty();
}

QString CListDetail::GetLogSearchName()
{
    QTreeWidgetItem* row = m_pageKind == PAGE_KIND_GROUPS ? RowInHand() : nullptr;
    if (!row)
        return QString();
    return (row->parent() ? row->parent() : row)->text(0);
}

QString CListDetail::GetLogSearchHost()
{
    if (m_pageKind == PAGE_KIND_GROUPS) {
        QTreeWidgetItem* row = RowInHand();
        return row && row->parent() ? row->text(1) : QString();
    }
    if (m_logSearchHost.isEmpty() && m_pageKind == PAGE_KIND_TASKS) {
        _tagHVK_TASK_BASE task{};
        if (GetPageServices().QueryTaskInfo(GetId(), &task) == 0)
            m_logSearchHost = FixedFieldText(task.szTaskName, std::size(task.szTaskName));
    }
    return m_logSearchHost;
}

int CListDetail::GetOperationMask(int pageKind, bool groupOnly)
{
    // Rows selected with the current row outside them: no row in hand, only the page's own
    // actions (the row menu offers the same).
    if (!groupOnly && HeldRows(this) == RowsInHand::Refused) {
        const int own = GetOperationMask(pageKind, true) & ~RowActionsMask(pageKind);
        m_menu.Rebuild(own, GetListId());
        return own;
    }
    if (pageKind == PAGE_KIND_GROUPS) {
        if (groupOnly)
            return GroupOwnMask(static_cast<uint32_t>(GetGroupType()));
        QStringList ids;
        GetSelectedIds(ids, false);
        QMap<QString, QStringList> tasks;
        GetSelectedTaskMap(tasks, nullptr);
        if (!ids.isEmpty() && !tasks.isEmpty())
            return 0;
        const uint32_t type = static_cast<uint32_t>(GetGroupType());
        const int mask = GroupsSelectionMask(type, ids, tasks);
        if (ids.isEmpty() && tasks.isEmpty())
            return mask;
        m_menu.Rebuild(mask, GetListId());
        return mask;
    }
    if (pageKind == PAGE_KIND_TASKS) {
        if (groupOnly)
            return kTasksPageMask;
        // The selection counts wherever the focus is: the keys go from the list to the title's
        // buttons and back, and the buttons stay as the selection makes them.
        const QList<QTreeWidgetItem*> selected = selectedItems();
        if (selected.isEmpty())
            return kTasksPageMask;
        QStringList hostIds;
        for (QTreeWidgetItem* row : selected)
            hostIds << RowId(row);
        QMap<QString, QStringList> pairs;
        pairs[GetPressedItemId()] = hostIds;
        const int mask = TaskStatusMask(pairs, kTasksSelectionMask, false);
        m_menu.Rebuild(mask, GetListId());
        return mask;
    }
    if (pageKind == PAGE_KIND_LOGS) {
        const int rowsMask = topLevelItemCount() > 0 ? kLogsListRowsMask : 0;
        if (groupOnly)
            return rowsMask;
        if (selectedItems().isEmpty())
            return rowsMask;
        m_menu.Rebuild(kLogsSelectionMask, GetListId());
        return kLogsSelectionMask;
    }
    return 0;
}

void CListDetail::onItemPress(QTreeWidgetItem* row, int)
{
    if (!row)
        return;
    if (m_focusByMouse && row == m_currentAtFocusLoss)
        emit sigUpdateTitle();
    m_focusByMouse = false;
}

void CListDetail::onItemSelectionChanged() { emit sigUpdateTitle(); }

void CListDetail::focusInEvent(QFocusEvent* event)
{
    if (event->reason() == Qt::MouseFocusReason)
        m_focusByMouse = true;
    CQFTreeWidget::focusInEvent(event);
}

void CListDetail::focusOutEvent(QFocusEvent* event)
{
    m_currentAtFocusLoss = currentItem();
    m_focusByMouse = false;
    CQFTreeWidget::focusOutEvent(event);
}

void CListDetail::closeEvent(QCloseEvent*) {}
