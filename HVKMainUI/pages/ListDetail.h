// The item-based list of a right-hand page's tab (the computers of a task, the logs): a
// tree whose top-level rows are computers, one QTreeWidgetItem a row. (The Groups page shows
// its computers through a model over its cache instead, CComputerListDetail.)
//
// The rows are fetched on the list's own worker into a cache; the page's timer merges the
// cache into the tree in place. A merge touches only the rows whose data changed (added,
// removed or different from what the row shows), adds new rows in one batch and sorts once;
// a fetch that found nothing new costs the merge nothing. Selecting rows or moving the current
// row feeds the page's title bar (sigUpdateTitle); the row actions and the "View Logs" terms
// read the rows in hand (RowInHand.h), whether a press or the keys chose them. The operation mask of the selection
// is computed here for the title bar and the context menu, whose chosen entry goes to the
// page (sigMenuTriggered). The column widths persist per page kind in "userconfig". The list
// is reference counted and is not destroyed while its worker or one of its executors runs.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QString>
#include <QStringList>

#include "EventMutex.h"
#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFSyncObj.h"
#include "interfaces/IUINodeMgr.h"
#include "ListFetch.h"
#include "ListMenu.h"
#include "PageList.h"

class QAction;
class CListItemDelegate;
class CListSyncUI;
class CRightMenu;


using HostRows = QMap<QString, _HOST_INFO_DATA>;

class CListDetail : public CQFTreeWidget, public CQFSyncObj, public CPageList {
    Q_OBJECT
public:
    explicit CListDetail(int pageKind);
    ~CListDetail() override;

    QAbstractItemView* View() override { return this; }
    void ConnectPage(CRightBase* page) override;
    int TopLevelRowCount() override { return topLevelItemCount(); }
    void ShowContextMenu(const QPoint& position) override { m_menu.Show(position); }
    int GetPageKind() override;
    QString GetListId() override;
    QString GetPressedParentId() override;
    QString GetPressedItemId() override;
    bool NeedsInitialize() override;
    // Called after a row's first column and data were updated: the other columns.
    virtual void FillRow(QTreeWidgetItem* row);
    // The merge of the fetched rows into the tree; true when a row's HostState changed or a
    // row was added. Rows whose record and stamp (RowStamp) are what they showed at the last
    // merge are left alone. The argument is not used by the base.
    bool RefreshChanged(bool force) override;
    int GetGroupType() override;
    // Ids of the top-level rows in tree order: all of them, or only the selected ones.
    void GetSelectedIds(QStringList& out, bool all) override;
    // The selected task rows by task id, with the computers they were selected under.
    virtual void GetSelectedTaskMap(QMap<QString, QStringList>& out, QString* pressedParentOut);
    QString GetLogSearchName() override;
    QString GetLogSearchHost() override;
    virtual bool IsAutoRefresh();
    // Runs on the worker: replaces the whole row cache (ReplaceRowCache).
    virtual RESULT64 FetchRows() = 0;
    // What else a row shows besides its record (a subclass's own per-row data, as bytes): a
    // row is filled again when its record or its stamp changed. Called on the GUI thread.
    virtual QByteArray RowStamp(const QString& id);
    // Takes the fetched rows and adds one row per record in ascending id order.
    virtual void FillList();

    void SetHeaderLabels(const QStringList& labels);
    // Makes the list ready; the indicator is not used.
    void Initialize(CQFSyncObj* syncObj) override;
    void SetAutoRefresh(bool on) override;
    // The id under which the page files the list: the list id (Groups), the pressed item id
    // (Tasks: the list's task id), "Logs".
    QString GetId() override;
    // The loading protocol: the first call starts a fetch (false), calls while it runs give
    // false, the next one copies the cache (true) and the one after starts again.
    bool TakeFetchedRows(HostRows& rows);
    // The operation bits of the selection (groupOnly: of the list's group or task alone).
    int GetOperationMask(int pageKind, bool groupOnly) override;
    // A copy of the cached record of the id (all zero and false when absent).
    bool FindCachedRecord(const QString& id, _HOST_INFO_DATA* record) override;
    bool AddRow(const _HOST_INFO_DATA& record);
    bool UpdateRow(QTreeWidgetItem* row, const _HOST_INFO_DATA& record);
    // Selected computer rows or selected task rows exist.
    bool HasSelectedIds() override;
    // GetSelectedTaskMap under the name the pages use.
    void GetSelectedTaskHosts(QMap<QString, QStringList>& tasks, QString* computerId) override;
    // A new wait indicator (one reference) that animates this list while a load runs.
    CListSyncUI* MakeSyncUI();
    // True while the worker's fetch runs.
    bool IsFetching() const { return m_fetch.IsRunning(); }
    // The context menu as last built, or null.
    CRightMenu* GetContextMenu() const { return m_menu.Menu(); }
    // The list's right-button menu, through which a chosen entry reaches the page.
    CListMenu* ContextMenu() { return &m_menu; }
    // The current row when rows are in hand (RowInHand.h), else null.
    QTreeWidgetItem* RowInHand();
    // Empties the list at once and frees its rows a slice at a time from the event loop: a
    // list of tens of thousands of rows is left without waiting for their deletion.
    void ClearRowsSoon();
    // Rows taken out by ClearRowsSoon and not freed yet.
    int RowsToFree() const { return m_rowsToFree.size(); }

    // The state picture of a HostState (full path; empty for an unknown state).
    static QString StateIconPath(uint32_t hostState);
    // The words for a state the picture alone does not tell: an account the service cannot
    // read, and a logon with the account that failed (they share the locked picture). Empty
    // for the other states.
    static QString StateWords(uint32_t hostState);

    void OnFinalRelease() override;

signals:
    void sigUpdateTitle();
    void sigMenuTriggered(int iMenuId, const QString& strData);
    // A fetch that a page's showing of the list started (or the list's first) has ended: the
    // page merges it now instead of at its next tick.
    void sigRowsFetched();

public slots:
    void onItemPress(QTreeWidgetItem* row, int column);
    void onItemSelectionChanged();

private slots:
    void FreeRowsSlice();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Replaces the whole row cache under the list lock (from FetchRows). extrasChanged: the
    // subclass's own row data changed too, so a merge is due even when the records are the same.
    void ReplaceRowCache(HostRows rows, bool extrasChanged = false);
    // The subclass's own row data changed while the records stayed: a merge is due.
    void MarkRowExtrasChanged();
    // The lock of the row cache (a list with a cache of its own guards it with this one).
    CEventMutex& ListLock() { return m_listLock; }
    // The widths read from "userconfig" at construction (decimal texts).
    QStringList GetSavedColumnWidths() const { return m_savedWidths; }
    // Column i gets saved width i for every saved width, or defaults[i] when none was saved.
    void ApplyColumnWidths(const QList<int>& defaults);
    // Waits until the worker and every executor of the list have ended. A subclass whose
    // FetchRows or executors use members of its own calls it first in its destructor.
    void WaitForWorkers();
    void SetListId(const QString& id) { m_listId = id; }
    void SetPressedItemId(const QString& id) { m_pressedItemId = id; }
    CAsyncExeMgr* Executors() { return &m_executors; }
    CListItemDelegate* ItemDelegate() const { return m_delegate; }

private:
    void StoreColumnWidths();
    // True when the row of id shows this record and its current stamp (put in stamp) already.
    bool RowShowsFresh(const QString& id, const _HOST_INFO_DATA& record, QByteArray* stamp);
    // Fills rows for the records whose ids are not present outside the tree and adds them in
    // one insertion.
    bool AddRows(const HostRows& records, const QSet<QString>& present);

    CAsyncExeMgr m_executors;
    CEventMutex m_listLock;
    bool m_filling = false;
    int m_pageKind;
    QString m_listId;
    int m_state = 0;
    QString m_pressedItemId;
    HostRows m_rowCache;
    // Bumped by a fetch that found a change; the merge remembers the one it applied.
    uint64_t m_cacheGeneration = 1;
    uint64_t m_takenGeneration = 0;
    uint64_t m_mergedGeneration = 0;
    // What the rows showed at their last fill: the records of the last merge (shared with the
    // cache they were taken from) and each row's stamp (RowStamp).
    HostRows m_mergedRows;
    QHash<QString, QByteArray> m_shownStamps;
    QString m_logSearchHost;
    bool m_autoRefresh = true;
    QStringList m_savedWidths;
    CListFetch m_fetch;
    CListItemDelegate* m_delegate;
    CListMenu m_menu;
    QList<QTreeWidgetItem*> m_rowsToFree;
    QTreeWidgetItem* m_currentAtFocusLoss = nullptr;
    bool m_focusByMouse = false;
    bool m_widthsStored = false;
};
