// The installation run against a scripted deployment manager: the steps and results row by
// row, the end of the run, its usage record, the help address and the machine-list export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

#include <QLabel>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <QAction>
#include <QStandardItem>
#include <QTimer>
#include <QtTest/QTest>
#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>

#include "ConsoleConfig.h"
#include "LocalEnumTree.h"
#include "LocalEnumWnd.h"
#include "BoundFakes.h"
#include "LogExport.h"
#include "MsgBox.h"
#include "PushInstallColumns.h"
#include "PushInstallTexts.h"
#include "PushInstallWnd.h"
#include "ScriptedDeployMgr.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

// Translates in the context of CPushInstallWnd, so an expected text matches what the window shows
// whatever translation is loaded.
QString Tr(const char* text) { return CPushInstallWnd::tr(text); }

// The step runs on a later turn of the event loop, not inside the caller, even with 0 ms. Steps
// here capture locals of the test by reference, so those locals must live until the window's Run
// has returned.
void After(int ms, std::function<void()> step) { QTimer::singleShot(ms, std::move(step)); }

// Compares the whole text of the machine cell and gives the first match, or -1 when no row has it.
// A row needs an item in its machine column before this is called, since the cell is read
// directly.
int RowOf(CPushInstallWnd& w, const QString& machine)
{
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        if (w.Table()->item(row, PI_COL_MACHINE)->text() == machine) {
            return row;
        }
    }
    return -1;
}

// Null has two meanings: the machine is not listed, or its row has no item in that column yet. The
// steps test uses the second to see that a cancelled task got no result icon.
QTableWidgetItem* ItemOf(CPushInstallWnd& w, const QString& machine, int column)
{
    const int row = RowOf(w, machine);
    return row < 0 ? nullptr : w.Table()->item(row, column);
}

// An unlisted machine, a cell without an item and a cell with empty text all give an empty string,
// so a caller that must tell them apart uses ItemOf.
QString Details(CPushInstallWnd& w, const QString& machine)
{
    const QTableWidgetItem* item = ItemOf(w, machine, PI_COL_DETAILS);
    return item ? item->text() : QString();
}

// Only registers the answer: text and type are filled when the box opens, so both must outlive
// this call. Handlers are used up in the order they were registered, so two calls in a row answer
// two successive boxes. The box is read before the click, because the click ends it.
void Answer(int button, QString* text = nullptr, int* type = nullptr)
{
    hvktest::OnNextModal([button, text, type](CQFPopWnd* popup) {
        auto* box = qobject_cast<CMsgBox*>(popup);
        // A failed ASSERT here returns from the lambda only, which leaves the popup unanswered.
        ASSERT_NE(box, nullptr);
        // The label holds HTML; reducing it to plain text lets the tests compare it with the bare
        // message.
        if (text) {
            *text = QTextDocumentFragment::fromHtml(box->TextLabel()->text()).toPlainText();
        }
        // The type is recognised by the box's icon, and whatever does not carry the error icon is
        // reported as MSGBOX_MESSAGE.
        if (type) {
            *type = box->IconPath() == CMsgBox::IconOf(CMsgBox::MSGBOX_ERROR) ? CMsgBox::MSGBOX_ERROR
                                                                              : CMsgBox::MSGBOX_MESSAGE;
        }
        hvktest::UserClick(box->GetBtn(button));
    });
}

// Runs the window with A listed: Proceed, and once the run has begun A's installation
// succeeds and the window polls once (afterPoll follows that poll); then Confirm, once the
// window is alone on top again. Each step waits for the state it acts in. The button that
// ended the window.
int RunWithOnePoll(CPushInstallWnd& w, ScriptedDeployMgr& mgr, const std::function<void()>& afterPoll = {})
{
    // Holds back the Confirm step until the poll and afterPoll are through; being the active modal
    // widget alone would already be true before the run starts.
    bool polled = false;
    hvktest::OnNextModal([&](CQFPopWnd*) {
        After(0, [&] { hvktest::UserClick(w.ProceedButton()); });
        hvktest::WhenTrue(&w, [&] { return w.IsRunning(); }, [&] {
            // From here on only the explicit calls of on_proceed_timeout move the run, so no timer
            // tick can fall between scripting a task and polling it.
            w.ProgressTimer()->stop();
            mgr.SetTask("A", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0");
            w.on_proceed_timeout();
            if (afterPoll) {
                afterPoll();
            }
            polled = true;
        });
        hvktest::WhenTrue(&w, [&] { return polled && QApplication::activeModalWidget() == &w; },
                          [&] { hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CONFIRM)); });
    });
    return w.Run();
}

}  // namespace

// A computer whose client-information query failed (here a wrong password) is not queued
// with edition 0, which would end as "no installation package": its row ends with the
// query's own error, whose whole text is the Details cell's tooltip.
TEST(PushInstallRun, AComputerWhoseQueryFailedEndsWithTheQuerysError)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    const RESULT64 wrongPassword = 0x4740408;
    w.AddRow("A", QString(), "admin", "secret");
    w.AddClient("A", "admin", "secret");
    mgr.SetClientInfo("A", SETUP_STATE_SUCCEEDED, "");
    w.AddRow("B", QString(), "admin", "wrong");
    w.AddClient("B", "admin", "wrong");
    mgr.SetClientInfo("B", SETUP_STATE_FAILED, "", wrongPassword);
    // Polls the client queries by hand, so the scripted answers for A and B are taken in before
    // Proceed is checked. B's failure does not keep Proceed disabled, since A can still be
    // installed.
    w.on_getclient_timeout();
    ASSERT_TRUE(w.ProceedButton()->isEnabled());
    EXPECT_EQ(RunWithOnePoll(w, mgr), CQFPopWnd::BTN_CONFIRM);
    ASSERT_EQ(mgr.addedSetups.size(), 1u) << "the computer whose query failed was queued";
    EXPECT_EQ(mgr.addedSetups[0].machine, "A");
    const QTableWidgetItem* details = ItemOf(w, "B", PI_COL_DETAILS);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), FormatErrorText(wrongPassword));
    EXPECT_EQ(details->toolTip(), FormatErrorText(wrongPassword));
    EXPECT_FALSE(ItemOf(w, "B", PI_COL_RESULT)->icon().isNull());
    // B counts as failed although no setup was ever queued for it, so the two lists together cover
    // both rows.
    EXPECT_EQ(w.Succeeded(), QStringList({"A"}));
    EXPECT_EQ(w.Failed(), QStringList({"B"}));
}

// The manager can follow tasks that belong to no row of this window. Such a task must neither
// delay the end of the run nor enter the label, the result lists or the usage record.
TEST(PushInstallRun, AnInstallationOfAComputerNotListedNeitherHoldsNorCountsInTheRun)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    // An earlier window's cancel came too late for X: the manager still follows its
    // installation, which never reports its end.
    mgr.SetTask("X", SETUP_STATE_RUNNING, SETUP_STEP_INSTALLING);
    CPushInstallWnd w(nullptr, false);
    w.AddRow("A", QString(), "admin", "secret");
    w.AddClient("A", "admin", "secret");
    mgr.SetClientInfo("A", SETUP_STATE_SUCCEEDED, "");
    w.on_getclient_timeout();
    ASSERT_TRUE(w.ProceedButton()->isEnabled());
    bool endedWithItsRow = false;
    QString label;
    EXPECT_EQ(RunWithOnePoll(w, mgr,
                             [&] {
                                 // Read right after the single poll and before X is removed below;
                                 // later the run would have ended either way and the value would
                                 // prove nothing.
                                 endedWithItsRow = w.IsFinished();
                                 label = w.ResultLabel()->text();
                                 if (!endedWithItsRow) {
                                     // So that a failing case still ends: X goes.
                                     {
                                         // X was scripted before A, so it is the first task. The
                                         // inner braces release the lock before the window polls
                                         // again.
                                         auto lock = mgr.Lock();
                                         mgr.tasks.erase(mgr.tasks.begin());
                                     }
                                     w.on_proceed_timeout();
                                 }
                             }),
              CQFPopWnd::BTN_CONFIRM);
    EXPECT_TRUE(endedWithItsRow) << "the run waited for a computer it does not list";
    // The total is the number of rows, not of the manager's tasks: with A and X both known to the
    // manager it is still 1 of 1.
    EXPECT_EQ(label, Tr("Success\t%1 of %2").arg(1).arg(1));
    EXPECT_EQ(w.Succeeded(), QStringList({"A"}));
    EXPECT_TRUE(w.Failed().isEmpty());
    const std::vector<nlohmann::json> reports = uifakes::UsageReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["values"].value(std::to_string(0x3003), 0ull), 1ull) << "tasks of the run";
}

// Four rows take four courses: A goes through the steps and succeeds, B waits and then fails, C is
// cancelled, and D fails at once. The texts are collected while the modal window runs and compared
// after Run has returned.
TEST(PushInstallRun, StepsResultsCancelledTasksAndTheUsageRecord)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    for (const char* name : {"A", "B", "C"}) {
        w.AddRow(name, QString(), "admin", "secret");
        w.AddClient(name, "admin", "secret");
        mgr.SetClientInfo(name, SETUP_STATE_SUCCEEDED, "");
    }
    // D gets a row but no client query, so it has no edition when the run starts.
    w.AddRow("D", QString(), QString(), QString());
    w.on_getclient_timeout();
    ASSERT_TRUE(w.ProceedButton()->isEnabled());

    const RESULT64 wrong = MakeResult(0x31, KIND_PASSWORD_MISMATCH);
    const RESULT64 noEdition = MakeResult(0x402, 0x402 & KIND_MASK);
    QStringList frames;
    QStringList b;
    bool runningWithCancelled = false;
    bool resultIcons = false;
    QString labelDuring;
    bool polled = false;
    hvktest::OnNextModal(
        [&](CQFPopWnd*) {
            After(0, [&] { hvktest::UserClick(w.ProceedButton()); });
            hvktest::WhenTrue(&w, [&] { return w.IsRunning(); }, [&] {
                w.ProgressTimer()->stop();  // the test polls by hand from here
                mgr.SetTask("A", SETUP_STATE_RUNNING, SETUP_STEP_CONNECTING);
                mgr.SetTask("B", SETUP_STATE_WAITING);
                mgr.SetTask("C", SETUP_STATE_CANCELLED);
                mgr.SetTask("D", SETUP_STATE_FAILED, 0, noEdition);
                w.on_proceed_timeout();
                frames << Details(w, "A");
                b << Details(w, "B");
                // Installing is polled twice on purpose: a repeated step has to add a dot, while a
                // new step starts again with one.
                for (int step : {SETUP_STEP_SHARE_FOLDER, SETUP_STEP_COPYING, SETUP_STEP_INSTALLING,
                                 SETUP_STEP_INSTALLING}) {
                    mgr.SetTask("A", SETUP_STATE_RUNNING, step);
                    w.on_proceed_timeout();
                    frames << Details(w, "A");
                    b << Details(w, "B");
                }
                mgr.SetTask("A", SETUP_STATE_SUCCEEDED, 0, 0, "HVK Agent 1.0.0");
                mgr.SetTask("B", SETUP_STATE_FAILED, 0, wrong);
                w.on_proceed_timeout();
                // By now A, B and D have ended, so C's cancelled task is all that can keep the run
                // going.
                runningWithCancelled = w.IsRunning() && !w.IsFinished();
                labelDuring = w.ResultLabel()->text();
                resultIcons = !ItemOf(w, "A", PI_COL_RESULT)->icon().isNull() &&
                              !ItemOf(w, "B", PI_COL_RESULT)->icon().isNull() &&
                              ItemOf(w, "C", PI_COL_RESULT) == nullptr;
                {
                    auto lock = mgr.Lock();
                    // The tasks stand in the order A, B, C, D, so index 2 is C.
                    mgr.tasks.erase(mgr.tasks.begin() + 2);  // C's cancel is done
                }
                // With C gone no listed task is pending, and this poll ends the run.
                w.on_proceed_timeout();
                polled = true;
            });
            hvktest::WhenTrue(&w, [&] { return polled && QApplication::activeModalWidget() == &w; }, [&] {
                // The help address: only from a cell in error.
                w.on_item_clicked(ItemOf(w, "A", PI_COL_DETAILS));
                EXPECT_TRUE(hvktest::OpenedUrls().isEmpty());
                w.on_item_clicked(ItemOf(w, "B", PI_COL_DETAILS));
                EXPECT_EQ(hvktest::OpenedUrls().size(), 1);
                hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CONFIRM));
            });
        });
    EXPECT_EQ(w.Run(), CQFPopWnd::BTN_CONFIRM);

    ASSERT_EQ(mgr.addedSetups.size(), 4u);
    for (const DeployCall& call : mgr.addedSetups) {
        // A, B and C answered their query and are queued with 1, the only package offered; D was
        // never queried and is queued with 0.
        EXPECT_EQ(call.code, call.machine == "D" ? 0 : 1) << call.machine.toStdString();
    }
    // One entry per poll of A. The dots count polls within the same text: each of the first four
    // polls shows a new step and one dot, and the fifth repeats Installing and shows two.
    EXPECT_EQ(frames, QStringList({Tr("Connecting to client") + ".", Tr("Creating shared directory") + ".",
                                   Tr("Copying installation package") + ".", Tr("Installing") + ".",
                                   Tr("Installing") + ".."}));
    // B waits through the same five polls, so its dots run 1, 2, 3 and then wrap to 1, 2.
    EXPECT_EQ(b, QStringList({Tr("Waiting") + ".", Tr("Waiting") + "..", Tr("Waiting") + "...", Tr("Waiting") + ".",
                              Tr("Waiting") + ".."}));
    EXPECT_TRUE(runningWithCancelled) << "a cancelled task keeps the run going";
    EXPECT_TRUE(resultIcons);
    // Counted over the four rows while the run is still going: A has succeeded, and B, C and D
    // have not.
    EXPECT_EQ(labelDuring, Tr("Success\t%1 of %2").arg(1).arg(4));
    EXPECT_EQ(Details(w, "A"), Tr("Successful"));
    EXPECT_EQ(ItemOf(w, "A", PI_COL_STATE)->text(), "1.0.0");
    QTableWidgetItem* failed = ItemOf(w, "B", PI_COL_DETAILS);
    EXPECT_EQ(failed->text(), FormatErrorText(wrong));
    EXPECT_EQ(failed->foreground().color(), QColor(Qt::red));
    // The column may be narrower than the error: its tip holds it whole, and it can be widened.
    EXPECT_EQ(failed->toolTip(), FormatErrorText(wrong));
    EXPECT_EQ(w.Table()->horizontalHeader()->sectionResizeMode(PI_COL_DETAILS), QHeaderView::Interactive);
    EXPECT_EQ(failed->data(Qt::UserRole), QVariant(false));
    EXPECT_EQ(Details(w, "D"), FormatErrorText(noEdition));
    EXPECT_TRUE(Details(w, "C").isEmpty()) << "a task never reported leaves the row";
    EXPECT_TRUE(w.IsFinished());
    EXPECT_EQ(w.Succeeded(), QStringList({"A"}));
    // C is in neither list, since its task went away without a result.
    EXPECT_EQ(w.Failed(), QStringList({"B", "D"}));
    ASSERT_EQ(mgr.cancelledSetups.size(), 1u) << "OK withdraws the rows";

    const std::vector<nlohmann::json> reports = uifakes::UsageReports();
    ASSERT_EQ(reports.size(), 1u);
    const nlohmann::json& values = reports[0]["values"];
    EXPECT_EQ(values.value(std::to_string(0x3000), 0ull), 12ull);
    EXPECT_EQ(values.value(std::to_string(0x3001), 0ull), 2ull) << "some failed";
    // Three and not four: C's task had left the manager before the poll that ended the run,
    // although its row is still in the table.
    EXPECT_EQ(values.value(std::to_string(0x3003), 0ull), 3ull) << "tasks in the list";
    // The fallback 99 differs from the expected 0, so a missing entry fails the check instead of
    // passing as zero.
    EXPECT_EQ(values.value(std::to_string(0x3005), 99ull), 0ull) << "no browse";
    EXPECT_TRUE(values.contains(std::to_string(0x3004)));
    EXPECT_TRUE(values.contains(std::to_string(0x3006)));
    // B failed too, with another code; D comes after it in the list, so D's code is the one
    // recorded.
    EXPECT_EQ(values.value(std::to_string(0x3007), 0ull), noEdition) << "the last task's code";
    EXPECT_EQ(reports[0]["texts"].value(std::to_string(0x3002), ""), "Input");
}

// No task is ever scripted, so the manager reports an empty list although two setups were queued.
// The run ends with neither successes nor failures, and the export has no names to write.
TEST(PushInstallRun, AnEmptyListEndsTheRunAndTheExportHoldsTheEmptyLineOnly)
{
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    hvktest::TempFolder folder("hvk-pushinstall-");
    const QString good = QString::fromStdString(folder.File("machines.txt"));
    // The folder "missing" is never created, so opening this file fails with ENOENT.
    const QString unwritable = QString::fromStdString(folder.File("missing/machines.txt"));
    CPushInstallWnd w(nullptr, false);
    w.AddRow("A", QString(), "u", "p");
    w.AddRow("B", QString(), "u", "p");
    QString label;
    QString error;
    int errorType = -1;
    QString done;
    bool exportKeepsOpen = false;
    hvktest::OnNextModal(
        [&](CQFPopWnd*) {
            // Started directly, so the test does not depend on Proceed being enabled for rows
            // whose clients were never queried. The window's own timer is left running and polls
            // the run to its end.
            After(0, [&] { w.StartInstall(); });
            hvktest::WhenTrue(&w, [&] { return w.IsFinished() && QApplication::activeModalWidget() == &w; }, [&] {
                label = w.ResultLabel()->text();
                EXPECT_TRUE(w.IsFinished());
                // Once the run has ended the same two buttons change their roles: Cancel exports
                // the list and Proceed becomes OK.
                EXPECT_EQ(w.GetBtn(CQFPopWnd::BTN_CANCEL)->text(), Tr("Export Machine List"));
                EXPECT_EQ(w.ProceedButton()->text(), Tr("OK"));
                // The answer has to be queued before the click, which opens the file dialog. The
                // first export fails and the second succeeds, in step with the two message boxes
                // answered below.
                hvktest::QueueFileDialogAnswer(unwritable);
                hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
                hvktest::QueueFileDialogAnswer(good);
                hvktest::UserClick(w.GetBtn(CQFPopWnd::BTN_CANCEL));
                exportKeepsOpen = w.isVisible();
                hvktest::UserClick(w.GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE));
            });
        });
    // Registered after the window's own handler and before Run, so the first answer meets the
    // error box and the second the success message.
    Answer(CQFPopWnd::BTN_OK, &error, &errorType);
    Answer(CQFPopWnd::BTN_OK, &done);
    w.Run();
    EXPECT_EQ(label, Tr("Success\t%1 of %2").arg(0).arg(2));
    EXPECT_TRUE(w.Succeeded().isEmpty());
    EXPECT_TRUE(w.Failed().isEmpty());
    EXPECT_EQ(errorType, CMsgBox::MSGBOX_ERROR);
    EXPECT_EQ(error, SystemErrorText(ENOENT));
    EXPECT_EQ(done, Tr("Export machine list successfully."));
    EXPECT_TRUE(exportKeepsOpen);
    EXPECT_EQ(hvktest::ReadTextFile(good.toStdString()), "\r\n");
    ASSERT_FALSE(hvktest::FileDialogCaptions().isEmpty());
    EXPECT_EQ(hvktest::FileDialogCaptions()[0], Tr("Save File"));
    EXPECT_TRUE(mgr.addedSetups.size() == 2u);
}

// A list with names gives a heading and one line per name; an empty list gives nothing, not even
// its heading. The blank line between the two is written in every case, so two empty lists leave
// just "\r\n". Each line ends with CR LF.
TEST(PushInstallRun, MachineListBytes)
{
    EXPECT_EQ(MachineListBytes({"A"}, {"B"}), QByteArray("Successful:\r\nA\r\n\r\nFailed:\r\nB\r\n"));
    EXPECT_EQ(MachineListBytes({"A", "C"}, {}), QByteArray("Successful:\r\nA\r\nC\r\n\r\n"));
    EXPECT_EQ(MachineListBytes({}, {"B"}), QByteArray("\r\nFailed:\r\nB\r\n"));
    EXPECT_EQ(MachineListBytes({}, {}), QByteArray("\r\n"));
    int error = 0;
    // The return value says only that the list file failed; the system's reason comes back through
    // the error pointer.
    EXPECT_EQ(WriteMachineListFile("/nonexistent-folder/x.txt", {"A"}, {}, &error), PUSHINSTALL_E_LIST_FILE);
    EXPECT_EQ(error, ENOENT);
}

TEST(PushInstallRun, BrowsedComputersWaitForCredentialsAndTheRecordSaysBrowse)
{
    uifakes::BoundFakes fakes;
    fakes.nodeMgr.netGroups = QStringList{"LAB"};
    _Host_Net_Info installed = uifakes::NetHost("PC-A", "127.0.20.31");
    // PC-A has an agent of edition 2, version 13.0, and PC-B has none, so after browsing the state
    // cell is filled for the first and empty for the second.
    installed.KVReleaseVersion = 2;
    CopyToField(installed.KVVersion, "13.0");
    fakes.nodeMgr.netHosts["LAB"] = {installed, uifakes::NetHost("PC-B", "127.0.20.32")};
    ScriptedDeployMgr mgr;
    mgr.Bind();
    mgr.SetPackages({1});
    CPushInstallWnd w(nullptr, false);
    hvktest::OnNextModal(
        [](CQFPopWnd* popup) {
            auto* browser = static_cast<CLocalEnumWnd*>(popup);
            // The browser loads in the background, so the handler runs the event loop until the
            // root has rows and loading is over. Without this wait child(0) could be null.
            ASSERT_TRUE(hvktest::ProcessUntil(
                [&] { return browser->Root()->rowCount() > 0 && !browser->Tree()->Delegate()->IsLoading(); },
                hvktest::kAnswerMs));
            QStandardItem* lab = browser->Root()->child(0);
            ASSERT_EQ(lab->text(), "LAB");
            const QRect row = browser->Tree()->visualRect(lab->index());
            // visualRect and CheckArea are in viewport coordinates, so the click goes to the
            // viewport and not to the tree itself.
            hvktest::UserClick(browser->Tree()->viewport(),
                               browser->Tree()->Delegate()->CheckArea(row, lab->index()).center());
            hvktest::ProcessPosted();
            // Checking the group can start another load, so Confirm waits until LAB is fully
            // checked and nothing is loading; both computers must be there to be taken over.
            ASSERT_TRUE(hvktest::ProcessUntil(
                [&] {
                    return CLocalEnumTree::GetItemData(lab).checkState == ENUM_CHECK_CHECKED &&
                           !browser->Tree()->Delegate()->IsLoading();
                },
                hvktest::kAnswerMs));
            // A time wait: the record tells how long the window was open, at least this long.
            hvktest::ProcessFor(200);
            hvktest::UserClick(browser->GetBtn(CQFPopWnd::BTN_CONFIRM));
        },
        hvktest::kAnswerMs);
    QAction browse(nullptr);
    browse.setData(CPushInstallWnd::ADD_FROM_NETWORK);
    // Returns only after the handler above has confirmed the browser, so the rows can be checked
    // on the next line.
    w.on_menuitem_clicked(&browse);
    ASSERT_EQ(w.Table()->rowCount(), 2);
    EXPECT_EQ(ItemOf(w, "PC-A", PI_COL_STATE)->text(), EditionDisplayName(2) + " 13.0");
    EXPECT_EQ(ItemOf(w, "PC-B", PI_COL_STATE)->text(), QString());
    EXPECT_TRUE(mgr.addedClients.empty()) << "no query before credentials";

    // Credentials for one row, applied to all: both are queried.
    ItemOf(w, "PC-A", PI_COL_USER)->setText("admin");
    ItemOf(w, "PC-A", PI_COL_PASSWORD)->setText("secret");
    // Emits the button's signal directly, without a mouse click. The first button of the pair
    // copies this row's credentials to the other rows, which is why PC-B is queried as well.
    emit w.RowButtons(RowOf(w, "PC-A")).first->released();
    EXPECT_EQ(mgr.addedClients.size(), 2u);

    hvktest::OnNextModal([&](CQFPopWnd*) {
        After(0, [&] { w.StartInstall(); });
        // OK closes the window once the run has ended (the button waits until then).
        hvktest::WhenTrue(&w, [&] { return w.IsFinished(); }, [&] { hvktest::UserClick(w.ProceedButton()); });
    });
    w.Run();
    const std::vector<nlohmann::json> reports = uifakes::UsageReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["texts"].value(std::to_string(0x3002), ""), "Browse");
    // The browse handler kept its window open for at least 200 ms, so this is a lower bound; an
    // exact time would depend on the speed of the machine.
    EXPECT_GE(reports[0]["values"].value(std::to_string(0x3005), 0ull), 200ull) << "the browse window's time";
    // The code is 1 here, where no task failed, against 2 in the steps test, where B and D did.
    EXPECT_EQ(reports[0]["values"].value(std::to_string(0x3001), 0ull), 1ull) << "an empty list has no error";
}
