// Step one: the built-in account logs in, changes its password, looks at the about and
// settings windows, logs off and logs in with the new password.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTreeWidgetItem>
#include <memory>
#include <string>
#include "ConsoleMain.h"
#include "Groups.h"
#include "LeftContent.h"
#include "LeftListView.h"
#include "LiveObjects.h"
#include "MainWin.h"
#include "NavigationHooks.h"
#include "OpBtnId.h"
#include "PasswordModifyWnd.h"
#include "ConsoleConfig.h"
#include "RightContent.h"
#include "StartUp.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/Util.h"
#include "hvktest/ConsoleSession.h"
#include "hvktest/ConsoleSystem.h"
#include "hvktest/DatabaseCount.h"
#include "hvktest/Environment.h"
#include "hvktest/GuiTest.h"
#include "hvktest/Modules.h"
#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"

namespace scenario {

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
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
    }, kLongWait);
    window->ChangePassword();
    password = QString(kNewPassword).toStdU16String();
    EXPECT_FALSE(Cli({"groups"}, password).empty()) << "the service takes the new password";
    EXPECT_TRUE(Cli({"groups"}, system->AdminPassword()).empty()) << "and no longer the old one";

    hvktest::OnNextModal([](CQFPopWnd* popup) { popup->close(); });
    window->ShowAbout();
    hvktest::OnNextModal([](CQFPopWnd* popup) { hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL)); });
    window->ShowSettings();
    EXPECT_EQ(window->GetRestartMode(), RESTART_QUIT);

    EndMainWindow([this] { window->onLogout(); });
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from UIUser"), 1);
    ASSERT_TRUE(LogIn(kNewPassword, QString()));
    OpenMainWindow();
}

}  // namespace scenario
