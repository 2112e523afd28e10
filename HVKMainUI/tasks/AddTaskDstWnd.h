// The "Zaruvo Destination" window of the task wizard: where a task's images go, either a
// central network share used with an account ("Central storage") or a path each computer
// uses on its own disks ("Separate storage"). Saving a central share checks the account
// through "VerfyShareAccount" of "NodeMgr.dll" on a worker while the window keeps painting.
#pragma once

#include <QString>

#include "ResultCode.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"

class CFocusTabHeader;
class CQFComboBox;
class CQFLineEdit;
class QWidget;

// The share check's result when "VerfyShareAccount" cannot be bound.
constexpr RESULT64 ADDTASKDST_E_NO_CHECK = 0xDE0002;

class CAddTaskDstWnd : public CQFPopWnd {
    Q_OBJECT
public:
    // kind: 1 central storage, 0 separate storage.
    CAddTaskDstWnd(QString path, const QString& userName, const QString& password, const uchar& kind,
                   QWidget* parent = nullptr);
    ~CAddTaskDstWnd() override;

    bool proceedBtnClicked(int button) override;
    // After result 4: the path (at most 259 characters), the account of a central share and
    // the kind. Separate storage leaves userName and password as passed.
    void GetResult(QString& path, QString& userName, QString& password, uchar& kind);
    // The share check of the three texts (read by the caller on the GUI thread).
    RESULT64 CheckShareAccount(QString path, QString userName, QString password);

    static bool IsIPv4Address(const QString& text);
    static bool IsLocalPath(const QString& text);
    // The console has no mapped drive letters: only "\\host\share" forms count.
    static bool IsNetworkPath(const QString& text);

    // For tests.
    CFocusTabHeader* TabHeader() const { return m_tabs; }
    CQFComboBox* CentralPath() const { return m_centralPath; }
    CQFComboBox* SeparatePath() const { return m_separatePath; }
    CQFLineEdit* UserField() const { return m_user; }
    CQFLineEdit* PasswordField() const { return m_password; }
    QWidget* CentralPage() const { return m_centralPage; }
    QWidget* SeparatePage() const { return m_separatePage; }
    uchar Kind() const { return m_kind; }

private slots:
    void onAddPath();
    void onLabelChanged(int index);
    void onCentalPathTextChanged(const QString& text);
    void onSepatePathTextChanged(const QString& text);

private:
    void BuildUi();
    void FillCredential(CQFLineEdit* field, const QString& path, bool isUser);

    QString m_initialPath;
    QString m_userName;
    QString m_passwordText;
    uchar m_kind;
    CFocusTabHeader* m_tabs = nullptr;
    CQFComboBox* m_centralPath = nullptr;
    CQFComboBox* m_separatePath = nullptr;
    QWidget* m_centralPage = nullptr;
    QWidget* m_separatePage = nullptr;
    CQFLineEdit* m_user = nullptr;
    CQFLineEdit* m_password = nullptr;
    CAsyncExeMgr m_executors;
};
