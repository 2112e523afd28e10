#include "ComputerListDetail.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <map>

#include "Locks.h"
#include "facelib/Util.h"

#include "OpBtnId.h"
#include "PageServices.h"
#include "UIPublic.h"

namespace {

constexpr RESULT64 kFetchUnbound = MakeResult(0x9a, KIND_FAILED);
constexpr RESULT64 kTasksUnbound = MakeResult(0xc8, KIND_FAILED);
constexpr int kSecondaryTextRole = Qt::UserRole + 1;
constexpr int32_t kResultSuccess = 0;
constexpr int32_t kResultWarning = 2;
constexpr int32_t kResultNone = -1;
// Computers of one batched state call, and the most records one reply may hold.
constexpr int kPcsPerCall = 500;
constexpr uint32_t kMaxStatesPerCall = 64 * 1024;

QString TaskIdOf(const _tagHVK_TASK_STATUS& record)
{
    return FixedFieldText(record.TaskID.id, std::size(record.TaskID.id));
}

template <class States>
bool SameStates(const States& a, const States& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (auto x = a.cbegin(); x != a.cend(); ++x) {
        const auto y = b.constFind(x.key());
        // An empty list may have no storage at all, and memcmp takes no null pointer.
        if (y == b.cend() || y->size() != x->size() ||
            (x->size() != 0 &&
             std::memcmp(x->data(), y->data(), x->size() * sizeof(_tagHVK_TASK_STATUS)) != 0)) {
            return false;
        }
    }
    return true;
}

void DeleteChildren(QTreeWidgetItem* row)
{
    for (QTreeWidgetItem* child : row->takeChildren()) {
        delete child;
    }
}

}  // namespace

CComputerListDetail::CComputerListDetail(const QString& groupId) : CListDetail(PAGE_KIND_GROUPS)
{
    SetListId(groupId);
    BuildColumns();
}

CComputerListDetail::~CComputerListDetail() { WaitForWorkers(); }

void CComputerListDetail::BuildColumns()
{
    SetHeaderLabels(QStringList{tr("Machine"), tr("Tasks"), tr("Tasks Status"), tr("Last Result")});
    ApplyColumnWidths({260, 160, 160, 100});
}

QString CComputerListDetail::GetTitle()
{
    if (GetListId() == QLatin1String("0")) {
        return tr("DefaultGroupName");
    }
    return COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetGroupName(GetListId().toUInt(), false);
}

QString CComputerListDetail::GetDescription()
{
    if (GetListId() == QLatin1String("0")) {
        return tr("Auto created");
    }
    _Group_Data group{};
    if (ResultKind(GetPageServices().GetGroupInfo(GetListId().toUInt(), &group)) != 0) {
        return QString();
    }
    const QString description = FixedFieldText(group.Describe, std::size(group.Describe));
    return description.isEmpty() ? tr("No description") : description;
}

RESULT64 CComputerListDetail::FetchRows()
{
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr) {
        return kFetchUnbound;
    }
    // The computers are read again only when the host manager's cache moved, and their
    // states only when the task service's version moved or the computers changed: an idle
    // list costs two version checks a refresh.
    uint64_t hostsVersion = 0;
    const bool hostsVersioned = ResultKind(nodeMgr->GetCacheVersion(&hostsVersion)) == 0;
    bool rowsCurrent = false;
    QStringList ids;
    {
        CAutoLock hold(&ListLock());
        rowsCurrent = hostsVersioned && m_haveHostsVersion && hostsVersion == m_hostsVersion;
        if (rowsCurrent) {
            ids = m_statesFor;
        }
    }
    HostRows rows;
    RESULT64 result = 0;
    bool rowsWhole = true;
    if (!rowsCurrent) {
        result = ReadRows(nodeMgr.Get(), rows, &rowsWhole);
        if (Util::IsExitExe()) {
            return result;
        }
        ids = rows.keys();
    }

    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    uint64_t version = 0;
    const bool versioned = task && ResultKind(task->GetTaskStatesVersion(&version)) == 0;
    bool current = false;
    {
        CAutoLock hold(&ListLock());
        current = versioned && m_haveStatesVersion && version == m_statesVersion && ids == m_statesFor;
    }
    bool statesChanged = false;
    if (!current) {
        TaskStates states;
        const bool read = task && ReadTaskStates(task.Get(), ids, states);
        CAutoLock hold(&ListLock());
        // A read that failed part way holds only the first batches: the rows keep the states
        // they show, and the next refresh reads them all again.
        if (read || !task) {
            statesChanged = !SameStates(states, m_states);
            m_states.swap(states);
        }
        m_statesFor = ids;
        m_statesVersion = version;
        m_haveStatesVersion = versioned && read;
    }
    if (rowsCurrent) {
        if (statesChanged) {
            MarkRowExtrasChanged();
        }
        return result;
    }
    ReplaceRowCache(rows, statesChanged);
    CAutoLock hold(&ListLock());
    m_hostsVersion = hostsVersion;
    // A listing cut short or a computer that could not be read is tried again next time.
    m_haveHostsVersion = hostsVersioned && rowsWhole;
    return result;
}

RESULT64 CComputerListDetail::ReadRows(IUINodeMgr* nodeMgr, HostRows& rows, bool* whole)
{
    // One call that hands over the cache's own records; the computer's id is the record's.
    int32_t visitedWhole = 1;
    const RESULT64 visited = nodeMgr->VisitGroupHosts(
        GetListId().toUInt(),
        [](void* context, const _HOST_INFO_DATA& record) {
            static_cast<HostRows*>(context)->insert(FixedFieldText(record.HOSTID, std::size(record.HOSTID)), record);
        },
        &rows, &visitedWhole);
    if (visited != NODE_E_VISIT_NOT_SERVED) {
        *whole = visited == 0 && visitedWhole != 0;
        return visited;
    }
    // A facade without the call: one listing and one record read per computer.
    NETHOSTID hostId{};
    uint32_t handle = 0;
    RESULT64 result = nodeMgr->FindFirstGroupHost(GetListId().toUInt(), hostId.id, &handle);
    while (result == 0 && !Util::IsExitExe()) {
        _HOST_INFO_DATA record{};
        if (ResultKind(nodeMgr->GetHostInfo(hostId.id, &record)) == 0) {
            rows.insert(FixedFieldText(record.HOSTID, std::size(record.HOSTID)), record);
        } else {
            *whole = false;
        }
        hostId = NETHOSTID{};
        result = nodeMgr->FindNextGroupHost(handle, hostId.id);
    }
    // The facade closes the handle of an empty group itself; a failing close is no fault.
    if (handle != 0) {
        nodeMgr->FindClose(handle);
    }
    if (result != 0 && ResultKind(result) != KIND_NO_MORE) {
        *whole = false;
    }
    return result;
}

bool CComputerListDetail::ReadTaskStates(IHVKTask* task, const QStringList& ids, TaskStates& out)
{
    std::vector<_tagHVK_TASK_STATUS> records(kPcsPerCall);
    std::vector<NETHOSTID> pcs;
    for (int first = 0; first < ids.size(); first += kPcsPerCall) {
        if (Util::IsExitExe()) {
            return false;
        }
        const int end = std::min<int>(ids.size(), first + kPcsPerCall);
        pcs.assign(end - first, NETHOSTID{});
        for (int i = first; i < end; ++i) {
            CopyToHostId(ids[i], &pcs[i - first]);
        }
        uint32_t count = static_cast<uint32_t>(records.size());
        RESULT64 result = task->GetTasksOnPCs(pcs.data(), static_cast<uint32_t>(pcs.size()), records.data(), &count);
        if (ResultKind(result) == KIND_BUFFER_TOO_SMALL && count > records.size() && count <= kMaxStatesPerCall) {
            records.resize(count);
            result = task->GetTasksOnPCs(pcs.data(), static_cast<uint32_t>(pcs.size()), records.data(), &count);
        }
        if (result != 0 && first == 0) {
            // A service without the batched call: one enumeration per computer, still here
            // on the worker.
            for (const QString& id : ids) {
                if (Util::IsExitExe()) {
                    return false;
                }
                FetchTaskStates(id, &out[id]);
            }
            return true;
        }
        if (result != 0) {
            return false;
        }
        for (uint32_t i = 0; i < count && i < records.size(); ++i) {
            out[FixedFieldText(records[i].PCID.id, std::size(records[i].PCID.id))].push_back(records[i]);
        }
    }
    // Computers without tasks have an empty entry, as the enumeration gives them.
    for (const QString& id : ids) {
        out[id];
    }
    return true;
}

RESULT64 CComputerListDetail::FetchTaskStates(const QString& hostId, std::vector<_tagHVK_TASK_STATUS>* out)
{
    if (!out || hostId.isEmpty()) {
        return kTasksUnbound;
    }
    COvAutoPtr<IHVKTask> task(GetPageServices().GetTaskImp());
    if (!task) {
        return kTasksUnbound;
    }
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

std::vector<_tagHVK_TASK_STATUS> CComputerListDetail::GetRowTaskStates(QTreeWidgetItem* row)
{
    if (!row) {
        return {};
    }
    CAutoLock hold(&ListLock());
    return m_states.value(row->data(0, LIST_ROLE_ID).toString());
}

QByteArray CComputerListDetail::RowStamp(const QString& id)
{
    CAutoLock hold(&ListLock());
    const auto found = m_states.constFind(id);
    if (found == m_states.constEnd()) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(found->data()),
                      static_cast<int>(found->size() * sizeof(_tagHVK_TASK_STATUS)));
}

void CComputerListDetail::OnExpandRow(QTreeWidgetItem* row)
{
    if (row && !row->parent()) {
        FillRow(row);
    }
}

void CComputerListDetail::FillRow(QTreeWidgetItem* row)
{
    if (!row) {
        return;
    }
    const std::vector<_tagHVK_TASK_STATUS> records = GetRowTaskStates(row);
    std::map<QString, int> states;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        for (const _tagHVK_TASK_STATUS& record : records) {
            ++states[shell->GetTaskStateText(record.u32Status)];
        }
    }
    QStringList entries;
    for (const auto& [text, count] : states) {
        entries << QStringLiteral("%1 %2").arg(count).arg(text);
    }
    row->setText(2, entries.isEmpty() ? tr("-") : entries.join(tr(";")));
    const int count = static_cast<int>(records.size());
    row->setData(1, LIST_ROLE_ID, count);
    row->setText(1, count < 1 ? tr("No task") : tr("%1 task(s)").arg(count));
    if (records.empty()) {
        row->setText(3, QString());
        DeleteChildren(row);
        return;
    }
    SummarizeResults(records, row);
}

void CComputerListDetail::SummarizeResults(const std::vector<_tagHVK_TASK_STATUS>& records, QTreeWidgetItem* row)
{
    std::map<QString, _tagHVK_TASK_STATUS> byId;
    int success = 0;
    int warning = 0;
    int failure = 0;
    for (const _tagHVK_TASK_STATUS& record : records) {
        byId[TaskIdOf(record)] = record;
        const int32_t last = static_cast<int32_t>(record.u32LastResult);
        if (last == kResultSuccess) {
            ++success;
        } else if (last == kResultWarning) {
            ++warning;
        } else if (last != kResultNone) {
            ++failure;
        }
    }
    row->setText(3, tr("%1 %2, %3 %4, %5 %6")
                        .arg(success)
                        .arg(tr("success"))
                        .arg(failure)
                        .arg(tr("fail"))
                        .arg(warning)
                        .arg(tr("Warning")));
    QList<QTreeWidgetItem*> stale;
    for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem* child = row->child(i);
        const auto match = byId.find(child->data(0, LIST_ROLE_ID).toString());
        if (match != byId.end()) {
            FillTaskRow(child, match->second);
            byId.erase(match);
        } else {
            stale << child;
        }
    }
    for (QTreeWidgetItem* child : stale) {
        delete row->takeChild(row->indexOfChild(child));
    }
    for (const auto& [id, record] : byId) {
        auto* child = new QTreeWidgetItem(row);
        FillTaskRow(child, record);
    }
}

void CComputerListDetail::FillTaskRow(QTreeWidgetItem* taskRow, const _tagHVK_TASK_STATUS& record)
{
    if (!taskRow) {
        return;
    }
    taskRow->setText(1, FixedFieldText(record.szTaskName, std::size(record.szTaskName)));
    taskRow->setData(1, kSecondaryTextRole,
                     (record.u32Flags & TASKFLAG_SINGLE_MACHINE) ? QStringLiteral("  ") + tr("Single-Machine Task")
                                                                 : QString());
    QString state = COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetTaskStateText(record.u32Status);
    if (record.u32Status & TASKSTATE_RUNNING) {
        state += QStringLiteral(" %1%").arg(record.u32Running);
    }
    taskRow->setText(2, state);
    const int32_t last = static_cast<int32_t>(record.u32LastResult);
    QString result;
    if (last == kResultSuccess) {
        result = tr("success");
    } else if (last == kResultNone) {
        result = tr("-");
    } else if (last == kResultWarning) {
        result = tr("Warning");
    } else {
        result = tr("fail");
    }
    taskRow->setText(3, result);
    taskRow->setData(0, LIST_ROLE_ID, TaskIdOf(record));
}
