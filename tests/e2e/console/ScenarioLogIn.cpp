// Step one: the built-in account logs in, changes its password, looks at the about and
// settings windows, logs off and logs in with the new password.
#include "ConsoleScenario.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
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
#include "TitleBarLayout.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFPopWnd.h"
#include "facelib/QFWinFrm.h"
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
namespace {

// Takes the account through a password change using simulated clicks on the real windows. Whatever
// must happen inside a popup or modal window is registered first, and the click that opens it
// comes after. ChooseFromMainMenu joins both halves for the main menu and learns through a shared
// flag whether the entry was clicked. The scenario then keeps the new password in its password
// member, which the command line calls use, and ends with a fresh main window open.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Clicks the entry of the main menu (opening the sub-menu that holds it first) once the menu
// has popped up; the menu runs its own loop inside the click that opened it, and what the
// entry opens runs inside this click.
void ClickEntryOnceShown(QObject* context, int entry, const std::shared_ptr<bool>& chosen)
{
    // The callback runs after this function has returned, so it captures by value, and the shared
    // pointer keeps the flag alive.
    hvktest::WhenTrue(context, [] { return OpenMenu() && OpenMenu()->isVisible(); }, [context, entry, chosen] {
        QMenu* menu = OpenMenu();
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (action->menu() == nullptr) {
                if (action->data().toInt() == entry) {
                    *chosen = true;
                    // The flag is set ahead of the click because the click does not return until
                    // what the entry opened has ended.
                    hvktest::UserClick(menu, menu->actionGeometry(action).center());
                    return;
                }
                continue;
            }
            QMenu* sub = action->menu();
            for (QAction* inner : sub->actions()) {
                if (inner->menu() == nullptr && inner->data().toInt() == entry) {
                    // Registered before the parent entry is clicked. The active popup is the
                    // sub-menu only once it has opened on top of the main menu, so comparing with
                    // sub tells the two apart.
                    hvktest::WhenTrue(context, [sub] { return OpenMenu() == sub && sub->isVisible(); },
                                      [sub, inner, chosen] {
                                          *chosen = true;
                                          hvktest::UserClick(sub, sub->actionGeometry(inner).center());
                                      });
                    hvktest::UserClick(menu, menu->actionGeometry(action).center());
                    return;
                }
            }
        }
        // Without a match the menu has to be closed here, or its loop would keep the click that
        // opened it from returning.
        ADD_FAILURE() << "no entry " << entry << " in the main menu";
        menu->close();
    });
}

// The main window's menu opened with a click on its title bar's button and the entry chosen.
void ChooseFromMainMenu(CMainWin* window, int entry)
{
    auto chosen = std::make_shared<bool>(false);
    ClickEntryOnceShown(window, entry, chosen);
    // A button missing from the layout yields a default rectangle, which is empty and stops at the
    // next check.
    const QRect button = window->CurrentLayout().buttons.value(BASE_BTN_MENU);
    ASSERT_FALSE(button.isEmpty());
    hvktest::UserClick(window, button.center());
    // The menu's loop has ended by now, so the flag is final.
    EXPECT_TRUE(*chosen) << "entry " << entry << " of the main menu";
}

}  // namespace

void ConsoleScenario::LogInChangePasswordAndLogInAgain()
{
    ASSERT_TRUE(LogIn(Text16(system->AdminPassword()), QStringLiteral("console_scenario_login")));
    OpenMainWindow();
    const std::string database = system->ServiceDatabase();
    const long long before = hvktest::DatabaseCount(database, "select count(*) from UIUser");
    // One account before and one after the logout below: the change has to update the account's
    // row, not add another.
    ASSERT_EQ(before, 1);

    hvktest::OnNextModal([&](CQFPopWnd* popup) {
        auto* w = static_cast<CPasswordModifyWnd*>(popup);
        w->OldEdit()->setText(Text16(system->AdminPassword()));
        w->NewEdit()->setText(kNewPassword);
        w->ConfirmEdit()->setText(kNewPassword);
        hvktest::UserClick(w->GetBtn(CQFPopWnd::BTN_OK));
    }, kLongWait);
    ChooseFromMainMenu(window, MAINMENU_CHANGE_PASSWORD);
    password = QString(kNewPassword).toStdU16String();
    // An empty answer stands for a refused login, so the two checks together show that the old
    // password was replaced.
    EXPECT_FALSE(Cli({"groups"}, password).empty()) << "the service takes the new password";
    EXPECT_TRUE(Cli({"groups"}, system->AdminPassword()).empty()) << "and no longer the old one";

    hvktest::OnNextModal(
        [](CQFPopWnd* popup) { hvktest::UserClick(popup->GetTitleBtn(CQFWinFrm::TITLE_BTN_CLOSE)); });
    ChooseFromMainMenu(window, MAINMENU_ABOUT);
    // The settings window is cancelled, and the restart mode is expected to remain RESTART_QUIT
    // afterwards.
    hvktest::OnNextModal([](CQFPopWnd* popup) { hvktest::UserClick(popup->GetBtn(CQFPopWnd::BTN_CANCEL)); });
    ChooseFromMainMenu(window, MAINMENU_SETTINGS);
    EXPECT_EQ(window->GetRestartMode(), RESTART_QUIT);

    EndMainWindow([this] { window->onLogout(); });
    EXPECT_EQ(hvktest::DatabaseCount(database, "select count(*) from UIUser"), 1);
    // Logging in through the window proves the new password there too, after the command line
    // check above.
    ASSERT_TRUE(LogIn(kNewPassword, QString()));
    OpenMainWindow();
}

}  // namespace scenario
