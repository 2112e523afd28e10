/*
 * Shows the navigation's four sections and keeps the group and task rows in step with the service.
 * A refresh loads the current ids or records, refills the rows that still exist, removes the
 * others and appends new ones; rows are matched by the id stored in them, not by their text.
 * Choosing a row or a section ends in switchContent, which names the section and the item to show.
 * Events can run while a worker is waited for, so flags collect the requests that arrive
 * meanwhile, and rows are looked up again after a wait. The workers share m_exeMgr, which the
 * destructor waits for.
 */
#include "LeftContent.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QThread>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "AsynExec.h"
#include "GroupAddWnd.h"
#include "GroupRecordsAhead.h"
#include "LeftListView.h"
#include "NavButtons.h"
#include "NavigationHooks.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/Util.h"

namespace {

// Column 0 carries the row's id here, because the visible name may be translated or changed.
constexpr int kIdRole = Qt::UserRole;
constexpr int kGroupColumnWidth = 100;
constexpr int kCountColumnWidth = 80;
constexpr int kPopupSaved = 4;

struct SectionLook {
    const char* caption;
    const char* pictures[4];
};

// Indexed like m_sectionBtns, so the entries must stay in the order of the LEFT_SECTION values.
// The captions are only marked for translation here; the constructor translates them when the
// buttons are made.
const SectionLook kSections[4] = {
    {QT_TRANSLATE_NOOP("CLeftContent", "GROUPS"),
     {"../res/icon_group.png", "../res/icon_group_hover.png", "../res/icon_group_press.png", "../res/icon_group.png"}},
    {QT_TRANSLATE_NOOP("CLeftContent", "TASKS"),
     {"../res/icon_task.png", "../res/icon_task_hover.png", "../res/icon_task_press.png", "../res/icon_task.png"}},
    {QT_TRANSLATE_NOOP("CLeftContent", "LOGS"),
     {"../res/icon_logs.png", "../res/icon_logs_hover.png", "../res/icon_logs_press.png", "../res/icon_logs.png"}},
    {QT_TRANSLATE_NOOP("CLeftContent", "REMOTE INSTALLATION"),
     {"../res/icon_pushinstall.png", "../res/icon_remote_install_hover.png", "../res/icon_remote_install_press.png",
      "../res/icon_pushinstall.png"}},
};

QString RowId(const QTreeWidgetItem* row) { return row->data(0, kIdRole).toString(); }

// A group row's count column: its computers in the normal state, "/", all its computers.
QString CountText(const _Group_Data& record)
{
    // 3 computers in the normal state out of 10 give "3/10". onItemPressed splits this text at the
    // same translated "/" to get the total back, so the two must change together.
    return QStringLiteral("%1%2%3").arg(QString::number(record.normalCount), CLeftContent::tr("/"),
                                        QString::number(record.hostCount));
}

// The row of the id in the list, or none.
QTreeWidgetItem* RowOfId(const QTreeWidget* list, const QString& id)
{
    // A null list gives no row; MarkItem relies on that for the sections without a list.
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        if (RowId(list->topLevelItem(i)) == id) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

void DeselectAll(CListView* list)
{
    for (QTreeWidgetItem* row : list->selectedItems()) {
        row->setSelected(false);
    }
}

}  // namespace

// The widget itself has no parent here; the owner is kept as the parent for the windows opened
// from the navigation. The section buttons are made first, then the lists and the add buttons, and
// the second loop stacks them so that each list comes directly under its section.
CLeftContent::CLeftContent(QWidget* owner) : QWidget(nullptr), m_owner(owner)
{
    setContentsMargins(0, 16, 0, 16);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);

    for (int index = 0; index < 4; ++index) {
        QStringList pictures;
        for (const char* picture : kSections[index].pictures) {
            pictures << Util::getResFullPath(QString::fromLatin1(picture));
        }
        m_sectionBtns[index] = new CExpandBtn(tr(kSections[index].caption), pictures, this);
    }
    m_sectionBtns[LEFT_SECTION_GROUPS]->SetExpanded(true);
    m_sectionBtns[LEFT_SECTION_TASKS]->SetExpanded(true);
    m_sectionBtns[LEFT_SECTION_LOGS]->SetExpandable(false);
    m_sectionBtns[LEFT_SECTION_PUSH_INSTALL]->SetExpandable(false);

    m_groupList = new CListView(this);
    m_groupList->setColumnCount(2);
    m_groupList->setColumnWidth(0, kGroupColumnWidth);
    m_groupList->setColumnWidth(1, kCountColumnWidth);
    m_newGroupBtn = new CAddBtn(tr("NEW GROUP"), this);
    m_taskList = new CListView(this);
    // Stays hidden until a refresh that fits the visibility finds tasks, a row is added, or the
    // section button is pressed.
    m_taskList->hide();
    m_newTaskBtn = new CAddBtn(tr("NEW TASK"), this);

    for (int index = 0; index < 4; ++index) {
        layout->addWidget(m_sectionBtns[index], 0);
        auto* section = new QVBoxLayout();
        section->setContentsMargins(0, 0, 0, 0);
        if (index == LEFT_SECTION_GROUPS) {
            section->addWidget(m_groupList, 1);
            section->addWidget(m_newGroupBtn, 0);
        } else if (index == LEFT_SECTION_TASKS) {
            section->addWidget(m_taskList, 1);
            section->addWidget(m_newTaskBtn, 0);
        }
        layout->addLayout(section, 1);
    }
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    for (CExpandBtn* button : m_sectionBtns) {
        connect(button, &QPushButton::clicked, this, &CLeftContent::onBtnClicked);
    }
    // The page follows the row chosen, whether by a press or by the keys.
    connect(m_groupList, &QTreeWidget::itemPressed, this, &CLeftContent::onItemPressed);
    // Both lists share the slots; onItemPressed finds out from the row which list it belongs to.
    connect(m_taskList, &QTreeWidget::itemPressed, this, &CLeftContent::onItemPressed);
    connect(m_groupList, &CListView::itemChosen, this, &CLeftContent::onItemChosen);
    connect(m_taskList, &CListView::itemChosen, this, &CLeftContent::onItemChosen);
    connect(m_newGroupBtn, &QPushButton::clicked, this, &CLeftContent::onNewBtnClicked);
    connect(m_newTaskBtn, &QPushButton::clicked, this, &CLeftContent::onNewBtnClicked);
}

// The workers run members of this object and fill data it waits for, so they must have ended
// before it goes.
CLeftContent::~CLeftContent() { m_exeMgr.WaitThreadExist(); }

CExpandBtn* CLeftContent::SectionButton(int index) const
{
    return index >= 0 && index < 4 ? m_sectionBtns[index] : nullptr;
}

// The section's own button is the object that waits for the worker, so the wait belongs to the
// section being loaded. An index outside 0 to 3 gives null.
CQFSyncObj* CLeftContent::GetSectionSyncObj(int index)
{
    return index >= 0 && index < 4 ? static_cast<CQFSyncObj*>(m_sectionBtns[index]) : nullptr;
}

// ---- Workers ----

RESULT64 CLeftContent::LoadGroups(QStringList* ids)
{
    // On the refresh's worker, the records read ahead are waited for here, so that each row
    // finds its own; the window's thread never waits for them.
    if (m_groupsAhead && QThread::currentThread() != thread()) {
        m_groupsAhead->WaitFinished();
    }
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    *ids = shared->GetGroupIds(true, true);
    return 0;
}

RESULT64 CLeftContent::LoadTasks(QList<_tagHVK_TASK_BASE>* tasks)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    *tasks = shared->GetAllTasks();
    return 0;
}

RESULT64 CLeftContent::ReadGroupRecord(uint32_t groupId, _Group_Data* record)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    return shared->GetGroupInfo(groupId, record);
}

RESULT64 CLeftContent::ReadGroupRecords(const QStringList* ids, QMap<QString, GroupRead>* reads)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // Each id keeps its own result beside its record, so one group that cannot be read does not
    // spoil the others. The 0 returned at the end says only that the loop ran; callers look at the
    // result of each read.
    for (const QString& id : *ids) {
        GroupRead& read = (*reads)[id];
        read.result = shared->GetGroupInfo(id.toUInt(nullptr, 10), &read.record);
    }
    return 0;
}

// ---- Groups ----

bool CLeftContent::RefreshGroupList(bool onWorker, bool pressSelected)
{
    if (m_groupRefreshing) {
        // The running refresh loads again when it has ended.
        m_groupRefreshAgain = true;
        // Requests that arrive during a refresh are merged: three of them cause one more pass,
        // which presses the selected row if any of the three asked for it. The merged caller gets
        // false, and changes made by the extra pass count in the result of the refresh already
        // running.
        m_groupRefreshAgainPress = m_groupRefreshAgainPress || pressSelected;
        return false;
    }
    bool changed = false;
    m_groupRefreshing = true;
    RefreshGroupRows(onWorker, pressSelected, &changed);
    while (m_groupRefreshAgain) {
        const bool press = m_groupRefreshAgainPress;
        // Cleared before the pass starts, so that a request arriving during that pass is noticed
        // and causes another.
        m_groupRefreshAgain = false;
        m_groupRefreshAgainPress = false;
        RefreshGroupRows(onWorker, press, &changed);
    }
    m_groupRefreshing = false;
    // Counts asked for during the refresh were put off. They are read now, after m_groupRefreshing
    // is cleared, since RefreshGroupCounts would otherwise put them off again.
    if (m_countsAgain) {
        RefreshGroupCounts();
    }
    return changed;
}

// Updates the counts without adding or removing rows. A call during a group refresh or another
// count run only leaves a note, and whichever is running picks it up at its end.
void CLeftContent::RefreshGroupCounts()
{
    if (m_groupRefreshing || m_countsRefreshing) {
        m_countsAgain = true;
        return;
    }
    m_countsRefreshing = true;
    do {
        // Cleared first: a call made while the worker is waited for sets it again and brings
        // another round.
        m_countsAgain = false;
        RefreshGroupCountsOnce();
    } while (m_countsAgain);
    m_countsRefreshing = false;
}

void CLeftContent::RefreshGroupCountsOnce()
{
    if (!m_sectionBtns[LEFT_SECTION_GROUPS]->IsExpanded()) {
        return;
    }
    QStringList ids;
    for (int i = 0; i < m_groupList->topLevelItemCount(); ++i) {
        ids << RowId(m_groupList->topLevelItem(i));
    }
    if (ids.isEmpty()) {
        return;
    }
    QMap<QString, GroupRead> reads;
    // The ids and the reads are local and the worker gets pointers to them, which holds because
    // the call waits for the worker.
    if (RunAsynExec(GetSectionSyncObj(LEFT_SECTION_GROUPS), QString(), &m_exeMgr, this,
                    &CLeftContent::ReadGroupRecords, &ids, &reads) != 0) {
        return;
    }
    // Rows may have come or gone while the worker ran: each row takes the read of its id.
    bool changed = false;
    for (int i = 0; i < m_groupList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_groupList->topLevelItem(i);
        const auto read = reads.constFind(RowId(row));
        // A row that appeared during the wait has no read, and a failed read has no usable record;
        // both rows keep the count they show.
        if (read == reads.constEnd() || ResultKind(read->result) != 0) {
            continue;
        }
        const QString text = CountText(read->record);
        if (row->text(1) != text) {
            row->setText(1, text);
            changed = true;
        }
    }
    if (changed) {
        FitCountColumn();
    }
}

// Brings the rows in line with the service in one pass: ids first, then the records, then the rows
// themselves. A collapsed section is only hidden and nothing is loaded for it. The flag behind
// changed is set for rows added or removed, not for rows refilled.
void CLeftContent::RefreshGroupRows(bool onWorker, bool pressSelected, bool* changed)
{
    if (!m_sectionBtns[LEFT_SECTION_GROUPS]->IsExpanded()) {
        m_groupList->hide();
        return;
    }
    m_groupList->show();
    m_groupList->SetActive(true);
    m_groupList->HoldHeight(true);
    // While this is set, AddGroupRow takes its record from m_refreshReads and leaves the column
    // width alone; the width is fitted once at the end instead of once per row.
    m_fillingGroupRows = true;

    m_groupIds.clear();
    QStringList ids;
    if (onWorker) {
        RunAsynExec(GetSectionSyncObj(LEFT_SECTION_GROUPS), QString(), &m_exeMgr, this, &CLeftContent::LoadGroups,
                    &ids);
    } else {
        LoadGroups(&ids);
    }
    for (const QString& id : ids) {
        m_groupIds.insert(id, id);
    }
    // Every row's record at once: those read ahead of the first refresh are taken, the rest
    // read in one worker call, so that no row waits for a worker of its own.
    QMap<QString, GroupRead> reads;
    QStringList unread;
    for (const QString& id : ids) {
        GroupRead read;
        if (m_groupsAhead && m_groupsAhead->Take(id.toUInt(nullptr, 10), &read.record)) {
            reads.insert(id, read);
        } else {
            unread << id;
        }
    }
    // The records read ahead serve one refresh only. Later refreshes read every record anew, so
    // they do not show old counts.
    m_groupsAhead.reset();
    if (!unread.isEmpty()) {
        QMap<QString, GroupRead> fresh;
        const RESULT64 result = RunAsynExec(GetSectionSyncObj(LEFT_SECTION_GROUPS), QString(), &m_exeMgr, this,
                                            &CLeftContent::ReadGroupRecords, &unread, &fresh);
        // If the joint call fails, the ids stay without a read, and AddGroupRow then reads each of
        // those rows by itself.
        if (result == 0) {
            for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
                reads.insert(it.key(), it.value());
            }
        }
    }
    m_refreshReads = reads;

    // Starts with all loaded ids and loses those that have a row. With rows 0, 1, 2 and loaded ids
    // 0, 2, 3, rows 0 and 2 are refilled, row 1 is removed and 3 is left over to be added.
    // Leftover ids are appended in the map's text order, where "10" comes before "9".
    QMap<QString, QString> pending = m_groupIds;
    QList<QTreeWidgetItem*> stale;
    for (int i = 0; i < m_groupList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_groupList->topLevelItem(i);
        const QString id = RowId(row);
        if (pending.contains(id)) {
            AddGroupRow(row, id);
            pending.remove(id);
        } else {
            // Collected first and removed after the loop, since taking a row out would shift the
            // indexes still to be visited.
            stale << row;
        }
    }
    for (QTreeWidgetItem* row : stale) {
        const int index = m_groupList->indexOfTopLevelItem(row);
        // Looked up again, because a row read on its own waits for a worker, and the list may
        // change during that wait.
        if (index >= 0) {
            delete m_groupList->takeTopLevelItem(index);
            *changed = true;
        }
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        NewGroupRow(it.key());
        *changed = true;
    }
    // Both are cleared before the column is fitted, so a row added later outside a refresh reads
    // its own record again.
    m_fillingGroupRows = false;
    m_refreshReads.clear();
    FitCountColumn();
    m_groupList->HoldHeight(false);

    // Acts as if the selected row had been pressed, or the first row when none is selected, so
    // that the page shown follows the refreshed list. An empty list just loses its marks.
    if (pressSelected) {
        QTreeWidgetItem* row = nullptr;
        const QList<QTreeWidgetItem*> selected = m_groupList->selectedItems();
        if (!selected.isEmpty()) {
            row = selected.first();
        } else if (m_groupList->topLevelItemCount() > 0) {
            row = m_groupList->topLevelItem(0);
        }
        if (row) {
            emit m_groupList->itemPressed(row, 0);
        } else {
            ClearSelection();
        }
    }
}

// Fills one row from its record: during a refresh from the reads already made, otherwise by a
// worker call of its own. The row must already be in the list when this is called, since a row not
// found there is left alone.
void CLeftContent::AddGroupRow(QTreeWidgetItem* row, const QString& id)
{
    _Group_Data record;
    std::memset(&record, 0, sizeof record);
    const uint32_t groupId = id.toUInt(nullptr, 10);
    // A refresh read every row's record before; a row of its own is read here.
    RESULT64 result = 0;
    const auto read = m_fillingGroupRows ? m_refreshReads.constFind(id) : m_refreshReads.constEnd();
    if (read != m_refreshReads.constEnd()) {
        result = read->result;
        record = read->record;
    } else {
        result = RunAsynExec(GetSectionSyncObj(LEFT_SECTION_GROUPS), QString(), &m_exeMgr, this,
                             &CLeftContent::ReadGroupRecord, groupId, &record);
    }
    // The row may have been taken out during the wait, so it is touched only while the list still
    // holds it. After a failed read an existing row keeps its old text.
    if (ResultKind(result) != 0 || m_groupList->indexOfTopLevelItem(row) < 0) {
        return;
    }
    row->setData(0, kIdRole, id);
    // The default group appears under the translated name, not the stored one. CGroupAddWnd
    // refuses both names for other groups.
    row->setText(0, record.type == GROUP_TYPE_DEFAULT ? tr("DefaultGroupName") : FieldText(record.Name));
    // A name longer than the navigation is wide shows its start: the tip shows it whole.
    row->setToolTip(0, row->text(0));
    row->setText(1, CountText(record));
    if (!m_fillingGroupRows) {
        FitCountColumn();
    }
    m_groupList->show();
    m_groupList->update();
}

QTreeWidgetItem* CLeftContent::NewGroupRow(const QString& id)
{
    auto* row = new QTreeWidgetItem();
    // Added before it is filled, because AddGroupRow ignores a row that is not in the list.
    m_groupList->addTopLevelItem(row);
    AddGroupRow(row, id);
    return row;
}

// An existing row is refilled and the selection is left as it is; only a new row is selected here.
// The caller settles the selection afterwards with SelectRowOf.
void CLeftContent::SelectGroup(const QString& id)
{
    if (QTreeWidgetItem* existing = RowOfId(m_groupList, id)) {
        AddGroupRow(existing, id);
        return;
    }
    QTreeWidgetItem* row = NewGroupRow(id);
    DeselectAll(m_groupList);
    // Reading the new row's record waits for a worker, and a refresh in that time may have removed
    // the row.
    if (m_groupList->indexOfTopLevelItem(row) >= 0) {
        row->setSelected(true);
    }
}

// ---- Tasks ----

bool CLeftContent::RefreshTaskList(bool onWorker, bool fitVisibility)
{
    m_taskRecords.clear();
    QList<_tagHVK_TASK_BASE> tasks;
    if (onWorker) {
        RunAsynExec(GetSectionSyncObj(LEFT_SECTION_TASKS), QString(), &m_exeMgr, this, &CLeftContent::LoadTasks,
                    &tasks);
    } else {
        LoadTasks(&tasks);
    }
    int position = 0;
    for (const _tagHVK_TASK_BASE& task : tasks) {
        const QString key = FieldText(task.TaskID);
        m_taskRecords.insert(key, task);
        // The records are kept in a map sorted by id, so the position in the loaded list is noted
        // separately for placing new rows.
        m_taskOrder.insert(key, position++);
    }

    QMap<QString, _tagHVK_TASK_BASE> pending = m_taskRecords;
    if (fitVisibility) {
        // Only on request: a caller that has just closed the list passes false, so that the
        // refresh does not open it again.
        m_taskList->setVisible(!m_taskRecords.isEmpty());
    }
    bool changed = false;
    QList<QTreeWidgetItem*> stale;
    for (int i = 0; i < m_taskList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_taskList->topLevelItem(i);
        const auto it = pending.find(RowId(row));
        if (it != pending.end()) {
            FillTaskRow(row, it.value());
            pending.erase(it);
        } else {
            stale << row;
        }
    }
    for (QTreeWidgetItem* row : stale) {
        delete m_taskList->takeTopLevelItem(m_taskList->indexOfTopLevelItem(row));
        changed = true;
    }
    // New tasks keep the order of the load.
    QMap<int, QTreeWidgetItem*> fresh;
    // The loop runs in id order, and the map keyed by position puts the rows back in load order:
    // for tasks loaded as "b", "a" it visits "a" first, yet "b" at position 0 is added first.
    // Existing rows keep their places.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        auto* row = new QTreeWidgetItem();
        FillTaskRow(row, it.value());
        fresh.insert(m_taskOrder.value(it.key()), row);
    }
    for (QTreeWidgetItem* row : fresh) {
        m_taskList->addTopLevelItem(row);
        changed = true;
    }
    return changed;
}

// Needs no worker, since the whole record is at hand; the id is written too, so the same call
// serves new and existing rows.
void CLeftContent::FillTaskRow(QTreeWidgetItem* row, const _tagHVK_TASK_BASE& record)
{
    row->setData(0, kIdRole, FieldText(record.TaskID));
    row->setText(0, FieldText(record.szTaskName));
    row->setToolTip(0, row->text(0));
    m_taskList->update();
}

QTreeWidgetItem* CLeftContent::NewTaskRow(const _tagHVK_TASK_BASE& record)
{
    auto* row = new QTreeWidgetItem();
    m_taskList->addTopLevelItem(row);
    FillTaskRow(row, record);
    m_taskList->show();
    return row;
}

// Moves the active mark from the groups to the tasks and leaves the task's row selected. The row
// is found by id, so a task already listed is refilled instead of appearing twice.
void CLeftContent::AddOrUpdateTaskRow(const _tagHVK_TASK_BASE& record)
{
    m_groupList->SetActive(false);
    m_taskList->SetActive(true);
    if (QTreeWidgetItem* current = m_taskList->currentItem()) {
        current->setSelected(false);
    }
    const QString id = FieldText(record.TaskID);
    for (int i = 0; i < m_taskList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_taskList->topLevelItem(i);
        if (RowId(row) == id) {
            FillTaskRow(row, record);
            row->setSelected(true);
            m_taskList->update();
            return;
        }
    }
    QTreeWidgetItem* row = NewTaskRow(record);
    DeselectAll(m_taskList);
    row->setSelected(true);
    m_taskList->update();
}

// ---- Marks ----

void CLeftContent::ClearSelection()
{
    // Takes every mark away, on the buttons and in both lists; callers set the new mark
    // afterwards, so that two sections are not marked at once.
    for (CExpandBtn* button : m_sectionBtns) {
        button->SetSelected(false);
    }
    DeselectAll(m_groupList);
    m_groupList->SetActive(false);
    DeselectAll(m_taskList);
    m_taskList->SetActive(false);
}

void CLeftContent::SelectSection(int index)
{
    if (index < 0 || index > 3) {
        return;
    }
    ClearSelection();
    CListView* list = index == LEFT_SECTION_GROUPS ? m_groupList : index == LEFT_SECTION_TASKS ? m_taskList : nullptr;
    if (list) {
        list->SetActive(true);
        if (list->topLevelItemCount() > 0) {
            // Marks the last row, where a newly added one is placed. Callers that mean a certain
            // row follow with SelectRowOf.
            list->topLevelItem(list->topLevelItemCount() - 1)->setSelected(true);
        }
    } else if (index == LEFT_SECTION_LOGS) {
        m_sectionBtns[LEFT_SECTION_LOGS]->SetSelected(true);
    }
}

void CLeftContent::SelectRowOf(CListView* list, const QString& id)
{
    // An id that is not in the list leaves the selection as it is.
    if (QTreeWidgetItem* row = RowOfId(list, id)) {
        DeselectAll(list);
        row->setSelected(true);
    }
}

void CLeftContent::MarkItem(int section, const QString& id)
{
    CListView* list = section == LEFT_SECTION_GROUPS ? m_groupList
                      : section == LEFT_SECTION_TASKS ? m_taskList
                                                      : nullptr;
    // Marks a row without emitting switchContent, so the page does not change. For an unknown id,
    // or a section without a list, the present marks stay.
    if (QTreeWidgetItem* row = RowOfId(list, id)) {
        ClearSelection();
        row->setSelected(true);
        // The keys go on from the marked row, not from the one they or a press left current.
        list->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        list->SetActive(true);
    }
}

// ---- Slots ----

void CLeftContent::onItemPressed(QTreeWidgetItem* row, int)
{
    // Serves mouse presses, choices made by key, and the press that a refresh emits itself. The
    // old marks go first, even when there is no row to mark.
    ClearSelection();
    if (!row) {
        return;
    }
    auto* list = static_cast<CListView*>(row->treeWidget());
    if (list != m_groupList && list != m_taskList) {
        return;
    }
    QString id = RowId(row);
    row->setSelected(true);
    list->SetActive(true);
    if (list == m_groupList && id == QLatin1String("0")) {
        // The default group without computers shows its page without an item.
        const QStringList parts = row->text(1).split(tr("/"), Qt::KeepEmptyParts);
        // "0/0" splits into two parts with a total of 0 and gives the null id, while "0/5" keeps
        // id "0". A cell without a count yields a single part and keeps the id as well.
        if (parts.size() == 2 && parts[1].toUInt(nullptr, 10) == 0) {
            id = QStringLiteral(LEFT_NULL_ID);
        }
    }
    emit switchContent(list == m_groupList ? LEFT_SECTION_GROUPS : LEFT_SECTION_TASKS, id);
}

void CLeftContent::onItemChosen(QTreeWidgetItem* row) { onItemPressed(row, 0); }

void CLeftContent::onBtnClicked()
{
    QObject* button = sender();
    if (button == m_sectionBtns[LEFT_SECTION_GROUPS]) {
        // The button's expanded state decides the outcome: RefreshGroupRows hides the list when
        // the section is collapsed and reloads it otherwise. No row is pressed, so the page stays.
        RefreshGroupList(false, false);
    } else if (button == m_sectionBtns[LEFT_SECTION_TASKS]) {
        m_taskList->SetActive(true);
        m_showTaskList = !m_showTaskList;
        m_taskList->setVisible(m_showTaskList);
        const int rows = m_taskList->topLevelItemCount();
        // When the list is being opened, the refresh hides it again if there are no tasks. When it
        // is being closed, false keeps it hidden while its rows are still brought up to date.
        const bool changed = RefreshTaskList(false, m_showTaskList);
        // No rows before and none added means that there are no tasks: the section button takes
        // the mark and the page is shown without an item.
        if (!changed && rows == 0) {
            ClearSelection();
            m_sectionBtns[LEFT_SECTION_TASKS]->SetSelected(true);
            emit switchContent(LEFT_SECTION_TASKS, QStringLiteral(LEFT_NULL_ID));
        }
    } else if (button == m_sectionBtns[LEFT_SECTION_PUSH_INSTALL]) {
        OpenPushInstall();
    } else if (button == m_sectionBtns[LEFT_SECTION_LOGS]) {
        ClearSelection();
        m_sectionBtns[LEFT_SECTION_LOGS]->SetSelected(true);
        emit switchContent(LEFT_SECTION_LOGS, QStringLiteral(LEFT_LOGS_ID));
    }
    update();
}

void CLeftContent::onNewBtnClicked()
{
    QObject* button = sender();
    if (button == m_newGroupBtn) {
        CGroupAddWnd window(m_owner);
        window.Run();
        if (window.GetResult() == kPopupSaved) {
            // Written in decimal, the form in which the rows keep their ids, so the lookups by id
            // find the new row.
            const QString id = QStringLiteral("%1").arg(window.GetGroupId());
            SelectGroup(id);
            SelectSection(LEFT_SECTION_GROUPS);
            // A row that a refresh made meanwhile need not be the last.
            SelectRowOf(m_groupList, id);
            emit switchContent(LEFT_SECTION_GROUPS, id);
        }
    } else if (button == m_newTaskBtn) {
        const NavigationHooks& hooks = GetNavigationHooks();
        if (!hooks.runNewTaskWizard) {
            return;
        }
        QString id;
        if (hooks.runNewTaskWizard(m_owner, &id) != kPopupSaved) {
            return;
        }
        DeselectAll(m_taskList);
        _tagHVK_TASK_BASE record;
        std::memset(&record, 0, sizeof record);
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        // The wizard gives only an id. Without its record no row can be filled, so the list and
        // the page stay unchanged.
        if (ResultKind(shared->QueryTaskInfo(id, &record)) != 0) {
            return;
        }
        AddOrUpdateTaskRow(record);
        emit switchContent(LEFT_SECTION_TASKS, id);
        // Marks the last row, which is not the right one if the task already had a row; the next
        // call corrects that by id.
        SelectSection(LEFT_SECTION_TASKS);
        SelectRowOf(m_taskList, FieldText(record.TaskID));
    }
}

void CLeftContent::OpenPushInstall()
{
    const NavigationHooks& hooks = GetNavigationHooks();
    if (!hooks.runPushInstall || m_pushInstallOpen) {
        return;
    }
    // Set while the hook runs: it turns away a second opening and tells onLogout that there is
    // something to close.
    m_pushInstallOpen = true;
    hooks.runPushInstall(m_owner);
    m_pushInstallOpen = false;
}

void CLeftContent::onLogout()
{
    const NavigationHooks& hooks = GetNavigationHooks();
    if (m_pushInstallOpen && hooks.closePushInstallSettings) {
        hooks.closePushInstallSettings();
    }
}

void CLeftContent::resizeEvent(QResizeEvent* event)
{
    // The names get what the counts leave: a width of 260 with a count column of 80 gives 180. The
    // width comes from the event.
    m_groupList->setColumnWidth(0, event->size().width() - m_countWidth);
    QWidget::resizeEvent(event);
}

void CLeftContent::FitCountColumn()
{
    // The counts of a large group ("3/10003") are wider than the column's usual width: the
    // column grows to the widest count, and the names give up that room.
    int width = kCountColumnWidth;
    // Starting from the usual width each time lets the column shrink back when the long counts are
    // gone, but not below 80. A widest count of 96 in a navigation 260 wide leaves 164 for the
    // names.
    for (int i = 0; i < m_groupList->topLevelItemCount(); ++i) {
        width = std::max(width, CLeftListDelegate::CountColumnWidth(m_groupList->font(),
                                                                    m_groupList->topLevelItem(i)->text(1)));
    }
    if (width == m_countWidth) {
        return;
    }
    m_countWidth = width;
    m_groupList->setColumnWidth(1, width);
    m_groupList->setColumnWidth(0, this->width() - width);
}
