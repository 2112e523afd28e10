// The base of every right-hand page (Groups, Tasks, Logs): a title bar above a stack of
// lists, one list per item of the page, one shown at a time. The base owns what the pages
// share: the first initialisation, switching to an item's list, the empty page, the dispatch
// of the operation bits with their confirmations, the task operations of the Groups and Tasks
// pages, "View Logs", and an 800 ms timer that refreshes the shown list and notices a lost
// connection to the console service.
//
// The lists sit in a plain stack (no tab bar: nothing would show one, and a tab widget lays
// out its hidden bar again for every list added), and the page finds a list by its id in a
// map beside the stack, so that neither adding nor finding a list walks the others.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"

class QStackedWidget;
class QVBoxLayout;
class CPageList;
class CQFSyncObj;
class CRightTitle;

// The refresh a Groups page asks for when only the states of its shown list's rows changed:
// the navigation's group counts, nothing else (0, 1, 3 and 5 are the other refreshes).
constexpr int REFRESH_GROUP_COUNTS = 6;

class CRightBase : public QWidget, public virtual IOVObject {
    Q_OBJECT
public:
    CRightBase(int pageKind, CQFSyncObj* syncObj);
    ~CRightBase() override;

    // The page's title bar (its tool buttons made).
    virtual CRightTitle* MakeTitle() = 0;
    virtual CQFSyncObj* GetSyncObj();
    // Loads the page's item list; runs on a worker during the initialisation and on the GUI
    // thread when stale tabs are dropped, so a page guards its item list with a lock.
    virtual RESULT64 FetchData();
    // One list per fetched item, in item order: the existing tab (FindList) or a new list,
    // each with one reference that the caller drops.
    virtual QList<CPageList*> MakeTabs() = 0;
    // Updates the title bar from the current list.
    virtual void RefreshTab();
    // A new list for an item MakeTabs did not give (one reference), or null.
    virtual CPageList* MakeList(const QString& id);
    // The page's own part of an operation: false lets the base do its generic part after it.
    virtual bool DoOperation(int op, const QString& data);
    // Fetches again and drops the tabs of items that are gone.
    virtual void RemoveStaleTabs();
    virtual bool HasItem(const QString& id);
    // The widget shown when no item is chosen (or null).
    virtual QWidget* MakeEmptyPage();
    // false: the empty page instead of the lists; true: the lists.
    virtual void ShowList(bool show);
    // "View Logs" from another page: the Logs page searches for the terms; others ignore them.
    virtual void SetSearchTerms(const QStringList& terms);

    // True until the first initialisation has ended.
    bool NeedsInitialize();
    // True while the first initialisation runs (its fetch waits in an event loop).
    bool IsInitializing() const;
    // The first showing of the page; only a page that was never initialised starts it.
    void Initialize();
    // The item a container asked for while the page initialised: kept, and taken by the
    // container once the initialisation has ended (the last one asked for wins).
    void KeepPendingItem(const QString& id);
    QString TakePendingItem(const QString& fallback);

    // The item's list: the one the page holds (found by id), else a new one from MakeList.
    void ShowItem(const QString& id);
    void AddList(CPageList* list);
    void SetCurrentList(CPageList* list);
    // With one reference added, or null.
    CPageList* GetFirstList();
    // The first list added with that id (a look-up in the page's map, no walk).
    CPageList* FindList(const QString& id);
    void SetSyncObj(CQFSyncObj* syncObj);
    void OnOperation(int op, const QString& data);
    RESULT64 RunAsync(RESULT64 (CRightBase::*member)());
    // Asks the confirmation question of op when it has one; true when the user declined.
    bool ConfirmOperation(int op);
    void RunTaskOperation(int op);
    RESULT64 TaskOperationWorker(QMap<QString, QStringList> tasks, int op, bool removeImages);
    void EnsureEmptyPage();

    int GetPageKind() const { return m_pageKind; }
    int GetState() const { return m_state; }
    CRightTitle* GetTitleBar() const { return m_title; }
    // The stack of the page's lists, one shown at a time.
    QStackedWidget* GetListStack() const { return m_stack; }
    QWidget* GetEmptyPageContainer() const { return m_emptyPage; }
    QTimer* GetConnectionTimer() { return &m_timer; }
    // The tab widget's current list (no reference added), or null.
    CPageList* CurrentList() const;
    // The computer's name in the list's cached record (empty when the list has none).
    static QString HostNameOf(CPageList* list, const QString& hostId);
    // The task's name as the service has it (empty when it cannot be read).
    static QString TaskNameOf(const QString& taskId);

signals:
    // pageKind: the page's kind after an operation (the navigation is refreshed and its
    // selection pressed again); REFRESH_GROUP_COUNTS when only the rows' states of the
    // Groups page's shown list changed (the navigation's group counts are read again).
    void refresh(int pageKind);
    void showLog(QStringList terms);
    void logout();
    // Show page and item, as the left navigation's switchContent (the container forwards it).
    void OnSigSwitchswitchContent(int page, QString id);

public slots:
    void onUpdateTitle();
    void onOpBtnClicked(int iBtnID, const QString& strData);
    void onTimeout();
    // A list's fetch that was to be merged at once has ended.
    void onRowsFetched();
    void onCurrentChanged(int iIndex);
    void onTitleSpaceClicked();

protected:
    CAsyncExeMgr* Executors() { return &m_executors; }

private:
    void ShowItemNow(const QString& id);
    // Merges the current list's fetched rows while the page is shown.
    void MergeCurrentList();
    // The list reported changed rows: the refresh that shows them.
    void ReportRowChanges();
    // The map of lists by id made again from the stack (after lists were dropped).
    void IndexLists();
    void ViewLogs(CPageList* list);

    CAsyncExeMgr m_executors;
    const int m_pageKind;
    int m_state = 0;
    QStackedWidget* m_stack;
    QHash<QString, CPageList*> m_listsById;
    CRightTitle* m_title = nullptr;
    QWidget* m_emptyPage = nullptr;
    QTimer m_timer;
    QVBoxLayout* m_layout;
    CQFSyncObj* m_syncObj;
    // Set before the lost-connection box is shown: the page reports once and never checks again.
    bool m_connectionLost = false;
    bool m_showingItem = false;
    QString m_pendingItem;
    bool m_hasPendingItem = false;
};
