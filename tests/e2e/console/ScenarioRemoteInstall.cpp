// Step four: the remote installation as the navigation opens it: its settings and package,
// one target that installs and one with a wrong password, the machine list, the installed
// agent added.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include "ComputerAddWnd.h"
#include "ComputerListDetail.h"
#include "ConsoleMain.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "MainWin.h"
#include "NavButtons.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "PushInstallColumns.h"
#include "PushInstallSettings.h"
#include "PushInstallWnd.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/QFMenu.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

void ConsoleScenario::InstallAnAgent()
{
    // The navigation's REMOTE INSTALLATION opens the window; its settings button opens the
    // settings window over it. Both run modally: each is driven from its own script.
    const auto drive = [&](CPushInstallWnd* w) {
        // The settings: an install folder, the agent package uploaded, OK saves.
        bool ranSettings = false;
        hvktest::OnNextModal(
            [&](CQFPopWnd* settingsPopup) {
                ranSettings = true;
                auto* settings = static_cast<CPushInstallSettings*>(settingsPopup);
                settings->PathEdit()->setText("D:\\Apps");
                hvktest::QueueFileDialogAnswer(
                    QString::fromStdString(hvktest::BinFolder() + "/" HVK_AGENT_PACKAGE_NAME));
                hvktest::UserClick(settings->UploadButton());
                EXPECT_TRUE(hvktest::ProcessUntil(
                    [&] {
                        return settings->Record().State == SETUP_STATE_SUCCEEDED ||
                               settings->Record().State == SETUP_STATE_FAILED;
                    },
                    kLongWait));
                EXPECT_EQ(settings->Record().State, SETUP_STATE_SUCCEEDED) << std::hex << settings->Record().err;
                EXPECT_TRUE(hvktest::ProcessUntil([&] { return settings->GetBtn(CQFPopWnd::BTN_OK)->isEnabled(); },
                                                  kLongWait));
                hvktest::UserClick(settings->GetBtn(CQFPopWnd::BTN_OK));
                EXPECT_TRUE(settings->IsEnded()) << "OK saves the settings and closes the window";
            },
            kLongWait);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CLOSE));
        EXPECT_TRUE(ranSettings);
        EXPECT_EQ(w->SettingsWnd(), nullptr);

        // The targets through the add menu's "By IP Or Computer Name": one with its
        // account, one with a wrong password.
        QAction* byName = nullptr;
        for (QAction* action : w->AddMenu()->actions()) {
            if (action->data().toInt() == CPushInstallWnd::ADD_BY_NAME) {
                byName = action;
            }
        }
        ASSERT_NE(byName, nullptr);
        const QString right = kTargetPassword;
        for (const auto& [name, typed] :
             {std::pair<QString, QString>{"E2ETARGET1", right}, {"E2ETARGET2", kWrongTargetPassword}}) {
            hvktest::OnNextModal([&, name = name, typed = typed](CQFPopWnd* addPopup) {
                auto* add = static_cast<CComputerAddWnd*>(addPopup);
                add->NameField()->setEditText(name);
                add->UserField()->setText("installer");
                add->PasswordField()->setText(typed);
                hvktest::UserClick(add->GetBtn(CQFPopWnd::BTN_CONFIRM));
            });
            hvktest::UserClick(w->AddButton());
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->AddMenu()->isVisible(); }, kLongWait));
            hvktest::UserClick(w->AddMenu(), w->AddMenu()->actionGeometry(byName).center());
            ASSERT_TRUE(hvktest::ProcessUntil([&] { return !w->ClientInfoTimer()->isActive(); }, 180000));
        }
        ASSERT_EQ(w->Table()->rowCount(), 2);
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->ProceedButton()->isEnabled(); }, 60000));
        // Proceed runs the installations in a loop of its own.
        QTimer::singleShot(0, w, [w] { hvktest::UserClick(w->ProceedButton()); });
        ASSERT_TRUE(hvktest::ProcessUntil([&] { return w->IsFinished(); }, 600000));
        EXPECT_EQ(w->Succeeded(), QStringList({"E2ETARGET1"}));
        EXPECT_EQ(w->Failed(), QStringList({"E2ETARGET2"}));
        // The title bar, the table's ground and the OK button.
        ExpectProbes(w, QStringLiteral("console_scenario_remote_installation"),
                     {{{300, 20}, QColor("#4baeb2")}, {{500, 400}, QColor("#ffffff")},
                      {{780, 562}, QColor("#4baeb2")}});
        // The failure's help link.
        int failedRow = -1;
        for (int row = 0; row < w->Table()->rowCount(); ++row) {
            if (w->Table()->item(row, PI_COL_MACHINE)->text() == "E2ETARGET2") {
                failedRow = row;
            }
        }
        ASSERT_GE(failedRow, 0);
        QTableWidgetItem* failed = w->Table()->item(failedRow, PI_COL_DETAILS);
        EXPECT_TRUE(failed->text().startsWith("0x(")) << failed->text().toStdString();
        const int linksBefore = hvktest::OpenedUrls().size();
        w->Table()->scrollToItem(failed);
        hvktest::UserClick(w->Table()->viewport(), w->Table()->visualItemRect(failed).center());
        ASSERT_EQ(hvktest::OpenedUrls().size(), linksBefore + 1);
        EXPECT_EQ(hvktest::OpenedUrls().last().toString(), GetUrlFromIni("remoteHelpUrl"));

        // The machine list, then OK ends the window.
        const std::string list = files.File("MachineName.txt");
        hvktest::QueueFileDialogAnswer(QString::fromStdString(list));
        hvktest::OnNextModal([](CQFPopWnd* box) { hvktest::UserClick(box->GetBtn(CQFPopWnd::BTN_OK)); });
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_CANCEL));
        EXPECT_EQ(hvktest::ReadTextFile(list), "Successful:\r\nE2ETARGET1\r\n\r\nFailed:\r\nE2ETARGET2\r\n");
        hvktest::UserClick(w->ProceedButton());
        EXPECT_TRUE(w->IsEnded());
    };
    bool ranWindow = false;
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            ranWindow = true;
            auto* w = static_cast<CPushInstallWnd*>(popup);
            drive(w);
            // A step that failed on its way leaves the window open: it ends here rather than
            // at the watchdog, which waits as long as the installations may take.
            if (!w->IsEnded()) {
                ADD_FAILURE() << "the remote-installation window is still open";
                w->UnRun();
            }
        },
        900000);
    hvktest::UserClick(window->LeftContent()->SectionButton(LEFT_SECTION_PUSH_INSTALL));
    ASSERT_TRUE(ranWindow);
    ASSERT_FALSE(HasFatalFailure());

    // The installed agent, added in the Groups page's window, becomes ready.
    CGroups* page = GroupsPage();
    ASSERT_NE(page, nullptr);
    hvktest::OnNextModal(
        [&](CQFPopWnd* popup) {
            auto* add = static_cast<CComputerAddWnd*>(popup);
            add->NameField()->setEditText("E2ETARGET1");
            add->UserField()->setText("installer");
            add->PasswordField()->setText(kTargetPassword);
            hvktest::UserClick(add->GetBtn(CQFPopWnd::BTN_CONFIRM));
            if (add->isVisible()) {
                ADD_FAILURE() << "the installed agent was not added: " << add->ErrorText()->text().toStdString();
                hvktest::UserClick(add->GetBtn(CQFPopWnd::BTN_CANCEL));
            }
        },
        kLongWait);
    ClickTitleButton(page, OPBTN_ADD_COMPUTER);
    EXPECT_TRUE(hvktest::ProcessUntil(
        [&] { return page->CurrentList() && PageRowOf(page->CurrentList(), "E2ETARGET1").isValid(); }, 60000))
        << PageRowNames(page->CurrentList()).join(",").toStdString() << " in "
        << (page->CurrentList() ? page->CurrentList()->GetListId().toStdString() : std::string()) << "; "
        << Cli({"hosts"}, password) << "; pid " << hvktest::ReadTextFile(targetsRoot + "/127.0.22.21/hvk.pid") << "; "
        << hvktest::ReadTextFile(targetsRoot + "/127.0.22.21/agent.log").substr(0, 3000);
    EXPECT_TRUE(hvktest::ProcessUntil([&] {
        const std::string hosts = Cli({"hosts"}, password);
        const size_t at = hosts.find("E2ETARGET1");
        return at != std::string::npos && hosts.find("state=ready", at) < hosts.find('\n', at);
    }, 60000)) << Cli({"hosts"}, password);
}

}  // namespace scenario
