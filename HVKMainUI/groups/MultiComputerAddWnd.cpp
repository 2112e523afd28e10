/*
 * Collects computers into an editable table, adds them one after another on a worker, and shows
 * how each one went. Rows come from typing, browsing or a text file and all pass through AddRow,
 * which refuses names already listed. Confirming takes a snapshot of the rows, after which
 * StartAdd appends one code per computer to m_results while a timer on the window's side draws
 * them. m_runItems, the snapshot and m_results share their indexes, and m_resultLock guards the
 * results between the two threads. If any computer failed, the cancel button turns into an export
 * of the failed names.
 */
#include "MultiComputerAddWnd.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSet>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextStream>
#include <QVBoxLayout>

#include "AsynExec.h"
#include "ComputerAddWnd.h"
#include "GroupsLook.h"
#include "LocalEnumWnd.h"
#include "Locks.h"
#include "TableHeader.h"
#include "TableWgtDelegate.h"
#include "TextBuffers.h"
#include "TxtImportWnd.h"
#include "UIPublic.h"
#include "UsageTracker.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFMenu.h"
#include "facelib/QFServices.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFViewKeys.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kTextUnits = 128;
// One unit of each buffer is kept for the terminating zero, so at most 127 characters of a text
// fit.
constexpr int kMaxChars = kTextUnits - 1;
// on_timeout draws one result per tick, so 100 computers need at least 3 seconds to appear,
// however fast they are added.
constexpr int kTickMs = 30;
constexpr int kRowHeight = 41;
constexpr RESULT64 kExportFailed = MakeResult(0x2b6, KIND_FAILED);

// Looks at the kind and not at the whole code, so a non-zero code whose kind is 0 still counts as
// a success.
bool Succeeded(RESULT64 code) { return ResultKind(code) == 0; }

QTableWidgetItem* TextItem(const QString& text, bool editable)
{
    auto* item = new QTableWidgetItem(text);
    if (!editable) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    return item;
}

}  // namespace

CMultiComputerAddWnd::CMultiComputerAddWnd(QWidget* parent) : CQFPopWnd(parent) { BuildWindow(); }

// The worker writes to members of this window, so it is waited for before the timer stops and the
// members are destroyed.
CMultiComputerAddWnd::~CMultiComputerAddWnd()
{
    m_exeMgr.WaitThreadExist();
    if (m_timer) {
        m_timer->stop();
    }
}

void CMultiComputerAddWnd::BuildWindow()
{
    Init();
    SetWindowTitle(tr("Add Multiple computer"));
    ShowTitleBtn(TITLE_BTN_CLOSE, true);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    m_addButton = new CQFToolButton(
        QStringList(Util::getResFullPath(QStringLiteral("../res/icon_add_multiple_computers.png"))),
        tr("Add Computer to List"), 255, CQFToolButton::ALIGN_BELOW, content);
    m_progress = new CQFLabel(QString(), Qt::gray, 15, content);
    m_progress->setFixedHeight(m_addButton->sizeHint().height());
    m_progress->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    top->addWidget(m_addButton);
    top->addWidget(m_progress);
    top->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(top);
    BuildTable();
    auto* tableBox = new QWidget(content);
    auto* tableLayout = new QHBoxLayout(tableBox);
    tableLayout->setSpacing(0);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(m_table);
    layout->addWidget(tableBox, 1);

    AppendContent(content);
    AppendBtn(BTN_CONFIRM);
    AppendBtn(BTN_CANCEL);
    // The base window takes a plain function and a context pointer; OnButton turns that pointer
    // back into the window.
    SetBtnClickCB(&CMultiComputerAddWnd::OnButton, this);
    setFixedSize(887, 600);
    // The list starts empty; UpdateConfirm switches the button on once there is a row.
    EnableButton(BTN_CONFIRM, false);

    m_menu = new CQFMenu(m_addButton);
    m_menu->AddAction(tr("By IP Or Computer Name"), SOURCE_NAME);
    m_menu->AddAction(tr("From Internet"), SOURCE_NETWORK);
    m_menu->AddAction(tr("Frome TXT File"), SOURCE_FILE);
    m_menu->SetOffset(0, 0);
    m_addButton->SetMenu(m_menu);
    connect(m_menu, &QMenu::triggered, this, &CMultiComputerAddWnd::on_menuitem_clicked);
}

void CMultiComputerAddWnd::BuildTable()
{
    m_table = new CQFTableWidget(0, COL_COUNT);
    auto* header = new CTableHeader(m_table, true, 2);
    m_table->setHorizontalHeader(header);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(true);
    header->SetUnsortableColumns({COL_USER, COL_PASSWORD, COL_RESULT, COL_REASON, COL_BUTTONS});
    header->SetSeparatorColumns({COL_MACHINE, COL_USER, COL_RESULT});
    m_table->setHorizontalHeaderLabels(
        {tr("Machine"), tr("Username"), tr("Password"), tr("Result"), tr("Reason"), QString()});
    // Result and Reason exist from the start but stay hidden until ShowProgress swaps them for the
    // input columns.
    m_table->setColumnHidden(COL_RESULT, true);
    m_table->setColumnHidden(COL_REASON, true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_table->setShowGrid(false);
    // Without mouse tracking Qt emits cellEntered only while a button is held, and the cursor
    // would not change on hover.
    m_table->setMouseTracking(true);
    m_table->setColumnWidth(COL_MACHINE, 180);
    m_table->setColumnWidth(COL_USER, 145);
    m_table->setColumnWidth(COL_PASSWORD, 145);
    m_table->setItemDelegate(new CTableWgtDelegate(m_table, false));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->setSortingEnabled(true);
    connect(m_table, &QTableWidget::cellEntered, this, &CMultiComputerAddWnd::on_cell_enter);
    connect(m_table, &QTableWidget::itemClicked, this, &CMultiComputerAddWnd::on_item_clicked);
    QFViewKeys::SetRowButtons(m_table, [this](int row) { ShowRowButtons(row); });
}

int CMultiComputerAddWnd::OnButton(int button, void* context)
{
    auto* window = static_cast<CMultiComputerAddWnd*>(context);
    return window ? window->OnBottomButton(button) : -1;
}

// Compares the whole text, including case, so names that differ only in case are separate rows.
// Returns -1 when the name is not listed or there is no table.
int CMultiComputerAddWnd::RowOf(const QString& name) const
{
    for (int row = 0; m_table && row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, COL_MACHINE);
        if (item && item->text() == name) {
            return row;
        }
    }
    return -1;
}

// The buttons are looked up by the row's machine item, so sorting does not upset the match. A row
// that does not exist gives a pair of nulls.
QPair<CQFPushBtn*, CQFImageButton*> CMultiComputerAddWnd::RowButtons(int row) const
{
    QTableWidgetItem* item = m_table ? m_table->item(row, COL_MACHINE) : nullptr;
    return m_rowButtons.value(item, QPair<CQFPushBtn*, CQFImageButton*>(nullptr, nullptr));
}

void CMultiComputerAddWnd::UpdateConfirm() { EnableButton(BTN_CONFIRM, m_table && m_table->rowCount() > 0); }

// ---- Rows ----

void CMultiComputerAddWnd::AddRow(const QString& name, const QString& user, const QString& password)
{
    // A name already in the table is dropped without a message, and the user and password in its
    // row stay as they were.
    if (!m_table || !GetBtn(BTN_CONFIRM) || RowOf(name) >= 0) {
        return;
    }
    // The row's cells go in together; sorting places the finished row.
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // This item stands for the row from now on: it is the key in m_rowButtons and later the entry
    // in m_runItems, whereas the row number changes with sorting.
    auto* machine = TextItem(name, false);
    m_table->setItem(row, COL_MACHINE, machine);
    m_table->setItem(row, COL_USER, TextItem(user, true));
    m_table->setItem(row, COL_PASSWORD, TextItem(password, true));
    m_table->setItem(row, COL_RESULT, TextItem(QString(), false));
    m_table->setItem(row, COL_REASON, TextItem(QString(), false));
    m_table->setItem(row, COL_BUTTONS, TextItem(QString(), false));

    auto* buttons = new QWidget();
    buttons->setMouseTracking(true);
    auto* layout = new QHBoxLayout(buttons);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* apply = new CQFPushBtn(tr("Apply to All"), buttons);
    apply->setToolTip(tr("Apply the Username and Password to all the computers in the list"));
    apply->setBgColor({QColor(75, 174, 178), QColor(110, 190, 192), QColor(67, 156, 160), QColor(164, 214, 216)});
    const QColor clear(0, 0, 0, 0);
    apply->setFrmColor({clear, clear, clear, clear});
    apply->setRadius({5, 5});
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(14);
    font.setWeight(63);
    apply->setFont(font);
    apply->setTextColor({Qt::white, Qt::white, Qt::white, Qt::white});
    apply->setFixedSize(145, 33);
    auto* remove = new CQFImageButton({Util::getResFullPath(QStringLiteral("../res/delete_normal.png")),
                                       Util::getResFullPath(QStringLiteral("../res/delete_hover.png")),
                                       Util::getResFullPath(QStringLiteral("../res/delete_press.png")),
                                       Util::getResFullPath(QStringLiteral("../res/delete_disable.png"))},
                                      255, buttons);
    layout->addWidget(apply, 0, Qt::AlignCenter);
    layout->addWidget(remove, 0, Qt::AlignCenter);
    // Both buttons start hidden; ShowRowButtons reveals those of one row at a time.
    apply->hide();
    remove->hide();
    remove->setAccessibleName(tr("Delete"));
    QFViewKeys::MarkRowButton(apply);
    QFViewKeys::MarkRowButton(remove);
    connect(apply, &QPushButton::released, this, &CMultiComputerAddWnd::on_applyall_clicked);
    connect(remove, &CQFImageButton::btn_released, this,
            static_cast<void (CMultiComputerAddWnd::*)(int)>(&CMultiComputerAddWnd::on_delete_clicked));
    m_table->setCellWidget(row, COL_BUTTONS, buttons);
    m_rowButtons.insert(machine, qMakePair(apply, remove));
    // During a file import sorting stays off between rows, and ImportFile turns it on again at the
    // end.
    if (!m_bulkAdding) {
        m_table->setSortingEnabled(true);
    }
    // Once a run has begun, the confirm button is no longer governed by the number of rows.
    if (!m_running) {
        UpdateConfirm();
    }
}

// Finds the row a button belongs to by searching for it as either member of a pair. Returns null
// for an object that is not one of the row buttons.
QTableWidgetItem* CMultiComputerAddWnd::MachineItemOf(QObject* button) const
{
    for (auto it = m_rowButtons.constBegin(); it != m_rowButtons.constEnd(); ++it) {
        if (it.value().first == button || it.value().second == button) {
            return it.key();
        }
    }
    return nullptr;
}

void CMultiComputerAddWnd::on_applyall_clicked()
{
    QTableWidgetItem* machine = MachineItemOf(sender());
    if (!machine) {
        return;
    }
    // Both texts are copied before the loop, which also writes them back to the source row. The
    // two columns are marked unsortable in BuildTable, so changing them does not move rows while
    // the loop counts through them.
    const int source = m_table->row(machine);
    const QString user = m_table->item(source, COL_USER)->text();
    const QString password = m_table->item(source, COL_PASSWORD)->text();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        m_table->item(row, COL_USER)->setText(user);
        m_table->item(row, COL_PASSWORD)->setText(password);
    }
}

void CMultiComputerAddWnd::on_delete_clicked(int) { on_delete_clicked(); }

void CMultiComputerAddWnd::on_delete_clicked()
{
    QTableWidgetItem* machine = MachineItemOf(sender());
    if (!machine) {
        return;
    }
    // Taken out of the map first, because removeRow deletes the item and the key would then point
    // to freed memory. The map has one entry per row, so an empty map means an empty table.
    m_rowButtons.remove(machine);
    m_table->removeRow(m_table->row(machine));
    if (m_rowButtons.isEmpty()) {
        EnableButton(BTN_CONFIRM, false);
    }
}

// Shows the buttons of the given row and hides those of all others; a number that matches no row
// hides them all. During a run the column is hidden and nothing is done.
void CMultiComputerAddWnd::ShowRowButtons(int row)
{
    if (!m_table || m_table->isColumnHidden(COL_BUTTONS)) {
        return;
    }
    for (int i = 0; i < m_table->rowCount(); ++i) {
        if (QWidget* cell = m_table->cellWidget(i, COL_BUTTONS)) {
            for (QWidget* child : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                child->setVisible(i == row);
            }
        }
    }
}

void CMultiComputerAddWnd::on_cell_enter(int, int column)
{
    if (m_table && !m_table->isColumnHidden(COL_BUTTONS)) {
        m_table->setCursor(column == COL_USER || column == COL_PASSWORD ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void CMultiComputerAddWnd::on_item_clicked(QTableWidgetItem* item)
{
    // Starts the editor on the first click, whereas the table's own trigger needs the row to be
    // selected already.
    if (item && (item->column() == COL_USER || item->column() == COL_PASSWORD)) {
        m_table->editItem(item);
    }
}

// ---- Sources ----

void CMultiComputerAddWnd::on_menuitem_clicked(QAction* action)
{
    if (!action) {
        return;
    }
    // Kept for the usage record in StartAdd. It holds the last source picked, even if the rows
    // came from several.
    m_source = action->data().toInt();
    switch (m_source) {
    case SOURCE_NAME:
        AddByName();
        break;
    case SOURCE_NETWORK:
        AddFromNetwork();
        break;
    case SOURCE_FILE:
        AddFromFile();
        break;
    default:
        break;
    }
}

void CMultiComputerAddWnd::AddByName()
{
    {
        CComputerAddWnd entry(true, this);
        if (entry.Run() == BTN_CONFIRM) {
            // Name and user lose surrounding spaces, but the password is taken exactly as typed,
            // since a space may belong to it.
            AddRow(FieldText(entry.GetHostInfo().Name).trimmed(), entry.GetUserName().trimmed(), entry.GetPassword());
        }
    }
    UpdateConfirm();
}

void CMultiComputerAddWnd::AddFromNetwork()
{
    // Measures from before the browser opens until its rows are in the table. The value goes into
    // the usage record, and a later browse overwrites it.
    const CUsageStopwatch watch;
    auto* browser = new CLocalEnumWnd(true, false, this);
    if (browser->Run() == BTN_CONFIRM) {
        EnableButton(BTN_CONFIRM, false);
        for (const _Host_Net_Info& host : browser->GetCheckedHosts()) {
            AddRow(FieldText(host.Name), QString(), QString());
        }
        UpdateConfirm();
    }
    // Called whether or not the choice was confirmed. The browser lives on the heap and is not
    // deleted here; this window is its parent.
    browser->StartCloseTimer();
    m_browseTimeMs = static_cast<int>(watch.ElapsedMs());
}

void CMultiComputerAddWnd::AddFromFile()
{
    QString path;
    {
        // The block ends the file window before the import starts filling the table; only the path
        // is carried over.
        CTxtImportWnd import(this);
        if (import.Run() != BTN_OK) {
            return;
        }
        path = import.GetFilePath();
    }
    ImportFile(path);
}

// Adds one computer per distinct line, without user or password. Returns false only when the file
// cannot be opened; an empty file is still a success.
bool CMultiComputerAddWnd::ImportFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    EnableButton(BTN_CONFIRM, false);
    // The locale's encoding (UTF-8); a byte-order mark of UTF-8 or UTF-16 wins.
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForLocale());
    stream.setAutoDetectUnicode(true);
    QSet<QString> taken;
    // Sorted once at the end rather than after every row.
    m_bulkAdding = true;
    // The limit counts distinct names, not lines: "a", an empty line, "a" and "b" use up two. A
    // name already in the table also counts, although AddRow then drops it.
    while (taken.size() < kMaxFileLines && !stream.atEnd()) {
        QString line = stream.readLine().trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.size() > kMaxChars) {
            // Cut before the duplicate check, so two lines that agree in their first 127
            // characters become one row.
            line.truncate(kMaxChars);
        }
        if (taken.contains(line)) {
            continue;
        }
        taken.insert(line);
        AddRow(line, QString(), QString());
        // Lets the window repaint and react while a long file is read.
        QCoreApplication::processEvents();
    }
    m_bulkAdding = false;
    m_table->setSortingEnabled(true);
    UpdateConfirm();
    return true;
}

// ---- The run ----

int CMultiComputerAddWnd::OnBottomButton(int button)
{
    // The buttons change their meaning over time. Confirm starts the run and later, once m_done is
    // set, just returns 0. Cancel returns 0 too, unless a computer failed; then it exports the
    // list and returns -1.
    if (button == BTN_CANCEL) {
        if (m_failed) {
            ExportFailed();
            return -1;
        }
        return 0;
    }
    if (m_done) {
        return 0;
    }
    QVector<QString> names, users, passwords;
    // Items and texts are collected in one pass, so entry i of each list belongs to the same
    // computer. The worker gets the texts alone and never touches the table.
    m_runItems.clear();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        m_runItems << m_table->item(row, COL_MACHINE);
        names << m_table->item(row, COL_MACHINE)->text();
        users << m_table->item(row, COL_USER)->text();
        passwords << m_table->item(row, COL_PASSWORD)->text();
    }
    {
        // The results and both counters are reset together under the lock before the worker
        // starts, so a tick cannot pair new results with old positions.
        CAutoLock lock(&m_resultLock);
        m_results.clear();
        m_shown = 0;
        m_succeeded = 0;
    }
    m_running = true;
    ShowProgress(names.size());
    CQFSyncObj* wait = GetBtn(BTN_CONFIRM);
    RunAsynExec(wait, QString(), &m_exeMgr, this, &CMultiComputerAddWnd::StartAdd, names, users, passwords);
    FinishAdd();
    return -1;
}

void CMultiComputerAddWnd::ShowProgress(int rows)
{
    // Hiding the button column also takes away Delete, so the rows behind m_runItems cannot be
    // removed by it while results arrive.
    m_table->setColumnHidden(COL_USER, true);
    m_table->setColumnHidden(COL_PASSWORD, true);
    m_table->setColumnHidden(COL_BUTTONS, true);
    m_table->setColumnHidden(COL_REASON, false);
    m_table->setColumnHidden(COL_RESULT, false);
    m_addButton->hide();
    m_progress->setText(tr("Success\t0/%1").arg(rows));
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &CMultiComputerAddWnd::on_timeout);
    }
    m_timer->start(kTickMs);
}

void CMultiComputerAddWnd::FinishAdd()
{
    CAutoLock lock(&m_resultLock);
    // Scans all the codes because the worker returns only the last one, which may be a success
    // after earlier failures.
    for (RESULT64 code : m_results) {
        if (!Succeeded(code)) {
            m_failed = true;
        }
    }
    if (m_failed) {
        if (CQFWaitBtn* cancel = GetBtn(BTN_CANCEL)) {
            cancel->setFixedWidth(120);
        }
        ResetBtnText(BTN_CANCEL, tr("Export Failed List"));
    }
    ResetBtnText(BTN_CONFIRM, tr("OK"));
}

RESULT64 CMultiComputerAddWnd::StartAdd(QVector<QString>& names, QVector<QString>& users, QVector<QString>& passwords)
{
    COvAutoPtr<IUINodeMgr> nodeMgr;
    {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        nodeMgr.Attach(shared->GetNodeMgr());
    }
    if (!nodeMgr) {
        return MULTIADD_E_NOTHING_ADDED;
    }
    RESULT64 last = MULTIADD_E_NOTHING_ADDED;
    const CUsageStopwatch watch;
    // The end request is checked between computers, so an AddHost call under way is finished
    // first. Computers not reached get no entry in m_results.
    for (int i = 0; i < names.size() && !IsEnded(); ++i) {
        RESULT64 code = 0;
        // A password the service cannot take whole is refused, never cut.
        if (passwords[i].size() > kMaxChars) {
            code = MULTIADD_E_PASSWORD_TOO_LONG;
        } else {
            char16_t name[kTextUnits] = {};
            char16_t user[kTextUnits] = {};
            char16_t password[kTextUnits] = {};
            char16_t hostId[40] = {};
            CopyQStringToBuffer(names[i], name, kMaxChars);
            CopyQStringToBuffer(users[i], user, kMaxChars);
            CopyQStringToBuffer(passwords[i], password, kMaxChars);
            code = nodeMgr->AddHost(name, user, password, hostId);
            // Overwrites the local copy of the password as soon as the call is over, whatever its
            // outcome.
            FillWchar(password, u'\0', kTextUnits);
        }
        last = code;
        // Locked only for the append, after the slow call, so the timer can go on drawing while a
        // computer is being added.
        CAutoLock lock(&m_resultLock);
        m_results << code;
    }
    const uint64_t elapsed = watch.ElapsedMs();
    m_done = true;
    // m_source is used directly as the index, so this order must follow the SOURCE values: 0 is
    // "Input", 1 "Browse", 2 "TXT". A value outside that range leaves the mode out.
    static const char* const kModes[] = {"Input", "Browse", "TXT"};
    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_ADD_COMPUTERS);
    usage.SetValue(USAGE_KEY_OUTCOME, UsageOutcome(last));
    if (m_source >= 0 && m_source < 3) {
        usage.SetText(USAGE_KEY_MODE, QString::fromLatin1(kModes[m_source]));
    }
    usage.SetValue(USAGE_KEY_DETAIL, static_cast<uint64_t>(names.size()));
    usage.SetValue(USAGE_KEY_DURATION, elapsed);
    usage.SetValue(USAGE_KEY_BROWSE_TIME, static_cast<uint64_t>(m_browseTimeMs));
    usage.SetValue(USAGE_KEY_ELAPSED, elapsed);
    usage.SetValue(USAGE_KEY_RESULT, last);
    usage.Commit();
    return last;
}

void CMultiComputerAddWnd::on_timeout()
{
    // Draws at most one result per tick. m_shown is the next position: once it reaches the number
    // of rows the timer stops, and while it has caught up with the worker the tick does nothing.
    CAutoLock lock(&m_resultLock);
    if (m_shown >= m_runItems.size()) {
        m_timer->stop();
        return;
    }
    if (m_results.size() <= m_shown) {
        return;
    }
    const RESULT64 code = m_results[m_shown];
    // The row is looked up from its item on each tick, because the table may have been sorted
    // since the run began.
    const int row = m_table->row(m_runItems[m_shown]);
    if (row >= 0) {
        QTableWidgetItem* result = m_table->item(row, COL_RESULT);
        result->setTextAlignment(Qt::AlignCenter);
        if (Succeeded(code)) {
            ++m_succeeded;
            result->setIcon(QIcon(Util::getResFullPath(QStringLiteral("../res/icon_yes.png"))));
        } else {
            result->setIcon(QIcon(Util::getResFullPath(QStringLiteral("../res/icon_no.png"))));
            m_table->item(row, COL_REASON)->setText(FormatErrorText(code));
        }
        result->setData(Qt::UserRole, Succeeded(code));
    }
    // Advances for failures too, while m_succeeded does not. After a success, a failure and a
    // success out of three rows, the label counts 2 of 3.
    ++m_shown;
    m_progress->setText(tr("Success\t%1 of %2").arg(m_succeeded).arg(m_runItems.size()));
}

// ---- Failed list ----

QStringList CMultiComputerAddWnd::FailedNames()
{
    QStringList names;
    CAutoLock lock(&m_resultLock);
    // Bounded by both lists, so computers the run never reached are not reported as failed.
    for (int i = 0; i < m_results.size() && i < m_runItems.size(); ++i) {
        if (!Succeeded(m_results[i])) {
            names << m_runItems[i]->text();
        }
    }
    return names;
}

void CMultiComputerAddWnd::ExportFailed()
{
    // Paths keep this platform's separators.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString path = QFServices::FileDialogs()->GetSaveFileName(
        this, tr("Save File"), folder + QStringLiteral("/FailedMachineName.txt"), QStringLiteral("(*.txt)"));
    if (path.isEmpty()) {
        return;
    }
    // The names are read from the table items here, before the worker starts, so that
    // WriteFailedList needs no widgets.
    m_exportNames = FailedNames();
    RESULT64 result = 0;
    {
        CQFUISyncWaiter waiter(tr("Exporting failed machines..."), this);
        result = RunAsynExec(static_cast<CQFSyncObj*>(&waiter), QString(), &m_exeMgr, this,
                             &CMultiComputerAddWnd::WriteFailedList, path);
    }
    if (result == 0) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowMsgBox(0, tr("Export failed machine list success."), this, QString(), 0x4, QString());
    }
}

// Writes one name per line in the locale's encoding, the one ImportFile falls back on, so the
// exported list can be imported again.
RESULT64 CMultiComputerAddWnd::WriteFailedList(QString path)
{
    CAutoLock lock(&m_resultLock);
    const QStringList names = m_exportNames;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return kExportFailed;
    }
    QTextCodec* codec = QTextCodec::codecForLocale();
    for (const QString& name : names) {
        file.write(codec->fromUnicode(name));
        // The file is opened without text mode, so these two bytes are written unchanged on any
        // platform.
        file.write("\r\n", 2);
    }
    file.close();
    // Checked after close, because buffered data may reach the disk only then and a full disk
    // would otherwise go unnoticed.
    return file.error() == QFileDevice::NoError ? 0 : kExportFailed;
}
