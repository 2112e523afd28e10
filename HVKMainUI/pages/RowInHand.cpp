#include "RowInHand.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "OpBtnId.h"

RowsInHand HeldRows(const QAbstractItemView* view)
{
    const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || !selection->hasSelection())
        return RowsInHand::None;
    // Rows selected by the program alone have no current row: they are the rows in hand (an
    // action on one row finds none then).
    const QModelIndex current = selection->currentIndex();
    if (!current.isValid() || selection->isSelected(current.sibling(current.row(), 0)))
        return RowsInHand::Selection;
    return RowsInHand::Refused;
}

int RowActionsMask(int pageKind)
{
    switch (pageKind) {
    case PAGE_KIND_GROUPS:
        // Deploy and Add to Group take the selected computers, or the whole group without them.
        return OPBTN_DEPLOY_TASK | OPBTN_COMPUTER_INFO | OPBTN_VIEW_LOGS | OPBTN_ADD_TO_GROUP | OPBTN_EXECUTE_NOW |
               OPBTN_EDIT_TASK | OPBTN_DISABLE | OPBTN_ENABLE | OPBTN_UNDEPLOY_TASK | OPBTN_DELETE_COMPUTER |
               OPBTN_REMOVE_COMPUTER | OPBTN_NEW_SINGLE_TASK;
    case PAGE_KIND_TASKS:
        // Deploy, Delete Task, Edit Task and View Logs act on the page's task.
        return OPBTN_EXECUTE_NOW | OPBTN_DISABLE | OPBTN_ENABLE | OPBTN_UNDEPLOY_TASK;
    case PAGE_KIND_LOGS:
        // Export takes the selected entries, or every entry listed without them.
        return OPBTN_LOG_DETAIL | OPBTN_EXPORT_LOGS | OPBTN_DELETE_LOGS;
    default:
        return 0;
    }
}
