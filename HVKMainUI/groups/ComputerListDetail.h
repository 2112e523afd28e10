// The list of the computers of one group, one tab of the Groups page: per computer its
// name and state picture, task count, the summary of its task states and last results, and
// one child row per task deployed on it (name, state, last result). A view over
// CComputerListModel: the rows are made from the fetched records when they are shown.
//
// The worker reads the computers from the host manager's cache and their task states from
// the task service in one batched call per few hundred computers. It reads the computers
// again only when the cache's version moved, and the states only when the service's state
// version moved or the computers changed. The GUI thread merges what the worker read into
// the model in place, keeping the selection, at the page's refresh.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "ComputerListModel.h"
#include "EventMutex.h"
#include "ListFetch.h"
#include "ListMenu.h"
#include "PageList.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFItemViews.h"
#include "interfaces/IHVKTask.h"

class CListItemDelegate;
class CRightMenu;

class CComputerListDetail : public CQFTreeView, public CPageList {
    Q_OBJECT
public:
    // The list of the group whose decimal id is groupId ("0": the default group).
    explicit CComputerListDetail(const QString& groupId);
    ~CComputerListDetail() override;

    QAbstractItemView* View() override { return this; }
    void ConnectPage(CRightBase* page) override;
    // The group's name ("DefaultGroupName" for the default group); empty when unknown.
    QString GetTitle() override;
    // "Auto created" for the default group, else the group's description or "No
    // description"; empty when the group cannot be read.
    QString GetDescription() override;
    int GetPageKind() override;
    QString GetListId() override { return m_listId; }
    QString GetId() override { return m_listId; }
    // The row actions read the row in hand (RowInHand.h), whether a press or the keys chose it:
    // its computer (a task row's parent), the task of a task row, and the "View Logs" terms.
    QString GetPressedParentId() override;
    QString GetPressedItemId() override;
    bool NeedsInitialize() override { return !m_ready; }
    void Initialize(CQFSyncObj*) override { m_ready = true; }
    void SetAutoRefresh(bool on) override { m_autoRefresh = on; }
    // The loading protocol: the first call starts a fetch (false), calls while it runs give
    // false, the next one merges what it read into the model and the one after starts again.
    bool RefreshChanged(bool force) override;
    int GetGroupType() override;
    void GetSelectedIds(QStringList& out, bool all) override;
    void GetSelectedTaskHosts(QMap<QString, QStringList>& tasks, QString* computerId) override;
    bool HasSelectedIds() override;
    int GetOperationMask(int pageKind, bool groupOnly) override;
    bool FindCachedRecord(const QString& id, _HOST_INFO_DATA* record) override;
    QString GetLogSearchName() override;
    QString GetLogSearchHost() override;
    int TopLevelRowCount() override { return m_model->rowCount(); }
    void ShowContextMenu(const QPoint& position) override { m_menu.Show(position); }

    CComputerListModel* Model() const { return m_model; }
    // The context menu as last built, or null.
    CRightMenu* GetContextMenu() const { return m_menu.Menu(); }
    // True while the worker's fetch runs.
    bool IsFetching() const { return m_fetch.IsRunning(); }

    // Worker: the group's computers and their task states, kept for the next merge.
    RESULT64 FetchRows();
    // The tasks deployed on the computer, in the task module's order (0 also when none
    // could be read): one enumeration of its own, for a service without the batched call.
    RESULT64 FetchTaskStates(const QString& hostId, std::vector<_tagHVK_TASK_STATUS>* out);
    void OnFinalRelease() override;

signals:
    void sigUpdateTitle();
    void sigMenuTriggered(int iMenuId, const QString& strData);
    // A fetch that a showing of the list asked to merge at once has ended.
    void sigRowsFetched();

private slots:
    void onPressed(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Worker: the group's computers from the host manager's cache; *whole false when the
    // listing ended early or a computer could not be read.
    RESULT64 ReadRows(IUINodeMgr* nodeMgr, ComputerRows& rows, bool* whole);
    // Worker: the states of every computer of ids, batched; false when they could not be read.
    bool ReadTaskStates(IHVKTask* task, const std::vector<QString>& ids, ComputerTasks& out);
    void WaitForWorkers();
    void StoreWidths();
    // The current row when rows are in hand, else invalid.
    QModelIndex RowInHand() const;

    CComputerListModel* m_model;
    CListItemDelegate* m_delegate;
    CListMenu m_menu;
    QString m_listId;
    bool m_ready = false;
    bool m_autoRefresh = true;
    bool m_merging = false;
    bool m_focusByMouse = false;
    bool m_widthsStored = false;
    QPersistentModelIndex m_currentAtFocusLoss;

    CListFetch m_fetch;
    CAsyncExeMgr m_executors;
    // Under the lock: what the last fetch read, and whether it holds anything new for the
    // model (the worker's own reads are kept apart, so that an idle fetch costs two checks).
    CEventMutex m_lock;
    ComputerRows m_fetched;
    bool m_fetchedNew = false;
    bool m_merged = false;
    // Worker only: the versions and ids the last read was made for, and what it read.
    std::vector<_HOST_INFO_DATA> m_readRecords;
    std::vector<QString> m_readIds;
    ComputerTasks m_readTasks;
    uint64_t m_hostsVersion = 0;
    bool m_haveHostsVersion = false;
    uint64_t m_statesVersion = 0;
    bool m_haveStatesVersion = false;
};
