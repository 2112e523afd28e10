/*
 * Turns a task's state records and the cached computer records into the rows of a list. FetchRows
 * runs on the worker and keeps its last reads, with their versions, in members that only it uses.
 * What the GUI thread needs besides the computer records goes through m_extras under m_extrasLock,
 * where RowStamp and FillRow look it up by computer id. The new extras must therefore be in place
 * before ReplaceRowCache is called.
 */
#include "TaskComputerList.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "OpBtnId.h"
#include "PageServices.h"
#include "TaskRowsRead.h"
#include "UIPublic.h"

namespace {

constexpr int kColumnGroups = 1;
constexpr int kColumnState = 2;
constexpr int kColumnLastResult = 3;

}  // namespace

CTaskComputerList::CTaskComputerList(const QString& taskId) : CListDetail(PAGE_KIND_TASKS), m_taskId(taskId)
{
    SetPressedItemId(taskId);
    setColumnCount(4);
    SetHeaderLabels({tr("Machine"), tr("Groups"), tr("Tasks Status"), tr("Last Result")});
    ApplyColumnWidths({260, 260, 160});
}

// The wait belongs in this destructor: a worker may still be in FetchRows, and the members it uses
// are destroyed as soon as this body ends.
CTaskComputerList::~CTaskComputerList() { WaitForWorkers(); }

QString CTaskComputerList::GetTitle()
{
    _tagHVK_TASK_BASE record;
    std::memset(&record, 0, sizeof record);
    if (ResultKind(GetPageServices().QueryTaskInfo(m_taskId, &record)) == 0)
        return FixedFieldText(record.szTaskName, sizeof record.szTaskName / sizeof(char16_t));
    return tr("No task name");
}

QString CTaskComputerList::LastResultText(uint32_t lastResult)
{
    // The cast makes the stored 0xFFFFFFFF match the case -1.
    switch (static_cast<int32_t>(lastResult)) {
    case 0:
        return tr("success");
    case -1:
        return tr("-");
    case 2:
        return tr("Warning");
    default:
        return tr("fail");
    }
}

RESULT64 CTaskComputerList::FetchRows()
{
    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    if (!task)
        return TASKLIST_E_NO_TASK_IMP;
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr)
        return TASKLIST_E_NO_NODEMGR;

    // An idle list costs two version checks a refresh.
    uint64_t statesVersion = 0;
    // Both versions are read before the data. A change that arrives during the read then shows as
    // a newer version at the next refresh and is not missed.
    const bool statesVersioned = ResultKind(task->GetTaskStatesVersion(&statesVersion)) == 0;
    uint64_t hostsVersion = 0;
    const bool hostsVersioned = ResultKind(nodeMgr->GetCacheVersion(&hostsVersion)) == 0;
    // Current needs three things: the service answered, an earlier read recorded its version, and
    // the two are equal. If the version cannot be had, the data is read again.
    const bool statesCurrent = statesVersioned && m_haveStatesVersion && statesVersion == m_statesVersion;
    const bool hostsCurrent = hostsVersioned && m_haveHostsVersion && hostsVersion == m_hostsVersion;
    if (statesCurrent && hostsCurrent)
        return 0;

    bool computersChanged = false;
    if (!statesCurrent) {
        std::vector<_tagHVK_TASK_STATUS> records;
        if (!ReadTaskStatesInPages(task.Get(), m_taskId, records)) {
            // The rows keep what they show; the next refresh reads the states again.
            m_haveStatesVersion = false;
            return TASKLIST_E_STATES_NOT_READ;
        }
        QHash<QString, _tagHVK_TASK_STATUS> states;
        states.reserve(static_cast<int>(records.size()));
        // One row a computer: its first record.
        for (const _tagHVK_TASK_STATUS& record : records) {
            const QString id = FixedFieldText(record.PCID.id, std::size(record.PCID.id));
            // The test is needed because insert would replace the value already held, and the last
            // record would win.
            if (!states.contains(id))
                states.insert(id, record);
        }
        // Equal sizes with every new id among the old ones mean the same set. From {A, B} to {A,
        // C} the sizes match, but C is not found, so the set has changed.
        computersChanged = states.size() != m_readStates.size();
        for (auto it = states.cbegin(); !computersChanged && it != states.cend(); ++it)
            computersChanged = !m_readStates.contains(it.key());
        m_readStates.swap(states);
        m_statesVersion = statesVersion;
        m_haveStatesVersion = statesVersioned;
    }
    if (!hostsCurrent || computersChanged) {
        // In ascending order, each row appended at the map's end.
        QStringList ids = m_readStates.keys();
        std::sort(ids.begin(), ids.end());
        HostRows rows;
        bool whole = true;
        for (const QString& id : ids) {
            _HOST_INFO_DATA host{};
            if (ResultKind(nodeMgr->GetHostInfo(m_readStates.value(id).PCID.id, &host)) != 0) {
                // A computer whose record cannot be read gets no row this time, and the others are
                // still listed.
                whole = false;
                continue;
            }
            rows.insert(rows.cend(), id, host);
        }
        QHash<QString, QString> names;
        // ReadGroupNames stands left of the && so that it runs even when a computer record has
        // already failed.
        whole = ReadGroupNames(nodeMgr.Get(), [this](const QString& id) { return m_readStates.contains(id); },
                               names) &&
                whole;
        m_readRows.swap(rows);
        m_readNames.swap(names);
        m_hostsVersion = hostsVersion;
        // A computer or a group that could not be read is tried again next time.
        m_haveHostsVersion = hostsVersioned && whole;
    }

    // Built anew even if only the states moved, since status and last result come from them while
    // the names are those of the last read.
    QHash<QString, RowExtras> extras;
    extras.reserve(m_readStates.size());
    for (auto it = m_readStates.cbegin(); it != m_readStates.cend(); ++it)
        extras.insert(it.key(), RowExtras{m_readNames.value(it.key()), it.value().u32Status, it.value().u32LastResult});
    bool extrasChanged = false;
    {
        std::lock_guard<std::mutex> hold(m_extrasLock);
        extrasChanged = extras != m_extras;
        if (extrasChanged)
            m_extras.swap(extras);
    }
    // A merge only when a record or a row's extras changed; it fills again only those rows.
    ReplaceRowCache(m_readRows, extrasChanged);
    return 0;
}

// Joins the group names in UTF-8 with the bytes of both numbers: "Lab" gives 3 + 4 + 4 = 11 bytes.
// A known computer has at least 8 bytes, so the empty stamp stands only for an unknown one.
QByteArray CTaskComputerList::RowStamp(const QString& id)
{
    std::lock_guard<std::mutex> hold(m_extrasLock);
    const auto found = m_extras.constFind(id);
    if (found == m_extras.constEnd())
        return QByteArray();
    QByteArray stamp = found->groups.toUtf8();
    stamp.append(reinterpret_cast<const char*>(&found->status), sizeof found->status);
    stamp.append(reinterpret_cast<const char*>(&found->lastResult), sizeof found->lastResult);
    return stamp;
}

void CTaskComputerList::FillRow(QTreeWidgetItem* row)
{
    if (!row)
        return;
    const QString id = row->data(0, LIST_ROLE_ID).toString();
    RowExtras extras;
    {
        // The extras are copied under the lock and the texts set after it, so the worker does not
        // wait for the widgets.
        std::lock_guard<std::mutex> hold(m_extrasLock);
        const auto found = m_extras.constFind(id);
        if (found == m_extras.constEnd())
            return;
        extras = *found;
    }
    row->setText(kColumnGroups, extras.groups);
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    row->setText(kColumnState, shared->GetTaskStateText(extras.status));
    row->setText(kColumnLastResult, LastResultText(extras.lastResult));
}
