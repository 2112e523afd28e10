// The login window: the console service (name or address), user name and password, the
// saved accounts of "userconfig" [Login] and the automatic login at start-up. The login
// runs on a worker of the window; only one runs at a time. Passwords are never logged and
// are saved only in their stored form, and only while "Remember password" is ticked. A
// later pass of the program (suppressAutoLogin: after a logoff or a lost connection) shows
// the newest account's user name even when no password is remembered.
//
// Created with new; the live-object registry holds it until its workers have ended after
// the modal run (StartCloseTimer), then it releases itself.
#pragma once

#include <functional>

#include "LivePopWnd.h"
#include "OVObject.h"
#include "ResultCode.h"
#include "interfaces/IUINodeMgr.h"

class CQFCheckBox;
class CQFLineEdit;
class QComboBox;
class QLabel;
class QPushButton;

class CServerLoginWnd : public CLivePopWnd {
    Q_OBJECT
public:
    explicit CServerLoginWnd(bool suppressAutoLogin, QWidget* parent = nullptr);

    bool IsLoggedIn() const { return m_loggedIn; }
    // After the modal run: hides the window; it goes once its workers have ended.
    void StartCloseTimer();

    int OnOk(int buttonId);
    RESULT64 Login(QString& server, QString& user, QString& password, int port);
    void SaveAccount();
    void UpdateOkButton();
    void UnRun() override;

    // What "Browse..." runs: the computer chosen, or an empty text. None is set until the
    // network browser is there; then the button does nothing.
    using ServerBrowser = std::function<QString(QWidget* parent)>;
    static void SetServerBrowser(ServerBrowser browser);

    QComboBox* ServerBox() const { return m_server; }
    QPushButton* BrowseButton() const { return m_browse; }
    CQFLineEdit* UserEdit() const { return m_user; }
    CQFLineEdit* PasswordEdit() const { return m_password; }
    CQFCheckBox* RememberCheck() const { return m_remember; }
    CQFCheckBox* AutoCheck() const { return m_auto; }
    QLabel* ErrorLabel() const { return m_error; }
    QLabel* HintLabel() const { return m_hint; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_comboxtext_changed(const QString& text);
    void on_browse_clicked();
    void on_inputtext_changed(const QString& text);
    void on_rememberCheck_clikced(int state);
    void on_autoCheck_clikced(int state);
    void DoInitialize();

private:
    ~CServerLoginWnd() override;

    QComboBox* m_server = nullptr;
    CQFLineEdit* m_user = nullptr;
    CQFLineEdit* m_password = nullptr;
    CQFCheckBox* m_remember = nullptr;
    CQFCheckBox* m_auto = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_hint = nullptr;
    COvAutoPtr<IUINodeMgr> m_nodeMgr;
    bool m_loggedIn = false;
    bool m_suppressAutoLogin = false;
    bool m_loginRunning = false;
};
