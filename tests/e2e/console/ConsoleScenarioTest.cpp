// The whole console as an administrator uses it: the login window, the main window with its
// pages and the windows they open, all in this process, against hvk-service and three agents
// on loopback (one system for the whole scenario). What the windows show is checked against
// the service's own state, read independently through hvk-console-cli and "HVK.DB" opened
// read-only.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QStandardItem>
#include <QTranslator>
#include <QTimer>
#include <signal.h>
#include <QTreeWidgetItem>
#include <QtTest/QTest>
#include <memory>
#include <string>

#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "LogDetail.h"
#include "LogExport.h"
#include "Logs.h"
#include "EnumGroupMachine.h"
#include "GroupAddWnd.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "LocalEnumTree.h"
#include "MachineDetail.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "PasswordModifyWnd.h"
#include "PushInstallColumns.h"
#include "PushInstallSettings.h"
#include "PushInstallWnd.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "ServerLoginWnd.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ChildProcess.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/InstallTargets.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace {

constexpr int kLongWait = 120000;
const char kNewPassword[] = "Scenario-Changed-54217";
const char kTargetPassword[] = "Target-Account-54231";

// Every text value of the database's tables, one per line (to look for secrets in).
std::string AllTexts(const std::string& database)
{
    std::string all;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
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
    sqlite3_finalize(statement);
    for (const std::string& table : tables) {
        const std::string sql = "select * from \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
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

QTreeWidgetItem* RowOf(QTreeWidget* list, const QString& name)
{
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == name) {
            return list->topLevelItem(i);
        }
    }
    return nullptr;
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

// Probes of a screenshot: the colours at a few points of the window as it paints now.
struct Probe {
    QPoint point;
    QColor expected;
};

void ExpectProbes(QWidget* widget, const QString& name, const std::vector<Probe>& probes)
{
    hvktest::ProcessFor(200);
    hvktest::SaveScreenshot(widget, name);
    const QImage image = hvktest::Grab(widget);
    for (const Probe& probe : probes) {
        const QColor seen = image.pixelColor(probe.point);
        EXPECT_EQ(seen.name().toStdString(), probe.expected.name().toStdString())
            << name.toStdString() << " at " << probe.point.x() << "," << probe.point.y();
    }
}

// The main window: its title bar, the navigation's ground and the page's ground.
void ExpectMainWindowProbes(QWidget* window, const QString& name)
{
    ExpectProbes(window, name,
                 {{{300, 15}, QColor("#3c434b")}, {{100, 700}, QColor("#ffffff")}, {{700, 700}, QColor("#ffffff")}});
}

class ConsoleScenario : public ::testing::Test {
protected:
    // The agents an installation started are no child of this test.
    void TearDown() override
    {
        for (const char* address : {"/127.0.22.21", "/127.0.22.22"}) {
            hvktest::StopInstalledAgent(targetsRoot + address);
        }
    }

    // The service as another console sees it: hvk-console-cli's output of a command (empty
    // with the reason on failure).
    std::string Cli(const std::vector<std::string>& arguments, const std::u16string& password)
    {
        hvktest::ChildProcess cli;
        std::vector<std::string> argv = {hvktest::BinFolder() + "/hvk-console-cli", "--server",
                                         system->ServiceAddress()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!cli.Start(argv, {{"HVK_COMMON_APPDATA", cliFolder.Path()},
                              {"XDG_CONFIG_HOME", cliFolder.Path() + "/config"},
                              {"HVK_MC_SOURCE_ADDRESS", "127.0.22.3"},
                              {"HVK_MODULE_DIR", ""}})) {
            return std::string();
        }
        cli.SendLine(Utf16ToUtf8Text(password));
        cli.CloseInput();
        std::string output = cli.ReadOutput(60000);
        const int status = cli.Wait(30000);
        return status == 0 ? output : std::string();
    }
    static std::string Utf16ToUtf8Text(const std::u16string& text) { return Text16(text).toStdString(); }

    // One pass of the login window; true when it logged in.
    bool LogIn(const QString& password, const QString& screenshot)
    {
        auto* login = new CServerLoginWnd(true);
        QString error;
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
                QTest::mouseClick(w->GetBtn(CQFPopWnd::BTN_OK), Qt::LeftButton);
                if (w->isVisible()) {
                    error = w->ErrorLabel()->text();
                    QTest::mouseClick(w->GetBtn(CQFPopWnd::BTN_CANCEL), Qt::LeftButton);
                }
            },
            kLongWait);
        login->Run();
        const bool loggedIn = login->IsLoggedIn();
        login->StartCloseTimer();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return loggedIn;
    }

    // A main window after its first refresh.
    void OpenMainWindow()
    {
        window = new CMainWin(&loop);
        window->resize(1175, 832);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return window->LeftContent()->GroupList()->topLevelItemCount() >= 1; },
                                          kLongWait));
    }

    // Ends the main window's loop through its own command and waits for its workers.
    void EndMainWindow(const std::function<void()>& command)
    {
        QMetaObject::invokeMethod(window, command, Qt::QueuedConnection);
        loop.exec();
        COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
        hvktest::ProcessUntil([&] { return registry->Count() == 0; }, kLongWait);
        delete window;
        window = nullptr;
    }

    // The Groups page on the default group, chosen in the navigation as a user does.
    CGroups* GroupsPage()
    {
        window->LeftContent()->RefreshGroupList(false, false);
        QTreeWidgetItem* defaults = window->LeftContent()->GroupList()->topLevelItem(0);
        if (defaults == nullptr) {
            return nullptr;
        }
        emit window->LeftContent()->GroupList()->itemPressed(defaults, 0);
        auto* page = qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS));
        EXPECT_TRUE(page && hvktest::ProcessUntil(
                                [&] { return page->CurrentList() && page->CurrentList()->GetListId() == "0"; }, 60000));
        return page;
    }

    // The navigation's count of a group ("ready/all").
    QString NavigationCount(const QString& name)
    {
        window->LeftContent()->RefreshGroupList(false, false);
        QTreeWidgetItem* row = RowOf(window->LeftContent()->GroupList(), name);
        return row ? row->text(1) : QString();
    }

    // Steps.
    void LogInChangePasswordAndLogInAgain();
    void AddTheComputers();
    void MakeTheGroups();
    void InstallAnAgent();
    void ReadTheLogs();
    void StopAndRestartAnAgent();
    void Quit();

    std::unique_ptr<hvktest::ConsoleSystem> system;
    hvktest::TempFolder targets{"hvk-console-scenario-targets-"};
    const std::string targetsRoot = targets.Path() + "/computers";
    std::unique_ptr<hvktest::ConsoleSession> session;
    hvktest::TempFolder files{"hvk-console-scenario-"};
    hvktest::TempFolder cliFolder{"hvk-console-scenario-cli-"};
    std::unique_ptr<hvktest::EnvironmentScope> names;
    std::u16string password;
    QEventLoop loop;
    CMainWin* window = nullptr;
    QString staticGroupId;
};

void ConsoleScenario::LogInChangePasswordAndLogInAgain()
{
    ASSERT_TRUE(LogIn(Text16(system->AdminPassword()), QStringLiteral("console_scenario_login")));
    OpenMainWindow();
    const std::string database = system->ServiceDatabase();
    const long long before = hvktest::DatabaseCount(database, "select count(*) from UIUser");
    ASSERT_EQ(before, 1);

    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CPasswordModifyWnd*>(popup);
        w->OldEdit()->setText(Text16(system->AdminPassword()));
        w->NewEdit()->setText(kNewPassword);
        w->ConfirmEdit()->setText(kNewPassword);
        QTest::mouseClick(w->GetBtn(CQFPopWnd::BTN_OK), Qt::LeftButton);
    }, kLongWait);
    window->ChangePassword();
    password = QString(kNewPassword).toStdU16String();
    EXPECT_FALSE(Cli({"groups"}, password).empty()) << "the service takes the new password";
    EXPECT_TRUE(Cli({"groups"}, system->AdminPassword()).empty()) << "and no longer the old one";

    hvktest::OnNextModal([](CQFPopWnd* popup) { popup->close(); });
    window->ShowAbout();
    hvktest::OnNextModal([](CQFPopWnd* popup) { popup->GetBtn(CQFPopWnd::BTN_CANCEL)->click(); });
    window->ShowSettings();
    EXPECT_EQ(window->GetRestartMode(), RESTART_QUIT);

    EndMainWindow([this] { window->onLogout(); });
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from UIUser"), 1);
    ASSERT_TRUE(LogIn(kNewPassword, QString()));
    OpenMainWindow();
}

void ConsoleScenario::AddTheComputers()
{
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    const std::string database = system->ServiceDatabase();
    const QString account = Text16(system->AgentAccount());
    auto rows = [&](int count) {
        return hvktest::ProcessUntil(
            [&] { return page->CurrentList() && page->CurrentList()->topLevelItemCount() == count; }, 60000);
    };
    // The add-computer window as typed: by address, by name, by address.
    const std::vector<std::pair<QString, size_t>> typed = {
        {"127.0.22.11", 0}, {"E2EPC12", 1}, {"127.0.22.13", 2}};
    for (const auto& [computer, agent] : typed) {
        hvktest::OnNextModal(
            [&, computer = computer, agent = agent](CQFPopWnd* popup) {
                auto* w = static_cast<CComputerAddWnd*>(popup);
                w->NameField()->setEditText(computer);
                w->UserField()->setText(account);
                w->PasswordField()->setText(Text16(system->AgentPassword(agent)));
                QTest::mouseClick(w->GetBtn(CQFPopWnd::BTN_CONFIRM), Qt::LeftButton);
            },
            kLongWait);
        page->OnOperation(OPBTN_ADD_COMPUTER, QString());
        ASSERT_TRUE(rows(static_cast<int>(agent) + 1)) << computer.toStdString() << ": " << system->ServiceLog();
    }
    EXPECT_EQ(RowNames(page->CurrentList()), QStringList({"E2EPC11", "E2EPC12", "E2EPC13"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from Station"), 3);
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return window->LeftContent()->GroupList()->topLevelItem(0)->text(1) == "3/3" ||
                     NavigationCount(window->LeftContent()->GroupList()->topLevelItem(0)->text(0)) == "3/3"; },
        kLongWait))
        << "all three ready in the navigation";
    const std::string hosts = Cli({"hosts"}, password);
    for (const char* name : {"E2EPC11", "E2EPC12", "E2EPC13"}) {
        EXPECT_NE(hosts.find(std::string(name) + "  127.0.22."), std::string::npos) << hosts;
    }
    size_t ready = 0;
    for (size_t at = hosts.find("state=ready"); at != std::string::npos; at = hosts.find("state=ready", at + 1)) {
        ++ready;
    }
    EXPECT_EQ(ready, 3u) << hosts;

    // One computer's details.
    QTreeWidgetItem* eleven = RowOf(page->CurrentList(), "E2EPC11");
    ASSERT_NE(eleven, nullptr);
    page->CurrentList()->clearSelection();
    eleven->setSelected(true);
    emit page->CurrentList()->itemPressed(eleven, 0);
    QString hardware;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        hardware = static_cast<CMachineDetail*>(popup)->HardwareLabel()->text();
        QTest::mouseClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL), Qt::LeftButton);
    }, kLongWait);
    page->OnOperation(OPBTN_COMPUTER_INFO, QString());
    EXPECT_TRUE(hardware.contains(QCoreApplication::translate("CMachineDetail", "Memory: "))) << hardware.toStdString();
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_groups"));
}

void ConsoleScenario::MakeTheGroups()
{
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    const std::string database = system->ServiceDatabase();
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    auto newGroup = [&](const std::function<void(CGroupAddWnd*)>& fill) {
        const QStringList before = shared->GetGroupIds(true, true);
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            auto* w = static_cast<CGroupAddWnd*>(popup);
            fill(w);
            QTest::mouseClick(w->OkButton(), Qt::LeftButton);
        }, kLongWait);
        page->OnOperation(OPBTN_NEW_GROUP, QString());
        for (const QString& id : shared->GetGroupIds(true, true)) {
            if (!before.contains(id)) {
                return id;
            }
        }
        return QString();
    };

    // A static group with agents 1 and 2, picked in the picker.
    staticGroupId = newGroup([](CGroupAddWnd* w) { w->NameField()->setText("Scenario Static"); });
    ASSERT_FALSE(staticGroupId.isEmpty());
    // Opened from its row in the navigation, as a user does.
    window->LeftContent()->RefreshGroupList(false, false);
    QTreeWidgetItem* staticRow = RowOf(window->LeftContent()->GroupList(), "Scenario Static");
    ASSERT_NE(staticRow, nullptr);
    emit window->LeftContent()->GroupList()->itemPressed(staticRow, 0);
    page = qobject_cast<CGroups*>(window->RightContent()->GetPage(PAGE_KIND_GROUPS));
    ASSERT_TRUE(hvktest::ProcessUntil(
        [&] { return page->CurrentList() && page->CurrentList()->GetListId() == staticGroupId; }, 60000))
        << (page->CurrentList() ? page->CurrentList()->GetListId().toStdString() : std::string("no list"));
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* picker = static_cast<CEnumGroupMachine*>(popup);
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return picker->Root()->rowCount() > 0 && !picker->IsLoading(); },
                                          kLongWait));
        QStandardItem* defaults = picker->Root()->child(0);
        emit picker->Tree()->sigExpanded(defaults->index());
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return defaults->rowCount() == 3 && !picker->IsLoading(); },
                                          kLongWait));
        for (int i = 0; i < defaults->rowCount(); ++i) {
            QStandardItem* computer = defaults->child(i);
            if (computer->text().startsWith("E2EPC11") || computer->text().startsWith("E2EPC12")) {
                CLocalEnumTree::SetItemData(computer, 0, ENUM_KIND_COMPUTER, ENUM_CHECK_CHECKED);
                picker->Tree()->Delegate()->PropagateCheckState(computer);
            }
        }
        QTest::mouseClick(picker->GetBtn(CQFPopWnd::BTN_OK), Qt::LeftButton);
    }, kLongWait);
    page->OnOperation(OPBTN_ADD_TO_GROUP, QString());
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return page->CurrentList() && page->CurrentList()->topLevelItemCount() == 2; }, 60000));
    EXPECT_EQ(RowNames(page->CurrentList()), QStringList({"E2EPC11", "E2EPC12"}));
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from GroupMember where GroupID = " + staticGroupId.toStdString()), 2);

    // A rule group by address range and one by the computers' system.
    const QString range = newGroup([](CGroupAddWnd* w) {
        w->NameField()->setText("Scenario Range");
        w->IpCheck()->click();
        w->StartAddress()->setIP("127.0.22.11");
        w->EndAddress()->setIP("127.0.22.12");
    });
    EXPECT_FALSE(range.isEmpty());
    const std::string hosts = Cli({"hosts"}, password);
    const size_t os = hosts.find("os=");
    ASSERT_NE(os, std::string::npos) << hosts;
    const int osType = std::atoi(hosts.c_str() + os + 3);
    const QString bySystem = newGroup([&](CGroupAddWnd* w) {
        w->NameField()->setText("Scenario System");
        w->OsCheck()->click();
        w->OsCombo()->setCurrentIndex(osType);
    });
    EXPECT_FALSE(bySystem.isEmpty());

    // Their counts in the navigation, as the service counts them.
    const struct {
        const char* name;
        const char* count;
    } expected[] = {{"Scenario Static", "2/2"}, {"Scenario Range", "2/2"}, {"Scenario System", "3/3"}};
    const std::string groups = Cli({"groups"}, password);
    for (const auto& group : expected) {
        EXPECT_TRUE(hvktest::ProcessUntil([&] { return NavigationCount(group.name) == group.count; }, 60000))
            << group.name << ": " << NavigationCount(group.name).toStdString();
        const std::string count(group.count);
        const std::string line = std::string(group.name) + "  computers=" + count.substr(2) +
                                 "  ready=" + count.substr(0, 1);
        EXPECT_NE(groups.find(line), std::string::npos) << line << " in " << groups;
    }
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from SGroup where Name like 'Scenario %'"), 3);
}

void ConsoleScenario::InstallAnAgent()
{
    // The settings: an install folder saved, and the agent package uploaded.
    {
        CPushInstallSettings settings(window);
        settings.show();
        settings.PathEdit()->setText("D:\\Apps");
        ASSERT_EQ(settings.SaveSettings(), 0u);
        hvktest::QueueFileDialogAnswer(QString::fromStdString(hvktest::BinFolder() + "/" HVK_AGENT_PACKAGE_NAME));
        settings.UploadButton()->click();
        ASSERT_TRUE(hvktest::ProcessUntil(
            [&] {
                return settings.Record().State == SETUP_STATE_SUCCEEDED || settings.Record().State == SETUP_STATE_FAILED;
            },
            kLongWait));
        EXPECT_EQ(settings.Record().State, SETUP_STATE_SUCCEEDED) << std::hex << settings.Record().err;
    }

    // The remote-installation window: one target with its account, one with a wrong password.
    CPushInstallWnd w(window, false);
    w.resize(1000, 640);
    w.show();
    const QString right = kTargetPassword;
    for (const auto& [name, typed] : {std::pair<QString, QString>{"E2ETARGET1", right}, {"E2ETARGET2", "Wrong-54232"}}) {
        w.AddComputer({name, "installer", typed, QString()});
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return !w.ClientInfoTimer()->isActive(); }, 180000));
    }
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return w.ProceedButton()->isEnabled(); }, 60000));
    QTimer::singleShot(0, [&] { w.ProceedButton()->click(); });
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return w.IsFinished(); }, 600000));
    EXPECT_EQ(w.Succeeded(), QStringList({"E2ETARGET1"}));
    EXPECT_EQ(w.Failed(), QStringList({"E2ETARGET2"}));
    // The title bar, the table's ground and the OK button.
    ExpectProbes(&w, QStringLiteral("console_scenario_remote_installation"),
                 {{{300, 20}, QColor("#4baeb2")}, {{500, 400}, QColor("#ffffff")}, {{780, 562}, QColor("#4baeb2")}});
    // The failure's help link.
    int failedRow = -1;
    for (int row = 0; row < w.Table()->rowCount(); ++row) {
        if (w.Table()->item(row, PI_COL_MACHINE)->text() == "E2ETARGET2") {
            failedRow = row;
        }
    }
    ASSERT_GE(failedRow, 0);
    QTableWidgetItem* failed = w.Table()->item(failedRow, PI_COL_DETAILS);
    EXPECT_TRUE(failed->text().startsWith("0x(")) << failed->text().toStdString();
    const int linksBefore = hvktest::OpenedUrls().size();
    w.on_item_clicked(failed);
    ASSERT_EQ(hvktest::OpenedUrls().size(), linksBefore + 1);
    EXPECT_EQ(hvktest::OpenedUrls().last().toString(), GetUrlFromIni("remoteHelpUrl"));

    // The machine list.
    const std::string list = files.File("MachineName.txt");
    hvktest::QueueFileDialogAnswer(QString::fromStdString(list));
    hvktest::OnNextModal([](CQFPopWnd* box) { box->GetBtn(CQFPopWnd::BTN_OK)->click(); });
    w.GetBtn(CQFPopWnd::BTN_CANCEL)->click();
    EXPECT_EQ(hvktest::ReadTextFile(list), "Successful:\r\nE2ETARGET1\r\n\r\nFailed:\r\nE2ETARGET2\r\n");
    w.ProceedButton()->click();
    EXPECT_TRUE(w.IsEnded());
    w.hide();

    // The installed agent, added in the Groups page's window, becomes ready.
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* add = static_cast<CComputerAddWnd*>(popup);
            add->NameField()->setEditText("E2ETARGET1");
            add->UserField()->setText("installer");
            add->PasswordField()->setText(kTargetPassword);
            QTest::mouseClick(add->GetBtn(CQFPopWnd::BTN_CONFIRM), Qt::LeftButton);
        },
        kLongWait);
    page->OnOperation(OPBTN_ADD_COMPUTER, QString());
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return page->CurrentList() && RowOf(page->CurrentList(), "E2ETARGET1"); }, 60000))
        << RowNames(page->CurrentList()).join(",").toStdString() << " in "
        << (page->CurrentList() ? page->CurrentList()->GetListId().toStdString() : std::string()) << "; "
        << Cli({"hosts"}, password) << "; pid " << hvktest::ReadTextFile(targetsRoot + "/127.0.22.21/hvk.pid") << "; "
        << hvktest::ReadTextFile(targetsRoot + "/127.0.22.21/agent.log").substr(0, 3000);
    EXPECT_TRUE(hvktest::ProcessUntil([&] {
        const std::string hosts = Cli({"hosts"}, password);
        const size_t at = hosts.find("E2ETARGET1");
        return at != std::string::npos && hosts.find("state=ready", at) < hosts.find('\n', at);
    }, 60000)) << Cli({"hosts"}, password);
}

void ConsoleScenario::ReadTheLogs()
{
    const std::string database = system->ServiceDatabase();
    const long long stored = hvktest::DatabaseCount(database, "select count(*) from log");
    ASSERT_GE(stored, 6) << "three computers added, three groups made, two members added";
    // The Tasks page, still without a task.
    window->onSwitchRightContent(PAGE_KIND_TASKS, QString());
    ASSERT_EQ(window->RightContent()->currentIndex(), PAGE_KIND_TASKS);
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_tasks"));
    // The task wizard of the navigation's NEW TASK, looked at and cancelled: no task made.
    ASSERT_TRUE(GetNavigationHooks().runNewTaskWizard);
    hvktest::OnNextModal([](CQFPopWnd* popup) {
        // The title bar, the window's ground and the Save button.
        ExpectProbes(popup, QStringLiteral("console_scenario_task_wizard"),
                     {{{300, 20}, QColor("#4baeb2")}, {{430, 540}, QColor("#ffffff")}, {{684, 562}, QColor("#4baeb2")}});
        QTest::mouseClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL), Qt::LeftButton);
    }, kLongWait);
    QString taskId;
    EXPECT_NE(GetNavigationHooks().runNewTaskWizard(window, &taskId), CQFPopWnd::BTN_OK);
    EXPECT_TRUE(taskId.isEmpty());
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from task"), 0);
    window->onSwitchRightContent(PAGE_KIND_LOGS, QStringLiteral("Logs"));
    auto* page = qobject_cast<CLogs*>(window->RightContent()->GetPage(PAGE_KIND_LOGS));
    ASSERT_NE(page, nullptr);
    auto shown = [&] { return page->CurrentLogList() ? page->CurrentLogList()->topLevelItemCount() : -1; };
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return shown() == stored; }, 60000)) << shown() << " of " << stored;
    ExpectMainWindowProbes(window, QStringLiteral("console_scenario_logs"));
    CLogDetail* list = page->CurrentLogList();
    QStringList operations;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        operations << list->topLevelItem(i)->text(0);
    }
    for (const char* operation : {"Add computer", "Add group", "Add computer to group"}) {
        EXPECT_TRUE(operations.contains(QCoreApplication::translate("LogConsoleTexts", operation)) ||
                    operations.filter(operation).size() > 0)
            << operation << " in " << operations.join(", ").toStdString();
    }

    // The detail window of one entry shows the detail the list holds.
    QTreeWidgetItem* first = list->topLevelItem(0);
    list->setCurrentItem(first);
    const QString detail = list->GetDetailText(CLogDetail::RowLogId(first));
    EXPECT_FALSE(detail.isEmpty());
    bool detailShown = false;
    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        for (QWidget* child : popup->findChildren<QWidget*>()) {
            detailShown = detailShown || child->property("plainText").toString() == detail;
        }
        popup->GetBtn(CQFPopWnd::BTN_OK)->click();
    });
    page->OnOperation(OPBTN_LOG_DETAIL, QString());
    EXPECT_TRUE(detailShown);

    // A search, and back to every entry.
    page->ApplySearchTerms({"group"});
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() >= 1 && shown() < stored; }, 60000)) << shown();
    for (int i = 0; page->CurrentLogList() && i < page->CurrentLogList()->topLevelItemCount(); ++i) {
        EXPECT_TRUE(page->CurrentLogList()->topLevelItem(i)->text(0).contains("group", Qt::CaseInsensitive));
    }
    page->ApplySearchTerms({""});
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() == stored; }, 60000)) << shown();

    // Both export forms: a heading and a line per entry.
    for (bool sheet : {false, true}) {
        const QString path = QString::fromStdString(files.File(sheet ? "logs.xls" : "logs.csv"));
        hvktest::QueueFileDialogAnswer(path, sheet ? LogExportSheetFilter() : LogExportCsvFilter());
        page->OnOperation(OPBTN_EXPORT_LOGS, QString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        const QString text = sheet ? QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                                                        bytes.size() / 2)
                                   : QString::fromUtf8(bytes);
        EXPECT_EQ(text.count(QStringLiteral("E2EPC11")) >= 1, true) << path.toStdString();
        EXPECT_GE(text.count('\n'), stored + 1) << path.toStdString();
    }

    // One entry deleted: gone from the service's table and the list.
    QApplication::setActiveWindow(window);
    list->setFocus();
    hvktest::ProcessUntil([&] { return list->hasFocus(); }, 5000);
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    hvktest::OnNextModal([](CQFPopWnd* box) { box->GetBtn(CQFPopWnd::BTN_OK)->click(); });
    page->OnOperation(OPBTN_DELETE_LOGS, QString());
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return hvktest::DatabaseCount(database, "select count(*) from log") == stored - 1; },
                                      60000));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return shown() == stored - 1; }, 60000)) << shown();
    list->clearFocus();

    // "View Logs" from the Groups page: the Logs page comes up for the chosen computer.
    CGroups* groups = GroupsPage();
    ASSERT_NE(groups, nullptr);
    ASSERT_TRUE(hvktest::ProcessUntil([&] { return groups->CurrentList() && RowOf(groups->CurrentList(), "E2EPC11"); },
                                      60000));
    QTreeWidgetItem* eleven = RowOf(groups->CurrentList(), "E2EPC11");
    groups->CurrentList()->clearSelection();
    eleven->setSelected(true);
    emit groups->CurrentList()->itemPressed(eleven, 0);
    groups->OnOperation(OPBTN_VIEW_LOGS, QString());
    EXPECT_EQ(window->RightContent()->currentIndex(), PAGE_KIND_LOGS);
    window->onSwitchRightContent(PAGE_KIND_GROUPS, QStringLiteral("0"));
}

void ConsoleScenario::StopAndRestartAnAgent()
{
    const QString defaults = window->LeftContent()->GroupList()->topLevelItem(0)->text(0);
    const QString all = NavigationCount(defaults);
    const int computers = all.section('/', 1).toInt();
    ASSERT_EQ(all, QString("%1/%1").arg(computers));
    const QString oneOffline = QString("%1/%2").arg(computers - 1).arg(computers);
    EXPECT_EQ(system->StopAgent(1), 0) << "the agent ends on SIGTERM with status 0";
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return NavigationCount(defaults) == oneOffline; }, kLongWait))
        << NavigationCount(defaults).toStdString();
    EXPECT_NE(Cli({"hosts"}, password).find("E2EPC12  127.0.22.12  os="), std::string::npos);
    EXPECT_NE(Cli({"hosts"}, password).find("state=offline"), std::string::npos);
    std::string why;
    ASSERT_TRUE(system->RestartAgent(1, why)) << why;
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return NavigationCount(defaults) == all; }, kLongWait))
        << NavigationCount(defaults).toStdString();
    EXPECT_EQ(Cli({"hosts"}, password).find("state=offline"), std::string::npos);
}

void ConsoleScenario::Quit()
{
    EndMainWindow([this] { window->RunTitleCommand(BASE_BTN_CLOSE); });
    session.reset();
    COvAutoPtr<COVDeleteObjThread> registry(COVDeleteObjThread::GetInstance());
    EXPECT_EQ(registry->Count(), 0) << "no live object left";
    for (size_t agent = 0; agent < 3; ++agent) {
        EXPECT_EQ(system->StopAgent(agent), 0) << "agent " << agent;
    }
    EXPECT_EQ(system->StopService(), 0);
    // The agent the installation started is not this test's child: it goes by its pid file.
    const std::string installedPid = hvktest::ReadTextFile(targetsRoot + "/127.0.22.21/hvk.pid");
    hvktest::StopInstalledAgent(targetsRoot + "/127.0.22.21");
    const pid_t installed = static_cast<pid_t>(std::atoi(installedPid.c_str()));
    EXPECT_TRUE(installed > 0 && hvktest::ProcessUntil(
                                     [&] {
                                         // Gone, or ended and waiting for whoever adopted it.
                                         const std::string stat = hvktest::ReadTextFile(
                                             "/proc/" + std::to_string(installed) + "/stat");
                                         const size_t end = stat.rfind(')');
                                         return stat.empty() || (end != std::string::npos && stat.size() > end + 2 &&
                                                                 stat[end + 2] == 'Z');
                                     },
                                     30000))
        << hvktest::ReadTextFile("/proc/" + std::to_string(installed) + "/stat");

    // No typed password in clear anywhere the system wrote.
    const QString root = QString::fromStdString(system->ConsoleDataFolder()).section('/', 0, -2);
    std::vector<std::pair<std::string, bool>> secrets = {{kNewPassword, true}, {kTargetPassword, true}};
    for (size_t agent = 0; agent < 3; ++agent) {
        secrets.push_back({Text16(system->AgentPassword(agent)).toStdString(), true});
    }
    // The first console password is the run's own file, which hands it to the service.
    secrets.push_back({Text16(system->AdminPassword()).toStdString(), false});
    QStringList written;
    for (const QString& folder : {root, QString::fromStdString(targetsRoot), QString::fromStdString(files.Path())}) {
        QDirIterator found(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            written << found.next();
        }
    }
    for (const QString& path : written) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        for (const auto& [secret, everywhere] : secrets) {
            if (!everywhere && path.endsWith("/console-password.txt")) {
                continue;
            }
            EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(secret))) << path.toStdString();
            EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(QString::fromStdString(secret).utf16()),
                                                   QString::fromStdString(secret).size() * 2)))
                << path.toStdString() << " (UTF-16)";
        }
    }
    const std::string texts = AllTexts(system->ServiceDatabase());
    EXPECT_FALSE(texts.empty());
    for (const auto& [secret, everywhere] : secrets) {
        EXPECT_EQ(texts.find(secret), std::string::npos);
    }
}

}  // namespace

TEST_F(ConsoleScenario, TheWholeConsoleThroughItsWindows)
{
    hvktest::ConsoleSystemOptions options;
    options.tag = "console-scenario";
    options.serviceAddress = "127.0.22.1";
    options.consoleAddress = "127.0.22.2";
    options.firstPort = 54200;
    options.agents = {{"E2EPC11", "127.0.22.11", true, "E2EWG", false},
                      {"E2EPC12", "127.0.22.12", true, "E2EWG", false},
                      {"E2EPC13", "127.0.22.13", true, "E2EWG", false}};
    // Computer names of the loopback block, for the service and this console.
    const std::string namesFile = files.File("names.ini");
    ASSERT_TRUE(hvktest::WriteTextFile(namesFile, "[names]\nE2EPC11=127.0.22.11\nE2EPC12=127.0.22.12\n"
                                                  "E2EPC13=127.0.22.13\nE2ETARGET1=127.0.22.21\n"
                                                  "E2ETARGET2=127.0.22.22\n"));
    options.serviceEnvironment["HVK_NAMES_FILE"] = namesFile;
    options.installTargetsRoot = targetsRoot;
    system = std::make_unique<hvktest::ConsoleSystem>(options);
    std::string why;
    ASSERT_TRUE(system->Start(why)) << why;
    for (int i = 0; i < 2; ++i) {
        const hvktest::InstallTargetSpec spec{i == 0 ? "127.0.22.21" : "127.0.22.22", i == 0 ? "E2ETARGET1" : "E2ETARGET2",
                                              "installer", kTargetPassword,
                                              static_cast<uint16_t>(system->ServicePort() + 1),
                                              static_cast<uint16_t>(system->ServicePort() + 2)};
        ASSERT_TRUE(hvktest::PrepareInstallTarget(targetsRoot, spec, hvktest::BinFolder()));
    }
    names = std::make_unique<hvktest::EnvironmentScope>("HVK_NAMES_FILE", namesFile);
    // The automatic update check would ask a web address: off.
    Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), false, QStringLiteral("userconfig"));
    session = std::make_unique<hvktest::ConsoleSession>(*system);
    ASSERT_TRUE(session->Bind(why)) << why;
    // The language's catalogue and window configuration, as the console's start-up puts them.
    QTranslator* translator = nullptr;
    InstallLanguageTranslator(*qApp, translator);
    std::unique_ptr<QTranslator> translatorHolder(translator);
    CopyLanguageConfig(*qApp);
    InstallConsolePages();

    {
        SCOPED_TRACE("log in, change the password, log off and in again");
        LogInChangePasswordAndLogInAgain();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("add the computers");
        AddTheComputers();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("groups");
        MakeTheGroups();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("remote installation");
        InstallAnAgent();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("logs");
        ReadTheLogs();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("stop and restart an agent");
        StopAndRestartAnAgent();
        ASSERT_FALSE(HasFatalFailure());
    }
    {
        SCOPED_TRACE("quit");
        Quit();
    }
}
