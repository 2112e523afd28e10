// The rows of a group's computer list, made on demand from the records one fetch read: a
// top-level row per computer (name and state picture, task count, task states summary,
// last-result summary) and under it a row per task deployed on it (name, state, last
// result). No item is made per row and no record is copied for showing it: the view asks
// for the cells it paints, and the model reads them from the records the host manager's
// cache shares with it (kept while the model shows them; a changed computer comes as a new
// record in the next fetch).
//
// A fetch is merged in place: a changed computer's row changes (its task rows too), a gone
// computer's row is removed, a new one is added, and the rows are sorted again, so that the
// view keeps its selection, its current row and its expanded rows across check-ins.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "interfaces/IHVKTask.h"
#include "interfaces/IUINodeMgr.h"

using ComputerTasks = QHash<QString, std::vector<_tagHVK_TASK_STATUS>>;

// What one fetch read, handed whole from the list's worker to the model.
struct ComputerRows {
    // False when only the tasks were read: the computers are those the model shows.
    bool haveRecords = false;
    // The records as the host manager shares them; each stays unchanged while source lives.
    COvAutoPtr<IHostRecords> source;
    // Ascending by computer id, records of source; ids[i] is the id of *records[i].
    std::vector<const _HOST_INFO_DATA*> records;
    std::vector<QString> ids;
    // By computer id: its tasks in ascending task-id order, one record per task.
    ComputerTasks tasks;
};

class CComputerListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;

    explicit CComputerListModel(QObject* parent = nullptr);
    ~CComputerListModel() override;

    // Merges a fetch; true when a computer's HostState changed or a computer was added.
    bool Merge(ComputerRows rows);

    // The computer id of a computer row, or of the computer a task row lies under.
    QString ComputerIdOf(const QModelIndex& index) const;
    // The task id of a task row; empty for a computer row.
    QString TaskIdOf(const QModelIndex& index) const;
    bool IsTaskRow(const QModelIndex& index) const { return index.isValid() && index.internalId() != 0; }
    // The row of a computer id (invalid when absent).
    QModelIndex RowOf(const QString& computerId, int column = 0) const;
    // A copy of the computer's record; false (and all zero) when the list has none.
    bool Record(const QString& computerId, _HOST_INFO_DATA* record) const;
    // The tasks of the computer as the last merge read them.
    std::vector<_tagHVK_TASK_STATUS> Tasks(const QString& computerId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Internal id of an index: 0 for a computer row, its computer's slot + 1 for a task row.
    int SlotOfRow(int row) const { return m_order[static_cast<size_t>(row)]; }
    QVariant ComputerData(int slot, int column, int role) const;
    QVariant TaskData(const _tagHVK_TASK_STATUS& task, int column, int role) const;
    // The computer's task rows replaced by fresh ones (removed and inserted when they differ
    // in number or ids, else changed in place).
    void ReplaceTasks(int slot, std::vector<_tagHVK_TASK_STATUS> fresh);
    // The tasks of the computers shown replaced by those read; true when any changed.
    bool MergeTasks(const ComputerTasks& tasks);
    void RemoveSlots(std::vector<int> gone);
    void AddRecords(const ComputerRows& rows, const std::vector<int>& added);
    // The view rows in the order of the sort column (none: ascending id); the persistent
    // indexes of computer rows follow their computers.
    void Resort();
    std::vector<int> SortedOrder() const;
    void RebuildRowOf();

    // Slot -> the record shown (null for a free slot), each a record of m_source.
    COvAutoPtr<IHostRecords> m_source;
    std::vector<const _HOST_INFO_DATA*> m_records;
    std::vector<QString> m_ids;
    std::vector<int> m_freeSlots;
    QHash<QString, int> m_slotOf;
    ComputerTasks m_tasks;
    // View row -> slot, and slot -> view row (-1 for a free slot).
    std::vector<int> m_order;
    std::vector<int> m_rowOf;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
