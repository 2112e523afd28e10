// What every step of the console scenario uses: the independent views of the service's state,
// the login pass, the main window's start and end, and the screenshot probes.
#include "ConsoleScenario.h"

#include <sqlite3.h>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTreeWidgetItem>
#include <cstdio>
#include <memory>
#include <string>
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "ConsoleConfig.h"
#include "RightBase.h"
#include "RightContent.h"
#include "RightTitle.h"
#include "ServerLoginWnd.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/InstallTargets.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

// Collects the table names first and then dumps each table with its own query. A database that
// can't be opened gives an empty string, so a text's absence from the result only means something
// when the result isn't empty.
std::string AllTexts(const std::string& database)
{
    std::string all;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, so it is closed here too;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return all;
    }
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table'", -1, &statement, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    // Finalizing resets nothing in the variable, but the next prepare overwrites it, and a failed
    // prepare sets it to null, which finalize accepts.
    sqlite3_finalize(statement);
    for (const std::string& table : tables) {
        // The quotes let a table name that is also an SQL keyword, or that holds spaces, be
        // selected from.
        const std::string sql = "select * from \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                    // The pointer is fetched before the byte count because the fetch may convert
                    // the value, and the count then belongs to the converted form. Numbers come
                    // out as text and NULL as an empty line: a row of 7, NULL and "ab" adds
                    // "7\n\nab\n".
                    const void* blob = sqlite3_column_blob(statement, c);
                    all.append(static_cast<const char*>(blob ? blob : ""), sqlite3_column_bytes(statement, c));
                    all += '\n';
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return all;
}

QString Text16(const std::u16string& text) { return QString::fromStdU16String(text); }

// Compares the first column exactly, case included, and looks at top-level rows only. With
// duplicate names the first one wins; a null list or an unknown name gives null.
QTreeWidgetItem* RowOf(QTreeWidget* list, const QString& name)
{
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
}

// Reads the view's model, not widget items. The returned index is only good until the model
// changes, so look it up again after a refresh.
QModelIndex PageRowOf(CPageList* list, const QString& name)
{
    QAbstractItemModel* model = list ? list->View()->model() : nullptr;
    for (int i = 0; model && i < model->rowCount(); ++i) {
        if (model->index(i, 0).data().toString() == name) {
            return model->index(i, 0);
        }
    }
    return QModelIndex();
}

// Sorting makes the result independent of the order on screen; duplicate names stay in it.
QStringList PageRowNames(CPageList* list)
{
    QStringList names;
    QAbstractItemModel* model = list ? list->View()->model() : nullptr;
    for (int i = 0; model && i < model->rowCount(); ++i) {
        names << model->index(i, 0).data().toString();
    }
    names.sort();
    return names;
}

bool UserPickRow(CPageList* list, const QModelIndex& row)
{
    QAbstractItemView* view = list->View();
    // Scrolling has to come first: visualRect() gives viewport coordinates, which depend on the
    // scroll position.
    view->scrollTo(row);
    hvktest::UserClick(view->viewport(), view->visualRect(row).center());
    const QModelIndexList selected = view->selectionModel()->selectedRows(0);
    // selectedRows(0) answers with first-column indexes, so the wanted row is mapped to its first
    // column before comparing.
    return selected.size() == 1 && selected.first() == row.sibling(row.row(), 0);
}

QStringList RowNames(QTreeWidget* list)
{
    QStringList names;
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        names << list->topLevelItem(i)->text(0);
    }
    names.sort();
    return names;
}

void ClickTitleButton(CRightBase* page, int command)
{
    CQFToolButton* button = page ? page->GetTitleBar()->GetToolBtn(command) : nullptr;
    // A missing page or button fails at once, while a hidden or disabled button gets up to
    // kLongWait (two minutes). The assertion leaves only this function, so a caller that must not
    // go on has to check HasFatalFailure().
    ASSERT_TRUE(button && hvktest::ProcessUntil([&] { return button->isVisible() && button->isEnabled(); },
                                                kLongWait))
        << "the page does not offer command " << command;
    hvktest::UserClick(button);
}

void ExpectProbes(QWidget* widget, const QString& name, const std::vector<Probe>& probes)
{
    // Delivers pending events first, so that the picture shows the window's current state.
    hvktest::ProcessPosted();
    hvktest::SaveScreenshot(widget, name);
    const QImage image = hvktest::Grab(widget);
    for (const Probe& probe : probes) {
        const QColor seen = image.pixelColor(probe.point);
        // Compared as "#rrggbb" names, which leaves out alpha and makes a failure readable. A
        // mismatch doesn't stop the loop, so the remaining probes are still checked.
        EXPECT_EQ(seen.name().toStdString(), probe.expected.name().toStdString())
            << name.toStdString() << " at " << probe.point.x() << "," << probe.point.y();
    }
}

// The main window: its title bar, the navigation's ground and the page's ground.
void ExpectMainWindowProbes(QWidget* window, const QString& name)
{
    // The points are fixed for the 1175 x 832 size that OpenMainWindow() gives the window; after a
    // change of size or layout they must be chosen anew.
    ExpectProbes(window, name,
                 {{{300, 15}, QColor("#3c434b")}, {{100, 700}, QColor("#ffffff")}, {{700, 700}, QColor("#ffffff")}});
}

void ConsoleScenario::TearDown()
{
    // These are the addresses the scenario prepares as install targets, each with a folder of that
    // name below targetsRoot. GoogleTest runs this after a fatal failure too, and before the
    // fixture's members are destroyed.
    for (const char* address : {"/127.0.22.21", "/127.0.22.22"}) {
        hvktest::StopInstalledAgent(targetsRoot + address);
    }
}

std::string ConsoleScenario::Cli(const std::vector<std::string>& arguments, const std::u16string& password)
{
    hvktest::ChildProcess cli;
    std::vector<std::string> argv = {hvktest::BinFolder() + "/hvk-console-cli", "--server",
                                     system->ServiceAddress()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The tool gets its own data and configuration folders and its own source address, so it
    // shares none of these with the console in this process.
    if (!cli.Start(argv, {{"HVK_COMMON_APPDATA", cliFolder.Path()},
                          {"XDG_CONFIG_HOME", cliFolder.Path() + "/config"},
                          {"HVK_MC_SOURCE_ADDRESS", "127.0.22.3"},
                          {"HVK_MODULE_DIR", ""}})) {
        return std::string();
    }
    // The password goes through standard input, which keeps it out of the argument list.
    cli.SendLine(Text16(password).toStdString());
    cli.CloseInput();
    std::string output = cli.ReadOutput(60000);
    const int status = cli.Wait(30000);
    if (status != 0) {
        // Some calls expect a refusal: the caller decides; what the program said is kept here.
        std::fprintf(stderr, "hvk-console-cli %s: status %d\n%s", arguments.empty() ? "" : arguments[0].c_str(),
                     status, output.c_str());
    }
    return status == 0 ? output : std::string();
}

bool ConsoleScenario::LogIn(const QString& password, const QString& screenshot)
{
    auto* login = new CServerLoginWnd(true);
    QString error;
    // Registered before Run(), which does not return until the window has ended; the handler does
    // its work from inside that call.
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* w = static_cast<CServerLoginWnd*>(popup);
            w->ServerBox()->setEditText(QString::fromStdString(system->ServiceAddress()));
            w->UserEdit()->setText(Text16(system->AdminUser()));
            w->PasswordEdit()->setText(password);
            if (!screenshot.isEmpty()) {
                // The title bar, the window's ground and the OK button.
                ExpectProbes(w, screenshot,
                             {{{250, 20}, QColor("#4baeb2")}, {{250, 250}, QColor("#ffffff")},
                              {{330, 317}, QColor("#4baeb2")}});
            }
            hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
            // A window still open after OK counts as a refused login: its message is kept, and
            // Cancel ends the window so that Run() can return.
            if (w->isVisible()) {
                error = w->ErrorLabel()->text();
                hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        },
        kLongWait);
    login->Run();
    // Read before the close timer starts, so that the window isn't touched once its closing is
    // under way.
    const bool loggedIn = login->IsLoggedIn();
    login->StartCloseTimer();
    // A refusal with a message fails the test as well as returning false, so this pass suits only
    // logins that should succeed.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return loggedIn;
}

void ConsoleScenario::OpenMainWindow()
{
    window = new CMainWin(&loop);
    window->resize(1175, 832);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->LeftContent()->GroupList()->topLevelItemCount() >= 1; },
                                      kLongWait));
}

void ConsoleScenario::EndMainWindow(const std::function<void()>& command)
{
    // Queued so that the command runs inside loop.exec(). Called directly, it could quit the loop
    // before it had started, and exec() would then wait on.
    QMetaObject::invokeMethod(window, command, Qt::QueuedConnection);
    loop.exec();
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    // Waits for the registered live objects to go before the window is deleted, since their
    // workers may still be using it.
    hvktest::ProcessUntil([&] { return registry->Count() == 0; }, kLongWait);
    delete window;
    window = nullptr;
}

CGroups* ConsoleScenario::GroupsPage()
{
    window->LeftContent()->RefreshGroupList(false, false);
    // The default group is taken to be the first navigation row; null is returned when there are
    // no rows.
    QTreeWidgetItem* defaults = window->LeftContent()->GroupList()->topLevelItem(0);
    if (defaults == nullptr) {
        return nullptr;
    }
    hvktest::UserClickRow(window->LeftContent()->GroupList(), defaults);
    auto* page = qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS));
    // The click's effect is awaited until the page's current list has the id "0". A timeout is
    // recorded as a failure but the page is still returned, and it can be null.
    EXPECT_TRUE(page && hvktest::ProcessUntil(
                            [&] { return page->CurrentList() && page->CurrentList()->GetListId() == "0"; }, 60000));
    return page;
}

QString ConsoleScenario::NavigationCount(const QString& name)
{
    // Refreshed first so that the count is a current one. An unknown group gives an empty string,
    // which differs from a group without computers.
    window->LeftContent()->RefreshGroupList(false, false);
    QTreeWidgetItem* row = RowOf(window->LeftContent()->GroupList(), name);
    return row ? row->text(1) : QString();
}

}  // namespace scenario
