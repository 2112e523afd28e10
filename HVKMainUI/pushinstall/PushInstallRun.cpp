// The installation run: one install task per row, the progress poll, the end of the run with
// its usage record, resuming the installations the deployment manager still holds,
// withdrawing the listed computers and the machine-list export.
#include <QDesktopServices>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <vector>

#include "AsynExec.h"
#include "ConsoleConfig.h"
#include "LogExport.h"
#include "MsgBox.h"
#include "PushInstallColumns.h"
#include "PushInstallTexts.h"
#include "PushInstallWnd.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFEvtLoop.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFServices.h"
#include "facelib/QFSyncObj.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

constexpr int kExportButtonWidth = 140;

}  // namespace

// Both callers' needs meet here: the user and password columns are only hidden, not removed,
// because StartInstall still reads the credentials from them afterwards. m_table is used
// unchecked, so the caller has to test it first.
void CPushInstallWnd::ShowProgressColumns()
{
    m_table->setColumnHidden(PI_COL_USER, true);
    m_table->setColumnHidden(PI_COL_PASSWORD, true);
    m_table->setColumnHidden(PI_COL_BUTTONS, true);
    m_table->setColumnHidden(PI_COL_RESULT, false);
    m_table->setColumnHidden(PI_COL_DETAILS, false);
    m_addButton->hide();
    m_resultLabel->setText(tr("Success\t0/%1").arg(m_table->rowCount()));
}

// Two kinds of run share this path. Without m_preset each row is either closed with its query
// error or handed to InstallClient; with m_preset nothing is submitted and the tasks the
// deployment manager already holds are only followed. From then on on_proceed_timeout drives the
// run until FinishInstall ends it.
void CPushInstallWnd::StartInstall()
{
    // The time from opening to start has to be read before m_started is replaced; the usage record
    // reports it separately from the length of the run itself.
    m_openToStartMs = m_opened.ElapsedMs();
    m_started = CUsageStopwatch();
    if (!m_table || !m_progressTimer || !m_proceed) {
        return;
    }
    // A preset run without rows has nothing to follow, so it leaves before the columns change, the
    // close button is disabled or the timer starts.
    if (m_preset && m_table->rowCount() == 0) {
        return;
    }
    ShowProgressColumns();
    if (!m_preset) {
        m_queryFailed.clear();
        for (int row = 0; row < m_table->rowCount(); ++row) {
            // A computer whose query failed (a wrong password, no answer) is not installed
            // blind: its row ends at once with the query's error, not a later one.
            const QTableWidgetItem* state = Item(row, PI_COL_STATE);
            // The presence of the role marks the failure, not its value: a row without a query
            // error returns an invalid QVariant and goes on to be installed.
            if (state && state->data(kQueryErrorRole).isValid()) {
                ShowQueryFailure(row, state->data(kQueryErrorRole).toULongLong());
                // No task exists for this computer, so the poll will never report it. The name is
                // kept here and joins m_failed when the run ends.
                m_queryFailed << Item(row, PI_COL_MACHINE)->text();
                continue;
            }
            const CQFComboBox* combo = PackageComboOfRow(row);
            const QTableWidgetItem* user = Item(row, PI_COL_USER);
            const QTableWidgetItem* password = Item(row, PI_COL_PASSWORD);
            InstallClient(combo ? combo->currentText() : QString(), Item(row, PI_COL_MACHINE)->text(),
                          user ? user->text() : QString(), password ? password->text() : QString());
        }
    }
    m_progressTimer->start(kPollMs);
    // The close button stays disabled for the whole run; FinishInstall enables it again.
    EnableButton(BTN_CLOSE, false);
    if (m_preset) {
        show();
    }
    // The loop of an earlier run is replaced here, and deleting null is harmless on the first. The
    // new one must stay in m_waitLoop, because FinishInstall passes the same pointer to
    // m_proceed->exit().
    delete m_waitLoop;
    m_waitLoop = new CQFEvtLoop();
    m_proceed->run(m_waitLoop);
}

// Turns the package's display text back into its number and queues one task. With m_packages
// holding 1 = "A" and 2 = "B", edition "B" fails at candidate 1, sets code to 2 at the next, and
// the loop ends because code is no longer 0. Text that matches no package is submitted with code
// 0.
RESULT64 CPushInstallWnd::InstallClient(const QString& edition, const QString& machine, const QString& userName,
                                        const QString& password)
{
    if (!m_deployMgr) {
        return PUSHINSTALL_E_INSTALL_NO_MGR;
    }
    int32_t code = 0;
    for (int candidate = 1; candidate <= 3 && code == 0; ++candidate) {
        if (m_packages.contains(candidate) && m_packages.value(candidate) == edition) {
            code = candidate;
        }
    }
    // Each buffer has room for 127 UTF-16 units and a terminator, and starts zeroed, so an empty
    // user name or password is passed as an empty string, not as null.
    char16_t machineText[128] = {};
    char16_t userText[128] = {};
    char16_t passwordText[128] = {};
    CopyToField(machineText, machine);
    CopyToField(userText, userName);
    CopyToField(passwordText, password);
    return m_deployMgr->AddSetup(machineText, userText, passwordText, code);
}

// Builds a failed task record by hand so that a query error is drawn by the same code as a real
// installation failure, with the same icon, tip, red text and help mark. ShowInstallStatus finds
// the row again by the machine text.
void CPushInstallWnd::ShowQueryFailure(int row, RESULT64 err)
{
    SetupProgress record{};
    CopyToField(record.ClientIP, Item(row, PI_COL_MACHINE)->text());
    record.State = SETUP_STATE_FAILED;
    record.err = err;
    ShowInstallStatus(record);
}

// One tick of the poll: read the task list, redraw the rows, and end the run once no task is still
// open. When the list cannot be read the tick is dropped and the timer keeps running, so the next
// one tries again.
void CPushInstallWnd::on_proceed_timeout()
{
    if (!m_table || !m_deployMgr) {
        return;
    }
    IItems<SetupProgress>* list = nullptr;
    if (m_deployMgr->GetSetupList(&list) != 0 || !list) {
        return;
    }
    COvAutoPtr<IItems<SetupProgress>> holder(list);
    // The run is this window's computers alone: an installation an earlier window's cancel
    // came too late for stays with the deployment manager, which follows it to its end, and
    // must neither hold this run open nor count in it.
    std::vector<SetupProgress> tasks;
    for (const SetupProgress& task : *list) {
        if (HasMachine(FieldText(task.ClientIP))) {
            tasks.push_back(task);
        }
    }
    int succeeded = 0;
    bool unfinished = false;
    // The loop does not stop at the first unfinished task, since the rows after it would then keep
    // their old text and the success count would be too low.
    for (const SetupProgress& task : tasks) {
        if (task.State == SETUP_STATE_SUCCEEDED) {
            ++succeeded;
        }
        if (!ShowInstallStatus(task)) {
            unfinished = true;
        }
    }
    if (m_resultLabel) {
        // The total is the number of rows, not of tasks. With 5 rows, one failed query and 3 of
        // the 4 tasks succeeded, the label reads 3 of 5.
        m_resultLabel->setText(tr("Success\t%1 of %2").arg(succeeded).arg(m_table->rowCount()));
    }
    if (unfinished) {
        return;
    }
    // Names are collected only after the last task has ended. Doing it in the drawing loop would
    // append the same computers again at each tick.
    for (const SetupProgress& task : tasks) {
        if (task.State == SETUP_STATE_SUCCEEDED) {
            m_succeeded << FieldText(task.ClientIP);
        } else if (task.State == SETUP_STATE_FAILED) {
            m_failed << FieldText(task.ClientIP);
        }
    }
    m_failed << m_queryFailed;
    FinishInstall();
    WriteUsageRecord(tasks);
    if (m_preset) {
        Run();
    }
}

// Summarises the run from the err of its tasks, not from their State. Rows whose query failed have
// no task and are therefore not part of these numbers.
void CPushInstallWnd::WriteUsageRecord(const std::vector<SetupProgress>& tasks)
{
    size_t errorFree = 0;
    for (const SetupProgress& task : tasks) {
        if (ResultKind(task.err) == 0) {
            ++errorFree;
        }
    }
    // 1 means that no task has an error, 3 that each one has, 2 a mixture: with 2 of 3 tasks free
    // of errors both comparisons fail and the value is 2. An empty list gives 1, because 0 equals
    // 0 in the first test.
    const uint64_t outcome = errorFree == tasks.size() ? 1 : (errorFree == 0 ? 3 : 2);
    static const char* const kMethods[] = {"Input", "Browse", "TXT"};
    CUsageTracker usage;
    usage.SetValue(USAGE_KEY_OPERATION, USAGE_OP_REMOTE_INSTALL);
    usage.SetValue(USAGE_KEY_OUTCOME, outcome);
    char16_t method[128] = {};
    // The range test keeps the index inside the three names; another m_addMethod is recorded as
    // empty text.
    CopyToField(method, QString::fromLatin1(m_addMethod >= 0 && m_addMethod <= 2 ? kMethods[m_addMethod] : ""));
    usage.SetText(USAGE_KEY_MODE, QString::fromUtf16(method));
    usage.SetValue(USAGE_KEY_DETAIL, tasks.size());
    usage.SetValue(USAGE_KEY_DURATION, m_openToStartMs);
    usage.SetValue(USAGE_KEY_BROWSE_TIME, m_browseMs);
    usage.SetValue(USAGE_KEY_ELAPSED, m_started.ElapsedMs());
    // The error of the last task in the list stands for the run. The test for an empty list is
    // needed because back() on an empty vector is undefined.
    usage.SetValue(USAGE_KEY_RESULT, tasks.empty() ? 0 : tasks.back().err);
    usage.Commit();
}

// Draws one task into its row and returns true only for the two end states. A record without a
// row, or with an unknown state, returns false, which on_proceed_timeout takes as still
// unfinished.
bool CPushInstallWnd::ShowInstallStatus(const SetupProgress& record)
{
    const int row = RowOfMachine(FieldText(record.ClientIP));
    if (row < 0) {
        return false;
    }
    QTableWidgetItem* details = Item(row, PI_COL_DETAILS);
    // The text now in the cell is the starting point: NextDotsFrame receives it to work out the
    // next frame, and a state or step not handled below leaves it unchanged.
    QString text = details ? details->text() : QString();
    CQFComboBox* combo = PackageComboOfRow(row);
    bool finished = false;
    switch (record.State) {
    case SETUP_STATE_WAITING:
        text = NextDotsFrame(text, tr("Waiting"));
        if (combo) {
            combo->setEnabled(false);
        }
        break;
    case SETUP_STATE_RUNNING:
        switch (record.Process) {
        case SETUP_STEP_CONNECTING:
            text = NextDotsFrame(text, tr("Connecting to client"));
            break;
        case SETUP_STEP_SHARE_FOLDER:
            text = NextDotsFrame(text, tr("Creating shared directory"));
            break;
        case SETUP_STEP_COPYING:
            text = NextDotsFrame(text, tr("Copying installation package"));
            break;
        case SETUP_STEP_INSTALLING:
            text = NextDotsFrame(text, tr("Installing"));
            break;
        default:
            break;
        }
        if (combo) {
            combo->setEnabled(false);
        }
        break;
    case SETUP_STATE_SUCCEEDED: {
        text = tr("Successful");
        // A finished row is drawn again at each tick while others are running. setItem takes
        // ownership of the new item and deletes the one it replaces, so the icons do not pile up.
        auto* result = new QTableWidgetItem(QIcon(Util::getResFullPath(QStringLiteral("../res/icon_yes.png"))), QString());
        m_table->setItem(row, PI_COL_RESULT, result);
        if (QTableWidgetItem* state = Item(row, PI_COL_STATE)) {
            state->setText(ClientVersionText(FieldText(record.KVVerName)));
        }
        if (combo) {
            combo->setEnabled(true);
        }
        finished = true;
        break;
    }
    case SETUP_STATE_FAILED: {
        text = FormatErrorText(record.err);
        auto* result = new QTableWidgetItem(QIcon(Util::getResFullPath(QStringLiteral("../res/icon_no.png"))), QString());
        m_table->setItem(row, PI_COL_RESULT, result);
        if (combo) {
            combo->setEnabled(true);
        }
        finished = true;
        break;
    }
    default:
        break;
    }
    if (!details) {
        details = new QTableWidgetItem(text);
        details->setFlags(details->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, PI_COL_DETAILS, details);
    } else {
        details->setText(text);
    }
    // The column may be narrower than an error text: the tip holds it whole.
    details->setToolTip(text);
    if (record.State == SETUP_STATE_FAILED) {
        details->setForeground(Qt::red);
        // on_item_clicked looks for exactly this false value to open the help page.
        details->setData(Qt::UserRole, false);
    }
    return finished;
}

void CPushInstallWnd::FinishInstall()
{
    if (!m_progressTimer || !m_proceed) {
        return;
    }
    // The timer is stopped first, since another tick would collect the results and write the usage
    // record a second time.
    m_progressTimer->stop();
    m_proceed->exit(m_waitLoop);
    // A resumed run never enabled it; "OK" must close the window in either mode.
    m_proceed->setEnabled(true);
    m_proceed->setText(tr("OK"));
    m_proceed->SetWaitText(QString());
    // From here the cancel button serves as the export button; it is the same widget with a new
    // text and width.
    if (CQFWaitBtn* exportButton = GetBtn(BTN_CANCEL)) {
        exportButton->setFixedWidth(kExportButtonWidth);
        exportButton->setText(tr("Export Machine List"));
    }
    EnableButton(BTN_CLOSE, true);
    m_finished = true;
    if (m_closeQuestion) {
        // The question asked during the run is still open: it no longer stops anything.
        m_closeQuestion->SetText(
            tr("The installation has ended; nothing is left to cancel. Close the window all the same?"));
    }
}

void CPushInstallWnd::on_item_clicked(QTableWidgetItem* item)
{
    if (!item || !m_table) {
        return;
    }
    const int column = item->column();
    if (column == PI_COL_USER || column == PI_COL_PASSWORD) {
        m_table->editItem(item);
        return;
    }
    if (column != PI_COL_STATE && column != PI_COL_DETAILS) {
        return;
    }
    const QVariant mark = item->data(Qt::UserRole);
    // Both tests are needed: a cell without a mark gives an invalid QVariant whose toBool() is
    // also false, so without isValid() a click on an ordinary cell would open the help page.
    if (mark.isValid() && !mark.toBool()) {
        QFServices::UrlOpener()->OpenUrl(QUrl(GetUrlFromIni(QStringLiteral("remoteHelpUrl"))));
    }
}

// Adds a row for each task the deployment manager holds. Computers already listed are skipped, so
// a repeated call adds no duplicates. The user and password cells get no items, and code reading
// them must accept null.
void CPushInstallWnd::LoadExistingSetups()
{
    if (!m_deployMgr) {
        return;
    }
    IItems<SetupProgress>* list = nullptr;
    if (m_deployMgr->GetSetupList(&list) != 0 || !list) {
        return;
    }
    COvAutoPtr<IItems<SetupProgress>> holder(list);
    for (const SetupProgress& task : *list) {
        const QString machine = FieldText(task.ClientIP);
        if (HasMachine(machine)) {
            continue;
        }
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* machineItem = new QTableWidgetItem(machine);
        machineItem->setFlags(machineItem->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, PI_COL_MACHINE, machineItem);
        auto* state = new QTableWidgetItem(ClientVersionText(FieldText(task.KVVerName)));
        state->setFlags(state->flags() & ~Qt::ItemIsEditable);
        // The row is asked from the item again because a table with sorting enabled may move the
        // row as soon as an item is set.
        m_table->setItem(machineItem->row(), PI_COL_STATE, state);
        m_table->setCellWidget(machineItem->row(), PI_COL_PACKAGE, MakePackageCombo());
        FillPackageCombo(machineItem->row());
    }
}

RESULT64 CPushInstallWnd::CancelAllInstalls(CQFSyncObj* waitButton)
{
    if (!m_table || !waitButton) {
        return PUSHINSTALL_E_CANCEL_NO_TABLE;
    }
    // The names are copied out of the table here, so that CancelInstall, which runs through
    // RunAsynExec, needs no widget.
    QStringList names;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (const QTableWidgetItem* machine = Item(row, PI_COL_MACHINE)) {
            names << machine->text();
        }
    }
    return RunAsynExec(waitButton, QString(), &m_executors, this, &CPushInstallWnd::CancelInstall, names);
}

// Withdraws the named computers and sorts them into four lists for ShowCancelOutcome. The lists
// are filled only when the manager answers DEPLOY_E_CANCEL_TOO_LATE; after another answer they are
// all empty, and the returned code alone tells the outcome.
RESULT64 CPushInstallWnd::CancelInstall(QStringList names)
{
    if (!m_deployMgr) {
        return PUSHINSTALL_E_CANCEL_NO_MGR;
    }
    std::vector<std::u16string> texts;
    for (const QString& name : names) {
        char16_t buffer[128] = {};
        CopyToField(buffer, name);
        texts.emplace_back(buffer);
    }
    std::vector<const char16_t*> pointers;
    // Pointers are taken only once texts is complete. Growing the vector moves its strings, and a
    // short string keeps its characters inside the object, so an earlier c_str() would dangle.
    for (const std::u16string& text : texts) {
        pointers.push_back(text.c_str());
    }
    const RESULT64 result = m_deployMgr->CancelSetups(pointers.data(), static_cast<uint32_t>(pointers.size()));
    QStringList inTime, tooLate, installed, failed;
    if (result == DEPLOY_E_CANCEL_TOO_LATE) {
        // Only the computers the cancel came too late for keep their entries: their installer
        // had started, or their installation had ended, with the result it had.
        for (int i = 0; i < names.size(); ++i) {
            SetupProgress record{};
            // An entry that can no longer be read was withdrawn by the cancel. For the rest the
            // state decides, and one still waiting or running counts as too late.
            if (m_deployMgr->GetSetupProgress(pointers[i], &record) != 0) {
                inTime << names[i];
            } else if (record.State == SETUP_STATE_SUCCEEDED) {
                installed << names[i];
            } else if (record.State == SETUP_STATE_FAILED) {
                failed << names[i];
            } else {
                tooLate << names[i];
            }
        }
    }
    m_cancelledInTime = inTime;
    m_cancelTooLate = tooLate;
    m_installedBeforeCancel = installed;
    m_failedBeforeCancel = failed;
    return result;
}

// Reports the lists left by the last CancelInstall, so it has to run after it. Empty groups are
// dropped: with A too late and B and C in time, the box shows two paragraphs, the second listing
// "B, C".
void CPushInstallWnd::ShowCancelOutcome()
{
    // The box shows rich text: the names are the user's and are escaped.
    QStringList parts;
    const auto add = [&parts](const QString& heading, const QStringList& names) {
        if (!names.isEmpty()) {
            parts << heading + QStringLiteral("<br>") + names.join(QStringLiteral(", ")).toHtmlEscaped();
        }
    };
    add(tr("The installation could not be cancelled on these computers, because the installer had already started "
           "there; the agent is being installed:"),
        m_cancelTooLate);
    add(tr("The installation had already ended before the cancel; the agent was installed on:"),
        m_installedBeforeCancel);
    add(tr("The installation had already failed before the cancel on:"), m_failedBeforeCancel);
    add(tr("Cancelled in time:"), m_cancelledInTime);
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    shared->ShowMsgBox(CMsgBox::MSGBOX_WARNING, parts.join(QStringLiteral("<br><br>")), this, QString(), BTN_OK,
                       QString());
}

void CPushInstallWnd::ExportMachineList()
{
    if (!m_table) {
        return;
    }
    // The platform's own separators: the path is this computer's.
    const QString proposed =
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') + tr("MachineName.txt");
    const QString path = QFServices::FileDialogs()->GetSaveFileName(this, tr("Save File"), proposed, tr("(*.txt)"));
    // An empty path means the dialog was cancelled, which ends the export without a message.
    if (path.isEmpty()) {
        return;
    }
    int lastError = 0;
    RESULT64 result = 0;
    {
        // The inner block destroys the waiter before a message box opens. The worker writes
        // through the address of lastError, so that variable has to outlive the call.
        CQFUISyncWaiter waiter(tr("Exporting machines..."), this);
        result = RunAsynExec(&waiter, QString(), &m_executors, this, &CPushInstallWnd::WriteMachineList, path,
                             &lastError);
    }
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // A system error has the more precise text and is preferred; the result code is shown only
    // when lastError stayed 0.
    if (ResultKind(result) == 0) {
        shared->ShowMsgBox(CMsgBox::MSGBOX_MESSAGE, tr("Export machine list successfully."), this, QString(), BTN_OK,
                           QString());
    } else if (lastError != 0) {
        shared->ShowMsgBox(CMsgBox::MSGBOX_ERROR, SystemErrorText(lastError).toHtmlEscaped(), this, QString(), BTN_OK,
                           QString());
    } else {
        shared->ShowError(result, this);
    }
}

RESULT64 CPushInstallWnd::WriteMachineList(QString path, int* lastError)
{
    // Both lists are filled when the run ends, and m_failed then also holds the computers whose
    // query failed.
    return WriteMachineListFile(path, m_succeeded, m_failed, lastError);
}
