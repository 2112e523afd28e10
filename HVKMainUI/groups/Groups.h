// The Groups page (page kind 0, tab 0 of the right-hand content): one computer list per
// group under the title bar of the group and computer operations. The page adds what is
// particular to groups and computers to the page framework: the group list, the title's
// two drop-downs (Add to Group, Deploy Task), the placeholder of a group without computers,
// and the operations: edit, create and delete groups; add one computer or several; a
// computer's details; add computers to a group; delete computers from the console or remove
// them from a group; create a task and deploy a task to computers.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "EventMutex.h"
#include "RightBase.h"

class CAddBtn;
class CPageList;
class QAction;
class QMenu;

class CGroups : public CRightBase {
    Q_OBJECT
public:
    explicit CGroups(CQFSyncObj* syncObj);
    // Waits for the page's workers before anything else goes.
    ~CGroups() override;

    CRightTitle* MakeTitle() override;
    // Worker: every group id (the default group and the rule groups included).
    RESULT64 FetchData() override;
    QList<CPageList*> MakeTabs() override;
    void RefreshTab() override;
    CPageList* MakeList(const QString& id) override;
    // The page's part of an operation; true only for Add Computer.
    bool DoOperation(int op, const QString& data) override;
    bool HasItem(const QString& id) override;
    QWidget* MakeEmptyPage() override;
    void ShowList(bool show) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The title's Add to Group and Deploy Task drop-downs for the list's selection.
    void UpdateTitleMenus(CPageList* list);

    // Opens the picker preset with the computers under the group; on OK deploys the task to
    // the picked computers (hostIds then holds them). 0 when the picker was cancelled.
    RESULT64 DeployTask(const QString& taskId, const QString& groupId, QVector<QString>& hostIds);

    // Workers.
    RESULT64 AddToGroupWorker(QStringList hostIds, unsigned groupId);
    RESULT64 DeleteGroupWorker(unsigned groupId);
    RESULT64 DeleteComputersWorker(QStringList hostIds, QString groupId, unsigned groupType, bool removeImages);
    RESULT64 DeployTaskWorker(QString taskId, QVector<QString> hostIds);

    // The placeholder and its button (null before it was made).
    QWidget* Placeholder() const { return m_placeholder; }
    CAddBtn* AddNowButton() const { return m_addNow; }

public slots:
    void on_task_clicked(QAction* action);
    void on_addtogroup_clicked(QAction* action);
    void onAddNew();

private:
    template <class Member, class... A>
    RESULT64 RunWorker(const QString& waitText, Member member, A... args);
    void EditGroup();
    void AddComputer();
    void AddMultipleComputers();
    void NewGroup();
    void NewTask();
    void ShowComputerInfo();
    void AddComputersToGroup();
    void AddToGroupFromMenu(const QString& groupId);
    void DeleteGroup();
    void DeleteComputers();
    void DeployFromMenu(const QString& taskId);
    void ShowError(RESULT64 code);

    CEventMutex m_lock;
    QStringList m_groupIds;
    CAsyncExeMgr m_exeMgr;
    QWidget* m_placeholder = nullptr;
    CAddBtn* m_addNow = nullptr;
    QPointer<QMenu> m_groupMenu;
    QPointer<QMenu> m_taskMenu;
};

// Fills the page container's factory of the Groups page.
void InstallGroupsPage();
