/*
 * Holds the fixed table that ties each operation bit to its caption, tooltip and pictures, and the
 * functions that read it. Callers either walk the table with OpBtnTable and OpBtnCount or find one
 * entry by its bit, then pass that entry on to get translated texts and full picture paths. The
 * table stores raw source strings; translation and path building happen at each call.
 */
#include "OpBtnId.h"

#include <QObject>

#include "facelib/Util.h"

const char* const NULL_ITEM_ID = "_NULL_ID_";

namespace {

// QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves it unchanged. Its
// context, QObject, has to match the QObject::tr calls below, and the text itself is the lookup
// key, so a reworded entry needs its translations updated as well.
const OpBtnInfo kOpBtns[] = {
    {OPBTN_ADD_COMPUTER, QT_TRANSLATE_NOOP("QObject", "Add Computer"),
     QT_TRANSLATE_NOOP("QObject", "Add computer to management console"),
     {"../res/icon_add_computer.png"}},
    {OPBTN_ADD_MULTI_COMPUTER, QT_TRANSLATE_NOOP("QObject", "Add Multiple Computer"),
     QT_TRANSLATE_NOOP("QObject", "Add multiple computers to management console"),
     {"../res/icon_add_multiple_computers.png"}},
    {OPBTN_NEW_SINGLE_TASK, QT_TRANSLATE_NOOP("QObject", "New Single Task"),
     QT_TRANSLATE_NOOP("QObject", "Create Task for specified machine"),
     {"../res/icon_single_task.png", "../res/icon_single_task.png", "../res/icon_single_task.png",
      "../res/icon_single_task_disable.png"}},
    {OPBTN_DEPLOY_TASK, QT_TRANSLATE_NOOP("QObject", "Deploy Task"),
     QT_TRANSLATE_NOOP("QObject", "Deploy task to selected machines"), {"../res/icon_deploy_task.png"}},
    {OPBTN_NEW_GROUP, QT_TRANSLATE_NOOP("QObject", "New Group"), QT_TRANSLATE_NOOP("QObject", "Create new group"),
     {"../res/icon_new_group.png"}},
    {OPBTN_EDIT_GROUP, QT_TRANSLATE_NOOP("QObject", "Edit Group"), QT_TRANSLATE_NOOP("QObject", "Edit group"),
     {"../res/edit_group.png"}},
    {OPBTN_ADD_TO_GROUP, QT_TRANSLATE_NOOP("QObject", "Add to Group"),
     QT_TRANSLATE_NOOP("QObject", "Add computers to this group"), {"../res/icon_add_to_group.png"}},
    {OPBTN_DELETE_GROUP, QT_TRANSLATE_NOOP("QObject", "Delete Group"), QT_TRANSLATE_NOOP("QObject", "Delete group"),
     {"../res/delete_group.png"}},
    {OPBTN_EXECUTE_NOW, QT_TRANSLATE_NOOP("QObject", "Execute Now"),
     QT_TRANSLATE_NOOP("QObject", "Execute this task on selecte computers"), {"../res/icon_execute.png"}},
    {OPBTN_EDIT_TASK, QT_TRANSLATE_NOOP("QObject", "Edit Task"), QT_TRANSLATE_NOOP("QObject", "Edit task"),
     {"../res/icon_edit_task.png"}},
    {OPBTN_DISABLE, QT_TRANSLATE_NOOP("QObject", "Disable"),
     QT_TRANSLATE_NOOP("QObject", "Disable this task on selecte computers"), {"../res/icon_disable.png"}},
    {OPBTN_ENABLE, QT_TRANSLATE_NOOP("QObject", "Enable"),
     QT_TRANSLATE_NOOP("QObject", "Enable this task on selecte computers"), {"../res/icon_enable.png"}},
    {OPBTN_UNDEPLOY_TASK, QT_TRANSLATE_NOOP("QObject", "Undeploy Task"),
     QT_TRANSLATE_NOOP("QObject", "Undeploy this task from selected computers"), {"../res/undeploy_task.png"}},
    {OPBTN_DELETE_COMPUTER, QT_TRANSLATE_NOOP("QObject", "Delete"),
     QT_TRANSLATE_NOOP("QObject", "Delete selected computers from default group"),
     {"../res/icon_delete_computer.png"}},
    {OPBTN_REMOVE_COMPUTER, QT_TRANSLATE_NOOP("QObject", "Remove"),
     QT_TRANSLATE_NOOP("QObject", "Remove selected computers from custom group"),
     {"../res/icon_remove_computer.png"}},
    {OPBTN_DELETE_TASK, QT_TRANSLATE_NOOP("QObject", "Delete Task"),
     QT_TRANSLATE_NOOP("QObject", "Delete this task from management console"), {"../res/icon_delete_task.png"}},
    {OPBTN_COMPUTER_INFO, QT_TRANSLATE_NOOP("QObject", "Computer Info"),
     QT_TRANSLATE_NOOP("QObject", "View detail info of selected computer"), {"../res/icon_computer_info.png"}},
    {OPBTN_VIEW_LOGS, QT_TRANSLATE_NOOP("QObject", "View Logs"), QT_TRANSLATE_NOOP("QObject", "View logs"),
     {"../res/icon_view_logs.png"}},
    {OPBTN_LOG_DETAIL, QT_TRANSLATE_NOOP("QObject", "Log Detail"), QT_TRANSLATE_NOOP("QObject", "View log details"),
     {"../res/icon_view_logs.png"}},
    {OPBTN_EXPORT_LOGS, QT_TRANSLATE_NOOP("QObject", "Export Logs"),
     QT_TRANSLATE_NOOP("QObject", "Export selected logs"), {"../res/icon_import_log.png"}},
    {OPBTN_DELETE_LOGS, QT_TRANSLATE_NOOP("QObject", "Delete Logs"),
     QT_TRANSLATE_NOOP("QObject", "Delete selected logs"), {"../res/icon_delete_log.png"}},
};

}  // namespace

// The array has no end marker, so a walk over it must be bounded by OpBtnCount. It is static and
// constant: callers may keep the pointer and must not free it.
const OpBtnInfo* OpBtnTable() { return kOpBtns; }

// Derived from the array itself, so a new entry is counted without further change.
int OpBtnCount() { return static_cast<int>(sizeof(kOpBtns) / sizeof(kOpBtns[0])); }

const OpBtnInfo* FindOpBtn(int bit)
{
    for (const OpBtnInfo& info : kOpBtns) {
        // Compares the whole value and does not test for a bit within a mask: callers split a mask
        // into single operations first, since a value such as Disable and Enable joined matches
        // neither of their entries.
        if (info.bit == bit)
            return &info;
    }
    return nullptr;
}

QStringList OpBtnPictures(const OpBtnInfo& info)
{
    QStringList pictures;
    for (const char* picture : info.pictures) {
        // Empty slots are skipped, so the length of the result varies: New Single Task gives four
        // paths, Add Computer one. Order is kept, which is why New Single Task repeats its normal
        // picture three times: its disabled picture then stays at index 3.
        if (picture)
            pictures << Util::getResFullPath(QString::fromLatin1(picture));
    }
    return pictures;
}

// Looked up at each call, so a translator installed later takes effect the next time; without a
// translation the English source text is returned.
QString OpBtnText(const OpBtnInfo& info) { return QObject::tr(info.text); }

QString OpBtnToolTip(const OpBtnInfo& info) { return QObject::tr(info.toolTip); }
