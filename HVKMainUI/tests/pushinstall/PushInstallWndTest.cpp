// The remote-installation window against a scripted deployment manager: closing with and
// without a run, preset mode, no manager at all, the rows and their client information.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <QApplication>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "ConsoleConfig.h"
#include "MsgBox.h"
#include "NavigationHooks.h"
#include "PushInstallColumns.h"
#include "PushInstallHooks.h"
#include "PushInstallTableDelegate.h"
#include "PushInstallTexts.h"
#include "PushInstallWnd.h"
#include "ScriptedDeployMgr.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// Translates in the context of CPushInstallWnd, the one the window's own texts use, so
// expectations match in whatever language is loaded.
QString Tr(const char* text) { return CPushInstallWnd::tr(text); }

// Used inside modal handlers to put a click off until the handler has returned and the window's
// event loop is running.
void After(int ms, std::function<void()> step) { QTimer::singleShot(ms, std::move(step)); }

QString Cell(CPushInstallWnd& w, const QString& machine, int column)
{
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        if (w.Table()->item(row, PI_COL_MACHINE)->text() == machine) {
            const QTableWidgetItem* item = w.Table()->item(row, column);
            return item ? item->text() : QString();
        }
    }
    // Differs from the empty string given for a cell without an item, so a failed comparison shows
    // whether the row or just its text is absent.
    return QStringLiteral("<no row>");
}

// Tests look a row up by name each time instead of relying on the order of adding, because
// deleting a row moves the ones below it.
int RowOf(CPushInstallWnd& w, const QString& machine)
{
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        if (w.Table()->item(row, PI_COL_MACHINE)->text() == machine) {
            return row;
        }
    }
    return -1;
}

// Answers the next box with a button, noting its text.
void Answer(int button, QString* text = nullptr)
{
    // Handlers are used up in the order they are queued, so several Answer calls in a row script
    // several boxes. The string behind text must live until its box has been shown.
    hvktest::OnNextModal([button, text](CQFPopWnd* popup) {
        auto* box = qobject_cast<CMsgBox*>(popup);
        // A failed ASSERT leaves just this handler, before the click, so a popup that is not a
        // message box stays unanswered.
        ASSERT_NE(box, nullptr);
        if (text) {
            *text = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
        }
        hvktest::UserClick(box->GetBtn(button));
    });
}

// Rows A, B and C with credentials, each answered as done with a package to install.
void ListThree(CPushInstallWnd& w, ScriptedDeployMgr& mgr)
{
    for (const char* name : {"A", "B", "C"}) {
        // A failed ASSERT here returns from the helper and not from the test, which carries on
        // with fewer rows.
        ASSERT_GE(w.AddRow(name, QString(), "admin", "secret"), 0);
        // AddRow alone does not query the computer; this asks the manager for its client
        // information.
        w.AddClient(name, "admin", "secret");
        mgr.SetClientInfo(name, SETUP_STATE_SUCCEEDED, "HVK Agent 1.0.0");
    }
    // One tick by hand collects the three scripted answers, after which Proceed can be used
    // without waiting for the timer.
    w.on_getclient_timeout();
}

}  // namespace

TEST(PushInstallWindow, CloseBeforeARunWithdrawsEveryRowWithoutAQuestion)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    w.AddRow("A", QString(), QString(), QString());
    w.AddRow("B", QString(), QString(), QString());
    // No second handler is queued, because no question is expected: this one Cancel has to end
    // Run.
    hvktest::OnNextModal([](CQFPopWnd* popup) { hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL)); });
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
    // Both rows go to the manager in one call. The names are sorted before comparing, as their
    // order is not what is tested.
    ASSERT_EQ(mgr.cancelledSetups.size(), 1u);
    QStringList names = mgr.cancelledSetups[0];
    names.sort();
    EXPECT_EQ(names, QStringList({"A", "B"}));
}

TEST(PushInstallWindow, CloseDuringARunAsksNoKeepsItYesCancelsAndCloses)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    ListThree(w, mgr);
    ASSERT_TRUE(w.ProceedButton()->isEnabled());
    // None of the three tasks reaches an end state, so the run goes on until it is cancelled.
    mgr.SetTask("A", SETUP_STATE_RUNNING, SETUP_STEP_COPYING);
    mgr.SetTask("B", SETUP_STATE_WAITING);
    mgr.SetTask("C", SETUP_STATE_WAITING);

    QString question;
    bool keptRunning = false;
    bool timersKept = false;
    bool openAfterNo = false;
    // Starts at a value the check cannot accept, so the expected 0 proves that the step below
    // really ran.
    size_t cancelsAfterNo = 99;
    // Each step waits for the state it acts in: the close once the run has begun, the checks
    // and Cancel once the question was answered No and its box has gone (a click on the
    // window while the box is up would reach nothing).
    hvktest::OnNextModal([&](CQFPopWnd*) {
        // Put off until the handler has returned, so that Proceed is clicked in the window's own
        // event loop.
        After(0, [&] { hvktest::UserClick(w.ProceedButton()); });
        hvktest::WhenTrue(&w, [&] { return w.IsRunning(); },
                          [&] { hvktest::UserClick(w.GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)); });
        hvktest::WhenTrue(
            &w, [&] { return !question.isEmpty() && QApplication::activeModalWidget() == &w; },
            [&] {
                keptRunning = w.IsRunning();
                timersKept = w.ProgressTimer()->isActive();
                openAfterNo = w.isVisible();
                cancelsAfterNo = mgr.cancelledSetups.size();
                hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
            });
    });
    // The first question, raised by the title bar's close button, gets No; the second, raised by
    // Cancel, gets Yes.
    Answer(CQFPopWnd::BTN_NO, &question);
    Answer(CQFPopWnd::BTN_YES);
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(question, Tr("The client is being installed. Are you sure you want to cancel this operation?"));
    EXPECT_TRUE(keptRunning);
    EXPECT_TRUE(timersKept);
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(cancelsAfterNo, 0u);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_FALSE(w.ProgressTimer()->isActive());
    // The cancel is a single call naming the three computers, while the setups were added with one
    // call per computer.
    ASSERT_EQ(mgr.cancelledSetups.size(), 1u);
    EXPECT_EQ(mgr.cancelledSetups[0].size(), 3);
    EXPECT_EQ(mgr.addedSetups.size(), 3u);
}

// A cancel that came too late for a computer whose installer had started: the window says,
// per computer, which were cancelled and which get the agent all the same, then closes.
TEST(PushInstallWindow, ACancelTooLateForSomeComputersSaysWhichAndCloses)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    ListThree(w, mgr);
    mgr.SetTask("A", SETUP_STATE_RUNNING, SETUP_STEP_INSTALLING);
    mgr.SetTask("B", SETUP_STATE_WAITING);
    mgr.SetTask("C", SETUP_STATE_WAITING);
    // The manager reports the cancel as too late and goes on listing A. The window takes the
    // computers still listed as not cancelled and the other two as cancelled in time.
    mgr.cancelSetupsResult = DEPLOY_E_CANCEL_TOO_LATE;
    mgr.listedAfterCancel = QStringList({"A"});
    hvktest::OnNextModal([&](CQFPopWnd*) {
        After(0, [&] { hvktest::UserClick(w.ProceedButton()); });
        hvktest::WhenTrue(&w, [&] { return w.IsRunning(); },
                          [&] { hvktest::UserClick(w.GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)); });
    });
    // Two boxes follow the close: the question, then the outcome, which is closed with OK. Run
    // still ends with BTN_CANCEL.
    Answer(CQFPopWnd::BTN_YES);
    QString outcome;
    Answer(CQFPopWnd::BTN_OK, &outcome);
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_EQ(w.CancelTooLate(), QStringList({"A"}));
    EXPECT_TRUE(outcome.contains(Tr("The installation could not be cancelled on these computers, because the "
                                    "installer had already started there; the agent is being installed:")))
        << outcome.toStdString();
    // The line breaks on both sides check that A stands on a line of its own, since a bare "A"
    // would also match other words in the message.
    EXPECT_TRUE(outcome.contains(QStringLiteral("\nA\n"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(Tr("Cancelled in time:") + QStringLiteral("\nB, C"))) << outcome.toStdString();
}

TEST(PushInstallWindow, AFailingCancelShowsItsErrorAndStaysOpen)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    // This is an ordinary failure and not the too-late result, so the window has to stay open for
    // another try.
    mgr.cancelSetupsResult = MakeResult(0x77, KIND_FAILED);
    CPushInstallWnd w(nullptr, false);
    w.AddRow("A", QString(), QString(), QString());
    bool stillOpen = false;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        // popup is captured by value, because the handler's parameter no longer exists when the
        // step runs.
        After(0, [&, popup] {
            // This click returns after the error box has been shown and answered by the handler
            // queued further down, so the next line looks at the window after the failure.
            hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
            stillOpen = popup->isVisible() && !popup->IsEnded();
            {
                auto lock = mgr.Lock();
                // The second Cancel is now accepted, which lets Run return.
                mgr.cancelSetupsResult = 0;
            }
            hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL));
        });
    });
    QString error;
    Answer(CQFPopWnd::BTN_OK, &error);
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CANCEL);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(error, FormatErrorText(MakeResult(0x77, KIND_FAILED)));
    // Both attempts reached the manager: the failed one did not make the window skip the second
    // call.
    EXPECT_EQ(mgr.cancelledSetups.size(), 2u);
}

TEST(PushInstallWindow, PresetWithoutTasksIsNeverShown)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    CPushInstallWnd w(nullptr, true);
    // Preset mode takes its rows from the tasks the manager already holds. With none there, the
    // call returns without opening anything, so no modal handler is needed.
    w.StartInstall();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.Table()->rowCount(), 0);
    EXPECT_FALSE(w.ProgressTimer()->isActive());
}

// Every start resumes: with nothing to resume no window is even built under the main window.
TEST(PushInstallWindow, AStartWithNothingToResumeBuildsNoWindow)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    // The hooks are global. They are emptied first, so that just the ones installed here are in
    // force, and again at the end for the tests that follow.
    GetNavigationHooks() = NavigationHooks();
    InstallPushInstallHooks();
    // Counts the children given to the watched widget. Declared before mainWindow, it is destroyed
    // after it and so outlives the widget it filters for.
    struct ChildCount : QObject {
        int added = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // The comparison adds 1 for a ChildAdded event and 0 for others; returning false lets
            // each event go on to the widget.
            added += event->type() == QEvent::ChildAdded;
            return false;
        }
    } children;
    QWidget mainWindow;
    mainWindow.installEventFilter(&children);
    GetNavigationHooks().resumePushInstall(&mainWindow);
    // Qt sends ChildAdded as soon as a child is constructed with a parent, so this would also
    // catch a window that was built but not shown.
    EXPECT_EQ(children.added, 0);

    // The same start with an installation still held builds the window over the main one.
    mgr.SetTask("A", SETUP_STATE_WAITING);
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        EXPECT_EQ(popup->parentWidget(), &mainWindow);
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    // The hook builds the window itself and hands out no pointer, so it has to be found among the
    // application's top-level widgets.
    const auto shown = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<CPushInstallWnd*>(top) && top->isVisible()) {
                return true;
            }
        }
        return false;
    };
    // The task ends once the window has been seen, not earlier; otherwise the run could be over
    // before there was a window to look at.
    hvktest::WhenTrue(qApp, shown, [&] { mgr.SetTask("A", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0"); });
    GetNavigationHooks().resumePushInstall(&mainWindow);
    EXPECT_GT(children.added, 0);
    GetNavigationHooks() = NavigationHooks();
}

TEST(PushInstallWindow, PresetResumesTheTasksWithProgressColumnsAndRunsToTheEnd)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    // The task carries the product text "HVK Agent 0.9", from which the row is expected to show
    // the version part, "0.9", while the installer runs.
    mgr.SetTask("A", SETUP_STATE_RUNNING, SETUP_STEP_INSTALLING, 0, "HVK Agent 0.9");
    mgr.SetTask("B", SETUP_STATE_WAITING);
    GetNavigationHooks() = NavigationHooks();
    InstallPushInstallHooks();

    bool shownWhileRunning = false;
    QList<bool> hidden;
    int rows = 0;
    QString stateOfA;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CPushInstallWnd*>(popup);
        // The window becomes modal for this handler when its run is over; during the run it is
        // already visible, which the watcher below uses.
        EXPECT_TRUE(w->IsFinished());
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    // Looked at once the resumed window shows its run.
    const auto resumedWindow = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<CPushInstallWnd*>(top);
            if (window && window->isVisible() && window->IsRunning()) {
                return true;
            }
        }
        return false;
    };
    // The watcher notes what it sees in the locals above, and they are checked after the resume
    // call has returned.
    hvktest::WhenTrue(qApp, resumedWindow, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<CPushInstallWnd*>(top)) {
                shownWhileRunning = window->isVisible() && window->IsRunning();
                rows = window->Table()->rowCount();
                stateOfA = Cell(*window, "A", PI_COL_STATE);
                for (int column = 0; column < PI_COLUMN_COUNT; ++column) {
                    hidden << window->Table()->isColumnHidden(column);
                }
            }
        }
        // One success and one failure: both are end states, so the run finishes although B did not
        // get the agent.
        mgr.SetTask("A", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0");
        mgr.SetTask("B", SETUP_STATE_FAILED, 0, MakeResult(0x10, KIND_FAILED));
    });
    GetNavigationHooks().resumePushInstall(nullptr);
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(stateOfA, "0.9");
    // In column order, columns 3, 4 and 7 are hidden and the other five show.
    EXPECT_EQ(hidden, QList<bool>({false, false, false, true, true, false, false, true}));
    EXPECT_TRUE(mgr.addedSetups.empty()) << "no new task";
    EXPECT_EQ(mgr.cancelledSetups.size(), 1u) << "OK clears the service's lists";
    GetNavigationHooks() = NavigationHooks();
}

TEST(PushInstallWindow, WithoutADeploymentManagerRowsAddButNothingIsAsked)
{
    // The source gives out no manager, as when the service cannot be had. It is reset after the
    // block, once the window is gone.
    SetPushInstallDeployMgrSource([]() -> IUIDeployMgr* { return nullptr; });
    {
        CPushInstallWnd w(nullptr, false);
        EXPECT_EQ(w.AddRow("A", QString(), "u", "p"), 0);
        w.AddClient("A", "u", "p");
        EXPECT_EQ(w.Table()->rowCount(), 1);
        EXPECT_FALSE(w.ProceedButton()->isEnabled());
        // Without a manager the timers are not created at all, so code using these accessors has
        // to allow for null.
        EXPECT_EQ(w.ClientInfoTimer(), nullptr);
        EXPECT_EQ(w.ProgressTimer(), nullptr);
        // Each call has its own error for the absent manager, so a caller can tell which request
        // could not be made.
        EXPECT_EQ(w.InstallClient("x", "A", "u", "p"), PUSHINSTALL_E_INSTALL_NO_MGR);
        EXPECT_EQ(w.CancelInstall({"A"}), PUSHINSTALL_E_CANCEL_NO_MGR);
    }
    SetPushInstallDeployMgrSource(nullptr);
}

TEST(PushInstallRows, MachinesAreCaseSensitiveAndATextFileGivesAtMost2000Rows)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    CPushInstallWnd w(nullptr, false);
    EXPECT_EQ(w.AddRow("pc1", QString(), QString(), QString()), 0);
    // A duplicate gives -1 and adds no row; a name that differs in case is another computer.
    EXPECT_EQ(w.AddRow("pc1", QString(), QString(), QString()), -1);
    EXPECT_GE(w.AddRow("PC1", QString(), QString(), QString()), 0);
    EXPECT_TRUE(w.HasMachine("PC1"));
    EXPECT_FALSE(w.HasMachine("Pc1"));

    hvktest::TempFolder folder("hvk-pushinstall-");
    const QString longName(200, QLatin1Char('L'));
    // A name over the length limit, an empty line, a name with blanks around it and the same name
    // without them, which must end up as one row.
    std::string text = longName.toStdString() + "\n\n  dup  \ndup\n";
    for (int i = 0; i < 2500; ++i) {
        text += "name" + std::to_string(i) + "\n";
        // Repeats name0 after every hundredth name, so duplicates are spread through the part of
        // the file that is read.
        if (i % 100 == 0) {
            text += "name0\n";
        }
    }
    ASSERT_TRUE(hvktest::WriteTextFile(folder.File("names.txt"), text));
    // A second window, so that the two rows added above do not count towards the limit.
    CPushInstallWnd file(nullptr, false);
    file.AddFromTxtFile(QString::fromStdString(folder.File("names.txt")));
    // The long name, dup and name0 to name1997 make 1 + 1 + 1998 = 2000. Blank lines and repeats
    // take no place; if they did, the last name would come earlier.
    EXPECT_EQ(file.Table()->rowCount(), 2000);
    // The 200 characters are cut to the first 127 and the name is kept, not dropped.
    EXPECT_TRUE(file.HasMachine(longName.left(127)));
    EXPECT_TRUE(file.HasMachine("dup"));
    EXPECT_TRUE(file.HasMachine("name1997"));
    EXPECT_FALSE(file.HasMachine("name1998")) << "the long name, dup and 1998 more";
    EXPECT_EQ(Cell(file, "dup", PI_COL_STATE), Tr("Unknown"));
    EXPECT_TRUE(mgr.addedClients.empty()) << "no query before credentials";
    // A file that cannot be opened leaves the table as it was.
    file.AddFromTxtFile(QString::fromStdString(folder.File("missing.txt")));
    EXPECT_EQ(file.Table()->rowCount(), 2000);
}

TEST(PushInstallRows, ClientInformationStatesDotsErrorsAndProceed)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1, 3, 7});
    CPushInstallWnd w(nullptr, false);
    // The manager offers 1, 3 and 7, but the window keeps just 1 and 3, which is why the drop-down
    // further down has two entries.
    EXPECT_EQ(w.Packages().keys(), QList<int>({1, 3}));
    ASSERT_GE(w.AddRow("A", QString(), "admin", "pw"), 0);
    ASSERT_GE(w.AddRow("B", QString(), "admin", "pw"), 0);
    w.AddClient("A", "admin", "pw");
    w.AddClient("B", "admin", "pw");
    ASSERT_EQ(mgr.addedClients.size(), 2u);
    EXPECT_TRUE(w.ClientInfoTimer()->isActive());

    mgr.SetClientInfo("A", SETUP_STATE_WAITING);
    mgr.SetClientInfo("B", SETUP_STATE_RUNNING);
    QStringList frames;
    // Four ticks with unchanged answers walk through one, two and three dots and back to one,
    // which shows the wrap.
    for (int i = 0; i < 4; ++i) {
        w.on_getclient_timeout();
        frames << Cell(w, "A", PI_COL_STATE);
    }
    EXPECT_EQ(frames, QStringList({Tr("Waiting") + ".", Tr("Waiting") + "..", Tr("Waiting") + "...", Tr("Waiting") + "."}));
    EXPECT_EQ(Cell(w, "B", PI_COL_STATE), Tr("Getting client information") + ".");
    // The longest state shows whole with all its dots (the delegate's indent is 10 pixels).
    EXPECT_LE(w.Table()->fontMetrics().horizontalAdvance(Tr("Getting client information") + "...") + 10,
              w.Table()->columnWidth(PI_COL_STATE));
    // Neither row has an answer yet. A row being queried also has its drop-down and its account
    // cells locked, so nothing can change under the query.
    EXPECT_FALSE(w.ProceedButton()->isEnabled());
    EXPECT_FALSE(w.PackageComboOfRow(RowOf(w, "A"))->isEnabled()) << "busy";
    EXPECT_FALSE(w.Table()->item(RowOf(w, "A"), PI_COL_USER)->flags() & Qt::ItemIsEditable);

    const RESULT64 refused = MakeResult(0x44, KIND_PASSWORD_MISMATCH);
    mgr.SetClientInfo("A", SETUP_STATE_FAILED, QString(), refused);
    mgr.SetClientInfo("B", SETUP_STATE_SUCCEEDED, "HVK Agent 2.1");
    w.on_getclient_timeout();
    const int a = RowOf(w, "A");
    QTableWidgetItem* error = w.Table()->item(a, PI_COL_STATE);
    // The cell gives a general text for a wrong password too; the particular reason is in the
    // tooltip.
    EXPECT_EQ(error->text(), Tr("Connection error"));
    EXPECT_EQ(error->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(error->toolTip(), FormatErrorText(refused));
    EXPECT_EQ(Cell(w, "B", PI_COL_STATE), "2.1");
    QComboBox* combo = w.PackageComboOfRow(RowOf(w, "B"));
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), EditionDisplayName(1));
    EXPECT_TRUE(combo->isEnabled());
    // Both rows have an answer now, a failure counting as one, so there is nothing left to poll
    // for.
    EXPECT_FALSE(w.ClientInfoTimer()->isActive());
    EXPECT_TRUE(w.ProceedButton()->isEnabled()) << "B has a package and no error";

    // The error cell opens the help address; an error-free one opens nothing.
    w.on_item_clicked(w.Table()->item(RowOf(w, "B"), PI_COL_STATE));
    EXPECT_TRUE(hvktest::OpenedUrls().isEmpty());
    // Just this second click may open an address, so exactly one has been recorded in the end.
    w.on_item_clicked(w.Table()->item(RowOf(w, "A"), PI_COL_STATE));
    ASSERT_EQ(hvktest::OpenedUrls().size(), 1);
    EXPECT_EQ(hvktest::OpenedUrls()[0].toString(), GetUrlFromIni("remoteHelpUrl"));
    EXPECT_FALSE(GetUrlFromIni("remoteHelpUrl").isEmpty());

    // A later answer without "No client"'s product, and only "Connection error" left: no Proceed.
    mgr.SetClientInfo("B", SETUP_STATE_SUCCEEDED, "");
    // Ending an edit asks for B again, and the tick after it reads the new answer, whose empty
    // product text is shown as "No client".
    w.on_edit_finish(RowOf(w, "B"));
    w.on_getclient_timeout();
    EXPECT_EQ(Cell(w, "B", PI_COL_STATE), Tr("No client"));
    mgr.SetPackages({});
    // Reloading with an empty list brings up the warning. B is then asked again so that its
    // drop-down is filled from the list that is now empty.
    w.LoadPackages();
    ASSERT_NE(w.WarningLabel(), nullptr);
    EXPECT_TRUE(w.WarningLabel()->isVisibleTo(&w));
    w.on_edit_finish(RowOf(w, "B"));
    w.on_getclient_timeout();
    EXPECT_EQ(w.PackageComboOfRow(RowOf(w, "B"))->currentText(), Tr("No version available"));
    // A is left with its error and B without a package, so no row can be installed.
    EXPECT_FALSE(w.ProceedButton()->isEnabled());
}

TEST(PushInstallRows, ApplyToAllSkipsBusyRowsAndDeletingTheLastRowDisablesProceed)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    ListThree(w, mgr);
    ASSERT_TRUE(w.ProceedButton()->isEnabled());
    // Written straight into the cells, so B has an account that differs from the other two before
    // it is applied to them.
    w.Table()->item(RowOf(w, "B"), PI_COL_USER)->setText("root");
    w.Table()->item(RowOf(w, "B"), PI_COL_PASSWORD)->setText("toor");
    // Puts A back into a running query, which makes it the busy row that Apply to All has to leave
    // alone.
    mgr.SetClientInfo("A", SETUP_STATE_RUNNING);
    w.AddClient("A", "admin", "secret");
    w.on_getclient_timeout();
    // Forgets the requests made so far; what is recorded from here on comes from the button.
    mgr.addedClients.clear();

    // The pair holds Apply to All first and Delete second.
    CQFPushBtn* apply = w.RowButtons(RowOf(w, "B")).first;
    ASSERT_NE(apply, nullptr);
    emit apply->released();
    QStringList asked;
    for (const DeployCall& call : mgr.addedClients) {
        asked << call.machine + ":" + call.user + ":" + call.password;
    }
    asked.sort();
    EXPECT_EQ(asked, QStringList({"B:root:toor", "C:root:toor"})) << "A is being queried";
    EXPECT_EQ(Cell(w, "C", PI_COL_USER), "root");
    // A keeps its old account in the table as well, so what it shows still matches the query under
    // way.
    EXPECT_EQ(Cell(w, "A", PI_COL_USER), "admin");

    for (const char* name : {"A", "B", "C"}) {
        // The row is looked up anew for each name, since every deletion moves the rows below. A
        // can be deleted although it is being queried.
        emit w.RowButtons(RowOf(w, name)).second->btn_released(255);
    }
    EXPECT_EQ(w.Table()->rowCount(), 0);
    mgr.removedClients.sort();
    EXPECT_EQ(mgr.removedClients, QStringList({"A", "B", "C"}));
    EXPECT_FALSE(w.ProceedButton()->isEnabled());
}

TEST(PushInstallRows, ClientVersionText)
{
    struct Case {
        const char* text;
        const char* name;
        const char* version;
    } cases[] = {
        {"HVK Agent", "HVK Agent", ""},             // equal to the name
        {"HVK Agent ", "HVK Agent", ""},            // nothing after the separator
        {"My HVK Agent 2.0", "HVK Agent", ""},      // the name inside the text
        {"HVK Agent 1.0.0", "HVK Agent", "1.0.0"},  // prefix with a separator
        {"HVK Agent-13.2", "HVK Agent", "13.2"},
        {"hvk agent 1.0", "HVK Agent", ""},         // case-sensitive
        {"HVK Agent 1.0", "", ""},                  // no "clientName"
    };
    for (const Case& c : cases) {
        // The text has to begin with the name; the one character after it is dropped and the rest
        // is the version. In "HVK Agent-13.2" the name takes 9 characters, "-" is skipped and
        // "13.2" remains.
        EXPECT_EQ(ClientVersionText(c.text, c.name), QString(c.version)) << c.text << " / " << c.name;
    }
    EXPECT_EQ(ClientVersionText("HVK Agent 3.0"), "3.0") << "the shipped clientName";
}

TEST(PushInstallRows, DotsFrames)
{
    // The next frame is worked out from the text now in the cell, so no counter is kept per row. A
    // text that does not belong to the given state starts again with one dot, as "Other.." does.
    EXPECT_EQ(NextDotsFrame("", "W"), "W.");
    EXPECT_EQ(NextDotsFrame("W.", "W"), "W..");
    EXPECT_EQ(NextDotsFrame("W..", "W"), "W...");
    EXPECT_EQ(NextDotsFrame("W...", "W"), "W.");
    EXPECT_EQ(NextDotsFrame("Other..", "W"), "W.");
}

namespace {

QWidget* Focus() { return QApplication::focusWidget(); }

// Tab from where the focus is until it reaches the widget (at most bound keys).
bool TabTo(QWidget* window, QWidget* widget, int bound = 20)
{
    // The bound ends the loop when the widget is not in the tab order, as Tab would otherwise go
    // round for ever. If the focus is there already, no key is pressed.
    for (int i = 0; i < bound && Focus() != widget; ++i) {
        hvktest::UserKey(window, Qt::Key_Tab);
    }
    return Focus() == widget;
}

// Whether the row's Apply to All and Delete show.
bool ButtonsShow(CPushInstallWnd& w, const QString& machine)
{
    // Both pointers are tested first, as a row may have no buttons. isVisible is also false while
    // the window itself is hidden, so this is of use during Run.
    const QPair<CQFPushBtn*, CQFImageButton*> buttons = w.RowButtons(RowOf(w, machine));
    return buttons.first && buttons.second && buttons.first->isVisible() && buttons.second->isVisible();
}

// Types into the editor F2 opened on the current cell and ends it with Enter.
void EditByKeys(CPushInstallWnd& w, const QString& text)
{
    hvktest::UserKey(&w, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(Focus());
    ASSERT_NE(editor, nullptr) << "F2 opened no editor: the focus is on "
                               << (Focus() ? Focus()->metaObject()->className() : "nothing");
    // Selects what the cell already holds, so the typed text replaces it instead of being added to
    // it.
    hvktest::UserKey(&w, Qt::Key_A, Qt::ControlModifier);
    hvktest::UserType(editor, text);
    hvktest::UserKey(&w, Qt::Key_Return);
}

}  // namespace

// Computers listed without an account (from the network list or a TXT file) completed by
// keyboard alone: the current row shows its Apply to All and Delete; F2 on the User and
// Password cells opens them for typing, and the account is sent for that row (after a press on
// another row too); Enter on the row goes to its version drop-down; Tab
// from the table reaches the row's buttons and Space presses them. The pointer still shows
// them on the row under it.
TEST(PushInstallRows, AQueuedRowIsCompletedByKeyboard)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_GE(w.AddRow(name, QString(), QString(), QString()), 0);
    }
    // The whole scenario runs in this handler, while Run keeps the window open; keys and focus
    // need a window that is really shown.
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CQFTableWidget* table = w.Table();
        // Parks the pointer away from the rows, so that buttons seen afterwards are there because
        // of the current row and not the pointer.
        hvktest::UserMove(&w, QPoint(4, 4));
        EXPECT_FALSE(ButtonsShow(w, "A") || ButtonsShow(w, "B") || ButtonsShow(w, "C"));
        ASSERT_TRUE(TabTo(&w, table)) << "Tab never reaches the table";
        const QString first = table->item(table->currentRow(), PI_COL_MACHINE)->text();
        EXPECT_TRUE(ButtonsShow(w, first)) << "the current row shows its buttons";
        // A press on A first: what the keys do next is for the row they move to.
        hvktest::UserClick(table->viewport(),
                           table->visualRect(table->model()->index(RowOf(w, "A"), PI_COL_MACHINE)).center());
        hvktest::UserMove(&w, QPoint(4, 4));
        ASSERT_EQ(table->currentRow(), RowOf(w, "A"));
        // The direction is worked out from the rows' places, so the test does not assume how the
        // table orders them. Two presses at most lead from A to B; the bound of 3 stops a table
        // that does not react.
        const Qt::Key toward = RowOf(w, "A") < RowOf(w, "B") ? Qt::Key_Down : Qt::Key_Up;
        for (int i = 0; i < 3 && table->currentRow() != RowOf(w, "B"); ++i) {
            hvktest::UserKey(&w, toward);
        }
        ASSERT_EQ(table->currentRow(), RowOf(w, "B"));
        // The delegate's pressed row has to follow the keyboard; if it stayed on A, two rows would
        // look chosen.
        EXPECT_EQ(static_cast<CPushInstallTableDelegate*>(table->itemDelegate())->PressedRow(), RowOf(w, "B"))
            << "the row pressed before keeps the mark of the chosen row";
        EXPECT_TRUE(ButtonsShow(w, "B"));
        EXPECT_FALSE(ButtonsShow(w, "A") || ButtonsShow(w, "C")) << "one row at a time";

        // Eight presses are enough to cross the table's columns, and the ASSERT after the loop
        // catches a cursor that did not arrive.
        for (int i = 0; i < 8 && table->currentColumn() != PI_COL_USER; ++i) {
            hvktest::UserKey(&w, Qt::Key_Right);
        }
        ASSERT_EQ(table->currentColumn(), PI_COL_USER);
        mgr.addedClients.clear();
        EditByKeys(w, "root");
        hvktest::UserKey(&w, Qt::Key_Right);
        ASSERT_EQ(table->currentColumn(), PI_COL_PASSWORD);
        EditByKeys(w, "toor");
        EXPECT_EQ(Cell(w, "B", PI_COL_USER), "root");
        EXPECT_EQ(Cell(w, "B", PI_COL_PASSWORD), "toor");
        EXPECT_EQ(Focus(), table);
        // The row's account, typed by keys, is sent for that row's computer.
        QStringList sent;
        for (const DeployCall& call : mgr.addedClients) {
            sent << call.machine + ":" + call.user + ":" + call.password;
        }
        // Just the last request counts, the one made with both user and password in place. With
        // nothing sent, value gives an empty string, so the check fails without reading past the
        // list.
        EXPECT_EQ(sent.value(sent.size() - 1), "B:root:toor") << "the account typed by keys was sent for: "
                                                              << sent.join(", ").toStdString();

        hvktest::UserKey(&w, Qt::Key_Return);
        EXPECT_EQ(Focus(), w.PackageComboOfRow(RowOf(w, "B"))) << "Enter on the row: its version drop-down";
        // Escape hands the focus back to the table, the starting point for the Tab below.
        hvktest::UserKey(&w, Qt::Key_Escape);
        EXPECT_EQ(Focus(), table);
        if (hvktest::ScreenshotRun()) {
            EXPECT_TRUE(hvktest::SaveScreenshot(&w, QStringLiteral("pushinstall-row-keys")));
        }

        hvktest::UserKey(&w, Qt::Key_Tab);
        EXPECT_EQ(Focus(), w.RowButtons(RowOf(w, "B")).first);
        // Cleared so that the requests compared below are those of the Space press alone.
        mgr.addedClients.clear();
        hvktest::UserKey(&w, Qt::Key_Space);
        QStringList asked;
        for (const DeployCall& call : mgr.addedClients) {
            asked << call.machine + ":" + call.user + ":" + call.password;
        }
        asked.sort();
        // The row's own computer is asked again together with the others, and A and C take over
        // its account.
        EXPECT_EQ(asked, QStringList({"A:root:toor", "B:root:toor", "C:root:toor"}));
        EXPECT_EQ(Cell(w, "C", PI_COL_PASSWORD), "toor");

        hvktest::UserKey(&w, Qt::Key_Tab);
        EXPECT_EQ(Focus(), w.RowButtons(RowOf(w, "B")).second);
        hvktest::UserKey(&w, Qt::Key_Space);
        EXPECT_EQ(RowOf(w, "B"), -1) << "Space on Delete takes the row out";
        EXPECT_EQ(table->rowCount(), 2);

        // The pointer on a row shows that row's buttons.
        hvktest::UserMove(table->viewport(), table->visualRect(table->model()->index(RowOf(w, "C"), 0)).center());
        EXPECT_TRUE(ButtonsShow(w, "C"));
        EXPECT_FALSE(ButtonsShow(w, "A"));
        // Ends the window; without this click Run below would not return.
        hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
    });
    w.Run();
}
