// The list of the computers of one group, one tab of the Groups page: per computer its
// task count, the summary of its task states and last results, and one child row per task
// deployed on it (name, state, last result).
//
// The worker reads the computers from the host manager's cache and their task states from
// the task service in one batched call per few hundred computers. It reads the computers
// again only when the cache's version moved, and the states only when the service's state
// version moved or the computers changed. The GUI thread only shows what the worker read.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "ListDetail.h"
#include "interfaces/IHVKTask.h"

class CComputerListDetail : public CListDetail {
    Q_OBJECT
public:
    // The list of the group whose decimal id is groupId ("0": the default group).
    explicit CComputerListDetail(const QString& groupId);
    ~CComputerListDetail() override;

    // The group's name ("DefaultGroupName" for the default group); empty when unknown.
    QString GetTitle() override;
    // "Auto created" for the default group, else the group's description or "No
    // description"; empty when the group cannot be read.
    QString GetDescription() override;
    void OnExpandRow(QTreeWidgetItem* row) override;
    // Columns 1 to 3 of a computer row and its task rows.
    void FillRow(QTreeWidgetItem* row) override;
    // Worker: the group's computers and their task states into the row cache.
    RESULT64 FetchRows() override;
    QByteArray RowStamp(const QString& id) override;

    // The tasks deployed on the computer, in the task module's order (0 also when none
    // could be read): one enumeration of its own, for a service without the batched call.
    RESULT64 FetchTaskStates(const QString& hostId, std::vector<_tagHVK_TASK_STATUS>* out);
    // The task states of the row's computer as the last fetch read them.
    std::vector<_tagHVK_TASK_STATUS> GetRowTaskStates(QTreeWidgetItem* row);
    void SummarizeResults(const std::vector<_tagHVK_TASK_STATUS>& records, QTreeWidgetItem* row);
    void FillTaskRow(QTreeWidgetItem* taskRow, const _tagHVK_TASK_STATUS& record);

private:
    using TaskStates = QHash<QString, std::vector<_tagHVK_TASK_STATUS>>;

    void BuildColumns();
    // Worker: the group's computers from the host manager's cache; *whole false when the
    // listing ended early or a computer could not be read.
    RESULT64 ReadRows(IUINodeMgr* nodeMgr, HostRows& rows, bool* whole);
    // Worker: the states of every computer of ids, batched; false when they could not be read.
    bool ReadTaskStates(IHVKTask* task, const QStringList& ids, TaskStates& out);

    // Under the list lock: the states of the last fetch and what they were read for.
    TaskStates m_states;
    QStringList m_statesFor;
    uint64_t m_statesVersion = 0;
    bool m_haveStatesVersion = false;
    // The host manager's cache version that the rows were last read at.
    uint64_t m_hostsVersion = 0;
    bool m_haveHostsVersion = false;
};
