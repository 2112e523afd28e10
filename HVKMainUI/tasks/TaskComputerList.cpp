#include "TaskComputerList.h"

#include <cstring>

#include "OpBtnId.h"
#include "PageServices.h"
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

    _tagTaskStausFilter filter;
    std::memset(&filter, 0, sizeof filter);
    CopyToHostId(m_taskId, &filter.TaskID);
    HostRows rows;
    QList<_tagHVK_TASK_STATUS> status;
    _tagHVK_TASK_STATUS record;
    std::memset(&record, 0, sizeof record);
    uint32_t count = 1;
    uint64_t handle = 0;
    RESULT64 code = task->GetFisrtTasksOnPC(&filter, &record, &count, &handle);
    while (code == 0) {
        status << record;
        _HOST_INFO_DATA host;
        std::memset(&host, 0, sizeof host);
        if (nodeMgr && ResultKind(nodeMgr->GetHostInfo(record.PCID.id, &host)) == 0)
            rows.insert(FixedFieldText(host.HOSTID, sizeof host.HOSTID / sizeof(char16_t)), host);
        std::memset(&record, 0, sizeof record);
        count = 1;
        code = task->GetNextTasksOnPC(handle, &record, &count);
    }
    {
        std::lock_guard<std::mutex> hold(m_statusLock);
        m_status = status;
    }
    // Every fetch is merged: the groups a row shows are read at the merge (RowStamp).
    ReplaceRowCache(rows, true);
    return 0;
}

QByteArray CTaskComputerList::RowStamp(const QString& id)
{
    QString groups;
    GroupNames(id, groups);
    QByteArray stamp = groups.toUtf8();
    std::lock_guard<std::mutex> hold(m_statusLock);
    for (const _tagHVK_TASK_STATUS& record : m_status) {
        if (FixedFieldText(record.PCID.id, sizeof record.PCID.id / sizeof(char16_t)) == id)
            stamp.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return stamp;
}

void CTaskComputerList::FillRow(QTreeWidgetItem* row)
{
    if (!row)
        return;
    const QString id = row->data(0, LIST_ROLE_ID).toString();
    QString groups;
    GroupNames(id, groups);
    row->setText(kColumnGroups, groups);
    std::lock_guard<std::mutex> hold(m_statusLock);
    for (const _tagHVK_TASK_STATUS& record : m_status) {
        if (FixedFieldText(record.PCID.id, sizeof record.PCID.id / sizeof(char16_t)) != id)
            continue;
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        row->setText(kColumnState, shared->GetTaskStateText(record.u32Status));
        row->setText(kColumnLastResult, LastResultText(record.u32LastResult));
        break;
    }
}

RESULT64 CTaskComputerList::GroupNames(const QString& hostId, QString& names)
{
    COvAutoPtr<IUINodeMgr> nodeMgr(GetPageServices().GetNodeMgr());
    if (!nodeMgr)
        return TASKLIST_E_NO_NODEMGR;
    IGroupInfos* groups = nullptr;
    const std::u16string id = hostId.toStdU16String();
    const RESULT64 code = nodeMgr->GetHostGroups(id.c_str(), &groups);
    if (ResultKind(code) != 0) {
        if (groups)
            groups->Release();
        return code;
    }
    if (!groups)
        return code;
    const _Group_Data* records = groups->GetGroups();
    const uint32_t count = records ? groups->GetCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].type & 0x1)
            continue;
        if (!names.isEmpty())
            names += tr(", ");
        names += FixedFieldText(records[i].Name, sizeof records[i].Name / sizeof(char16_t));
    }
    groups->Release();
    return code;
}
