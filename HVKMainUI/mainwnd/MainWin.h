// The console's main window: the left navigation and the right-hand pages side by side in
// a splitter, the title bar's menu, online-service and help commands, the first refresh
// after it opens, log off, the language restart and the end of the program. main runs it
// in an event loop of its own; the window ends that loop and leaves a restart mode that
// tells main what comes next.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "BaseWin.h"
#include "FirstGroupRead.h"
#include "OVObject.h"

class CLeftContent;
class CQFMenu;
class CQFWaitBtn;
class CRightContent;
class QAction;

// What main does once the main window's loop has ended.
enum RestartMode { RESTART_QUIT = 0, RESTART_LOGOFF = 1, RESTART_LANGUAGE = 2 };

// The main menu's entries (the data of each action).
enum MainMenuEntry {
    MAINMENU_SETTINGS = 0,
    MAINMENU_CHECK_UPDATE = 1,
    MAINMENU_LOGOFF = 2,
    MAINMENU_CHANGE_PASSWORD = 3,
    MAINMENU_FACEBOOK = 4,
    MAINMENU_TWITTER = 5,
    MAINMENU_GOOGLE = 6,
    MAINMENU_EMAIL = 7,
    MAINMENU_ABOUT = 8,
    MAINMENU_FOLLOW_US = 9
};

// Fills the place of a status bar under the pages.
class CUIStatusBar : public QWidget {
    Q_OBJECT
public:
    CUIStatusBar() = default;
};

class CMainWin : public CBaseWin {
    Q_OBJECT
public:
    // loop: the loop main runs for this window (not owned).
    explicit CMainWin(QEventLoop* loop);
    ~CMainWin() override;

    int GetRestartMode() const { return m_restartMode; }

    // The main menu as the menu button shows it: the regional edition or not, and the title
    // of the account submenu (the server's name). The caller owns it.
    static CQFMenu* BuildMainMenu(bool cnEdition, const QString& serverName);
    // The server's name for the account submenu (empty when it cannot be read).
    static QString ServerNameForMenu();

    // The update check: the menu's is manual (always runs and always answers), the first
    // refresh's automatic (only with "autoUpdate" on or missing, and silent unless a newer
    // version exists).
    void CheckUpdate(bool automatic);
    void LogOff();
    void ShowSettings();
    void ChangePassword();
    void ShowAbout();
    void OpenContactLink(int data);

    CLeftContent* LeftContent() const { return m_left.Get(); }
    CRightContent* RightContent() const { return m_right.Get(); }

protected:
    void OnClose() override;
    bool OnTitleCommand(int id) override;

public slots:
    void onSwitchRightContent(int page, QString id);
    void onTimeout();
    void OnMenuItemClicked(QAction* action);
    void onStartGetData();
    void onGetDataFinished();
    void onRefresh(int kind);
    void onLogout();
    void onCopyEmailAddr(const QString& text);
    void onSelectLeftItem(int index);
    void onInitPushInstallList();

private:
    // Hides the window and ends main's loop with the given restart mode.
    void EndLoop(int restartMode);
    void ShowMainMenu();

    // Begun before the window's parts are made (see FirstGroupRead.h).
    std::unique_ptr<CFirstGroupRead> m_firstRead;
    COvAutoPtr<CLeftContent> m_left;
    COvAutoPtr<CRightContent> m_right;
    CQFWaitBtn* m_waitBtn = nullptr;
    QTimer* m_startTimer = nullptr;
    QEventLoop* m_loop;
    int m_restartMode = RESTART_QUIT;
};
