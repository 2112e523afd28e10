// The main window's menu and the windows it opens.
#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QUrl>

#include "AboutWin.h"
#include "CheckUpdate.h"
#include "ConsoleConfig.h"
#include "MainWin.h"
#include "MsgBox.h"
#include "PasswordModifyWnd.h"
#include "SettingWin.h"
#include "UIPublic.h"
#include "WeChatQQMgr.h"
#include "facelib/QFButtons.h"
#include "facelib/QFMenu.h"

namespace {

// Size of the name buffer in UTF-16 units, the closing zero included, which leaves 127 for the
// name.
constexpr int kServerNameUnits = 128;

// The url.ini [url] key of a contact entry; empty for other entries.
QString ContactKey(int data)
{
    switch (data) {
    case MAINMENU_FACEBOOK:
        return QStringLiteral("facebook");
    case MAINMENU_TWITTER:
        return QStringLiteral("Twitter");
    case MAINMENU_GOOGLE:
        return QStringLiteral("google+");
    case MAINMENU_EMAIL:
        return QStringLiteral("email");
    default:
        return QString();
    }
}

}  // namespace

QString CMainWin::ServerNameForMenu()
{
    char16_t name[kServerNameUnits] = {};
    CUIPublic* shared = CUIPublic::GetInstance();
    if (!shared) {
        return QString();
    }
    const RESULT64 result = shared->GetServerName(name);
    shared->Release();
    // The last unit is forced to zero so that fromUtf16, which reads up to a zero, stops inside
    // the buffer. A result other than 0 discards the text.
    name[kServerNameUnits - 1] = u'\0';
    return result == 0 ? QString::fromUtf16(name) : QString();
}

// Each entry carries its MainMenuEntry number as data, the only thing OnMenuItemClicked looks at,
// so the translated titles and the order can change freely. The regional edition swaps the contact
// submenu for the follow entry at the end.
CQFMenu* CMainWin::BuildMainMenu(bool cnEdition, const QString& serverName)
{
    auto* menu = new CQFMenu();
    menu->AddAction(tr("Settings"), int(MAINMENU_SETTINGS));
    menu->AddAction(tr("Check for updates"), int(MAINMENU_CHECK_UPDATE));
    // The submenus are created with the top menu as parent, so the caller has just one object to
    // delete.
    auto* account = new CQFMenu(serverName, menu);
    account->AddAction(tr("Log off"), int(MAINMENU_LOGOFF));
    account->AddAction(tr("Change password"), int(MAINMENU_CHANGE_PASSWORD));
    menu->AddMenu(account);
    if (!cnEdition) {
        auto* contact = new CQFMenu(tr("Contact Product Manager"), menu);
        contact->AddAction(tr("Facebook"), int(MAINMENU_FACEBOOK));
        contact->AddAction(tr("Twitter"), int(MAINMENU_TWITTER));
        contact->AddAction(tr("Google+"), int(MAINMENU_GOOGLE));
        contact->AddAction(tr("E-Mail"), int(MAINMENU_EMAIL));
        menu->AddMenu(contact);
    }
    menu->AddAction(tr("About"), int(MAINMENU_ABOUT));
    if (cnEdition) {
        menu->AddAction(tr("Follow Gongzhonghao"), int(MAINMENU_FOLLOW_US));
    }
    return menu;
}

void CMainWin::ShowMainMenu()
{
    CQFMenu* menu = BuildMainMenu(IsCnEdition(), ServerNameForMenu());
    // Sub-menus deliver their entries through the top menu's signal as well.
    connect(menu, &QMenu::triggered, this, &CMainWin::OnMenuItemClicked);
    // Opened by the keyboard, it drops from its button, its first entry chosen.
    QPoint at = QCursor::pos();
    if (TitleCommandByKeyboard()) {
        at = mapToGlobal(CurrentLayout().buttons.value(BASE_BTN_MENU).bottomLeft());
        menu->setActiveAction(menu->actions().value(0));
    }
    // exec returns when the menu has closed, and the chosen entry's slot runs within it. The menu
    // can therefore be deleted straight after, but not earlier.
    menu->exec(at);
    delete menu;
}

void CMainWin::OnMenuItemClicked(QAction* action)
{
    if (!action) {
        return;
    }
    // An action without data reads as 0, which is MAINMENU_SETTINGS, so an entry added without its
    // number would open the settings.
    const int data = action->data().toInt();
    switch (data) {
    case MAINMENU_SETTINGS:
        ShowSettings();
        break;
    case MAINMENU_CHECK_UPDATE:
        CheckUpdate(false);
        break;
    case MAINMENU_LOGOFF:
        LogOff();
        break;
    case MAINMENU_CHANGE_PASSWORD:
        ChangePassword();
        break;
    case MAINMENU_ABOUT:
        ShowAbout();
        break;
    // The braces give the local window a scope of its own, without which the later case labels
    // would jump over its construction.
    case MAINMENU_FOLLOW_US: {
        CGuanZhuWeChat window(this);
        window.exec();
        break;
    }
    case MAINMENU_FACEBOOK:
    case MAINMENU_TWITTER:
    case MAINMENU_GOOGLE:
    case MAINMENU_EMAIL:
        OpenContactLink(data);
        break;
    default:
        break;
    }
}

void CMainWin::CheckUpdate(bool automatic)
{
    // The setting is consulted for the automatic check alone; one asked for from the menu goes
    // ahead regardless.
    if (automatic && !ReadAutoUpdateSetting()) {
        return;
    }
    // The automatic check is given the wait button as its sync object, the manual one none. The
    // button must therefore exist before onTimeout runs, which the constructor sees to.
    CCheckUpdate check(automatic ? static_cast<CQFSyncObj*>(m_waitBtn) : nullptr, this);
    check.Run(automatic);
}

void CMainWin::ShowSettings()
{
    // The language is read before the window opens and again after OK. If it went from "en" to
    // "zh", say, the loop ends with RESTART_LANGUAGE; other changed settings do not end it.
    const QString before = GetLanguageSetting();
    CSettingWin window(this);
    window.Run();
    if (window.GetResult() != CQFPopWnd::BTN_OK) {
        return;
    }
    if (GetLanguageSetting() != before) {
        EndLoop(RESTART_LANGUAGE);
    }
}

void CMainWin::ChangePassword()
{
    auto* window = new CPasswordModifyWnd(this);
    window->SetWndFixedSize(QStringLiteral("pswd-win"), QSize(650, 440), QStringLiteral("window-size"));
    window->exec();
    // deleteLater puts the deletion off until control is back in an event loop, so events still
    // queued for the window do not meet a deleted object.
    window->deleteLater();
}

void CMainWin::ShowAbout()
{
    CAboutWin window(this);
    window.Run();
}

// An unknown entry or a missing address ends quietly. So does a web link that fails to open; only
// a failed e-mail link goes on to the message that offers the address for copying.
void CMainWin::OpenContactLink(int data)
{
    const QString key = ContactKey(data);
    if (key.isEmpty()) {
        return;
    }
    QString address = GetUrlFromIni(key);
    if (address.isEmpty()) {
        return;
    }
    if (QDesktopServices::openUrl(QUrl(address)) || data != MAINMENU_EMAIL) {
        return;
    }
    // The scheme is cut off so that the user sees and copies the bare address, ready to paste into
    // a mail program.
    address.remove(QStringLiteral("mailto:"), Qt::CaseSensitive);
    CMsgBox box(this);
    connect(&box, &CMsgBox::sigLinkClicked, this, &CMainWin::onCopyEmailAddr);
    // One arg call fills both %1 places, the visible address and the link's target. The address is
    // escaped because the message is HTML.
    box.Exec(CMsgBox::MSGBOX_MESSAGE,
             tr("Cannot open the email client.<br/>You can copy emial address and then send email to us "
                "manually.<br/>%1 <a href=\"%1\">copy</a>")
                 .arg(address.toHtmlEscaped()),
             QString(), CQFPopWnd::BTN_OK, QString());
}
