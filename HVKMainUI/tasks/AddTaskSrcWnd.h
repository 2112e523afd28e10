// The "Zaruvo Content" window of the task wizard: the backup kind on two tabs (disk and
// volume rules, or file rules), a combo of suggestions to type or pick a rule from and the
// list of rules chosen. "Save" hands the wizard the list of the current tab and its kind.
#pragma once

#include <QString>
#include <QStringList>

#include "facelib/QFPopWnd.h"

class CFocusTabHeader;
class CQFBox;
class CQFComboBox;
class CQFPushBtn;
class CTaskItemGroup;

class CAddTaskSrcWnd : public CQFPopWnd {
    Q_OBJECT
public:
    CAddTaskSrcWnd(const QString& contentText, bool editMode, bool diskKind, QWidget* parent = nullptr);
    ~CAddTaskSrcWnd() override;

    // The texts of the current kind's list; *diskKind the current kind.
    QStringList GetContent(bool* diskKind) const;

    static const QStringList& DiskSuggestions();
    static const QStringList& FileSuggestions();

    // For tests.
    CFocusTabHeader* TabHeader() const { return m_tabs; }
    CQFComboBox* DiskCombo() const { return m_diskCombo; }
    CQFComboBox* FileCombo() const { return m_fileCombo; }
    CTaskItemGroup* DiskList() const { return m_diskList; }
    CTaskItemGroup* FileList() const { return m_fileList; }
    CQFPushBtn* DiskAddButton() const { return m_diskAdd; }
    CQFPushBtn* FileAddButton() const { return m_fileAdd; }
    bool IsDiskKind() const { return m_disk; }

private slots:
    void onAddPath();
    void onLabelChanged(int ifocusLabel);
    void onItemChanged(QStringList& list);
    void OnDiskPathComboxEditTextChanged(QString text);
    void OnFilePathComboxEditTextChanged(QString text);

private:
    void BuildUi();
    CQFBox* BuildPage(CQFComboBox*& combo, CQFPushBtn*& add, CTaskItemGroup*& list);
    void FillCombo(CQFComboBox* combo, bool forDisk, const QStringList& suggestions);

    CQFBox* m_diskPage = nullptr;
    CQFBox* m_filePage = nullptr;
    CQFComboBox* m_diskCombo = nullptr;
    CQFComboBox* m_fileCombo = nullptr;
    CTaskItemGroup* m_diskList = nullptr;
    CTaskItemGroup* m_fileList = nullptr;
    CQFPushBtn* m_diskAdd = nullptr;
    CQFPushBtn* m_fileAdd = nullptr;
    CFocusTabHeader* m_tabs = nullptr;
    bool m_disk;
    bool m_edit;
    QString m_contentText;
};
