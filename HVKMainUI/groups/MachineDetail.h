// The window "Computer info" of one managed computer, in two pages: "Basic Information"
// (state and name, the link to edit its stored account, its groups with adding to and
// removing from a static group, client version, address, OS, hardware) and "Deployed
// Tasks" (one row per task with its last and next run, state, last result and a link that
// disables or enables it on this computer). Everything but the next runs is read once by
// LoadData on the opener's worker; the next runs come from ScheduleCalc, which the window
// loads when it is made and frees when it goes.
#pragma once

#include <QMap>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IHVKTask.h"
#include "interfaces/IScheduleCalc.h"
#include "interfaces/IUINodeMgr.h"

class CFocusTabHeader;
class CGroupItem;
class CQFLinkerButton;
class CQFTableWidget;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QTableWidgetItem;
class QVBoxLayout;
namespace hvkos {
class ScopedModule;
}

// The loader's preset failure (no id, or an interface missing).
constexpr RESULT64 DETAIL_E_UNBOUND = MakeResult(0x1a4, KIND_FAILED);

class CMachineDetail : public CQFPopWnd {
    Q_OBJECT
public:
    // The tasks table's columns.
    enum Column { COL_TASK = 0, COL_LAST, COL_NEXT, COL_STATE, COL_RESULT, COL_OPERATION, COL_COUNT };
    // Group rows wrap before they reach this width.
    static constexpr int kRowWidth = 501;

    CMachineDetail(const QString& hostId, QWidget* parent = nullptr);
    // Waits for the window's worker, then frees the schedule module.
    ~CMachineDetail() override;

    // Worker: the host record, its groups and its tasks.
    RESULT64 LoadData(QString hostId);
    // Builds the window from what LoadData read (GUI thread).
    void BuildWindow();

    // The next run of a task as the tasks table shows it (empty without the module).
    QString NextRunText(const QString& taskId);
    // The hardware text of the computer (empty when it cannot be read).
    QString HardwareText();

    CAsyncExeMgr* ExeMgr() { return &m_exeMgr; }
    bool HasScheduleModule() const { return m_nextRun != nullptr; }

    // The window's parts (tests).
    CQFLinkerButton* EditLink() const { return m_editLink; }
    // What the computer's state says in words beside its name (hidden when nothing).
    QLabel* StateWordsLabel() const { return m_stateWords; }
    CQFLinkerButton* AddGroupLink() const { return m_addGroupLink; }
    QWidget* BasicPage() const { return m_basicPage; }
    QWidget* TasksPage() const { return m_tasksPage; }
    CQFTableWidget* TasksTable() const { return m_table; }
    CFocusTabHeader* TabHeader() const { return m_header; }
    QVBoxLayout* GroupRowsLayout() const { return m_groupRows; }
    const QVector<QHBoxLayout*>& GroupRowLayouts() const { return m_rowLayouts; }
    const QVector<CGroupItem*>& GroupItems() const { return m_items; }
    const std::vector<_Group_Data>& Groups() const { return m_groups; }
    QLabel* HardwareLabel() const { return m_hardware; }
    QMenu* GroupMenu() const { return m_groupMenu; }
    // The Enable/Disable link of the task's row, or null.
    CQFLinkerButton* TaskLink(const QString& taskId) const;

public slots:
    void on_index_changed(int index);
    void on_editlinker_clicked();
    void on_addgroup_clicked();
    void on_groupdel_clicked(CGroupItem* item);
    void on_action_triggered(QAction* action);
    void on_btndisable_clicked();

private:
    QWidget* BuildBasicPage();
    QWidget* BuildTasksPage();
    void BuildGroupRows();
    void AddGroupRow(CGroupItem* item);
    void FillTaskRow(int row, const _tagHVK_TASK_STATUS& record);
    // The task document's "scheme" member, compact; empty when it cannot be read.
    bool LoadSchedule(const QString& taskId, std::u16string* scheme);
    RESULT64 AddToGroupWorker(unsigned groupId);
    RESULT64 GetGroupRecord(const QString& groupId, _Group_Data* record);
    NETHOSTID HostIdField() const;

    QString m_hostId;
    _HOST_INFO_DATA m_host{};
    std::vector<_Group_Data> m_groups;
    std::vector<_tagHVK_TASK_STATUS> m_tasks;
    QVBoxLayout* m_groupRows = nullptr;
    QVector<QHBoxLayout*> m_rowLayouts;
    QVector<CGroupItem*> m_items;
    CQFLinkerButton* m_editLink = nullptr;
    QLabel* m_stateWords = nullptr;
    CQFLinkerButton* m_addGroupLink = nullptr;
    CFocusTabHeader* m_header = nullptr;
    QWidget* m_basicPage = nullptr;
    QWidget* m_tasksPage = nullptr;
    CQFTableWidget* m_table = nullptr;
    QLabel* m_hardware = nullptr;
    QMenu* m_groupMenu = nullptr;
    // Each link knows its task record through its own row item, wherever sorting moved it.
    QMap<CQFLinkerButton*, QTableWidgetItem*> m_links;
    CAsyncExeMgr m_exeMgr;
    std::unique_ptr<hvkos::ScopedModule> m_schedule;
    GetTaskNextRunInfoProc m_nextRun = nullptr;
};
