// The window that creates a group or changes one. A group is static (members added by hand)
// or a rule group that gathers computers by an IPv4 range, by an OS type, or by both. On OK
// it builds a group record and hands it, on a worker behind a wait text, to the host
// manager: CreateGroup for a new group, ModifyGroup with the mask of the changed fields
// for an existing one. Every attempt is recorded as a usage event; a failure is shown in
// an error box and the window stays open with the user's input.
#pragma once

#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUINodeMgr.h"

class CQFCheckBox;
class CQFIPInputWidget;
class CQFLineEdit;
class CQFPushBtn;
class CQFTextEdit;
class QComboBox;

// The failure of a save without the host manager.
constexpr RESULT64 GROUPWND_E_NO_NODEMGR = 0x1bd0001;

class CGroupAddWnd : public CQFPopWnd {
    Q_OBJECT
public:
    // Create mode.
    explicit CGroupAddWnd(QWidget* parent = nullptr);
    // Edit mode for that group (any id, the default group's included).
    CGroupAddWnd(unsigned groupId, QWidget* parent = nullptr);
    // Waits for the window's worker before anything else goes.
    ~CGroupAddWnd() override;

    // Edit mode: the edited group; after a successful create: the new group's id.
    unsigned GetGroupId() const { return m_groupId; }
    bool IsEditMode() const { return m_editMode; }

    // The button callback: 0 lets the pop-up close with the pressed button, -1 keeps it open.
    int OnOk(int button);
    static int OnButton(int button, void* context);

    // The GroupModifyMask bits of the fields that differ between two records.
    static unsigned ComputeModifyMask(const _Group_Data& before, const _Group_Data& after);

    // The window's controls (tests).
    CQFLineEdit* NameField() const { return m_name; }
    CQFTextEdit* DescriptionField() const { return m_description; }
    CQFCheckBox* IpCheck() const { return m_checkIp; }
    CQFCheckBox* OsCheck() const { return m_checkOs; }
    CQFIPInputWidget* StartAddress() const { return m_startIp; }
    CQFIPInputWidget* EndAddress() const { return m_endIp; }
    QComboBox* OsCombo() const { return m_osCombo; }
    CQFPushBtn* OkButton() const;

public slots:
    void on_checkIp_clicked(int state);
    void on_checkOs_clicked(int state);
    void on_GName_changed(const QString& text);
    void on_IPText_changed(const QString&);

private:
    void BuildWindow();
    QWidget* BuildContent();
    void InitOsCombo();
    void LoadGroup();
    // The worker: the record and the mask are its own copies.
    RESULT64 SaveGroup(_Group_Data record, unsigned mask);
    // Whether the name is one of the default group's: its stored name or the one shown
    // for it. No other group may take either.
    bool NamesTheDefaultGroup(const QString& name) const;
    // Whether a group other than this one carries the name (on the worker).
    bool OtherGroupIsNamed(IUINodeMgr* nodeMgr, const QString& name) const;
    bool AddressesComplete() const;
    void EnableOk(bool enable);

    CAsyncExeMgr m_exeMgr;
    CQFLineEdit* m_name = nullptr;
    CQFTextEdit* m_description = nullptr;
    CQFCheckBox* m_checkIp = nullptr;
    CQFCheckBox* m_checkOs = nullptr;
    CQFIPInputWidget* m_startIp = nullptr;
    CQFIPInputWidget* m_endIp = nullptr;
    QComboBox* m_osCombo = nullptr;
    _Group_Data m_loaded;
    unsigned m_groupId = 0;
    bool m_nameTaken = false;  // the last save was a rename to another group's name
    bool m_editMode;
};
