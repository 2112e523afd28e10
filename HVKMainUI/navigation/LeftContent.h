// The left-hand panel of the main window: four section buttons (GROUPS, TASKS, LOGS,
// REMOTE INSTALLATION), the group list with "NEW GROUP" and the task list with "NEW TASK".
// A row chosen by a press or by the keys (an arrow, Space, Enter), or a section, tells the
// main window through switchContent (page, id) what to show: the page always shows the
// highlighted row's item. Both lists are brought up to date in place: rows of vanished items go,
// rows of known items are refreshed where they stand, new items are appended, and the
// user's selection stays. Each section button is also the wait indicator of the
// right-hand page with the same index.
#pragma once

#include <QMap>
#include <memory>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "OVObject.h"
#include "facelib/QFBaseSynExecuter.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IUINodeMgr.h"

class CAddBtn;
class CExpandBtn;
class CListView;
class CQFSyncObj;
class QTreeWidgetItem;

// The sections, in button order; 0 to 2 are also the PageKind of the page they show.
enum LeftSection { LEFT_SECTION_GROUPS = 0, LEFT_SECTION_TASKS = 1, LEFT_SECTION_LOGS = 2, LEFT_SECTION_PUSH_INSTALL = 3 };

// The item id of a page shown without an item, and the id of the logs.
#define LEFT_NULL_ID "_NULL_ID_"
#define LEFT_LOGS_ID "Logs"

class CGroupRecordsAhead;

class CLeftContent : public QWidget, public virtual IOVObject {
    Q_OBJECT
public:
    // owner: the main window, the parent of every pop-up the panel opens. The panel itself
    // has no Qt parent; its owner places it.
    explicit CLeftContent(QWidget* owner);
    // Waits for the panel's workers before anything else goes.
    ~CLeftContent() override;

    // Brings the group list up to date (a collapsed GROUPS section only hides it). With
    // onWorker the loads run on workers behind the GROUPS button; with pressSelected the
    // selected row (else the first) is pressed afterwards. True when a row came or went.
    bool RefreshGroupList(bool onWorker, bool pressSelected);
    // The group rows' counts read again, after computers changed state: the rows stay, the
    // selection stays and nothing is pressed; only a count that changed is written.
    void RefreshGroupCounts();
    // Brings the task list up to date; with fitVisibility it is shown exactly when there
    // are tasks. True when a row came or went.
    bool RefreshTaskList(bool onWorker, bool fitVisibility);
    // The wait indicator of a section (0 to 3), else null.
    CQFSyncObj* GetSectionSyncObj(int index);
    // The group records read ahead of the first refresh: its rows take them instead of
    // reading each again. The first refresh ends their use.
    void SetGroupsAhead(std::shared_ptr<CGroupRecordsAhead> records) { m_groupsAhead = std::move(records); }
    // Marks a section current: 0 and 1 select the last row of their list, 2 marks LOGS,
    // 3 only clears the marks; any other index does nothing.
    void SelectSection(int index);
    // Marks the row of a group (section 0) or task (section 1) that the page shows, as a
    // press on it would, without pressing it; an id without a row changes nothing.
    void MarkItem(int section, const QString& id);

    // The panel's parts (tests and the main window's layout).
    CExpandBtn* SectionButton(int index) const;
    CListView* GroupList() const { return m_groupList; }
    CListView* TaskList() const { return m_taskList; }
    CAddBtn* NewGroupButton() const { return m_newGroupBtn; }
    CAddBtn* NewTaskButton() const { return m_newTaskBtn; }

signals:
    // page: a PageKind; id: a group or task id, "_NULL_ID_" or (page 2) "Logs".
    void switchContent(int page, QString id);

public slots:
    void onBtnClicked();
    void onNewBtnClicked();
    void onItemPressed(QTreeWidgetItem* row, int column);
    // A row the keys chose (CListView::itemChosen): its page, as a press on it shows.
    void onItemChosen(QTreeWidgetItem* row);
    // The connection to the server was lost: the remote-installation window's settings
    // window, while it is open, is closed.
    void onLogout();

protected:
    // The group list's first column takes the panel's width less the count column's.
    void resizeEvent(QResizeEvent* event) override;

private:
    // The count column as wide as its widest text (at least its usual width).
    void FitCountColumn();
    int m_countWidth = 80;
    // Workers (or direct calls): the loads fill the caller's list, never the panel.
    RESULT64 LoadGroups(QStringList* ids);
    RESULT64 LoadTasks(QList<_tagHVK_TASK_BASE>* tasks);
    RESULT64 ReadGroupRecord(uint32_t groupId, _Group_Data* record);
    // A refresh's rows: each listed group's record and the result of its read.
    struct GroupRead {
        RESULT64 result = 0;
        _Group_Data record{};
    };
    RESULT64 ReadGroupRecords(const QStringList* ids, QMap<QString, GroupRead>* reads);

    void RefreshGroupRows(bool onWorker, bool pressSelected, bool* changed);
    void RefreshGroupCountsOnce();
    void AddGroupRow(QTreeWidgetItem* row, const QString& id);
    QTreeWidgetItem* NewGroupRow(const QString& id);
    void FillTaskRow(QTreeWidgetItem* row, const _tagHVK_TASK_BASE& record);
    QTreeWidgetItem* NewTaskRow(const _tagHVK_TASK_BASE& record);
    void AddOrUpdateTaskRow(const _tagHVK_TASK_BASE& record);
    void SelectGroup(const QString& id);
    void ClearSelection();
    void OpenPushInstall();
    // Selects the row of the id in the list (the marks of the rest stay cleared).
    void SelectRowOf(CListView* list, const QString& id);

    QWidget* m_owner;
    CExpandBtn* m_sectionBtns[4] = {};
    CListView* m_groupList = nullptr;
    CAddBtn* m_newGroupBtn = nullptr;
    CListView* m_taskList = nullptr;
    CAddBtn* m_newTaskBtn = nullptr;
    // The ids of the last group load (key and value alike, ascending as text).
    QMap<QString, QString> m_groupIds;
    // The last task load by task id, and each id's position in its load.
    QMap<QString, _tagHVK_TASK_BASE> m_taskRecords;
    QMap<QString, int> m_taskOrder;
    bool m_showTaskList = true;
    bool m_pushInstallOpen = false;
    // A group refresh waits for its workers with the events going on; one that arrives
    // meanwhile runs when it has ended.
    bool m_groupRefreshing = false;
    bool m_groupRefreshAgain = false;
    bool m_groupRefreshAgainPress = false;
    // A count refresh waits for its worker likewise; one asked for meanwhile (or during a
    // group refresh) runs when that has ended.
    bool m_countsRefreshing = false;
    bool m_countsAgain = false;
    // Set while a refresh fills the group rows: the rows' count column and the list's height
    // are fitted once at its end, not for each row.
    bool m_fillingGroupRows = false;
    std::shared_ptr<CGroupRecordsAhead> m_groupsAhead;
    // The records of the refresh that fills the rows, read for all of them at once.
    QMap<QString, GroupRead> m_refreshReads;
    CAsyncExeMgr m_exeMgr;
};
