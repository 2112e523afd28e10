// The Tasks page (page kind 1): one tab per backup task, each the list of the computers the
// task is deployed on, under a title bar of the task operations. The page itself deploys
// and deletes tasks and, from its empty page, opens the wizard for a new task; the other
// task operations are the page base's.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include "EventMutex.h"
#include "RightBase.h"
#include "RightTitle.h"
#include "interfaces/IHVKTask.h"

// The delete worker's result without the task interface.
constexpr RESULT64 TASKS_E_NO_TASK_IMP = 0xAF0001;

class CTaskTitle : public CRightTitle {
    Q_OBJECT
public:
    CTaskTitle();
    ~CTaskTitle() override;
};

class CTasks : public CRightBase {
    Q_OBJECT
public:
    explicit CTasks(CQFSyncObj* syncObj);
    ~CTasks() override;

    CRightTitle* MakeTitle() override;
    RESULT64 FetchData() override;
    QList<CPageList*> MakeTabs() override;
    void RefreshTab() override;
    CPageList* MakeList(const QString& taskId) override;
    bool DoOperation(int op, const QString& data) override;
    bool HasItem(const QString& taskId) override;
    QWidget* MakeEmptyPage() override;
    void ShowList(bool show) override;

    void DeployTask();
    void DeleteTasks();
    RESULT64 DeployWorker(QVector<QString>& computerIds, QString& taskId);
    RESULT64 DeleteWorker(QString& taskId, bool removeImages);

public slots:
    void onAddNew();

private:
    QString CurrentTaskId();

    CEventMutex m_lock;
    QList<_tagHVK_TASK_BASE> m_tasks;
    // The ids of m_tasks, for the look-ups of a press.
    QSet<QString> m_taskIds;
    CAsyncExeMgr m_pageExecutors;
};

// Fills the page container's factory of the Tasks page.
void InstallTasksPage();
// The whole task editor: the Tasks page, the wizard behind the page services' task wizard
// (Edit Task, a task for one computer) and the navigation's NEW TASK. Called once at start-up.
void InstallTaskEditor();
