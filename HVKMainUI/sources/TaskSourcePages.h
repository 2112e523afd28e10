// The source area of a one-computer task in the task wizard: the kind tabs "Disk/Volume"
// and "File" over a stack of two pages, the disk picker and the file tree of that computer
// over the remote file source. Pages are built on first showing; each keeps the name and
// description typed while it was shown and whether it reports a selection. The area names
// the task after its selection, answers the tree's error questions, shows an overlay while
// the computer's drives are listed, and exchanges the file selection with the task document.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "DiskPrtnWidget.h"
#include "FileTreeInterface.h"
#include "TaskSourceArea.h"

class CFocusTabHeader;
class QStackedWidget;
class QWidget;

enum : int { SOURCE_KIND_DISK = 0, SOURCE_KIND_FILE = 1 };

class CTaskSourceArea : public QObject, public ITaskSourceArea {
    Q_OBJECT
public:
    CTaskSourceArea(ITaskSourceHost& host, const QString& hostId, const QString& hostName, int kind);
    // Ends the file tree; a picker that was not detached goes with the area.
    ~CTaskSourceArea() override;

    QWidget* Widget() override { return m_widget; }
    void ShowKind(int kind) override { slotBkTypeChanged(kind); }
    int CurrentKind() const override { return m_kind; }
    bool IsSelected() const override;
    void SavePageState(bool setSelected, bool selected) override;
    void SaveSourceSelection(int kind, CJBuilder& doc) override;
    bool IsSystemBackup() const override;
    void SetIncludeTypeItems(const std::vector<FileTreeItem>& items) override { m_includeTypes = items; }
    void Detach() override;

    // What the tests look at.
    CFocusTabHeader* Header() const { return m_header; }
    CDiskPrtnWidget* DiskPicker() const { return m_picker; }
    IFileTreeInterface* FileTree() const { return m_tree; }
    QWidget* Overlay() const { return m_overlay; }
    int PreviousKind() const { return m_previousKind; }

public slots:
    void onInitData();
    void slotBkTypeChanged(int kind);
    void onItemSelected(bool selected, QString text);
    void onItemSelected(bool selected);
    void onTestErrorCode(int code, bool* isError, bool* unused);
    void OnShowErrorMsgDlg(int code, QWidget* widget);
    void On_ShowBaffleWidgetSlot(bool show);

private:
    struct SourcePage {
        int tab = 0;
        bool built = false;
        QWidget* container = nullptr;
        QWidget* content = nullptr;
        QString name;
        QString description;
        bool selected = false;
    };

    void BuildKindTabs(bool editMode);
    void OnPageSelection(int kind, bool selected, const QString& text);
    QWidget* CreateSourcePage(int kind);
    QWidget* CreateDiskTree(const CJBuilder& volumes);
    QWidget* CreateFileTree(const CJsonRef& source);
    // The data of a page (its source, or the disk query); a failed disk query goes back to
    // the previous kind.
    void InitData(int kind);
    RESULT64 InitPageData(int kind);
    void RestorePageState();
    std::vector<FileTreeItem> GetFileSelection();

    ITaskSourceHost& m_host;
    const QString m_hostId;
    const QString m_hostName;
    int m_kind;
    int m_previousKind;
    QWidget* m_widget;
    CFocusTabHeader* m_header = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_overlay = nullptr;
    QMap<int, SourcePage> m_pages;
    QPointer<CDiskPrtnWidget> m_picker;
    bool m_pickerDetached = false;
    IFileTreeInterface* m_tree = nullptr;
    std::vector<FileTreeItem> m_includeTypes;
};

// Makes the wizard use this area for its one-computer tasks (once at start-up).
void InstallTaskSources();
