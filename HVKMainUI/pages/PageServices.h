// What the right-hand pages need of the console's shell: the bound interfaces, the shared
// look-ups, the boxes, the two task choices of the context menu and the task wizard.
//
// The shell fills the members once at start-up (the task editor fills runTaskWizard); the
// pages call them only through the methods below, which treat an empty member as an unbound
// interface: getters give null, look-ups fail with the shell's own code, a box is not
// shown and counts as cancelled (0x100), a menu is not made, the wizard does not open.
#pragma once

#include <functional>

#include <QString>

#include "ResultCode.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IUINodeMgr.h"

class QWidget;
class CQFMenu;

struct PageServices {
    // One reference added for the caller, or null.
    std::function<IUINodeMgr*()> getNodeMgr;
    std::function<IHVKTask*()> getTaskImp;

    std::function<RESULT64(uint32_t groupId, _Group_Data* record)> getGroupInfo;
    std::function<RESULT64(const QString& taskId, _tagHVK_TASK_BASE* record)> queryTaskInfo;
    std::function<RESULT64(const QString& taskId, const QString& hostId, _tagHVK_TASK_STATUS* record)>
        getTaskStatusOnPc;
    // Undeploys and writes the operation log; taskId may be null.
    std::function<RESULT64(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count, bool removeImages)>
        undeployTask;

    // A modal box (type 0 message, 1 question, 2 warning, 3 error); gives the pressed button.
    std::function<int(int type, const QString& text, QWidget* parent, const QString& detail, int buttons,
                      const QString& caption)>
        showMsgBox;
    std::function<void(RESULT64 code, QWidget* parent)> showError;

    // New menus that the caller owns: every task, then "New Task"; every static group but
    // the excluded one, then "New Group".
    std::function<CQFMenu*(const QString& title)> createTaskMenu;
    std::function<CQFMenu*(const QString& excludedGroupId, const QString& title)> createGroupMenu;

    // The task wizard, run modally: an empty taskId makes a new task; kind 0 is the disk or
    // volume backup.
    std::function<void(const QString& taskId, QWidget* parent, const QString& hostId, const QString& hostName,
                       int kind)>
        runTaskWizard;

    IUINodeMgr* GetNodeMgr() const;
    IHVKTask* GetTaskImp() const;
    RESULT64 GetGroupInfo(uint32_t groupId, _Group_Data* record) const;
    RESULT64 QueryTaskInfo(const QString& taskId, _tagHVK_TASK_BASE* record) const;
    RESULT64 GetTaskStatusOnPc(const QString& taskId, const QString& hostId, _tagHVK_TASK_STATUS* record) const;
    RESULT64 UndeployTask(const NETHOSTID* taskId, const NETHOSTID* hosts, uint32_t count, bool removeImages) const;
    int ShowMsgBox(int type, const QString& text, QWidget* parent, const QString& detail, int buttons,
                   const QString& caption) const;
    void ShowError(RESULT64 code, QWidget* parent) const;
    CQFMenu* CreateTaskMenu(const QString& title) const;
    CQFMenu* CreateGroupMenu(const QString& excludedGroupId, const QString& title) const;
    void RunTaskWizard(const QString& taskId, QWidget* parent, const QString& hostId, const QString& hostName,
                       int kind) const;
};

// The process-wide set; GUI thread for the boxes, menus and the wizard, any thread for the rest
// (filled before the first page exists and not changed while pages run).
PageServices& GetPageServices();

// Copies a text into a zeroed NETHOSTID (at most 39 units and the terminator).
void CopyToHostId(const QString& text, NETHOSTID* out);

// The text of a fixed UTF-16 field of that many units (up to its terminator, never past).
QString FixedFieldText(const char16_t* field, size_t units);
