/*
 * Shows one managed computer on two pages and carries out the changes made there. LoadData must
 * finish first: it fills the host record, m_groups and m_tasks, which BuildWindow turns into
 * widgets, asking for the hardware and the next runs as it builds. Group and task changes go to
 * the node manager or the task interface first, and the window's own lists follow once the call
 * has succeeded. Two pairings must survive any change: m_items and m_groups share their indexes,
 * and a task row finds its record by an index into m_tasks, so m_tasks must keep its order.
 */
#include "MachineDetail.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidgetItem>
#include <QVBoxLayout>
#include <openssl/crypto.h>

#include "AsynExec.h"
#include "ComputerAddWnd.h"
#include "GroupAddWnd.h"
#include "GroupItem.h"
#include "JBuilder.h"
#include "ListDetail.h"
#include "TableHeader.h"
#include "TableWgtDelegate.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFDateTime.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvkos/ModuleLoader.h"

namespace {

// The second text of a task's name cell, kept apart from the name itself: the single-machine mark,
// or an empty string.
constexpr int kSecondaryTextRole = Qt::UserRole + 1;
// The index of the row's task record, on the row's first cell.
constexpr int kTaskIndexRole = Qt::UserRole + 5;
constexpr int kLabelPixels = 14;
// AddGroupRow both sets this gap on a row and counts it when adding up the width in use, so the
// two must stay the same value.
constexpr int kRowSpacing = 15;
const char* const kScheduleModule = "ScheduleCalc.dll";

// The format is set before the text because a QLabel left at its default guesses whether a string
// is rich text. A computer name with angle brackets is therefore shown as typed.
QLabel* TextLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(kLabelPixels);
    label->setFont(font);
    return label;
}

CQFLinkerButton* Link(const QString& text, QWidget* parent)
{
    auto* link = new CQFLinkerButton(text, CQFLinkerButton::LINK_UNDERLINED, 255, parent);
    QFont font = link->font();
    font.setPixelSize(kLabelPixels);
    link->setFont(font);
    return link;
}

// The type is a set of bits, so either the OS or the IP rule bit is enough, whatever other bits
// stand beside it.
bool IsRuleGroup(const _Group_Data& group) { return (group.type & (GROUP_TYPE_RULE_OS | GROUP_TYPE_RULE_IP)) != 0; }

}  // namespace

// When the function is not found, m_nextRun stays null and NextRunText answers with empty text, so
// the rest of the window does not depend on the module.
CMachineDetail::CMachineDetail(const QString& hostId, QWidget* parent)
    : CQFPopWnd(parent), m_hostId(hostId), m_schedule(std::make_unique<hvkos::ScopedModule>(kScheduleModule))
{
    m_nextRun = reinterpret_cast<GetTaskNextRunInfoProc>(m_schedule->Find("GetTaskNextRunInfo"));
}

// The worker uses this object's members, so it has to end before anything is torn down. m_nextRun
// points into the loaded module and is cleared before the module goes, so that it never outlives
// the code it points to.
CMachineDetail::~CMachineDetail()
{
    m_exeMgr.WaitThreadExist();
    m_nextRun = nullptr;
    m_schedule.reset();
}

// The struct starts zeroed and the copy is limited to 39 characters, the same limit LoadData and
// LoadSchedule use for their ids.
NETHOSTID CMachineDetail::HostIdField() const
{
    NETHOSTID id{};
    CopyQStringToBuffer(m_hostId, id.id, 39);
    return id;
}

// ---- Loading ----

RESULT64 CMachineDetail::LoadData(QString hostId)
{
    // Appends to m_groups and m_tasks without clearing them, so a second call on the same window
    // would list the groups and tasks twice.
    COvAutoPtr<IUINodeMgr> nodeMgr;
    COvAutoPtr<IHVKTask> task;
    {
        // The inner block keeps the shell pointer just long enough to fetch the two interfaces,
        // which the rest of the method then uses on their own.
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        nodeMgr.Attach(shell->GetNodeMgr());
        task.Attach(shell->GetTaskImp());
    }
    if (hostId.isEmpty() || !nodeMgr || !task) {
        return DETAIL_E_UNBOUND;
    }
    NETHOSTID id{};
    CopyQStringToBuffer(hostId, id.id, 39);
    RESULT64 result = nodeMgr->GetHostInfo(id.id, &m_host);
    if (ResultKind(result) != 0) {
        return result;
    }
    IGroupInfos* groups = nullptr;
    result = nodeMgr->GetHostGroups(id.id, &groups);
    // The group object may have been handed out even though the call failed, so the failure path
    // releases it as well.
    if (ResultKind(result) != 0) {
        if (groups) {
            groups->Release();
        }
        return result;
    }
    if (groups) {
        // The array is read while the group object is still held. m_groups takes copies of the
        // records, so nothing here points into the object after Release.
        const _Group_Data* records = groups->GetGroups();
        for (uint32_t i = 0; records && i < groups->GetCount(); ++i) {
            // Default groups are left out here, which keeps them off the page and out of the list
            // that the Add to Group menu checks for membership.
            if (!(records[i].type & GROUP_TYPE_DEFAULT)) {
                m_groups.push_back(records[i]);
            }
        }
        groups->Release();
    }
    _tagTaskStausFilter filter{};
    filter.PCID = id;
    _tagHVK_TASK_STATUS record{};
    // Tasks are fetched one at a time: count says how much room there is on the way in and how
    // many records came back on the way out. With two tasks the loop stores the first, stores the
    // second, and ends when the next call reports that there is no more.
    uint32_t count = 1;
    uint64_t handle = 0;
    result = task->GetFisrtTasksOnPC(&filter, &record, &count, &handle);
    while (result == 0 && count > 0) {
        m_tasks.push_back(record);
        // The record is emptied and count set back to 1 before each further call, so no field of
        // the previous task can be left over in the next one.
        record = _tagHVK_TASK_STATUS{};
        count = 1;
        result = task->GetNextTasksOnPC(handle, &record, &count);
    }
    // Running out of tasks is the normal end and becomes 0. Any other failure is returned,
    // although the tasks read before it stay in m_tasks.
    return ResultKind(result) == KIND_NO_MORE ? 0 : result;
}

// ---- Building ----

void CMachineDetail::BuildWindow()
{
    // The base window is initialised before any content is added. Both pages are then built at
    // once and sit side by side in one layout; showing one and hiding the other makes them act as
    // tabs.
    Init();
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new CFocusTabHeader(content);
    m_header->appendHeaderItem(tr("Basic Information"), 0, QStringLiteral("id_Basicinfor"));
    m_header->appendHeaderItem(tr("Deployed Tasks"), 1, QStringLiteral("id_DeployedTasks"));
    m_header->setFocusItem(0);
    // Connected after the first tab got the focus, so that setting it does not call the slot while
    // the pages do not exist yet.
    connect(m_header, &CFocusTabHeader::sigFocusItemChanged, this, &CMachineDetail::on_index_changed);
    layout->addWidget(m_header);
    auto* pages = new QHBoxLayout();
    pages->setSpacing(0);
    pages->setContentsMargins(0, 0, 0, 0);
    m_basicPage = BuildBasicPage();
    m_tasksPage = BuildTasksPage();
    pages->addWidget(m_basicPage);
    pages->addWidget(m_tasksPage);
    // Matches the focused tab, index 0; without it both pages would show until the first tab
    // change.
    m_tasksPage->hide();
    layout->addLayout(pages, 1);
    AppendContent(content);
    AppendBtn(BTN_CANCEL);
    ResetBtnText(BTN_CANCEL, tr("Close"));
    SetWindowTitle(tr("Computer info"));
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetWndFixedSize(QStringLiteral("computer-detail-window"), QSize(890, 645), QStringLiteral("window-size"));
}

// Lays the host record out as a form inside a scroll window, one row per property. The frame is
// created without a parent and handed to the scroll window at the end, once its layout is
// complete.
QWidget* CMachineDetail::BuildBasicPage()
{
    auto* scroll = new CQFScrollWnd(this);
    auto* frame = new QFrame();
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::white);
    frame->setPalette(palette);
    auto* form = new QFormLayout(frame);
    QVariant left;
    int leftMargin = 19;
    // The left margin can be set in the uiconfig settings. A missing entry, or one that is not a
    // whole number, leaves the 19 pixels in force.
    if (Util::readIni(QStringLiteral("machine-detail-wnd"), QStringLiteral("boreder-left"), left,
                      QStringLiteral("uiconfig"))) {
        bool ok = false;
        const int value = left.toString().toInt(&ok);
        if (ok) {
            leftMargin = value;
        }
    }
    form->setContentsMargins(leftMargin, 12, 0, 0);
    form->setHorizontalSpacing(46);
    form->setVerticalSpacing(30);
    form->setLabelAlignment(Qt::AlignRight);

    auto* nameRow = new QHBoxLayout();
    auto* icon = new QLabel(frame);
    const QString picture = CListDetail::StateIconPath(m_host.netstate);
    // A state without a picture leaves the label empty but still in the row, so the name keeps its
    // place in the layout.
    if (!picture.isEmpty()) {
        icon->setPixmap(QPixmap(picture));
    }
    nameRow->addWidget(icon);
    nameRow->addSpacing(2);
    nameRow->addWidget(TextLabel(FieldText(m_host.ComputerName), frame));
    nameRow->addSpacing(15);
    m_stateWords = TextLabel(CListDetail::StateWords(m_host.netstate), frame);
    m_stateWords->setVisible(!m_stateWords->text().isEmpty());
    nameRow->addWidget(m_stateWords);
    nameRow->addSpacing(15);
    m_editLink = Link(tr("Edit Authorization Info"), frame);
    // The unreadable-account bit is masked out before the comparison, so a failed logon shows the
    // link with or without that bit. Any other state, or a failed logon combined with a further
    // bit, hides it.
    m_editLink->setVisible((m_host.netstate & ~HOST_STATE_ACCOUNT_UNREADABLE) == HOST_STATE_LOGON_FAILED);
    connect(m_editLink, &QPushButton::clicked, this, &CMachineDetail::on_editlinker_clicked);
    nameRow->addWidget(m_editLink);
    nameRow->addStretch();
    form->addRow(TextLabel(tr("Computer Name"), frame), nameRow);

    auto* groupRow = new QHBoxLayout();
    m_addGroupLink = Link(tr("Add to Group"), frame);
    connect(m_addGroupLink, &QPushButton::clicked, this, &CMachineDetail::on_addgroup_clicked);
    auto* arrow = new QLabel(frame);
    arrow->setPixmap(QPixmap(Util::getResFullPath(QStringLiteral("../res/icon_arrow_normal.png"))));
    auto* linkBox = new QHBoxLayout();
    linkBox->setSpacing(0);
    linkBox->addWidget(m_addGroupLink);
    linkBox->addWidget(arrow);
    groupRow->addLayout(linkBox);
    groupRow->setAlignment(linkBox, Qt::AlignTop);
    groupRow->addSpacing(20);
    m_groupRows = new QVBoxLayout();
    m_groupRows->setSpacing(6);
    m_groupRows->setContentsMargins(0, 0, 0, 0);
    m_groupRows->setAlignment(Qt::AlignTop);
    groupRow->addLayout(m_groupRows);
    groupRow->addStretch();
    form->addRow(TextLabel(tr("Group"), frame), groupRow);
    // Needs m_groupRows, which was created just above, because the rows are added straight into
    // it.
    BuildGroupRows();

    form->addRow(TextLabel(tr("Client Version"), frame), TextLabel(FieldText(m_host.KVVersion), frame));
    form->addRow(TextLabel(tr("IP Address"), frame),
                 TextLabel(FieldText(m_host.IP) + QLatin1Char(':') + QString::number(m_host.inputport), frame));
    form->addRow(
        TextLabel(tr("OS"), frame),
        TextLabel(COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetOsName(static_cast<int32_t>(m_host.OSVersion)),
                  frame));
    // HardwareText asks the node manager directly, so this call is made on the thread that builds
    // the window.
    m_hardware = TextLabel(HardwareText(), frame);
    form->addRow(TextLabel(tr("Hardware"), frame), m_hardware);
    scroll->setWidget(frame);
    return scroll;
}

// Makes the table and fills one row per entry of m_tasks, with row i taking record i. That match
// holds only until the first sort; from then on the index stored in the row is what counts.
QWidget* CMachineDetail::BuildTasksPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new CQFTableWidget(0, COL_COUNT, page);
    auto* header = new CTableHeader(m_table, false, 0);
    m_table->setHorizontalHeader(header);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    m_table->setHorizontalHeaderLabels({tr("Tasks"), tr("Last Time"), tr("Next Time"), tr("Tasks Status"),
                                        tr("Last Result"), tr("Operation")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_table->setShowGrid(false);
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(36);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setItemDelegate(new CTableWgtDelegate(m_table, true));
    m_table->setColumnWidth(COL_TASK, 170);
    m_table->setColumnWidth(COL_LAST, 150);
    m_table->setColumnWidth(COL_NEXT, 150);
    m_table->setColumnWidth(COL_RESULT, 130);
    // Filled unsorted (each row stays where it was put), sorted once at the end.
    m_table->setSortingEnabled(false);
    // All rows are made before they are filled, so FillTaskRow can place its items by row number
    // without inserting anything.
    m_table->setRowCount(static_cast<int>(m_tasks.size()));
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        FillTaskRow(static_cast<int>(i), m_tasks[i]);
    }
    m_table->setSortingEnabled(true);
    layout->addWidget(m_table);
    return page;
}

// Fills a row whose number equals the record's index in m_tasks. Sorting must be off meanwhile:
// setting an item in the sorted column could move the row, and the cells that follow would land in
// another one.
void CMachineDetail::FillTaskRow(int row, const _tagHVK_TASK_STATUS& record)
{
    const QString taskId = FieldText(record.TaskID.id);
    auto* name = new QTableWidgetItem(FieldText(record.szTaskName));
    name->setData(kSecondaryTextRole, (record.u32Flags & TASKFLAG_SINGLE_MACHINE)
                                          ? QStringLiteral("  ") + tr("Single-Machine Task")
                                          : QString());
    // Stored as data rather than taken from the row number later, since sorting moves the item
    // together with what it carries.
    name->setData(kTaskIndexRole, row);
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, COL_TASK, name);
    // A task that never ran has no last time (0), shown like its last result, not as 1970.
    QString lastText = tr("-");
    if (record.u64LastExcute != 0) {
        const IQFDateTime last = IQFDateTime::FromSeconds(static_cast<int64_t>(record.u64LastExcute));
        lastText = last.DateText() + QLatin1Char(' ') + last.TimeText();
    }
    m_table->setItem(row, COL_LAST, new QTableWidgetItem(lastText));
    m_table->setItem(row, COL_NEXT, new QTableWidgetItem(NextRunText(taskId)));
    const QString state = COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetTaskStateText(record.u32Status);
    m_table->setItem(row, COL_STATE, new QTableWidgetItem(state));
    // The unsigned field is read as signed, so 0xFFFFFFFF becomes -1 and shows a dash, as for a
    // task without a result. 0 is success, 2 a warning, and whatever remains, 1 for example,
    // counts as failed.
    const int32_t result = static_cast<int32_t>(record.u32LastResult);
    QString resultText;
    if (result == 0) {
        resultText = tr("Success");
    } else if (result == -1) {
        resultText = tr("-");
    } else if (result == 2) {
        resultText = tr("Warning");
    } else {
        resultText = tr("Fail");
    }
    m_table->setItem(row, COL_RESULT, new QTableWidgetItem(resultText));
    // Covers the last time, next time, state and result cells. The name cell was made read-only
    // above, and the operation column holds a widget instead of an item, so item() would return
    // null there.
    for (int column = COL_LAST; column < COL_OPERATION; ++column) {
        QTableWidgetItem* item = m_table->item(row, column);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    auto* cell = new QWidget();
    auto* cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    // The link names the action it will perform, not the present state: a disabled task offers
    // Enable.
    CQFLinkerButton* link = Link((record.u32Flags & TASKFLAG_DISABLED) ? tr("Enable") : tr("Disable"), cell);
    cellLayout->addWidget(link, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setCellWidget(row, COL_OPERATION, cell);
    m_links.insert(link, name);
    connect(link, &QPushButton::clicked, this, &CMachineDetail::on_btndisable_clicked);
}

// Walks the links and compares the id of the record behind each one, so the answer does not depend
// on how the table is sorted. An index outside m_tasks is passed over.
CQFLinkerButton* CMachineDetail::TaskLink(const QString& taskId) const
{
    for (auto it = m_links.constBegin(); it != m_links.constEnd(); ++it) {
        const int index = it.value()->data(kTaskIndexRole).toInt();
        if (index >= 0 && index < static_cast<int>(m_tasks.size()) &&
            FieldText(m_tasks[static_cast<size_t>(index)].TaskID.id) == taskId) {
            return it.key();
        }
    }
    return nullptr;
}

void CMachineDetail::on_index_changed(int index)
{
    // An index of -1 stands for no tab and changes nothing. The page pointers are checked because
    // they are null until BuildWindow has made the pages.
    if (index == -1 || !m_basicPage || !m_tasksPage) {
        return;
    }
    m_basicPage->setVisible(index == 0);
    m_tasksPage->setVisible(index != 0);
}

// ---- Next run and hardware ----

bool CMachineDetail::LoadSchedule(const QString& taskId, std::u16string* scheme)
{
    // Reads the task document in two calls, the first for its size and the second for its bytes,
    // and hands back the text of one member. The output string is written only on success.
    COvAutoPtr<IHVKTask> task;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        task.Attach(shell->GetTaskImp());
    }
    if (!task) {
        return false;
    }
    NETHOSTID id{};
    CopyQStringToBuffer(taskId, id.id, 39);
    uint32_t bytes = 0;
    const RESULT64 first = task->GetTaskDetail(id, nullptr, &bytes);
    // Asking without a buffer may be answered with plain success or with buffer too small; both
    // bring the size. A size of 0 means there is nothing to read.
    if (!(first == 0 || ResultKind(first) == KIND_BUFFER_TOO_SMALL) || bytes == 0) {
        return false;
    }
    std::vector<uint8_t> buffer(bytes + 2, 0);
    uint32_t size = bytes;
    bool read = false;
    // The document may have changed since its size was asked for, so the second call must succeed
    // and must not report more than the buffer was offered for.
    if (task->GetTaskDetail(id, buffer.data(), &size) == 0 && size <= bytes) {
        // The document holds the task's secrets in clear: only "scheme" is kept.
        std::vector<char16_t> text(size / 2 + 1, u'\0');
        // Copies whole 16-bit units and leaves the last one as the terminating zero. With 11 bytes
        // the vector has 6 units, 10 bytes are copied, the odd byte is dropped and the sixth unit
        // stays zero.
        std::memcpy(text.data(), buffer.data(), size / 2 * 2);
        {
            // The inner block ends both builders before the text they were made from is wiped.
            CJBuilder document(text.data(), size);
            CJBuilder schedule(document[u"scheme"]);
            schedule.Serialize();
            if (schedule.GetText()) {
                *scheme = schedule.GetText();
                read = true;
            }
        }
        // OPENSSL_cleanse is used because a plain memset on memory that is about to be freed may
        // be removed by the optimiser.
        OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    }
    // Reached whether or not the second read worked, so a partly filled buffer is wiped too.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return read;
}

// Passes the task's schedule to the module's function and turns the answer into a date and time,
// the name of an event, or a dash. A missing function, an unreadable schedule or a failed call
// gives empty text instead of the dash.
QString CMachineDetail::NextRunText(const QString& taskId)
{
    if (!m_nextRun) {
        return QString();
    }
    std::u16string scheme;
    if (!LoadSchedule(taskId, &scheme)) {
        return QString();
    }
    int32_t kind = 0;
    HVK_SYSTEMTIME time{};
    int32_t event = 0;
    // The size is in bytes and includes the terminating zero: a scheme of 10 characters gives 10 *
    // 2 + 2 = 22.
    const uint32_t bytes = static_cast<uint32_t>(scheme.size() * 2 + 2);
    if (m_nextRun(scheme.c_str(), bytes, &kind, &time, &event) != 0) {
        return QString();
    }
    if (kind == HVK_NEXTRUN_TIME) {
        const IQFDateTime moment =
            IQFDateTime::FromParts(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
        return moment.DateText() + QLatin1Char(' ') + moment.TimeText();
    }
    if (kind == HVK_NEXTRUN_EVENT) {
        // The event is compared as a whole value and not bit by bit, so a combination such as 3
        // falls through to the dash.
        switch (event) {
        case 1:
            return tr("System startup");
        case 2:
            return tr("System shutdown");
        case 4:
            return tr("User log on");
        case 8:
            return tr("User log off");
        case 32:
            return tr("USB device plugged in");
        default:
            return tr("-");
        }
    }
    return tr("-");
}

// Lists the processors one per line, then a blank line and the memory. One processor named A with
// a count of 4 gives "A(4)", an empty line and "Memory: " with its size.
QString CMachineDetail::HardwareText()
{
    COvAutoPtr<IUINodeMgr> nodeMgr;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        nodeMgr.Attach(shell->GetNodeMgr());
    }
    if (!nodeMgr) {
        return QString();
    }
    const NETHOSTID id = HostIdField();
    IHostHD* hardware = nullptr;
    if (ResultKind(nodeMgr->GetHostHardware(id.id, &hardware)) != 0 || !hardware) {
        // As with the groups in LoadData, an object handed out by a failed call still has to be
        // released.
        if (hardware) {
            hardware->Release();
        }
        return QString();
    }
    QString text;
    const _CPU_INFO_DATA* cpus = hardware->GetCPUs();
    for (uint32_t i = 0; cpus && i < hardware->GetCPUCount(); ++i) {
        // The count is put into its own small pattern and then appended, so a percent sign in the
        // processor's name cannot be taken for a placeholder.
        text += FieldText(cpus[i].Name) + QStringLiteral("(%1)").arg(cpus[i].Count) + QLatin1Char('\n');
    }
    const char16_t* memory = hardware->GetMemorySize();
    // The text is copied into a QString before Release, because the pointer comes from the
    // hardware object. A null size leaves the label without a value.
    text += QLatin1Char('\n') + tr("Memory: ") + (memory ? QString::fromUtf16(memory) : QString());
    hardware->Release();
    return text;
}

// ---- Groups ----

void CMachineDetail::BuildGroupRows()
{
    // Goes through m_groups in order and adds one item for each, which is what gives m_items and
    // m_groups their matching indexes.
    for (const _Group_Data& group : m_groups) {
        AddGroupRow(new CGroupItem(&group, IsRuleGroup(group)));
    }
}

// Places the item in the last row if it fits there, otherwise in a new one. Earlier rows are not
// tried, so a gap left by a removed group is not filled again. The item joins m_items at the end,
// and callers must keep m_groups in the same order.
void CMachineDetail::AddGroupRow(CGroupItem* item)
{
    connect(item, &CGroupItem::sigBtnDelete, this, &CMachineDetail::on_groupdel_clicked);
    int used = 0;
    if (!m_rowLayouts.isEmpty()) {
        QHBoxLayout* last = m_rowLayouts.last();
        for (int i = 0; i < last->count(); ++i) {
            // The stretch at the end of a row has no widget, so the cast yields null and it adds
            // nothing to the width.
            if (auto* existing = qobject_cast<CGroupItem*>(last->itemAt(i)->widget())) {
                used += existing->GetItemWidth() + kRowSpacing;
            }
        }
    }
    // With items of 200 and 150 pixels the row uses 215 + 165 = 380. A new item of 120 makes 500
    // and stays, one of 121 makes 501 and starts a new row. The first item is placed without a
    // check, however wide it is.
    if (m_rowLayouts.isEmpty() || used + item->GetItemWidth() >= kRowWidth) {
        auto* row = new QHBoxLayout();
        row->setSpacing(kRowSpacing);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(item, 0, Qt::AlignLeft);
        row->addStretch();
        m_groupRows->addLayout(row);
        m_rowLayouts << row;
    } else {
        QHBoxLayout* last = m_rowLayouts.last();
        // Inserted before the last entry, which is the stretch, so that the items stay packed to
        // the left.
        last->insertWidget(last->count() - 1, item, 0, Qt::AlignLeft);
    }
    m_items << item;
}

// The id arrives as decimal text; text that is not a number becomes 0 in toUInt and is looked up
// as such.
RESULT64 CMachineDetail::GetGroupRecord(const QString& groupId, _Group_Data* record)
{
    return COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetGroupInfo(groupId.toUInt(), record);
}

void CMachineDetail::on_addgroup_clicked()
{
    if (!m_addGroupLink) {
        return;
    }
    // The menu object is made and connected once, then emptied and refilled on each click.
    // Connecting it again every time would run the slot several times for one choice.
    if (!m_groupMenu) {
        m_groupMenu = new CQFMenu(this);
        connect(m_groupMenu, &QMenu::triggered, this, &CMachineDetail::on_action_triggered);
    }
    auto* menu = static_cast<CQFMenu*>(m_groupMenu);
    menu->clear();
    for (const QString& id : COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->GetGroupIds(false, false)) {
        _Group_Data group{};
        // A group that cannot be read ends the listing here; the entries added so far stay and New
        // Group is still offered below them.
        if (ResultKind(GetGroupRecord(id, &group)) != 0) {
            break;
        }
        // Groups the computer already belongs to are left out, judged by id, so two groups of the
        // same name stay distinct.
        bool member = false;
        for (const _Group_Data& mine : m_groups) {
            member = member || mine.id == group.id;
        }
        if (!member) {
            // A menu entry reads '&' as its shortcut mark.
            menu->AddAction(FieldText(group.Name).replace(QLatin1Char('&'), QStringLiteral("&&")), group.id);
        }
    }
    menu->AddAction(Util::getResFullPath(QStringLiteral("../res/addNewIconGreen.png")), tr("New Group"),
                    MENUID_NEW_GROUP);
    const QPoint below = m_addGroupLink->mapToGlobal(QPoint(0, m_addGroupLink->height()));
    // popup returns at once, and the choice arrives later in on_action_triggered.
    menu->popup(below);
}

// Handles both kinds of menu entry by the number each carries: the New Group mark opens the group
// window and leaves this computer's groups alone, any other number is the id of the group to join.
void CMachineDetail::on_action_triggered(QAction* action)
{
    if (!action || !action->data().isValid()) {
        return;
    }
    const QVariant data = action->data();
    if (data.toInt() == MENUID_NEW_GROUP && data.toUInt() == static_cast<unsigned>(MENUID_NEW_GROUP)) {
        CGroupAddWnd window(this);
        window.Run();
        return;
    }
    const unsigned groupId = data.toUInt();
    RESULT64 result = 0;
    {
        // The block takes the waiter away before an error box may open on the same window.
        CQFUISyncWaiter waiter(tr("Adding machine to group..."), this);
        result = RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_exeMgr, this,
                             &CMachineDetail::AddToGroupWorker, groupId);
    }
    if (ResultKind(result) != 0) {
        COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->ShowError(result, this);
        return;
    }
    _Group_Data group{};
    // The membership already exists at this point; the record is needed only to show it. If it
    // cannot be read, the page stays as it was, without reporting an error.
    if (ResultKind(GetGroupRecord(QString::number(groupId), &group)) != 0) {
        return;
    }
    AddGroupRow(new CGroupItem(&group, false));
    // Appended just after AddGroupRow appended to m_items, so both lists get the new group at the
    // same index.
    m_groups.push_back(group);
}

// Runs on the worker, so it touches no widgets: it fetches its own node manager and reads just the
// host id. The group id is copied because the call takes a pointer.
RESULT64 CMachineDetail::AddToGroupWorker(unsigned groupId)
{
    COvAutoPtr<IUINodeMgr> nodeMgr;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        nodeMgr.Attach(shell->GetNodeMgr());
    }
    if (!nodeMgr) {
        return DETAIL_E_UNBOUND;
    }
    const NETHOSTID id = HostIdField();
    uint32_t group = groupId;
    return nodeMgr->AddGroupMember(id.id, &group);
}

// Removes the computer from the group through the node manager first. The item, its record and
// perhaps its row disappear only if that worked, so a failure leaves the page as it was.
void CMachineDetail::on_groupdel_clicked(CGroupItem* item)
{
    // An item no longer in the list is ignored, which covers a second click that arrives while the
    // first removal awaits its deferred delete.
    const int index = m_items.indexOf(item);
    if (index < 0) {
        return;
    }
    COvAutoPtr<IUINodeMgr> nodeMgr;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        nodeMgr.Attach(shell->GetNodeMgr());
    }
    _Group_Data group{};
    item->GetGroupData(&group);
    RESULT64 result = DETAIL_E_UNBOUND;
    if (nodeMgr) {
        const NETHOSTID id = HostIdField();
        uint32_t groupId = group.id;
        result = nodeMgr->RemoveGroupMember(id.id, &groupId);
    }
    if (ResultKind(result) != 0) {
        COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->ShowError(result, this);
        return;
    }
    // Both lists lose the same index. Dropping it from just one would make every later removal
    // erase the wrong record.
    m_items.remove(index);
    m_groups.erase(m_groups.begin() + index);
    // A row left with no other item goes with it; the others keep their items.
    for (int i = m_rowLayouts.size() - 1; i >= 0; --i) {
        // The rows are walked from last to first, so taking one out does not shift the ones still
        // to be looked at.
        QHBoxLayout* row = m_rowLayouts[i];
        bool others = false;
        for (int j = 0; j < row->count(); ++j) {
            QWidget* widget = row->itemAt(j)->widget();
            others = others || (widget && widget != item);
        }
        if (!others) {
            // removeItem detaches the row without deleting it, so the delete below is needed. The
            // item's widget is taken out beforehand and outlives its row.
            m_groupRows->removeItem(row);
            m_rowLayouts.remove(i);
            row->removeWidget(item);
            delete row;
        }
    }
    item->hide();
    // This slot runs inside a signal of the item itself, so the item must survive until control
    // has returned to the event loop. Hiding it makes it vanish at once.
    item->deleteLater();
}

// ---- Tasks ----

void CMachineDetail::on_btndisable_clicked()
{
    // The clicked link leads through m_links to its row's first cell, and from there to the
    // record. sender() is valid only when a signal calls this slot, so a direct call finds nothing
    // and returns.
    auto* link = qobject_cast<CQFLinkerButton*>(sender());
    const auto found = m_links.constFind(link);
    if (found == m_links.constEnd()) {
        return;
    }
    const int index = found.value()->data(kTaskIndexRole).toInt();
    if (index < 0 || index >= static_cast<int>(m_tasks.size())) {
        return;
    }
    _tagHVK_TASK_STATUS& record = m_tasks[static_cast<size_t>(index)];
    // The new state is the opposite of the current flag: a disabled task is to be enabled.
    const bool enable = (record.u32Flags & TASKFLAG_DISABLED) != 0;
    COvAutoPtr<IHVKTask> task;
    {
        COvAutoPtr<CUIPublic> shell(CUIPublic::GetInstance());
        task.Attach(shell->GetTaskImp());
    }
    RESULT64 result = DETAIL_E_UNBOUND;
    if (task) {
        const NETHOSTID host = HostIdField();
        // The host list holds this computer alone, with a count of 1, so the request names no
        // other computer.
        result = task->EnableTask(record.TaskID, &host, 1, enable);
    }
    if (ResultKind(result) != 0) {
        COvAutoPtr<CUIPublic>(CUIPublic::GetInstance())->ShowError(result, this);
        return;
    }
    // The flag in the record changes only after the call has succeeded. The link's text and the
    // direction of the next click both follow from it.
    if (enable) {
        record.u32Flags &= ~TASKFLAG_DISABLED;
    } else {
        record.u32Flags |= TASKFLAG_DISABLED;
    }
    link->setText((record.u32Flags & TASKFLAG_DISABLED) ? tr("Enable") : tr("Disable"));
}

// ---- Account ----

void CMachineDetail::on_editlinker_clicked()
{
    // Opens the account window with this computer's id, address and port already given. The page
    // keeps what LoadData read, whatever is saved there.
    CComputerAddWnd window(m_hostId, FieldText(m_host.IP), QString::number(m_host.inputport), this);
    window.SetWindowTitle(tr("Edit Authorization Info"));
    window.ResetBtnText(BTN_CONFIRM, tr("Save"));
    window.HideBrowseButton();
    window.Run();
}
