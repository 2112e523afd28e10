/*
 * Serves a two-level item model, computers with their tasks as child rows, and builds the texts
 * only when a view asks. Each computer holds a slot, an index into m_records and m_ids that stays
 * put while its row moves; m_order maps rows to slots, m_rowOf maps back and m_slotOf finds a slot
 * by computer id. An index carries internal id 0 for a computer and slot + 1 for a task, so task
 * indexes survive sorting. Merge updates rows in place, then removes, adds and sorts. m_records
 * holds plain pointers into records that m_source keeps alive.
 */
#include "ComputerListModel.h"

#include <QCollator>
#include <QCoreApplication>
#include <QSize>
#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "ListDetail.h"
#include "PageServices.h"
#include "UIPublic.h"

namespace {

constexpr int kSecondaryTextRole = Qt::UserRole + 1;
constexpr int32_t kResultSuccess = 0;
constexpr int32_t kResultWarning = 2;
// The record's field is unsigned: 0xFFFFFFFF becomes -1 through the cast to int32_t before it is
// compared.
constexpr int32_t kResultNone = -1;

// The list's texts keep the translation context they always had.
QString Text(const char* text) { return QCoreApplication::translate("CComputerListDetail", text); }

QString TaskIdText(const _tagHVK_TASK_STATUS& task) { return FixedFieldText(task.TaskID.id, std::size(task.TaskID.id)); }

QString NameOf(const _HOST_INFO_DATA& record)
{
    return FixedFieldText(record.ComputerName, std::size(record.ComputerName));
}

// Compares whole records byte by byte, so a change in a field the list does not show also counts
// as a difference; that costs a repaint, not a wrong row.
bool SameTasks(const std::vector<_tagHVK_TASK_STATUS>& a, const std::vector<_tagHVK_TASK_STATUS>& b)
{
    // An empty list may have no storage at all, and memcmp takes no null pointer.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(_tagHVK_TASK_STATUS)) == 0);
}

// Compares position by position, which is enough because the worker delivers each list in
// ascending task-id order: the same set of tasks means the same sequence.
bool SameTaskIds(const std::vector<_tagHVK_TASK_STATUS>& a, const std::vector<_tagHVK_TASK_STATUS>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i].TaskID, &b[i].TaskID, sizeof a[i].TaskID) != 0)
            return false;
    }
    return true;
}

// Counts by displayed text, not by status value, so statuses that share a text fall into one
// entry, and the map orders the entries by text. Two tasks reading "A" and one reading "B" give "2
// A" and "1 B", joined by the translated separator.
QString StatesSummary(const std::vector<_tagHVK_TASK_STATUS>& tasks)
{
    std::map<QString, int> states;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        for (const _tagHVK_TASK_STATUS& task : tasks)
            ++states[shell->GetTaskStateText(task.u32Status)];
    }
    QStringList entries;
    for (const auto& [text, count] : states)
        entries << QStringLiteral("%1 %2").arg(count).arg(text);
    return entries.isEmpty() ? Text("-") : entries.join(Text(";"));
}

// A last result of -1 is left out of all three counts, and any value other than 0, 2 and -1 is a
// failure. Results 0, 0, 2, 5 and -1 give "2 success, 1 fail, 1 Warning" before translation.
// Without tasks the text is empty, unlike the dash of StatesSummary.
QString ResultsSummary(const std::vector<_tagHVK_TASK_STATUS>& tasks)
{
    if (tasks.empty())
        return QString();
    int success = 0;
    int warning = 0;
    int failure = 0;
    for (const _tagHVK_TASK_STATUS& task : tasks) {
        const int32_t last = static_cast<int32_t>(task.u32LastResult);
        if (last == kResultSuccess)
            ++success;
        else if (last == kResultWarning)
            ++warning;
        else if (last != kResultNone)
            ++failure;
    }
    return Text("%1 %2, %3 %4, %5 %6")
        .arg(success)
        .arg(Text("success"))
        .arg(failure)
        .arg(Text("fail"))
        .arg(warning)
        .arg(Text("Warning"));
}

QString ResultText(uint32_t lastResult)
{
    const int32_t last = static_cast<int32_t>(lastResult);
    if (last == kResultSuccess)
        return Text("success");
    if (last == kResultNone)
        return Text("-");
    if (last == kResultWarning)
        return Text("Warning");
    return Text("fail");
}

}  // namespace

CComputerListModel::CComputerListModel(QObject* parent) : QAbstractItemModel(parent) {}

CComputerListModel::~CComputerListModel() = default;

// Accepts both kinds of row: a computer's slot comes from its row, while a task row carries it in
// the internal id (6 means slot 5) and so yields the id of the computer it belongs to.
QString CComputerListModel::ComputerIdOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const quintptr id = index.internalId();
    const int slot = id == 0 ? SlotOfRow(index.row()) : static_cast<int>(id - 1);
    return m_ids[static_cast<size_t>(slot)];
}

QString CComputerListModel::TaskIdOf(const QModelIndex& index) const
{
    if (!IsTaskRow(index))
        return QString();
    // value() returns a copy, which this reference keeps alive to the end of the method; an
    // unknown computer gives an empty list and so an empty task id.
    const auto& tasks = m_tasks.value(ComputerIdOf(index));
    return index.row() < static_cast<int>(tasks.size()) ? TaskIdText(tasks[static_cast<size_t>(index.row())])
                                                        : QString();
}

QModelIndex CComputerListModel::RowOf(const QString& computerId, int column) const
{
    const auto slot = m_slotOf.constFind(computerId);
    if (slot == m_slotOf.constEnd())
        return QModelIndex();
    return createIndex(m_rowOf[static_cast<size_t>(*slot)], column, quintptr(0));
}

// Copies the record out, because the pointer in m_records is good only until a later merge
// replaces m_source. For an unknown id the output is cleared, so the caller does not keep old
// contents.
bool CComputerListModel::Record(const QString& computerId, _HOST_INFO_DATA* record) const
{
    const auto slot = m_slotOf.constFind(computerId);
    if (slot == m_slotOf.constEnd()) {
        *record = _HOST_INFO_DATA{};
        return false;
    }
    *record = *m_records[static_cast<size_t>(*slot)];
    return true;
}

std::vector<_tagHVK_TASK_STATUS> CComputerListModel::Tasks(const QString& computerId) const
{
    return m_tasks.value(computerId);
}

QModelIndex CComputerListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= kColumns)
        return QModelIndex();
    if (!parent.isValid()) {
        return row < static_cast<int>(m_order.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    // Only column 0 of a computer row has children; a task row, or another column of a computer,
    // is no valid parent. rowCount applies the same rule, and the two have to agree.
    if (parent.internalId() != 0 || parent.column() != 0 || row >= rowCount(parent))
        return QModelIndex();
    // The slot is stored instead of the row, since a sort changes the row. The + 1 keeps slot 0
    // apart from the 0 that marks a computer.
    return createIndex(row, column, quintptr(SlotOfRow(parent.row()) + 1));
}

QModelIndex CComputerListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return QModelIndex();
    // The row is looked up now, so a task index made before a sort still finds its computer.
    // m_rowOf therefore has to match m_order whenever views are notified.
    return createIndex(m_rowOf[child.internalId() - 1], 0, quintptr(0));
}

int CComputerListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_order.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    const auto tasks = m_tasks.constFind(m_ids[static_cast<size_t>(SlotOfRow(parent.row()))]);
    return tasks == m_tasks.constEnd() ? 0 : static_cast<int>(tasks->size());
}

int CComputerListModel::columnCount(const QModelIndex&) const { return kColumns; }

Qt::ItemFlags CComputerListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant CComputerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return QVariant();
    if (role == Qt::SizeHintRole)
        return QSize(260, 24);
    if (role != Qt::DisplayRole)
        return QVariant();
    // The titles stay untranslated here and are looked up on each call, so the static array does
    // not freeze the language of the first call.
    static const char* const titles[kColumns] = {"Machine", "Tasks", "Tasks Status", "Last Result"};
    return Text(titles[section]);
}

QVariant CComputerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (index.internalId() == 0)
        return ComputerData(SlotOfRow(index.row()), index.column(), role);
    const auto tasks = m_tasks.constFind(m_ids[index.internalId() - 1]);
    // An index that points past the computer's present task list gets an empty value instead of a
    // read beyond the vector.
    if (tasks == m_tasks.constEnd() || index.row() >= static_cast<int>(tasks->size()))
        return QVariant();
    return TaskData((*tasks)[static_cast<size_t>(index.row())], index.column(), role);
}

// Column 0 reads the host record alone; the other columns are worked out from the computer's task
// list on each call. SortedOrder also calls this for its sort texts, so what is displayed and what
// is sorted stay the same.
QVariant CComputerListModel::ComputerData(int slot, int column, int role) const
{
    const _HOST_INFO_DATA& record = *m_records[static_cast<size_t>(slot)];
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return NameOf(record);
        case LIST_ROLE_ID:
            return m_ids[static_cast<size_t>(slot)];
        case LIST_ROLE_NETSTATE:
            return static_cast<int>(record.netstate);
        case LIST_ROLE_PICTURE:
            return CListDetail::StateIconPath(record.netstate);
        case Qt::ToolTipRole: {
            const QString words = CListDetail::StateWords(record.netstate);
            return words.isEmpty() ? QVariant() : QVariant(words);
        }
        default:
            return QVariant();
        }
    }
    // Beyond column 0 only the display text is served, except that LIST_ROLE_ID on column 1 gives
    // the bare task count as a number.
    if (role != Qt::DisplayRole && !(column == 1 && role == LIST_ROLE_ID))
        return QVariant();
    const auto found = m_tasks.constFind(m_ids[static_cast<size_t>(slot)]);
    // A shared empty list lets the reference below bind either way without copying the computer's
    // tasks.
    static const std::vector<_tagHVK_TASK_STATUS> none;
    const std::vector<_tagHVK_TASK_STATUS>& tasks = found == m_tasks.constEnd() ? none : *found;
    const int count = static_cast<int>(tasks.size());
    if (column == 1) {
        if (role == LIST_ROLE_ID)
            return count;
        return count < 1 ? Text("No task") : Text("%1 task(s)").arg(count);
    }
    return column == 2 ? StatesSummary(tasks) : ResultsSummary(tasks);
}

// Task rows are shifted by one column: column 0 has no text and only gives the task id, the name
// stands in column 1, the state in 2 and the last result in 3.
QVariant CComputerListModel::TaskData(const _tagHVK_TASK_STATUS& task, int column, int role) const
{
    if (column == 0)
        return role == LIST_ROLE_ID ? QVariant(TaskIdText(task)) : QVariant();
    if (column == 1 && role == kSecondaryTextRole) {
        return (task.u32Flags & TASKFLAG_SINGLE_MACHINE) ? QStringLiteral("  ") + Text("Single-Machine Task")
                                                         : QString();
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    if (column == 1)
        return FixedFieldText(task.szTaskName, std::size(task.szTaskName));
    if (column == 2) {
        QString state = COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetTaskStateText(task.u32Status);
        // The running flag is tested as a bit, as other bits may be set with it. With u32Running
        // at 40 the state text gets " 40%" appended.
        if (task.u32Status & TASKSTATE_RUNNING)
            state += QStringLiteral(" %1%").arg(task.u32Running);
        return state;
    }
    return ResultText(task.u32LastResult);
}

bool CComputerListModel::Merge(ComputerRows rows)
{
    if (!rows.haveRecords) {
        // Task changes cannot alter the names in column 0, so the order is worked out again only
        // when a later column is sorted. m_source stays, because the rows still point into it.
        if (MergeTasks(rows.tasks) && m_sortColumn > 0)
            Resort();
        return false;
    }
    // A model whose computers were all removed does not come here again: its freed slots remain in
    // m_records and m_freeSlots, and the update below reuses them.
    if (m_order.empty() && m_freeSlots.empty() && m_records.empty()) {
        // The first fill takes the fetched records over as they are.
        const bool any = !rows.records.empty();
        beginResetModel();
        m_source = std::move(rows.source);
        m_records = std::move(rows.records);
        m_ids = std::move(rows.ids);
        m_tasks = std::move(rows.tasks);
        m_slotOf.reserve(static_cast<int>(m_ids.size()));
        for (size_t i = 0; i < m_ids.size(); ++i)
            m_slotOf.insert(m_ids[i], static_cast<int>(i));
        m_order.resize(m_records.size());
        // Slots start out equal to positions in the fetch. SortedOrder works on a copy of m_order
        // and reads records, ids and tasks, so all of these must be in place before it is called.
        std::iota(m_order.begin(), m_order.end(), 0);
        m_order = SortedOrder();
        RebuildRowOf();
        endResetModel();
        return any;
    }

    bool changed = false;
    bool resort = false;
    std::vector<bool> seen(m_records.size(), false);
    // Holds positions in rows, not slots; AddRecords assigns the slots once the removals have
    // freed some.
    std::vector<int> added;
    for (size_t i = 0; i < rows.records.size(); ++i) {
        const auto found = m_slotOf.constFind(rows.ids[i]);
        if (found == m_slotOf.constEnd()) {
            added.push_back(static_cast<int>(i));
            continue;
        }
        const int slot = *found;
        seen[static_cast<size_t>(slot)] = true;
        // Every row takes the fetch's record, the same one where the cache kept it: the
        // records of the fetch before are let go after this merge.
        const _HOST_INFO_DATA*& shown = m_records[static_cast<size_t>(slot)];
        const _HOST_INFO_DATA* fresh = rows.records[i];
        // Equal pointers mean the cache kept the record, which saves the byte comparison.
        // Otherwise both records can still be read: m_source holds the old one until the end of
        // the merge and rows.source the new one.
        const bool recordChanged = shown != fresh && std::memcmp(shown, fresh, sizeof *fresh) != 0;
        changed = changed || (recordChanged && shown->netstate != fresh->netstate);
        shown = fresh;
        std::vector<_tagHVK_TASK_STATUS> tasks = rows.tasks.value(rows.ids[i]);
        const bool tasksChanged = !SameTasks(m_tasks.value(rows.ids[i]), tasks);
        if (!recordChanged && !tasksChanged)
            continue;
        if (tasksChanged)
            ReplaceTasks(slot, std::move(tasks));
        // No row has moved yet at this point: removals, additions and sorting come after the loop,
        // so m_rowOf still gives the row the views know.
        const int row = m_rowOf[static_cast<size_t>(slot)];
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
        resort = resort || m_sortColumn >= 0;
    }
    std::vector<int> gone;
    for (size_t slot = 0; slot < seen.size(); ++slot) {
        // A slot that is already free has row -1 and is skipped; otherwise it would be removed a
        // second time.
        if (!seen[slot] && m_rowOf[slot] >= 0)
            gone.push_back(static_cast<int>(slot));
    }
    // Removing comes before adding so that the new computers can take over the freed slots.
    if (!gone.empty())
        RemoveSlots(std::move(gone));
    if (!added.empty()) {
        AddRecords(rows, added);
        changed = true;
        resort = true;
    }
    // One sort at the end serves all changed and added rows, so the views see a single layout
    // change.
    if (resort)
        Resort();
    // Only now can the former records go: each remaining slot points into rows.source and each
    // removed one is null. Letting them go earlier would leave the comparisons above reading freed
    // records.
    m_source = std::move(rows.source);
    return changed;
}

bool CComputerListModel::MergeTasks(const ComputerTasks& tasks)
{
    bool changed = false;
    for (size_t row = 0; row < m_order.size(); ++row) {
        const int slot = m_order[row];
        const QString& id = m_ids[static_cast<size_t>(slot)];
        std::vector<_tagHVK_TASK_STATUS> fresh = tasks.value(id);
        if (SameTasks(m_tasks.value(id), fresh))
            continue;
        ReplaceTasks(slot, std::move(fresh));
        const int shown = static_cast<int>(row);
        // Column 0 is left out of the signal because nothing in it depends on tasks.
        emit dataChanged(index(shown, 1), index(shown, kColumns - 1));
        changed = true;
    }
    return changed;
}

// With the same task ids the records are swapped in place, so selected or current task rows stay
// so. With any other set all child rows are removed and the new ones inserted, which invalidates
// persistent indexes on them. The computer's row must still match m_rowOf, as the parent index is
// built from it.
void CComputerListModel::ReplaceTasks(int slot, std::vector<_tagHVK_TASK_STATUS> fresh)
{
    const QString& id = m_ids[static_cast<size_t>(slot)];
    const QModelIndex parent = createIndex(m_rowOf[static_cast<size_t>(slot)], 0, quintptr(0));
    // Creates an empty entry for a computer without one; rowCount gives 0 for an empty entry just
    // as for a missing one.
    std::vector<_tagHVK_TASK_STATUS>& shown = m_tasks[id];
    if (SameTaskIds(shown, fresh)) {
        shown = std::move(fresh);
        const int last = static_cast<int>(shown.size()) - 1;
        if (last >= 0)
            emit dataChanged(index(0, 0, parent), index(last, kColumns - 1, parent));
        return;
    }
    if (!shown.empty()) {
        beginRemoveRows(parent, 0, static_cast<int>(shown.size()) - 1);
        shown.clear();
        endRemoveRows();
    }
    if (!fresh.empty()) {
        beginInsertRows(parent, 0, static_cast<int>(fresh.size()) - 1);
        m_tasks[id] = std::move(fresh);
        endInsertRows();
    }
}

void CComputerListModel::RemoveSlots(std::vector<int> gone)
{
    // From the bottom up, one removal per run of neighbouring rows.
    std::vector<int> rows;
    rows.reserve(gone.size());
    for (int slot : gone)
        rows.push_back(m_rowOf[static_cast<size_t>(slot)]);
    // Descending order keeps the smaller row numbers valid while larger ones are erased. For rows
    // 7, 6, 5 and 2 the first pass removes 5 to 7 in one step, the second removes 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    size_t i = 0;
    while (i < rows.size()) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1)
            ++j;
        const int first = rows[j];
        const int last = rows[i];
        // Qt looks up the parents of persistent indexes during this call, so the maps must still
        // describe the old rows; they change only after it.
        beginRemoveRows(QModelIndex(), first, last);
        for (int row = first; row <= last; ++row) {
            const int slot = m_order[static_cast<size_t>(row)];
            QString& id = m_ids[static_cast<size_t>(slot)];
            m_slotOf.remove(id);
            m_tasks.remove(id);
            // The id is a reference to the key used by the two removals above, so it may be
            // cleared only after them.
            id.clear();
            m_records[static_cast<size_t>(slot)] = nullptr;
            // The slot is kept for reuse rather than erased: erasing it would shift the later
            // slots, and with them the internal ids of task rows.
            m_freeSlots.push_back(slot);
        }
        m_order.erase(m_order.begin() + first, m_order.begin() + last + 1);
        // Has to precede endRemoveRows, whose signal lets views ask for rows and parents at once;
        // it also renews the rows of the computers below the gap.
        RebuildRowOf();
        endRemoveRows();
        i = j + 1;
    }
}

// Appends the new computers below the existing rows, whatever the sort; Merge sorts afterwards to
// move them to their places. The list must not be empty, as the inserted range would then end
// before it starts.
void CComputerListModel::AddRecords(const ComputerRows& rows, const std::vector<int>& added)
{
    const int first = static_cast<int>(m_order.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    for (int i : added) {
        int slot = 0;
        if (!m_freeSlots.empty()) {
            slot = m_freeSlots.back();
            m_freeSlots.pop_back();
            m_records[static_cast<size_t>(slot)] = rows.records[static_cast<size_t>(i)];
            m_ids[static_cast<size_t>(slot)] = rows.ids[static_cast<size_t>(i)];
        } else {
            slot = static_cast<int>(m_records.size());
            m_records.push_back(rows.records[static_cast<size_t>(i)]);
            m_ids.push_back(rows.ids[static_cast<size_t>(i)]);
        }
        // Taken only after the push_back above, which may move the strings of m_ids.
        const QString& id = m_ids[static_cast<size_t>(slot)];
        m_slotOf.insert(id, slot);
        const auto tasks = rows.tasks.constFind(id);
        if (tasks != rows.tasks.constEnd() && !tasks->empty())
            m_tasks.insert(id, *tasks);
        m_order.push_back(slot);
    }
    RebuildRowOf();
    endInsertRows();
}

void CComputerListModel::RebuildRowOf()
{
    // Slots without a row keep -1, the mark by which Merge tells free slots.
    m_rowOf.assign(m_records.size(), -1);
    for (size_t row = 0; row < m_order.size(); ++row)
        m_rowOf[static_cast<size_t>(m_order[row])] = static_cast<int>(row);
}

// Returns the slots in display order without touching the model, so that Resort can compare the
// result with the present order first. Only slots in m_order are read, never the null records of
// free ones.
std::vector<int> CComputerListModel::SortedOrder() const
{
    std::vector<int> order = m_order;
    // Equal texts keep the ascending order of the computers' ids.
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return m_ids[static_cast<size_t>(a)] < m_ids[static_cast<size_t>(b)]; });
    if (m_sortColumn < 0)
        return order;
    // Texts compared as the item views compare them (aware of the locale), through one sort
    // key a row.
    QCollator collator;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_records.size());
    // Sort keys cannot be default-constructed, so they are appended in visiting order and keyOf
    // leads from a slot to its key. Visiting slots 3 and then 0 gives keyOf[3] = 0 and keyOf[0] =
    // 1.
    std::vector<int> keyOf(m_records.size(), -1);
    for (int slot : order) {
        const QString text = m_sortColumn == 0 ? NameOf(*m_records[static_cast<size_t>(slot)])
                                               : ComputerData(slot, m_sortColumn, Qt::DisplayRole).toString();
        keyOf[static_cast<size_t>(slot)] = static_cast<int>(keys.size());
        keys.push_back(collator.sortKey(text));
    }
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QCollatorSortKey& x = keys[static_cast<size_t>(keyOf[static_cast<size_t>(a)])];
        const QCollatorSortKey& y = keys[static_cast<size_t>(keyOf[static_cast<size_t>(b)])];
        // Descending swaps the operands instead of reversing the result, so the stable sort leaves
        // equal texts in ascending id order in both directions.
        return descending ? y.compare(x) < 0 : x.compare(y) < 0;
    });
    return order;
}

// Moves the rows under the layout-change protocol, so selection, current row and expanded rows
// follow their computers. An unchanged order sends no signal.
void CComputerListModel::Resort()
{
    std::vector<int> order = SortedOrder();
    if (order == m_order)
        return;
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
    // Read after the signal, because views and selection models may create persistent indexes in
    // answer to it, and those must be translated too.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    std::vector<int> oldOrder;
    oldOrder.swap(m_order);
    m_order = std::move(order);
    RebuildRowOf();
    for (const QModelIndex& old : before) {
        if (old.internalId() != 0) {
            // A task row is found through its computer's slot, which did not move.
            after << old;
            continue;
        }
        // The old row leads to the slot through the former order, and the slot to its new row.
        // When order 0, 1, 2 becomes 2, 0, 1, an index on row 0 belongs to slot 0 and moves to row
        // 1.
        const int slot = oldOrder[static_cast<size_t>(old.row())];
        after << createIndex(m_rowOf[static_cast<size_t>(slot)], old.column(), quintptr(0));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
}

void CComputerListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kColumns)
        return;
    // Column and direction are remembered, since later merges sort by them again. A column out of
    // range leaves the present sort as it is.
    m_sortColumn = column;
    m_sortOrder = order;
    Resort();
}
