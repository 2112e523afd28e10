#include "OpBtnId.h"

#include <QObject>

#include "PageLook.h"
#include "facelib/Util.h"

const char* const NULL_ITEM_ID = "_NULL_ID_";

namespace {

const OpBtnInfo kOpBtns[] = {
    {OPBTN_ADD_COMPUTER, QT_TRANSLATE_NOOP("Pages", "Add Computer"),
     QT_TRANSLATE_NOOP("Pages", "Add computer to management console"),
     {"../res/icon_add_computer.png"}},
    {OPBTN_ADD_MULTI_COMPUTER, QT_TRANSLATE_NOOP("Pages", "Add Multiple Computer"),
     QT_TRANSLATE_NOOP("Pages", "Add multiple computers to management console"),
     {"../res/icon_add_multiple_computers.png"}},
    {OPBTN_NEW_SINGLE_TASK, QT_TRANSLATE_NOOP("Pages", "New Single Task"),
     QT_TRANSLATE_NOOP("Pages", "Create Task for specified machine"),
     {"../res/icon_single_task.png", "../res/icon_single_task.png", "../res/icon_single_task.png",
      "../res/icon_single_task_disable.png"}},
    {OPBTN_DEPLOY_TASK, QT_TRANSLATE_NOOP("Pages", "Deploy Task"),
     QT_TRANSLATE_NOOP("Pages", "Deploy task to selected machines"), {"../res/icon_deploy_task.png"}},
    {OPBTN_NEW_GROUP, QT_TRANSLATE_NOOP("Pages", "New Group"), QT_TRANSLATE_NOOP("Pages", "Create new group"),
     {"../res/icon_new_group.png"}},
    {OPBTN_EDIT_GROUP, QT_TRANSLATE_NOOP("Pages", "Edit Group"), QT_TRANSLATE_NOOP("Pages", "Edit group"),
     {"../res/edit_group.png"}},
    {OPBTN_ADD_TO_GROUP, QT_TRANSLATE_NOOP("Pages", "Add to Group"),
     QT_TRANSLATE_NOOP("Pages", "Add computers to this group"), {"../res/icon_add_to_group.png"}},
    {OPBTN_DELETE_GROUP, QT_TRANSLATE_NOOP("Pages", "Delete Group"), QT_TRANSLATE_NOOP("Pages", "Delete group"),
     {"../res/delete_group.png"}},
    {OPBTN_EXECUTE_NOW, QT_TRANSLATE_NOOP("Pages", "Execute Now"),
     QT_TRANSLATE_NOOP("Pages", "Execute this task on selecte computers"), {"../res/icon_execute.png"}},
    {OPBTN_EDIT_TASK, QT_TRANSLATE_NOOP("Pages", "Edit Task"), QT_TRANSLATE_NOOP("Pages", "Edit task"),
     {"../res/icon_edit_task.png"}},
    {OPBTN_DISABLE, QT_TRANSLATE_NOOP("Pages", "Disable"),
     QT_TRANSLATE_NOOP("Pages", "Disable this task on selecte computers"), {"../res/icon_disable.png"}},
    {OPBTN_ENABLE, QT_TRANSLATE_NOOP("Pages", "Enable"),
     QT_TRANSLATE_NOOP("Pages", "Enable this task on selecte computers"), {"../res/icon_enable.png"}},
    {OPBTN_UNDEPLOY_TASK, QT_TRANSLATE_NOOP("Pages", "Undeploy Task"),
     QT_TRANSLATE_NOOP("Pages", "Undeploy this task from selected computers"), {"../res/undeploy_task.png"}},
    {OPBTN_DELETE_COMPUTER, QT_TRANSLATE_NOOP("Pages", "Delete"),
     QT_TRANSLATE_NOOP("Pages", "Delete selected computers from default group"),
     {"../res/icon_delete_computer.png"}},
    {OPBTN_REMOVE_COMPUTER, QT_TRANSLATE_NOOP("Pages", "Remove"),
     QT_TRANSLATE_NOOP("Pages", "Remove selected computers from custom group"),
     {"../res/icon_remove_computer.png"}},
    {OPBTN_DELETE_TASK, QT_TRANSLATE_NOOP("Pages", "Delete Task"),
     QT_TRANSLATE_NOOP("Pages", "Delete this task from management console"), {"../res/icon_delete_task.png"}},
    {OPBTN_COMPUTER_INFO, QT_TRANSLATE_NOOP("Pages", "Computer Info"),
     QT_TRANSLATE_NOOP("Pages", "View detail info of selected computer"), {"../res/icon_computer_info.png"}},
    {OPBTN_VIEW_LOGS, QT_TRANSLATE_NOOP("Pages", "View Logs"), QT_TRANSLATE_NOOP("Pages", "View logs"),
     {"../res/icon_view_logs.png"}},
    {OPBTN_LOG_DETAIL, QT_TRANSLATE_NOOP("Pages", "Log Detail"), QT_TRANSLATE_NOOP("Pages", "View log details"),
     {"../res/icon_view_logs.png"}},
    {OPBTN_EXPORT_LOGS, QT_TRANSLATE_NOOP("Pages", "Export Logs"),
     QT_TRANSLATE_NOOP("Pages", "Export selected logs"), {"../res/icon_import_log.png"}},
    {OPBTN_DELETE_LOGS, QT_TRANSLATE_NOOP("Pages", "Delete Logs"),
     QT_TRANSLATE_NOOP("Pages", "Delete selected logs"), {"../res/icon_delete_log.png"}},
};

}  // namespace

const OpBtnInfo* OpBtnTable() { return kOpBtns; }

int OpBtnCount() { return static_cast<int>(sizeof(kOpBtns) / sizeof(kOpBtns[0])); }

const OpBtnInfo* FindOpBtn(int bit)
{
    for (const OpBtnInfo& info : kOpBtns) {
        if (info.bit == bit)
            return &info;
    }
    return nullptr;
}

QStringList OpBtnPictures(const OpBtnInfo& info)
{
    QStringList pictures;
    for (const char* picture : info.pictures) {
        if (picture)
            pictures << Util::getResFullPath(QString::fromLatin1(picture));
    }
    return pictures;
}

QString OpBtnText(const OpBtnInfo& info) { return PageText(info.text); }

QString OpBtnToolTip(const OpBtnInfo& info) { return PageText(info.toolTip); }
