/*
 * Reads what the list of a task's computers needs from two enumerations: state records page by
 * page, and group names by walking the groups and their members. Both functions return true for a
 * complete read, which lets the caller decide whether to keep the version it read at. Both also
 * stop early when the program is exiting.
 */
#include "TaskRowsRead.h"

#include <QCoreApplication>
#include <algorithm>
#include <iterator>

#include "PageServices.h"
#include "WriteLog.h"
#include "facelib/Util.h"

// Appends to records as the pages come in, so after false it may hold a part of them and the
// caller has to discard it.
bool ReadTaskStatesInPages(IHVKTask* task, const QString& taskId, std::vector<_tagHVK_TASK_STATUS>& records)
{
    _tagTaskStausFilter filter{};
    CopyToHostId(taskId, &filter.TaskID);
    std::vector<_tagHVK_TASK_STATUS> page(kTaskStatesPerPage);
    uint32_t count = kTaskStatesPerPage;
    uint64_t handle = 0;
    // Each page but the last is answered 0; the last, short one with the end code, its
    // records valid and the enumeration closed by the service.
    RESULT64 code = task->GetFisrtTasksOnPC(&filter, page.data(), &count, &handle);
    while (code == 0 || ResultKind(code) == KIND_NO_MORE) {
        // The count comes from the service, so it is limited to the page size before it is used as
        // a range.
        records.insert(records.end(), page.begin(), page.begin() + std::min(count, kTaskStatesPerPage));
        if (code != 0)
            return true;
        // An empty page answered with 0 also ends the list and counts as complete. The service has
        // not closed the enumeration in this case, so it is closed here, as it is on exit.
        if (count == 0 || Util::IsExitExe()) {
            task->EndGetTasksOnPC(handle);
            return count == 0;
        }
        // The count is both input and output: it has to be the page's capacity again before the
        // next call.
        count = kTaskStatesPerPage;
        code = task->GetNextTasksOnPC(handle, page.data(), &count);
    }
    WriteLog(u"task states of a task: not read (err = 0x%I64x); the rows keep theirs until the next refresh\n",
             static_cast<unsigned long long>(code));
    return false;
}

bool ReadGroupNames(IUINodeMgr* nodeMgr, const std::function<bool(const QString&)>& shown,
                    QHash<QString, QString>& names)
{
    const QString comma = QCoreApplication::translate("CTaskComputerList", ", ");
    bool whole = true;
    uint32_t groups = 0;
    uint32_t groupId = 0;
    RESULT64 listed = nodeMgr->NextGroupId(&groups, &groupId);
    for (; listed == 0 && !Util::IsExitExe(); listed = nodeMgr->NextGroupId(&groups, &groupId)) {
        _Group_Data group{};
        if (ResultKind(nodeMgr->GetGroupInfo(groupId, &group)) != 0) {
            whole = false;
            // The loop's own step fetches the next group, so one unreadable group costs only its
            // name.
            continue;
        }
        // Every computer is in the default group: its name tells nothing.
        if (group.type & GROUP_TYPE_DEFAULT)
            continue;
        const QString name = FixedFieldText(group.Name, std::size(group.Name));
        NETHOSTID member{};
        uint32_t handle = 0;
        RESULT64 result = nodeMgr->FindFirstGroupHost(groupId, member.id, &handle);
        while (result == 0) {
            const QString id = FixedFieldText(member.id, std::size(member.id));
            if (shown(id)) {
                QString& text = names[id];
                // Names are joined in the order the groups are listed: a computer in Lab and then
                // Office gets "Lab, Office".
                text += text.isEmpty() ? name : comma + name;
            }
            member = NETHOSTID{};
            result = nodeMgr->FindNextGroupHost(handle, member.id);
        }
        // The facade closes the handle of an empty group itself.
        if (handle != 0)
            nodeMgr->FindClose(handle);
        // The member loop ends on any nonzero result, and only the end code means that all members
        // were seen.
        if (ResultKind(result) != KIND_NO_MORE)
            whole = false;
    }
    if (listed != 0 && ResultKind(listed) != KIND_NO_MORE)
        whole = false;
    if (groups != 0)
        nodeMgr->FindClose(groups);
    return whole;
}
