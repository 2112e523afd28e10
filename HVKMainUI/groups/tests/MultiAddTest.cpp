// The text-file import window and the multiple-add window over the fake host manager: the
// file's lines as rows, a run whose results stay with their computers while the table is
// re-sorted, the exported failed list, a password too long for the service, and closing
// during a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QHeaderView>
#include <QTableWidget>
#include <QTextCodec>
#include <QtTest/QTest>

#include "BoundFakes.h"
#include "MsgBox.h"
#include <QLabel>
#include "MultiComputerAddWnd.h"
#include "TableWgtDelegate.h"
#include "TxtImportWnd.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"
#include "hvktest/GuiTest.h"
#include "hvktest/TempFolder.h"

using Window = CMultiComputerAddWnd;

namespace {

// Same purpose as its namesake in the other test, but for the texts of the multiple-add window;
// the import window has its own context and is translated in place.
QString Tr(const char* text) { return QCoreApplication::translate("CMultiComputerAddWnd", text); }

// Opens the file without text mode, so line ends and byte-order marks reach the disk exactly as
// given. It replaces earlier content and fails on a short write as well as on a failed open. The
// file is closed when the function returns, so the window can read it at once.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lists the names in the order the rows stand at the moment of the call. Tests that do not care
// about order must sort the result; the run test takes it as the order of sending.
QStringList Machines(Window& w)
{
    QStringList names;
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        names << w.Table()->item(row, Window::COL_MACHINE)->text();
    }
    return names;
}

bool ConfirmEnabled(Window& w) { return w.GetBtn(CQFPopWnd::BTN_CONFIRM)->isEnabled(); }

}  // namespace

TEST(TextImport, BrowseSetsThePathAndImport)
{
    CTxtImportWnd window;
    EXPECT_EQ(window.GetWindowTitle(), QCoreApplication::translate("CTxtImportWnd", "Import from TXT"));
    // Without a path there is nothing to import, so the button must start out disabled.
    EXPECT_FALSE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    EXPECT_TRUE(window.PathField()->isReadOnly());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The answer is queued before the click, because the click opens the file dialog and needs it
    // there.
    hvktest::QueueFileDialogAnswer("/tmp/names/list.txt");
    hvktest::UserClick(window.BrowseButton());
    EXPECT_EQ(window.GetFilePath(), QStringLiteral("/tmp/names/list.txt")) << "this platform's separators";
    EXPECT_TRUE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    // An empty answer stands for a cancelled dialog. It follows a good choice, to show that the
    // earlier path does not survive.
    hvktest::QueueFileDialogAnswer("");
    hvktest::UserClick(window.BrowseButton());
    EXPECT_EQ(window.GetFilePath(), QString()) << "a cancelled dialog empties the field";
    EXPECT_FALSE(window.GetBtn(CQFPopWnd::BTN_OK)->isEnabled());
    EXPECT_EQ(hvktest::FileDialogCaptions().last(), QCoreApplication::translate("CTxtImportWnd", "Open File"));
}

TEST(MultiAdd, FileLinesBecomeRows)
{
    uifakes::BoundFakes fakes;
    hvktest::TempFolder dir;
    // Each case gives the raw bytes of a file and the names expected from it. In the first one,
    // seven lines come down to three names: the empty line and the one of blanks are dropped,
    // repeats of PC-1 and PC-2 are skipped, and PC-3 loses its padding and carriage return.
    struct Case {
        const char* name;
        // The UTF-16 text has 17 units, 9 + 2 for the first line and 4 + 2 for the second, at two
        // bytes each. It is copied in the machine's own byte order, which must be little-endian to
        // match the mark in front. In the expected text the literal is split after \x9f, because a
        // hex escape would take the following e as another digit.
        QByteArray bytes;
        QStringList rows;  // empty: checked below by count
        int count;
    } cases[] = {
        {"blank, repeated and padded lines",
         "PC-1\n\n  \t \nPC-2\nPC-1\n  PC-3  \r\nPC-2\n",
         {"PC-3", "PC-2", "PC-1"},
         3},
        {"a long line is cut to 127", QByteArray(200, 'x') + "\n", {QString(127, 'x')}, 1},
        {"UTF-16 with its mark",
         QByteArray("\xff\xfe", 2) +
             QByteArray(reinterpret_cast<const char*>(u"Stra\u00dfe-PC\r\nPC-\u00e9\r\n"), 2 * 17),
         {QString::fromUtf8("Stra\xc3\x9f"
                            "e-PC"),
          QString::fromUtf8("PC-\xc3\xa9")},
         2},
        {"UTF-8 with its mark", QByteArray("\xef\xbb\xbfPC-\xc3\xa9\n"), {QString::fromUtf8("PC-\xc3\xa9")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name; each write truncates what the case before left.
        const QString path = QString::fromStdString(dir.File("names.txt"));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        // A new window for each case, so that rows of an earlier file cannot count as repeats.
        Window window;
        EXPECT_FALSE(ConfirmEnabled(window));
        EXPECT_TRUE(window.ImportFile(path));
        QStringList rows = Machines(window);
        QStringList expected = c.rows;
        // Both lists are sorted, so the test fixes which names arrive but not the order of the
        // rows.
        rows.sort();
        expected.sort();
        EXPECT_EQ(rows, expected);
        EXPECT_TRUE(ConfirmEnabled(window));
    }
    Window missing;
    // A file that cannot be opened is reported by the return value and leaves the table empty.
    EXPECT_FALSE(missing.ImportFile(QString::fromStdString(dir.File("none.txt"))));
    EXPECT_EQ(missing.Table()->rowCount(), 0);
}

TEST(MultiAdd, TwoThousandRowsAtMost)
{
    uifakes::BoundFakes fakes;
    hvktest::TempFolder dir;
    QByteArray bytes;
    // Makes 2500 different names, padded to four digits so that 5 becomes PC-0005, and writes each
    // third one twice. If repeats counted toward the limit, four lines would bring three names and
    // 2000 lines would end at PC-1499; the check for PC-1999 would then fail.
    for (int i = 0; i < 2500; ++i) {
        bytes += QStringLiteral("PC-%1\n").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
        if (i % 3 == 0) {
            bytes += QStringLiteral("PC-%1\n").arg(i, 4, 10, QLatin1Char('0')).toUtf8();  // repeated: not counted
        }
    }
    const QString path = QString::fromStdString(dir.File("many.txt"));
    ASSERT_TRUE(WriteFile(path, bytes));
    Window window;
    window.AddRow("PC-0005", "kept", "");  // a name already a row counts toward the 2000
    ASSERT_TRUE(window.ImportFile(path));
    // The row added by hand and 1999 names from the file: PC-0000 to PC-1999 without PC-0005,
    // which is already there.
    EXPECT_EQ(window.Table()->rowCount(), 2000);
    EXPECT_GE(window.RowOf("PC-1999"), 0);
    // RowOf answers -1 for a name without a row, so this is the first name past the limit.
    EXPECT_EQ(window.RowOf("PC-2000"), -1);
    // The file's PC-0005 must not replace the existing row or clear the user name typed there.
    EXPECT_EQ(window.Table()->item(window.RowOf("PC-0005"), Window::COL_USER)->text(), QStringLiteral("kept"));
}

TEST(MultiAdd, ARunShowsEachResultInItsOwnRowAndExportsTheFailures)
{
    uifakes::BoundFakes fakes;
    hvktest::TempFolder dir;
    const RESULT64 refused = MakeResult(0x66, KIND_FAILED);
    // One computer out of five fails, and it is in the middle, so a result put in a wrong row
    // would show.
    fakes.nodeMgr.failures.insert("PC-C", refused);
    Window window;
    for (const char* name : {"PC-A", "PC-B", "PC-C", "PC-D", "PC-E"}) {
        window.AddRow(name, "admin", "pw");
    }
    window.AddRow("PC-A", "other", "other");
    EXPECT_EQ(window.Table()->rowCount(), 5) << "a Machine text once";
    // Apply to All from one row.
    window.Table()->item(window.RowOf("PC-B"), Window::COL_USER)->setText("root");
    // The blanks around the password are deliberate: they must reach the service untrimmed.
    window.Table()->item(window.RowOf("PC-B"), Window::COL_PASSWORD)->setText(" s3 ");
    // The first of a row's two buttons is Apply to All; it copies PC-B's user name and password to
    // the other rows.
    emit window.RowButtons(window.RowOf("PC-B")).first->released();
    // Taken before the run begins, because the table is re-sorted while the run is under way and
    // would no longer tell the order of sending.
    const QStringList order = Machines(window);

    // Makes the first add wait inside the fake. Without this the run could be over before the
    // table is sorted, and the test would prove nothing.
    fakes.nodeMgr.HoldListings();
    const QString exported = QString::fromStdString(dir.File("failed.txt"));
    QString label;
    QString info;
    // This handler does its work while Run below has the window open, so everything from the start
    // of the run to its closing happens in here.
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<Window*>(popup);
        // Re-sorted while the run waits at its first computer.
        hvktest::WhenTrue(w, [&] { return fakes.nodeMgr.addsEntered.load() > 0; }, [&, w] {
            // The sort comes first and the release second, so that all five results arrive in a
            // table whose rows may have moved.
            w->Table()->sortItems(Window::COL_MACHINE, Qt::AscendingOrder);
            fakes.nodeMgr.ReleaseListings();
        });
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        // The label counts successes out of all rows: four of five, as PC-C is refused.
        const QString done = Tr("Success\t%1 of %2").arg(4).arg(5);
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->ProgressLabel()->text() == done; }, 10000))
            << w->ProgressLabel()->text().toStdString();
        label = w->ProgressLabel()->text();
        // Once the run is over, the same two buttons change their meaning: Cancel exports the
        // failures and Confirm closes the window.
        EXPECT_EQ(w->GetBtn(CQFPopWnd::BTN_CANCEL)->text(), Tr("Export Failed List"));
        EXPECT_EQ(w->GetBtn(CQFPopWnd::BTN_CONFIRM)->text(), Tr("OK"));
        // Both the file name and the answer to the message box must be ready before the export
        // button is clicked, as both dialogs open from that click.
        hvktest::QueueFileDialogAnswer(exported);
        hvktest::OnNextModal([&](CQFPopWnd* box) {
            info = static_cast<CMsgBox*>(box)->TextLabel()->text();
            hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK));
        });
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        EXPECT_TRUE(w->isVisible()) << "the export keeps the window";
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CONFIRM);

    // Sent in the order of the rows when the run started, with the account applied to all.
    std::vector<std::string> expected;
    // The two blanks after root are one separator and the password's own leading blank; the
    // trailing one is kept as well.
    for (const QString& name : order) {
        expected.push_back("AddHost " + name.toStdString() + " root  s3 ");
    }
    EXPECT_EQ(fakes.nodeMgr.Calls(), expected);
    for (const char* name : {"PC-A", "PC-B", "PC-C", "PC-D", "PC-E"}) {
        SCOPED_TRACE(name);
        const int row = window.RowOf(name);
        ASSERT_GE(row, 0);
        // A success is stored as a bool under the result cell's user role and leaves the reason
        // empty; a failure carries the formatted error text.
        const bool ok = QString(name) != "PC-C";
        EXPECT_EQ(window.Table()->item(row, Window::COL_RESULT)->data(Qt::UserRole).toBool(), ok);
        EXPECT_EQ(window.Table()->item(row, Window::COL_REASON)->text(), ok ? QString() : FormatErrorText(refused));
    }
    EXPECT_EQ(window.Table()->item(0, Window::COL_MACHINE)->text(), QStringLiteral("PC-A")) << "sorted as asked";
    EXPECT_TRUE(info.contains(Tr("Export failed machine list success."))) << info.toStdString();
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected file is built from the window's own list of failures, and that list is then
    // checked by itself, so an empty list cannot pass.
    const QStringList failedOrder = window.FailedNames();
    QByteArray expectedFile;
    for (const QString& name : failedOrder) {
        expectedFile += name.toUtf8() + "\r\n";
    }
    EXPECT_EQ(failedOrder, QStringList({"PC-C"}));
    EXPECT_EQ(file.readAll(), expectedFile) << "those names, CR LF, no byte-order mark";
}

TEST(MultiAdd, APasswordTooLongForTheServiceFailsItsRowUnsent)
{
    uifakes::BoundFakes fakes;
    Window window;
    // The two passwords stand on either side of the limit: 127 characters are sent, 128 are
    // refused before any call is made.
    window.AddRow("PC-1", "admin", QString(127, 'p'));
    window.AddRow("PC-2", "admin", QString(128, 'p'));
    QString label;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<Window*>(popup);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
        // The refused row still counts in the total, so the run ends at one of two and does not
        // wait for an answer that will not come.
        hvktest::ProcessUntil([&] { return w->ProgressLabel()->text() == Tr("Success\t%1 of %2").arg(1).arg(2); },
                              10000);
        // Copied while the window is open; the check follows after Run has returned.
        label = w->ProgressLabel()->text();
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    EXPECT_EQ(window.Run(), CQFPopWnd::BTN_CONFIRM);
    EXPECT_EQ(label, Tr("Success\t%1 of %2").arg(1).arg(2));
    EXPECT_EQ(fakes.nodeMgr.Calls(), (std::vector<std::string>{"AddHost PC-1 admin " + std::string(127, 'p')}))
        << "127 characters go whole; 128 are not cut but refused";
    EXPECT_EQ(window.FailedNames(), QStringList({"PC-2"}));
    EXPECT_EQ(window.Table()->item(window.RowOf("PC-2"), Window::COL_REASON)->text(),
              FormatErrorText(MULTIADD_E_PASSWORD_TOO_LONG));
    // The kind is part of the result value, so callers can tell a bad argument from a refusal by
    // the service.
    EXPECT_EQ(ResultKind(MULTIADD_E_PASSWORD_TOO_LONG), static_cast<uint32_t>(KIND_BAD_ARGUMENT));
}

TEST(MultiAdd, ClosingDuringARunStopsFurtherAdds)
{
    uifakes::BoundFakes fakes;
    // Created on the heap so that the test can destroy it before counting. The destructor waits
    // for the worker, which makes the numbers read afterwards final.
    auto* window = new Window();
    for (int i = 1; i <= 4; ++i) {
        window->AddRow(QStringLiteral("PC-%1").arg(i), "admin", "pw");
    }
    // Holds the first add in the fake, so the close is certain to come in the middle of a run with
    // three rows still to go.
    fakes.nodeMgr.HoldListings();
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        hvktest::WhenTrue(popup, [&] { return fakes.nodeMgr.addsEntered.load() > 0; }, [&, popup] {
            popup->close();
            // The release comes 100 milliseconds after the close, so the worker is still held in
            // its first add when the window closes and finds the run stopped when it goes on.
            QTimer::singleShot(100, [&] { fakes.nodeMgr.ReleaseListings(); });
        });
        hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CONFIRM));
    });
    // Closing the window counts as Cancel, even though Confirm started the run.
    EXPECT_EQ(window->Run(), CQFPopWnd::BTN_CANCEL);
    delete window;  // waits for the worker
    EXPECT_EQ(fakes.nodeMgr.Calls().size(), 1u) << "the add under way finished, no further one began";
    EXPECT_EQ(fakes.nodeMgr.addsEntered.load(), 1);
}

TEST(MultiAdd, RowsComeAndGoWithTheConfirmButton)
{
    uifakes::BoundFakes fakes;
    Window window;
    window.AddRow("PC-1", "", "");
    EXPECT_TRUE(ConfirmEnabled(window));
    window.AddRow("pc-1", "", "");
    EXPECT_EQ(window.Table()->rowCount(), 2) << "another letter case is another row";
    // The second of a row's buttons deletes it. The row is looked up by name for each deletion,
    // because removing one row shifts those below it.
    emit window.RowButtons(window.RowOf("PC-1")).second->btn_released(255);
    emit window.RowButtons(window.RowOf("pc-1")).second->btn_released(255);
    EXPECT_EQ(window.Table()->rowCount(), 0);
    // The button follows the number of rows in both directions: enabled by the first one, disabled
    // again when the last one goes.
    EXPECT_FALSE(ConfirmEnabled(window));
}

namespace {

QWidget* Focus() { return QApplication::focusWidget(); }

// Both buttons must exist and be visible; the pointers are tested first, so a row without buttons
// gives false and not a crash.
bool ButtonsShow(Window& w, const QString& machine)
{
    const auto buttons = w.RowButtons(w.RowOf(machine));
    return buttons.first && buttons.second && buttons.first->isVisible() && buttons.second->isVisible();
}

}  // namespace

// Rows completed by keyboard alone: Tab reaches the table, the current row shows its Apply to
// All and delete buttons; F2 on the Username and Password cells opens them for typing; after
// a press on another row the arrows move the row's mark back; Tab goes on to the row's buttons
// and Space presses them.
TEST(MultiAdd, RowsAreCompletedByKeyboard)
{
    uifakes::BoundFakes fakes;
    Window window;
    for (const char* name : {"PC-A", "PC-B"}) {
        window.AddRow(name, "", "");
    }
    hvktest::OnNextModal([&](CQFPopWnd*) {
        CQFTableWidget* table = window.Table();
        // The pointer is parked in a corner, away from the rows, so that buttons seen later are
        // there because of the keyboard and not because of hovering.
        hvktest::UserMove(&window, QPoint(4, 4));
        EXPECT_FALSE(ButtonsShow(window, "PC-A") || ButtonsShow(window, "PC-B"));
        // The count of 20 keeps the test from tabbing forever when the table cannot be reached.
        for (int i = 0; i < 20 && Focus() != table; ++i) {
            hvktest::UserKey(&window, Qt::Key_Tab);
        }
        ASSERT_EQ(Focus(), table) << "Tab never reaches the table";
        // The name is remembered, and rows are looked up from it later.
        const QString current = table->item(table->currentRow(), Window::COL_MACHINE)->text();
        EXPECT_TRUE(ButtonsShow(window, current));
        for (int i = 0; i < 6 && table->currentColumn() != Window::COL_USER; ++i) {
            hvktest::UserKey(&window, Qt::Key_Right);
        }
        ASSERT_EQ(table->currentColumn(), Window::COL_USER);
        // The same keys serve both cells: F2 opens an editor, Return stores the text and Right
        // moves on. So root lands in Username and toor in Password, the column after it.
        for (const char* text : {"root", "toor"}) {
            hvktest::UserKey(&window, Qt::Key_F2);
            // The editor is found through the keyboard focus, which also proves that typing would
            // go into it without a click.
            auto* editor = qobject_cast<QLineEdit*>(Focus());
            ASSERT_NE(editor, nullptr) << "F2 opened no editor";
            hvktest::UserType(editor, text);
            hvktest::UserKey(&window, Qt::Key_Return);
            hvktest::UserKey(&window, Qt::Key_Right);
        }
        const int row = window.RowOf(current);
        EXPECT_EQ(table->item(row, Window::COL_USER)->text(), "root");
        EXPECT_EQ(table->item(row, Window::COL_PASSWORD)->text(), "toor");

        // A press on the other row, then the arrows back: the row the keys chose is the one
        // marked as chosen, not the one pressed.
        const QString other = current == "PC-A" ? "PC-B" : "PC-A";
        auto* delegate = qobject_cast<CTableWgtDelegate*>(table->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        // The press moves the delegate's mark to the other row, which sets up the disagreement
        // that the arrow key must resolve.
        hvktest::UserClick(table->viewport(),
                           table->visualRect(table->model()->index(window.RowOf(other), Window::COL_MACHINE)).center());
        hvktest::UserMove(&window, QPoint(4, 4));
        EXPECT_EQ(delegate->PressedRow(), window.RowOf(other));
        // With two rows, the way back depends on where the other one stands: Down if it is above,
        // Up if it is below.
        hvktest::UserKey(&window, window.RowOf(other) < row ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(table->currentRow(), row);
        EXPECT_EQ(delegate->PressedRow(), row) << "the mark stayed on the row pressed";

        // From the table, Tab must enter the current row's buttons, first Apply to All and then
        // delete.
        hvktest::UserKey(&window, Qt::Key_Tab);
        EXPECT_EQ(Focus(), window.RowButtons(row).first);
        hvktest::UserKey(&window, Qt::Key_Space);
        // The other row had an empty password, so finding toor there shows that Space really
        // pressed the button.
        EXPECT_EQ(table->item(window.RowOf(other), Window::COL_PASSWORD)->text(), "toor") << "applied to all";
        hvktest::UserKey(&window, Qt::Key_Tab);
        EXPECT_EQ(Focus(), window.RowButtons(row).second);
        hvktest::UserKey(&window, Qt::Key_Space);
        // Space on the delete button removed the current row, and the other one is left.
        EXPECT_EQ(Machines(window), QStringList{other});
        // The result is set before UnRun ends the window's loop, which lets Run below return.
        window.SetResult(CQFPopWnd::BTN_CANCEL);
        window.UnRun();
    });
    window.Run();
}
