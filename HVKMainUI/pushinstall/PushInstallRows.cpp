// The rows of the remote-installation window: adding, removing, credentials, the client
// information the deployment manager finds and the package list of each row.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QListView>
#include <QSet>
#include <QStringListModel>
#include <QTextStream>
#include <QTimer>

#include "ConsoleConfig.h"
#include "Json.h"
#include "LocalEnumWnd.h"
#include "PushInstallColumns.h"
#include "PushInstallTexts.h"
#include "PushInstallWnd.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "ResultCode.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFViewKeys.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kTextUnits = 128;

// A zero-filled buffer of 128 units holding at most 127 characters of the text.
struct Text128 {
    explicit Text128(const QString& text) { CopyToField(units, text); }
    char16_t units[kTextUnits];
};

// This text and the next also serve as markers: on_getclient_timeout compares the combo and the
// state cell with them to decide whether a row can be installed. Code that writes or tests these
// cells must use the same functions, or the comparison fails.
QString NoVersionText() { return CPushInstallWnd::tr("No version available"); }
QString ConnectionErrorText() { return CPushInstallWnd::tr("Connection error"); }

}  // namespace

QTableWidgetItem* CPushInstallWnd::Item(int row, int column) const
{
    // A row of -1 gives null, so the result of RowOfMachine or RowOfButton can be passed in
    // unchecked and only the item tested.
    return m_table && row >= 0 ? m_table->item(row, column) : nullptr;
}

int CPushInstallWnd::RowOfMachine(const QString& machine) const
{
    for (int row = 0; m_table && row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, PI_COL_MACHINE);
        // The match is exact and case-sensitive, so two spellings of one name count as two
        // computers.
        if (item && item->text() == machine) {
            return row;
        }
    }
    return -1;
}

bool CPushInstallWnd::HasMachine(const QString& name) const { return RowOfMachine(name) >= 0; }

QPair<CQFPushBtn*, CQFImageButton*> CPushInstallWnd::RowButtons(int row) const
{
    // Buttons are stored under the row's machine item, not its number, because numbers shift when
    // rows are removed or sorted. A row without that item yields a pair of nulls.
    return m_rowButtons.value(Item(row, PI_COL_MACHINE), qMakePair<CQFPushBtn*, CQFImageButton*>(nullptr, nullptr));
}

void CPushInstallWnd::on_menuitem_clicked(QAction* action)
{
    if (!action) {
        return;
    }
    // The menu entry carries its way of adding as its data, which is kept in m_addMethod after the
    // dispatch.
    m_addMethod = action->data().toInt();
    switch (m_addMethod) {
    case ADD_BY_NAME:
        AddByNameOrIp();
        break;
    case ADD_FROM_NETWORK:
        AddFromNetwork();
        break;
    case ADD_FROM_TXT:
        AddFromTxt();
        break;
    default:
        break;
    }
}

void CPushInstallWnd::AddByNameOrIp()
{
    const PushInstallAddWindows& windows = GetPushInstallAddWindows();
    PushInstallNewComputer computer;
    // A hook that is not set and a window that returns false both add nothing.
    if (windows.runComputerAdd && windows.runComputerAdd(this, &computer)) {
        AddComputer(computer);
    }
}

void CPushInstallWnd::AddComputer(const PushInstallNewComputer& computer)
{
    const QString machine = computer.machine.trimmed();
    const QString user = computer.userName.trimmed();
    // The name and user are trimmed but the password is passed on as typed, as spaces can belong
    // to it. AddRow returns -1 for a computer already listed, so no second query is started for
    // it.
    if (AddRow(machine, computer.description, user, computer.password) >= 0) {
        AddClient(machine, user, computer.password);
    }
}

void CPushInstallWnd::AddFromNetwork()
{
    CUsageStopwatch browse;
    auto* window = new CLocalEnumWnd(true, false, this);
    const int result = window->Run();
    if (result == BTN_CONFIRM) {
        for (const _Host_Net_Info& host : window->GetCheckedHosts()) {
            // These rows start without credentials, so no client query is made yet; one follows
            // when the user fills them in or applies another row's to all.
            AddRow(FieldText(host.Name), ProductDescription(host.KVReleaseVersion, FieldText(host.KVVersion)),
                   QString(), QString());
        }
    }
    // The checked hosts must be read before this, while the window is certain to exist.
    window->StartCloseTimer();
    // The time covers the window's run and the adding of its rows, and is also recorded when the
    // user confirms nothing.
    m_browseMs = browse.ElapsedMs();
}

void CPushInstallWnd::AddFromTxt()
{
    const PushInstallAddWindows& windows = GetPushInstallAddWindows();
    if (!windows.runTxtImport) {
        return;
    }
    const QString path = windows.runTxtImport(this);
    if (!path.isEmpty()) {
        AddFromTxtFile(path);
    }
}

void CPushInstallWnd::AddFromTxtFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    QTextStream in(&file);
    QSet<QString> accepted;
    const QString unknown = tr("Unknown");
    // The limit counts distinct non-empty lines, including those whose computer is already in the
    // table and gets no new row.
    while (!in.atEnd() && accepted.size() < kMaxTxtNames) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || accepted.contains(line)) {
            continue;
        }
        accepted.insert(line);
        // Repeats are detected on the full line but the row gets the shortened name. Two long
        // lines that share their first kMaxNameLength characters therefore both pass the set, and
        // AddRow refuses the second.
        AddRow(line.left(kMaxNameLength), unknown, QString(), QString());
        // Keeps the window painting and responding during a long import. The handlers run here can
        // change the table, so the loop keeps no row number or item across this call.
        QApplication::processEvents();
    }
}

int CPushInstallWnd::AddRow(const QString& machine, const QString& stateText, const QString& userName,
                            const QString& password)
{
    // Returns -1 without changing anything when the table or the Proceed button is absent or the
    // computer is already listed; otherwise returns the new row.
    if (!m_table || !m_proceed || HasMachine(machine)) {
        return -1;
    }
    int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* machineItem = new QTableWidgetItem(machine);
    // The machine and state cells are made read-only; the user and password cells keep the default
    // flags and can be edited.
    machineItem->setFlags(machineItem->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, PI_COL_MACHINE, machineItem);
    // Setting an item can move its row when the table sorts by that column, so the row number is
    // read back from the machine item before it is used again.
    row = machineItem->row();
    auto* stateItem = new QTableWidgetItem(stateText);
    stateItem->setFlags(stateItem->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, PI_COL_STATE, stateItem);
    row = machineItem->row();
    m_table->setCellWidget(row, PI_COL_PACKAGE, MakePackageCombo());
    m_table->setItem(row, PI_COL_USER, new QTableWidgetItem(userName));
    m_table->setItem(row, PI_COL_PASSWORD, new QTableWidgetItem(password));
    QWidget* buttons = MakeRowButtons();
    m_table->setCellWidget(row, PI_COL_BUTTONS, buttons);
    // The machine item is the key, so the entry must be removed before the item is destroyed. The
    // buttons are found by type, which relies on the cell holding one of each.
    m_rowButtons.insert(machineItem, qMakePair(buttons->findChild<CQFPushBtn*>(), buttons->findChild<CQFImageButton*>()));
    return row;
}

QWidget* CPushInstallWnd::MakePackageCombo()
{
    auto* cell = new QWidget();
    auto* box = new QHBoxLayout(cell);
    box->setContentsMargins(5, 8, 5, 8);
    cell->setMouseTracking(true);
    auto* combo = new CQFComboBox(cell);
    auto* view = new QListView(combo);
    combo->setView(view);
    combo->setModel(new QStringListModel(combo));
    // Until FillPackageCombo replaces it, this single entry keeps the row from enabling Proceed.
    combo->addItem(NoVersionText());
    box->addWidget(combo);
    return cell;
}

QWidget* CPushInstallWnd::MakeRowButtons()
{
    auto* cell = new QWidget();
    auto* box = new QHBoxLayout(cell);
    box->setSpacing(6);
    box->setContentsMargins(0, 0, 0, 0);
    cell->setMouseTracking(true);
    box->addStretch(1);

    auto* apply = new CQFPushBtn(tr("Apply to All"), cell);
    apply->setToolTip(tr("Apply the Username and Password to all the computers in the list"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(14);
    font.setWeight(63);
    apply->setFont(font);
    apply->setTextColor({Qt::white});
    apply->setBgColor({QColor(75, 174, 178), QColor(110, 190, 192), QColor(67, 156, 160), QColor(164, 214, 216)});
    apply->setFrmColor({Qt::transparent});
    apply->setRadius({3, 3});
    QVariant width(102);
    Util::readIni(QStringLiteral("push_install_wnd"), QStringLiteral("btn_applytoall"), width,
                  QStringLiteral("uiconfig"), true);
    // A configured width that is zero, negative or not a number falls back to 102: "120" gives
    // 120, "abc" converts to 0 and gives 102.
    apply->setFixedSize(width.toInt() > 0 ? width.toInt() : 102, 33);
    // Both buttons start hidden, and ShowRowButtons reveals those of one row at a time.
    apply->hide();
    QFViewKeys::MarkRowButton(apply);
    connect(apply, &QPushButton::released, this, &CPushInstallWnd::on_applyall_clicked);
    box->addWidget(apply, 0, Qt::AlignCenter);

    auto* remove = new CQFImageButton({Util::getResFullPath(QStringLiteral("../res/delete_normal.png")),
                                       Util::getResFullPath(QStringLiteral("../res/delete_hover.png")),
                                       Util::getResFullPath(QStringLiteral("../res/delete_press.png")),
                                       Util::getResFullPath(QStringLiteral("../res/delete_disable.png"))},
                                      255, cell);
    remove->hide();
    remove->setAccessibleName(tr("Delete"));
    QFViewKeys::MarkRowButton(remove);
    connect(remove, &CQFImageButton::btn_released, this, &CPushInstallWnd::on_delete_clicked);
    box->addWidget(remove, 0, Qt::AlignCenter);
    return cell;
}

int CPushInstallWnd::RowOfButton(QObject* sender, bool applyAll) const
{
    for (auto it = m_rowButtons.cbegin(); it != m_rowButtons.cend(); ++it) {
        QObject* button = applyAll ? static_cast<QObject*>(it.value().first) : static_cast<QObject*>(it.value().second);
        // A null sender, as when a slot is called directly, must not match: a stored button may be
        // null too and would compare equal.
        if (sender && button == sender) {
            // The item knows its present row: after row 2 is deleted, the button made in row 5
            // yields 4.
            return it.key()->row();
        }
    }
    return -1;
}

void CPushInstallWnd::ShowRowButtons(int row)
{
    if (!m_table || m_table->isColumnHidden(PI_COL_BUTTONS)) {
        return;
    }
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QWidget* cell = m_table->cellWidget(r, PI_COL_BUTTONS);
        if (!cell) {
            continue;
        }
        // Only direct children are switched, so the parts inside a button keep their own
        // visibility. A row number that matches none, such as -1, hides the buttons everywhere.
        for (QWidget* child : cell->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->setVisible(r == row);
        }
    }
}

void CPushInstallWnd::on_cell_enter(int, int column)
{
    if (m_table) {
        m_table->setCursor(column == PI_COL_USER || column == PI_COL_PASSWORD ? Qt::PointingHandCursor
                                                                               : Qt::ArrowCursor);
    }
}

void CPushInstallWnd::on_applyall_clicked()
{
    const int pressed = RowOfButton(sender(), true);
    if (!m_table || pressed < 0) {
        return;
    }
    // Both texts are copied before the loop, which then writes to every idle row, the pressed one
    // included.
    const QString user = Item(pressed, PI_COL_USER) ? Item(pressed, PI_COL_USER)->text() : QString();
    const QString password = Item(pressed, PI_COL_PASSWORD) ? Item(pressed, PI_COL_PASSWORD)->text() : QString();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const CQFComboBox* combo = PackageComboOfRow(row);
        QTableWidgetItem* machine = Item(row, PI_COL_MACHINE);
        // A disabled package combo marks a row whose query is still running (SetRowBusy); its
        // credentials are left alone.
        if ((combo && !combo->isEnabled()) || !machine) {
            continue;
        }
        // Lowers the flag that the row's result has been shown, so the next successful answer
        // fills the version and packages afresh.
        machine->setData(Qt::UserRole, false);
        if (QTableWidgetItem* item = Item(row, PI_COL_USER)) {
            item->setText(user);
        }
        if (QTableWidgetItem* item = Item(row, PI_COL_PASSWORD)) {
            item->setText(password);
        }
        AddClient(machine->text(), user, password);
    }
}

void CPushInstallWnd::on_delete_clicked(int)
{
    const int row = RowOfButton(sender(), false);
    // Without the deployment manager the row stays as well, so the table and the manager's list do
    // not drift apart.
    if (!m_deployMgr || !m_table || row < 0) {
        return;
    }
    QTableWidgetItem* machine = Item(row, PI_COL_MACHINE);
    // The buffer is a temporary that lives until this call returns. The name must be read now, as
    // removeRow below destroys the item.
    m_deployMgr->RemoveClient(Text128(machine->text()).units);
    // Taken out before removeRow, which deletes the item and would leave a dangling key for
    // RowOfButton to follow.
    m_rowButtons.remove(machine);
    m_table->removeRow(row);
    if (m_rowButtons.isEmpty() && m_proceed) {
        m_proceed->setEnabled(false);
    }
}

void CPushInstallWnd::on_edit_finish(int row)
{
    QTableWidgetItem* machine = Item(row, PI_COL_MACHINE);
    if (!machine) {
        return;
    }
    // New credentials make the shown result stale, so the flag is lowered even if a field is still
    // empty and AddClient then starts no query.
    machine->setData(Qt::UserRole, false);
    AddClient(machine->text(), Item(row, PI_COL_USER) ? Item(row, PI_COL_USER)->text() : QString(),
              Item(row, PI_COL_PASSWORD) ? Item(row, PI_COL_PASSWORD)->text() : QString());
}

void CPushInstallWnd::AddClient(const QString& machine, const QString& userName, const QString& password)
{
    // A query needs all three values; a row with one missing waits quietly until it is completed.
    if (machine.isEmpty() || userName.isEmpty() || password.isEmpty() || !m_deployMgr) {
        return;
    }
    // A refusal (a query of the computer still runs) shows as that query's outcome.
    m_deployMgr->AddClient(Text128(machine).units, Text128(userName).units, Text128(password).units);
    // One timer polls for all rows. It is not restarted while running, as a series of calls from
    // Apply to All would keep pushing back the next poll.
    if (m_clientTimer && !m_clientTimer->isActive()) {
        m_clientTimer->start(kPollMs);
    }
}

void CPushInstallWnd::on_getclient_timeout()
{
    if (!m_deployMgr || !m_table) {
        return;
    }
    IItems<GetClientInfoProgress>* list = nullptr;
    // A failed call leaves the timer running, so the next tick tries again.
    if (m_deployMgr->GetClientInfos(&list) != 0 || !list) {
        return;
    }
    COvAutoPtr<IItems<GetClientInfoProgress>> holder(list);
    if (!m_proceed) {
        return;
    }
    m_proceed->setEnabled(false);
    bool unfinished = false;
    // Every record is shown even after an unfinished one is met, so that all rows advance on each
    // tick.
    for (const GetClientInfoProgress& record : *list) {
        if (!ShowClientInfo(record)) {
            unfinished = true;
        }
    }
    if (unfinished) {
        return;
    }
    // Reached when every query has succeeded or failed, or the list is empty. AddClient starts the
    // timer again for the next query.
    m_clientTimer->stop();
    bool ready = false;
    for (int row = 0; row < m_table->rowCount() && !ready; ++row) {
        const CQFComboBox* combo = PackageComboOfRow(row);
        const QTableWidgetItem* state = Item(row, PI_COL_STATE);
        // One row with a package to choose and no connection error is enough: with one failed
        // computer and one good one, Proceed is enabled.
        ready = combo && combo->currentText() != NoVersionText() && state && state->text() != ConnectionErrorText();
    }
    m_proceed->setEnabled(ready);
}

bool CPushInstallWnd::ShowClientInfo(const GetClientInfoProgress& record)
{
    const int row = RowOfMachine(FieldText(record.ClientIP));
    QTableWidgetItem* state = Item(row, PI_COL_STATE);
    QTableWidgetItem* machine = Item(row, PI_COL_MACHINE);
    if (!state || !machine) {
        // A record that matches no row counts as unfinished, so polling goes on while the list
        // holds it.
        return false;
    }
    state->setForeground(Qt::black);
    state->setToolTip(QString());
    state->setData(Qt::UserRole, true);
    // Clears the code of an earlier failure, so that a retried row does not carry it; only the
    // failed case sets it again.
    state->setData(kQueryErrorRole, QVariant());
    QString text = state->text();
    bool finished = false;
    switch (record.State) {
    case SETUP_STATE_WAITING:
        text = NextDotsFrame(text, tr("Waiting"));
        SetRowBusy(row, true);
        break;
    case SETUP_STATE_RUNNING:
        text = NextDotsFrame(text, tr("Getting client information"));
        SetRowBusy(row, true);
        break;
    case SETUP_STATE_SUCCEEDED:
        // Success is reported again on each tick while other rows are still running. The flag lets
        // the combo be filled just once per query; refilling it each time would undo a package the
        // user has already picked.
        if (!machine->data(Qt::UserRole).toBool()) {
            text = ClientVersionText(FieldText(record.KVVerName));
            if (text.isEmpty()) {
                text = tr("No client");
            }
            FillPackageCombo(row);
            SetRowBusy(row, false);
            machine->setData(Qt::UserRole, true);
        }
        finished = true;
        break;
    case SETUP_STATE_FAILED:
        text = ConnectionErrorText();
        state->setForeground(Qt::red);
        state->setToolTip(FormatErrorText(record.err));
        state->setData(Qt::UserRole, false);
        state->setData(kQueryErrorRole, QVariant::fromValue<qulonglong>(record.err));
        SetRowBusy(row, false);
        finished = true;
        break;
    // An unknown state keeps the text and counts as unfinished.
    default:
        break;
    }
    state->setText(text);
    return finished;
}

void CPushInstallWnd::SetRowBusy(int row, bool busy)
{
    for (int column : {PI_COL_USER, PI_COL_PASSWORD}) {
        if (QTableWidgetItem* item = Item(row, column)) {
            // Locks the credentials while a query uses them and returns them to editing
            // afterwards, leaving the item's other flags as they were.
            item->setFlags(busy ? item->flags() & ~Qt::ItemIsEditable : item->flags() | Qt::ItemIsEditable);
        }
    }
    if (CQFComboBox* combo = PackageComboOfRow(row)) {
        // This enabled state is also what on_applyall_clicked reads to tell busy rows from idle
        // ones.
        combo->setEnabled(!busy);
    }
    const QPair<CQFPushBtn*, CQFImageButton*> buttons = RowButtons(row);
    if (buttons.first) {
        buttons.first->setEnabled(!busy);
    }
    if (buttons.second) {
        buttons.second->setEnabled(!busy);
        buttons.second->update();
    }
}

CQFComboBox* CPushInstallWnd::PackageComboOfRow(int row) const
{
    QWidget* cell = m_table && row >= 0 ? m_table->cellWidget(row, PI_COL_PACKAGE) : nullptr;
    // The cell holds a container with the combo inside it, hence the search among its children; a
    // row without the container gives null.
    return cell ? cell->findChild<CQFComboBox*>() : nullptr;
}

void CPushInstallWnd::FillPackageCombo(int row)
{
    CQFComboBox* combo = PackageComboOfRow(row);
    if (!combo) {
        return;
    }
    combo->clear();
    // Entries follow the code order, not the order of the reply: packages 1 and 3 give two
    // entries, with 1 selected first. With none of the three, the placeholder returns and the row
    // cannot enable Proceed.
    for (int code = 1; code <= 3; ++code) {
        if (m_packages.contains(code)) {
            combo->addItem(m_packages.value(code));
        }
    }
    if (combo->count() == 0) {
        combo->addItem(NoVersionText());
    }
}

void CPushInstallWnd::LoadPackages()
{
    if (!m_deployMgr) {
        return;
    }
    // Emptied before the request, so a failed one leaves no old packages behind and ends with the
    // warning shown.
    m_packages.clear();
    char16_t versionText[260] = {};
    CopyToField(versionText, ReadMainSetting(QStringLiteral("version")));
    IJson* reply = nullptr;
    const RESULT64 result = m_deployMgr->GetUploadedPackages(versionText, &reply);
    COvAutoPtr<IJson> holder(reply);
    if (ResultKind(result) == 0 && reply) {
        const JsonValue* items = nullptr;
        if (!JsonMemberArray(reply->Value(), u"Items", items) || !items) {
            // A reply without the array is an error, unlike an empty array, which simply yields no
            // packages.
            HVK_RAISE_CODE(PUSHINSTALL_E_NO_ITEMS);
        } else {
            QList<int> codes;
            for (const JsonValue& item : *items) {
                int32_t code = 0;
                // Entries without an integer version code are skipped and the rest still count.
                if (JsonMemberInt(item, u"KVVersion", code)) {
                    codes << code;
                }
            }
            m_packages = EditionNames(codes);
        }
    }
    if (m_packages.isEmpty()) {
        // The label is made the first time it is needed, then shown or hidden on later loads, so
        // it is never added twice.
        if (!m_warning) {
            m_warning = new CQFLabel(this);
            m_warning->setTextFormat(Qt::RichText);
            m_warning->setText(tr("<font color=\"#ff0000\">Please upload the installation packet first.</font>"));
            PrependWidget(m_warning);
        }
        m_warning->show();
    } else if (m_warning) {
        m_warning->hide();
    }
}
