// One tab of the Tasks page: the computers a task is deployed on, with their groups (the
// default group left out), the task's state there and the result of its last run.
#pragma once

#include <QList>
#include <QString>
#include <mutex>

#include "ListDetail.h"
#include "interfaces/IHVKTask.h"

// Fixed result codes of the list.
constexpr RESULT64 TASKLIST_E_NO_TASK_IMP = 0x2D0001;
constexpr RESULT64 TASKLIST_E_NO_NODEMGR = 0x6B0001;

class CTaskComputerList : public CListDetail {
    Q_OBJECT
public:
    explicit CTaskComputerList(const QString& taskId);
    ~CTaskComputerList() override;

    // The task's name, or "No task name" when its summary cannot be read.
    QString GetTitle() override;
    QString GetDescription() override { return QString(); }
    void FillRow(QTreeWidgetItem* row) override;
    RESULT64 FetchRows() override;
    // The computer's state records and group names: a row is filled again when they change.
    QByteArray RowStamp(const QString& id) override;

    // Appends the names of the computer's groups but the default group, joined by ", ".
    RESULT64 GroupNames(const QString& hostId, QString& names);
    // The text of a last result: 0 "success", -1 "-", 2 "Warning", any other "fail".
    static QString LastResultText(uint32_t lastResult);

    QString TaskId() const { return m_taskId; }

private:
    const QString m_taskId;
    std::mutex m_statusLock;
    QList<_tagHVK_TASK_STATUS> m_status;
};
