// The window that changes the console administrator's password on the console service.
// The entries are checked here only for the confirmation; the service decides the rest.
// On success the saved account of the current login gets the new password's stored form
// (or an empty one when passwords are not remembered).
#pragma once

#include "OVObject.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUINodeMgr.h"

class CQFLineEdit;
class QLabel;

class CPasswordModifyWnd : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CPasswordModifyWnd(QWidget* parent = nullptr);
    ~CPasswordModifyWnd() override;

    // The button callback: 0 lets the window close, -1 keeps it open.
    int OnOk(int buttonId);
    // The error text and the state of "Modify" from the three entries.
    void Validate();
    void UpdateSavedAccounts(const QString& newPassword);

    CQFLineEdit* OldEdit() const { return m_old; }
    CQFLineEdit* NewEdit() const { return m_new; }
    CQFLineEdit* ConfirmEdit() const { return m_confirm; }
    QLabel* ErrorLabel() const { return m_error; }

private slots:
    void on_old_changed(const QString&);
    void on_confirm_changed(const QString&);
    void on_new_changed(const QString&);

private:
    CQFLineEdit* m_old = nullptr;
    CQFLineEdit* m_new = nullptr;
    CQFLineEdit* m_confirm = nullptr;
    QLabel* m_error = nullptr;
    COvAutoPtr<IUINodeMgr> m_nodeMgr;
};
