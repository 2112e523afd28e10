// The "Zaruvo options" window: the backup options of one task, one page at a time, chosen
// in a column of headers on the left. It edits the caller's option document itself: Save
// runs the pages' savers in document order and stops at the first that fails, so what the
// earlier ones wrote stays in the document and the window stays open; result 4 after a
// whole save, 256 after Cancel (the document untouched).
//
// The test buttons of the e-mail and offsite pages run on workers of the window's executor
// manager; the destructor waits for them. The mail module "HVKEmail.dll" is bound by name;
// without it the window works and the test buttons do nothing.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FileTreeItem.h"
#include "FileTypeGroups.h"
#include "JBuilder.h"
#include "OVObject.h"
#include "OptionCmdSettingDlg.h"
#include "UIPublic.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IHVKEmail.h"

class CFilterListView;
class CQFBox;
class CQFCheckBox;
class CQFComboBox;
class CQFLabel;
class CQFLineEdit;
class CQFPushBtn;
class CQFWaitBtn;
class CTabPageItem;
class QHBoxLayout;
class IDriveResolver;
class QSpinBox;

class COptionWnd : public CQFPopWnd {
    Q_OBJECT
public:
    // mode: 0 a new task's first opening, 1 a stored task (compression, splitting and the
    // encryption fields are then fixed), 2 a new task opened again. fileTypes: a file
    // backup of one computer; systemBackup: a disk backup that holds the system.
    COptionWnd(CJBuilder* document, int32_t mode, bool fileTypes, bool systemBackup, QWidget* parent = nullptr);
    ~COptionWnd() override;

    // The file rules the filter page built at the last save (empty before).
    void GetFileRuleList(std::vector<FileTreeItem>& list) const;
    // id 4 the Save button, any other the Cancel button.
    void SetButtonEnabled(int id, bool enabled);

    // Where windows take the mail module's two interfaces (a new object with one reference
    // each, or null). An empty function binds "HVKEmail.dll" by name; tests put their own.
    struct MailModuleSource {
        std::function<IHVKEmailImp*()> email;
        std::function<IHVKFtp*()> ftp;
    };
    static void SetMailModuleSource(MailModuleSource source);
    // Where windows learn which share a drive letter of an exclusion entry is connected to;
    // null: the console's own resolver (no letter is mapped on this system).
    static void SetDriveResolver(IDriveResolver* resolver);

    // The window's widgets, for its own code and its tests.
    struct PerformanceWidgets {
        CQFComboBox* compression = nullptr;
        CQFComboBox* priority = nullptr;
        QSpinBox* speed = nullptr;
        CQFComboBox* split = nullptr;
        CQFLineEdit* customSize = nullptr;
        CQFLabel* customLabel = nullptr;
    };
    struct EncryptionWidgets {
        CQFCheckBox* on = nullptr;
        CQFLineEdit* password = nullptr;
        CQFLineEdit* confirmation = nullptr;
        CQFLabel* message = nullptr;
    };
    struct MailWidgets {
        CQFLineEdit* to = nullptr;
        CQFLabel* checkIcon = nullptr;  // its picture's path in the property "picture"
        QHBoxLayout* recipientRow = nullptr;
        CQFLineEdit* server = nullptr;
        CQFLineEdit* port = nullptr;
        CQFLineEdit* user = nullptr;
        CQFLineEdit* displayName = nullptr;
        CQFLineEdit* password = nullptr;
        CQFCheckBox* ssl = nullptr;
        CQFCheckBox* success = nullptr;
        CQFCheckBox* fail = nullptr;
        CQFWaitBtn* test = nullptr;
    };
    struct OffsiteWidgets {
        CQFCheckBox* on = nullptr;
        CQFLineEdit* address = nullptr;
        CQFLineEdit* port = nullptr;
        CQFLineEdit* user = nullptr;
        CQFLineEdit* password = nullptr;
        QSpinBox* tries = nullptr;
        CQFCheckBox* anonymous = nullptr;
        CQFCheckBox* passive = nullptr;
        CQFWaitBtn* test = nullptr;
    };
    struct CommandWidgets {
        CQFLineEdit* preEdit = nullptr;
        CQFPushBtn* preButton = nullptr;
        CQFLineEdit* postEdit = nullptr;
        CQFPushBtn* postButton = nullptr;
    };
    struct FilterWidgets {
        QWidget* page = nullptr;
        CQFCheckBox* excludeSwitch = nullptr;
        CQFBox* excludeBox = nullptr;
        CQFPushBtn* excludeAdd = nullptr;
        // The file-type section: only with the file-types flag.
        CQFCheckBox* includeSwitch = nullptr;
        CQFBox* groupBox = nullptr;
        CQFPushBtn* groupAdd = nullptr;
    };
    const PerformanceWidgets& Performance() const { return m_performance; }
    const EncryptionWidgets& Encryption() const { return m_encryption; }
    const MailWidgets& Mail() const { return m_mail; }
    const OffsiteWidgets& Offsite() const { return m_offsite; }
    const CommandWidgets& Commands() const { return m_commands; }
    const CmdSetting& PreCommand() const { return m_preCmd; }
    const CmdSetting& PostCommand() const { return m_postCmd; }
    const FilterWidgets& Filter() const { return m_filter; }
    // The two lists of the page "File filter" (the group list only with the file-types flag).
    CFilterListView* ExcludeList() const { return m_excludeList; }
    CFilterListView* GroupList() const { return m_groupList; }
    // A copy of the group's extensions: the standard groups' table first, then the custom.
    QList<FileTypeEntry> GetGroupExtensions(const QString& name) const;
    CQFCheckBox* SectorSwitch() const { return m_sector; }
    CQFCheckBox* ImageCheckSwitch() const { return m_imageCheck; }
    const QList<CTabPageItem*>& TabItems() const { return m_tabItems; }
    CQFWaitBtn* SaveButton() const { return m_save; }
    CQFPushBtn* CancelButton() const { return m_cancel; }
    CAsyncExeMgr& Executors() { return m_executors; }

public slots:
    void OnSave();
    void OnCancel();
    void OnFTPToggled(bool on);
    void OnSetPwdToggled(bool on);
    void OnPasswordConfirm(const QString& text);
    void OnSplitComboCustomize(const QString& text);
    void onTestMessage();
    void onTestConnect();
    void OnEMailAddressCheck(const QString& text);
    void OnEMailServerCheck(const QString& text);
    void onFTPAnonymityToggled(bool on);
    void OnFtpAddressCheck(const QString& text);
    void onPreCmdSetClicked();
    void onPostCmdSetClicked();
    void onFilterExcludeAdd(bool checked);
    void onFileTypeAdd(bool checked);
    void onFilterPageChecked(int state);
    void onInItemEdit(int row);
    void onInItemReset(int row);
    void onItemDelete(int row);

private:
    // The frame (OptionWnd.cpp).
    void InitWindow();
    QWidget* MakeButtonBar();
    void AddPage(const QString& title, QList<CTabPageItem*>& items);
    void CreateTabItem(const QString& title, QWidget* page, QList<CTabPageItem*>& items);

    // Performance, encryption, mode and image check (OptionWndPages.cpp).
    QWidget* MakePerformancePage();
    QWidget* MakeEncryptionPage();
    QWidget* MakeZaruvoModePage();
    QWidget* MakeImageCheckPage();
    void LoadPerformance();
    void LoadEncryption();
    void LoadZaruvoMode();
    void LoadImageCheck();
    int SavePerformance();
    int SaveEncryption();
    int SaveZaruvoMode();
    int SaveImageCheck();

    // E-mail notification (OptionWndMail.cpp).
    QWidget* MakeMailPage();
    void LoadMail();
    int SaveMail();
    RESULT64 RunTestMailAsync(const QString& server, const QString& user, const QString& password,
                              const QString& displayName, const QString& recipient, uint32_t port, uint32_t ssl);
    // On a worker: a connection of its own, then one mail to the recipient.
    RESULT64 SendTestMail(const QString& server, const QString& user, const QString& password,
                          const QString& displayName, const QString& recipient, uint32_t port, uint32_t ssl);

    // Custom commands (OptionWndCommands.cpp).
    QWidget* MakeCommandsPage();
    void LoadCommands();
    int SaveCommands();
    void EditCommand(CmdSetting& setting, CQFLineEdit* edit, bool abortChoice);

    // The page "File filter": the exclusion list, then with the file-types flag the groups.
    QWidget* MakeFilterPage();
    // The exclusion list of the page (OptionWndFilter.cpp).
    QWidget* CreateFilterPage();
    void LoadExcludeFilter();
    int SaveExcludeFilter();
    // The list of a kind of row (null when the page has none), and a row appended to it:
    // its index, -1 without the list.
    CFilterListView* FilterList(bool exclude) const;
    int AddFilterItem(const QString& text, bool exclude, bool isDefault);
    CFilterListView* NewFilterList(bool exclude, CQFBox* box);
    int AddExcludeEntries(const QString& text);

    // The file-type groups of the same page (OptionWndFileTypes.cpp).
    void LoadFileTypeGroups();
    std::map<std::u16string, std::u16string> LoadIncludeFilter();
    void ApplyIncludeFilter();
    int SaveIncludeFilter();
    int SaveFileExtend(const QString& path);
    void SetGroupExtensions(const QString& name, const QList<FileTypeEntry>& list);
    FileTypeEntry FindGroupExtension(const QString& group, const QString& extension) const;

    // Offsite copy (OptionWndOffsite.cpp).
    QWidget* MakeOffsitePage();
    void LoadOffsiteCopy();
    int SaveOffsiteCopy();
    RESULT64 RunFtpTestAsync(const QString& address, const QString& user, const QString& password, uint32_t port,
                             uint32_t tries, uint32_t reserved, uint32_t anonymous, uint32_t port2,
                             uint32_t passive);
    // On a worker.
    RESULT64 TestFtpConnection(const QString& address, const QString& user, const QString& password,
                               uint32_t port, uint32_t tries, uint32_t reserved, uint32_t anonymous,
                               uint32_t port2, uint32_t passive);

    CAsyncExeMgr m_executors;
    QList<CTabPageItem*> m_tabItems;
    CJBuilder* m_document;
    int32_t m_mode;
    CQFBox* m_tabColumn = nullptr;
    CQFBox* m_pageColumn = nullptr;
    CQFWaitBtn* m_save = nullptr;
    CQFPushBtn* m_cancel = nullptr;
    COvAutoPtr<IHVKEmailImp> m_email;
    COvAutoPtr<IHVKFtp> m_ftp;
    // Held from the GUI thread for the window's life, so that a worker only reads it.
    COvAutoPtr<CUIPublic> m_shared;
    bool m_fileTypes;
    bool m_systemBackup;
    std::vector<FileTreeItem> m_fileRules;

    PerformanceWidgets m_performance;
    EncryptionWidgets m_encryption;
    MailWidgets m_mail;
    OffsiteWidgets m_offsite;
    CQFCheckBox* m_sector = nullptr;
    CQFCheckBox* m_imageCheck = nullptr;

    CmdSetting m_preCmd;
    CmdSetting m_postCmd;
    CommandWidgets m_commands;

    FilterWidgets m_filter;
    CFilterListView* m_excludeList = nullptr;
    CFilterListView* m_groupList = nullptr;
    FileTypeGroupTable m_shippedGroups;
    FileTypeGroupTable m_standardGroups;
    FileTypeGroupTable m_customGroups;
};
