// The "Settings" dialog of one user command of the options window: the command (chosen or
// browsed for), its working folder, its parameters and, for the command run before the
// operation, whether a failing command aborts it. OK writes the fields into the caller's
// record; Cancel leaves it as it was.
#pragma once

#include <QString>

#include "facelib/QFPopWnd.h"

class CQFCheckBox;
class CQFComboBox;
class CQFLineEdit;
class CQFPushBtn;

// One user command as the backup of a managed computer runs it.
struct CmdSetting {
    QString command;    // a program or batch file name, or a path
    QString workPath;   // working folder
    QString parameter;  // command-line parameters
    bool stopOnFail = false;
};

class COptionCmdSettingDlg : public CQFPopWnd {
    Q_OBJECT
public:
    // abortChoice: the dialog offers the abort box (the pre-command's dialog).
    COptionCmdSettingDlg(CmdSetting* setting, bool abortChoice, QWidget* parent = nullptr);
    ~COptionCmdSettingDlg() override;

    bool proceedBtnClicked(int id) override;

    CQFComboBox* CommandBox() const { return m_command; }
    CQFPushBtn* BrowseButton() const { return m_browse; }
    CQFLineEdit* WorkPathEdit() const { return m_workPath; }
    CQFLineEdit* ParameterEdit() const { return m_parameter; }
    CQFCheckBox* AbortBox() const { return m_abort; }

public slots:
    void onBrowseClicked();
    void onCmdComboxChanged(const QString& text);

private:
    void InitWindow(bool abortChoice);

    CQFComboBox* m_command = nullptr;
    CQFPushBtn* m_browse = nullptr;
    CQFLineEdit* m_workPath = nullptr;
    CQFLineEdit* m_parameter = nullptr;
    CQFCheckBox* m_abort = nullptr;
    CmdSetting* m_setting;
};
