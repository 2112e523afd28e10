#include "ComputerListDetail.h"

#include <QCoreApplication>
#include <map>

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

QString TaskIdOf(const _tagHVK_TASK_STATUS& record)
{
    return FixedFieldText(record.TaskID.id, std::size(record.TaskID.id));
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
    HostRows rows;
    NETHOSTID hostId{};
    uint32_t handle = 0;
    RESULT64 result = nodeMgr->FindFirstGroupHost(GetListId().toUInt(), hostId.id, &handle);
    while (result == 0) {
        _HOST_INFO_DATA record{};
        if (ResultKind(nodeMgr->GetHostInfo(hostId.id, &record)) == 0) {
            rows.insert(FixedFieldText(record.HOSTID, std::size(record.HOSTID)), record);
        }
        hostId = NETHOSTID{};
        result = nodeMgr->FindNextGroupHost(handle, hostId.id);
    }
    // The facade closes the handle of an empty group itself; a failing close is no fault.
    if (handle != 0) {
        nodeMgr->FindClose(handle);
    }
    ReplaceRowCache(rows);
    return result;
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
    std::vector<_tagHVK_TASK_STATUS> records;
    if (row) {
        FetchTaskStates(row->data(0, LIST_ROLE_ID).toString(), &records);
    }
    return records;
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
