// What a right-hand page asks of a list in one of its tabs, whichever view shows the rows:
// the item-based tree of the Tasks and Logs pages (CListDetail) or the Groups page's view
// over the cached computers (CComputerListDetail). The page holds each list by reference.
#pragma once

#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "OVObject.h"
#include "interfaces/IUINodeMgr.h"

class QAbstractItemView;
class CQFSyncObj;
class CRightBase;

// Item data roles of the list rows.
constexpr int LIST_ROLE_ID = Qt::UserRole;             // the row's id (a computer's or a task's)
constexpr int LIST_ROLE_NETSTATE = Qt::UserRole + 2;   // a computer row's HostState
constexpr int LIST_ROLE_PICTURE = Qt::UserRole + 17;   // the state picture's full path

class CPageList : public virtual IOVObject {
public:
    // The list's widget, the page's tab.
    virtual QAbstractItemView* View() = 0;
    // Connects the list's signals to the page: the title refresh (a selection changed), the
    // operation dispatcher (a menu entry chosen) and the merge of a fetch asked for at once.
    virtual void ConnectPage(CRightBase* page) = 0;

    // Caption and description line of the page's title bar.
    virtual QString GetTitle() = 0;
    virtual QString GetDescription() = 0;
    virtual int GetPageKind() = 0;
    virtual QString GetListId() = 0;
    // The id under which the page files the list.
    virtual QString GetId() = 0;
    // The row actions act on the row in hand (RowInHand.h: the current row, selected, whether a
    // press or the keys chose it), never on a row only because the mouse last pressed it; empty
    // with none in hand. On the Groups page: the computer of that row (a task row's parent, or
    // the row itself), and the task of a task row (empty otherwise). On the Tasks page the item
    // id is the list's task.
    virtual QString GetPressedParentId() = 0;
    virtual QString GetPressedItemId() = 0;
    virtual bool NeedsInitialize() = 0;
    virtual void Initialize(CQFSyncObj* syncObj) = 0;
    virtual void SetAutoRefresh(bool on) = 0;
    // Merges the rows fetched last; true when a row's HostState changed or a row was added.
    virtual bool RefreshChanged(bool force) = 0;
    virtual int GetGroupType() = 0;
    // Ids of the top-level rows in the order shown: all of them, or only the selected ones (none
    // while the current row is outside the selection).
    virtual void GetSelectedIds(QStringList& out, bool all) = 0;
    // The selected task rows by task id, with the computers they were selected under.
    virtual void GetSelectedTaskHosts(QMap<QString, QStringList>& tasks, QString* computerId) = 0;
    virtual bool HasSelectedIds() = 0;
    // The operation bits of the selection (groupOnly: of the list's group or task alone).
    virtual int GetOperationMask(int pageKind, bool groupOnly) = 0;
    // A copy of the cached record of the id (all zero and false when absent).
    virtual bool FindCachedRecord(const QString& id, _HOST_INFO_DATA* record) = 0;
    // The "View Logs" terms: the computer name of the row in hand; the task of a task row in
    // hand (on the Tasks page the list's task name).
    virtual QString GetLogSearchName() = 0;
    virtual QString GetLogSearchHost() = 0;
    // Rows at the top level.
    virtual int TopLevelRowCount() = 0;
    // The right-button menu for a point of the view's viewport.
    virtual void ShowContextMenu(const QPoint& position) = 0;
};
