// The window "Add computer": one computer of the network by name or address (optionally
// ":port"), with the account of an administrator of that computer. Three uses, fixed at
// construction:
//   - add mode: OK registers the computer with the console service on a worker; a failure
//     shows in the window, which stays open; success remembers the name and closes;
//   - row-entry mode: OK closes at once and the opener reads the entry (nothing is sent);
//   - account-edit mode: OK stores a new account for a registered computer.
// The last five names entered live in "userconfig" [AddComputer] "Account", oldest first.
#pragma once

#include <QString>

#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUINodeMgr.h"

class CQFLineEdit;
class CQFPushBtn;
class CQFWaitBtn;
class QComboBox;
class QLabel;

// The worker's result without the host manager.
constexpr RESULT64 ADDWND_E_NO_NODEMGR = 0x1750001;

class CComputerAddWnd : public CQFPopWnd {
    Q_OBJECT
public:
    // Add mode.
    explicit CComputerAddWnd(QWidget* parent = nullptr);
    // Row-entry mode when rowEntry is true, else add mode.
    CComputerAddWnd(bool rowEntry, QWidget* parent);
    // Account-edit mode for the registered computer (its address and agent port shown).
    CComputerAddWnd(const QString& hostId, const QString& address, const QString& port, QWidget* parent);
    // Waits for the window's worker before anything else goes.
    ~CComputerAddWnd() override;

    // The computer taken from the network browser, else a record whose Name is the name
    // field's text, trimmed.
    _Host_Net_Info GetHostInfo() const;
    QString GetUserName() const;
    QString GetPassword() const;
    void HideBrowseButton();

    // The button callback: 0 lets the pop-up close, -1 keeps it open.
    int OnButtonClicked(int button);
    static int OnButton(int button, void* context);

    // The worker (add or account-edit mode).
    RESULT64 AddComputer(QString& name, QString& user, QString& password);

    // The history as stored, oldest first.
    static QStringList ReadHistory();

    // The window's controls (tests).
    QComboBox* NameField() const { return m_name; }
    CQFLineEdit* UserField() const { return m_user; }
    CQFLineEdit* PasswordField() const { return m_password; }
    CQFPushBtn* BrowseButton() const { return m_browse; }
    QWidget* ErrorRow() const { return m_errorRow; }
    QLabel* ErrorText() const { return m_errorText; }
    QLabel* SpacerLabel() const { return m_spacer; }
    bool IsRowEntry() const { return m_rowEntry; }
    bool IsAccountEdit() const { return m_accountEdit; }

public slots:
    void on_browse_clicked();
    void on_edittext_changed(const QString&);

private:
    void BuildWindow();
    void LoadHistory();
    void SaveHistory();

    CAsyncExeMgr m_exeMgr;
    QComboBox* m_name = nullptr;
    CQFLineEdit* m_user = nullptr;
    CQFLineEdit* m_password = nullptr;
    CQFPushBtn* m_browse = nullptr;
    _Host_Net_Info m_browsed{};
    bool m_rowEntry = false;
    QString m_hostId;
    QString m_address;
    QString m_port;
    bool m_accountEdit = false;
    bool m_browsedFlag = false;
    int32_t m_browseTimeMs = 0;
    CQFWaitBtn* m_ok = nullptr;
    QLabel* m_spacer = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
};
