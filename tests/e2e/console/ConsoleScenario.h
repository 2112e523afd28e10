// The console scenario's fixture: one system (hvk-service, three agents, two install targets on
// loopback) for every step, the console's windows in this process, and the independent views
// of the service's state (hvk-console-cli and "HVK.DB" opened read-only). Each step lives in a
// file of its own.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QEventLoop>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/OutputCapture.h"
#include "hvktest/TempFolder.h"

#include "PageList.h"

class CGroups;
class CMainWin;
class CRightBase;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace scenario {

constexpr int kLongWait = 120000;
constexpr char kNewPassword[] = "Scenario-Changed-54217";
constexpr char kTargetPassword[] = "Target-Account-54231";
constexpr char kMailPassword[] = "Mail-Account-54280";
constexpr char kTaskName[] = "Scenario files";
constexpr char kWrongTargetPassword[] = "Wrong-54232";
// The scenario's first line of its own output, to tell that the output was captured.
constexpr char kCaptureMark[] = "console scenario: this program's output is kept from here on";

// Every text value of the database's tables, one per line (to look for secrets in).
std::string AllTexts(const std::string& database);
QString Text16(const std::u16string& text);
QTreeWidgetItem* RowOf(QTreeWidget* list, const QString& name);
// The first column of every top-level row, sorted.
QStringList RowNames(QTreeWidget* list);
// The same in a page's list (the Groups page's shows its rows through a model): the row of a
// computer's name (invalid when none) and the names in order.
QModelIndex PageRowOf(CPageList* list, const QString& name);
QStringList PageRowNames(CPageList* list);
// Clicks the row on its first cell, scrolled into sight first, as a person picks it; true
// when it is then the one row selected.
bool UserPickRow(CPageList* list, const QModelIndex& row);
// A click on the button of the page's title bar for the command, as a user gives it (once the
// bar offers it: shown and enabled).
void ClickTitleButton(CRightBase* page, int command);

// Probes of a screenshot: the colours at a few points of the window as it paints now.
struct Probe {
    QPoint point;
    QColor expected;
};
void ExpectProbes(QWidget* widget, const QString& name, const std::vector<Probe>& probes);
// The main window: its title bar, the navigation's ground and the page's ground.
void ExpectMainWindowProbes(QWidget* window, const QString& name);

class ConsoleScenario : public ::testing::Test {
protected:
    // The agents an installation started are no child of this test.
    void TearDown() override;

    // The service as another console sees it: hvk-console-cli's output of a command (empty
    // with the reason on failure).
    std::string Cli(const std::vector<std::string>& arguments, const std::u16string& password);
    // One pass of the login window; true when it logged in.
    bool LogIn(const QString& password, const QString& screenshot);
    // A main window after its first refresh.
    void OpenMainWindow();
    // Ends the main window's loop through its own command and waits for its workers.
    void EndMainWindow(const std::function<void()>& command);
    // The Groups page on the default group, chosen in the navigation as a user does.
    CGroups* GroupsPage();
    // The navigation's count of a group ("ready/all").
    QString NavigationCount(const QString& name);

    // Steps.
    void LogInChangePasswordAndLogInAgain();
    void AddTheComputers();
    void MakeTheGroups();
    void InstallAnAgent();
    void MakeAFileTask();
    void MakeOneComputerTask();
    void ReadTheLogs();
    void StopAndRestartAnAgent();
    void Quit();

    // This program's own output, looked through for typed passwords at the end.
    std::unique_ptr<hvktest::OutputCapture> output;
    std::unique_ptr<hvktest::ConsoleSystem> system;
    hvktest::TempFolder targets{"hvk-console-scenario-targets-"};
    const std::string targetsRoot = targets.Path() + "/computers";
    std::unique_ptr<hvktest::ConsoleSession> session;
    hvktest::TempFolder files{"hvk-console-scenario-"};
    hvktest::TempFolder cliFolder{"hvk-console-scenario-cli-"};
    hvktest::TempFolder computerFixture{"hvk-console-scenario-disks-"};
    std::unique_ptr<hvktest::EnvironmentScope> names;
    std::u16string password;
    QEventLoop loop;
    CMainWin* window = nullptr;
    QString staticGroupId;
    QString fileTaskId;
};

}  // namespace scenario
