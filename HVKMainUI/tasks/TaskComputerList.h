// One tab of the Tasks page: the computers a task is deployed on, with their groups (the
// default group left out), the task's state there and the result of its last run.
//
// The worker reads the task's state records a page of a few hundred computers a call, the
// computers' records from the host manager's cache and their group names in one pass over the
// groups; it reads the states again only when the task service's state version moved, and the
// computers and names only when the cache's version moved or the task's computers changed. A
// row's extras (groups, state, last result) are kept by computer id, so that its stamp and its
// fill cost the same for any number of rows, and a fetch that changed nothing asks no merge.
#pragma once

#include <QHash>
#include <QString>
#include <mutex>

#include "ListDetail.h"
#include "interfaces/IHVKTask.h"

// Fixed result codes of the list.
constexpr RESULT64 TASKLIST_E_NO_TASK_IMP = 0x2D0001;
constexpr RESULT64 TASKLIST_E_NO_NODEMGR = 0x6B0001;
constexpr RESULT64 TASKLIST_E_STATES_NOT_READ = 0x2E0001;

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
    // The computer's groups, state and last result: a row is filled again when they change.
    QByteArray RowStamp(const QString& id) override;

    // The text of a last result: 0 "success", -1 "-", 2 "Warning", any other "fail".
    static QString LastResultText(uint32_t lastResult);

    QString TaskId() const { return m_taskId; }

private:
    // What a row shows besides its computer's record.
    struct RowExtras {
        QString groups;
        uint32_t status = 0;
        uint32_t lastResult = 0;
        bool operator==(const RowExtras& other) const
        {
            return status == other.status && lastResult == other.lastResult && groups == other.groups;
        }
    };

    const QString m_taskId;
    // The extras of the last fetch, by computer id (read by the merge on the GUI thread).
    std::mutex m_extrasLock;
    QHash<QString, RowExtras> m_extras;
    // Worker only: what the last reads found and the versions they were made at.
    QHash<QString, _tagHVK_TASK_STATUS> m_readStates;
    QHash<QString, QString> m_readNames;
    HostRows m_readRows;
    uint64_t m_statesVersion = 0;
    bool m_haveStatesVersion = false;
    uint64_t m_hostsVersion = 0;
    bool m_haveHostsVersion = false;
};
