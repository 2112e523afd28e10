// The list of the computers of one group, one tab of the Groups page: per computer its
// task count, the summary of its task states and last results, and one child row per task
// deployed on it (name, state, last result).
#pragma once

#include <QString>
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
    // Worker: the group's computers into the row cache.
    RESULT64 FetchRows() override;

    // The tasks deployed on the computer, in the task module's order (0 also when none
    // could be read).
    RESULT64 FetchTaskStates(const QString& hostId, std::vector<_tagHVK_TASK_STATUS>* out);
    std::vector<_tagHVK_TASK_STATUS> GetRowTaskStates(QTreeWidgetItem* row);
    void SummarizeResults(const std::vector<_tagHVK_TASK_STATUS>& records, QTreeWidgetItem* row);
    void FillTaskRow(QTreeWidgetItem* taskRow, const _tagHVK_TASK_STATUS& record);

private:
    void BuildColumns();
};
