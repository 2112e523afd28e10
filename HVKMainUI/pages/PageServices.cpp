/*
 * Forwards a page's call to the function object bound for it, or answers for an empty member with
 * null, a failure code or no action. The members live in one object that GetPageServices hands out
 * by reference, so what is stored there at start-up is what later calls read. Two helpers move
 * text into and out of fixed UTF-16 fields.
 */
#include "PageServices.h"

#include <algorithm>
#include <cstring>

namespace {

// The shell's own failure codes when an interface is not bound.
constexpr RESULT64 kGroupInfoUnbound = 0x1160001;
constexpr RESULT64 kQueryTaskUnbound = 0x1310001;
constexpr RESULT64 kTaskStatusUnbound = 0x2010001;
constexpr RESULT64 kUndeployUnbound = 0x2d60001;
constexpr int kBoxCancelled = 0x100;

}  // namespace

// Calling an empty std::function throws std::bad_function_call, so each wrapper tests its member
// first.
IUINodeMgr* PageServices::GetNodeMgr() const { return getNodeMgr ? getNodeMgr() : nullptr; }

IHVKTask* PageServices::GetTaskImp() const { return getTaskImp ? getTaskImp() : nullptr; }

RESULT64 PageServices::GetGroupInfo(uint32_t groupId, _Group_Data* record) const
{
    // Unbound, the record stays as the caller passed it, so the code must be checked before the
    // record is read.
    return getGroupInfo ? getGroupInfo(groupId, record) : kGroupInfoUnbound;
}

RESULT64 PageServices::QueryTaskInfo(const QString& taskId, _tagHVK_TASK_BASE* record) const
{
    return queryTaskInfo ? queryTaskInfo(taskId, record) : kQueryTaskUnbound;
}

RESULT64 PageServices::GetTaskStatusOnPc(const QString& taskId, const QString& hostId,
                                         _tagHVK_TASK_STATUS* record) const
{
    return getTaskStatusOnPc ? getTaskStatusOnPc(taskId, hostId, record) : kTaskStatusUnbound;
}

RESULT64 PageServices::UndeployTask(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count,
                                    bool removeImages) const
{
    return undeployTask ? undeployTask(taskId, hosts, count, removeImages) : kUndeployUnbound;
}

int PageServices::ShowMsgBox(int type, const QString& text, QWidget* parent, const QString& detail, int buttons,
                             const QString& caption) const
{
    return showMsgBox ? showMsgBox(type, text, parent, detail, buttons, caption) : kBoxCancelled;
}

void PageServices::ShowError(RESULT64 code, QWidget* parent) const
{
    if (showError)
        showError(code, parent);
}

CQFMenu* PageServices::CreateTaskMenu(const QString& title) const
{
    return createTaskMenu ? createTaskMenu(title) : nullptr;
}

CQFMenu* PageServices::CreateGroupMenu(const QString& excludedGroupId, const QString& title) const
{
    return createGroupMenu ? createGroupMenu(excludedGroupId, title) : nullptr;
}

void PageServices::RunTaskWizard(const QString& taskId, QWidget* parent, const QString& hostId,
                                 const QString& hostName, int kind) const
{
    if (runTaskWizard)
        runTaskWizard(taskId, parent, hostId, hostName, kind);
}

PageServices& GetPageServices()
{
    // Built on the first call, with every member empty.
    static PageServices services;
    return services;
}

void CopyToHostId(const QString& text, NETHOSTID* out)
{
    std::memset(out, 0, sizeof(*out));
    // One unit is kept back for the terminator the zeroing left: in a 40-unit field a text of 50
    // units is cut to 39.
    const int units = std::min(text.size(), static_cast<int>(sizeof(out->id) / sizeof(out->id[0])) - 1);
    std::memcpy(out->id, text.utf16(), static_cast<size_t>(units) * sizeof(char16_t));
}

QString FixedFieldText(const char16_t* field, size_t units)
{
    size_t length = 0;
    // The bound is tested before the unit is read, so a full field without a terminator ends at
    // units; the four units A, B, 0, C give AB.
    while (length < units && field[length] != 0)
        ++length;
    return QString::fromUtf16(field, static_cast<int>(length));
}
