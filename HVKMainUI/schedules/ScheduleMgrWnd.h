// The backup-scheme window of the task editor: the schedules grouped by backup mode, the
// clean-up rule and three power switches of a task's SchemeDoc and PreserveDoc, and scheme
// templates. The caller's documents are written only at Save (result 4).
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include "JBuilder.h"
#include "SchemeDocs.h"
#include "SchemeTemplate.h"
#include "facelib/QFPopWnd.h"

class CFocusTabHeader;
class CQFCheckBox;
class CQFComboBox;
class CQFDropdownBtn;
class CQFLabel;
class CQFLinkerButton;
class CScheduleItem;
class QAbstractButton;
class QButtonGroup;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

class CScheduleMgrWnd : public CQFPopWnd {
    Q_OBJECT
public:
    enum Tab { TAB_SCHEDULE = 0, TAB_CLEANUP = 1, TAB_ADVANCED = 2 };

    // text: handed on to every schedule editor the window opens.
    CScheduleMgrWnd(CJBuilder& scheme, CJBuilder& preserve, const QString& text, int initialTab,
                    QWidget* parent = nullptr);
    ~CScheduleMgrWnd() override;

    // The title, cut at the right to the window's width less 100 pixels.
    void SetTitleText(const QString& text);
    // 256 closes without writing; any other button writes both documents and closes.
    bool proceedBtnClicked(int button) override;
    // Reads a scheme file into the template documents and shows it; 0 when it was loaded.
    int LoadTemplateFile(const QString& path);
    // Where the free space of a template's volume is asked (tests put their own here).
    void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpace = std::move(query); }

    // For the window's tests.
    CFocusTabHeader* TabHeader() const { return m_tabs; }
    QWidget* Page(int tab) const { return m_pages.value(tab); }
    const QList<CScheduleItem*>& Rows() const { return m_rows; }
    CQFLabel* SectionLabel(int backupMode) const { return m_sections[backupMode].label; }
    QVBoxLayout* SectionRows(int backupMode) const { return m_sections[backupMode].rows; }
    CQFLinkerButton* NewLink() const { return m_newLink; }
    CQFComboBox* CleanupType() const { return m_cleanupType; }
    QWidget* Explanation() const { return m_explanation; }
    QWidget* RulePanel() const { return m_rulePanel; }
    QRadioButton* TimeRadio() const { return m_timeRadio; }
    QSpinBox* TimeSpin() const { return m_timeSpin; }
    CQFComboBox* TimeUnit() const { return m_timeUnit; }
    QRadioButton* CountRadio() const { return m_countRadio; }
    QSpinBox* CountSpin() const { return m_countSpin; }
    CQFCheckBox* KeepFirst() const { return m_keepFirst; }
    CQFCheckBox* Merging() const { return m_merging; }
    CQFCheckBox* Switch(int index) const { return m_switches[index]; }
    CQFDropdownBtn* TemplateButton() const { return m_templateButton; }
    CQFLabel* TemplateLabel() const { return m_templateLabel; }

private slots:
    void slotFocusItemChanged(int index);
    void slotCleanTypeComboChanged(const QString& text);
    void slotLinkerBtnNewClicked();
    void slotEditItem();
    void slotDeleteItem();
    void slotUpdateItemBox();
    void slotRadioBtnClicked(QAbstractButton* button);
    void slotTimerout();
    void slotBtnLoadFromTemplate(int);
    void slotBtnSaveAs(int);
    void slotHideTemplateLab();

private:
    struct Section {
        CQFLabel* label = nullptr;
        QVBoxLayout* rows = nullptr;
    };

    QWidget* BuildSchedulePage();
    QWidget* BuildCleanupPage();
    QWidget* BuildAdvancedPage();
    void BuildTemplateControls();
    // Makes the template folder; when it cannot be made, says so and answers false.
    bool TemplateFolderReady();

    void AddScheduleRow(const CJBuilder& entry);
    void RemoveScheduleRow(CScheduleItem* row);
    void LoadSchedules(const JsonValue& scheme);
    void LoadCleanup(const CleanupRule& rule);
    void LoadAdvanced(const JsonValue& scheme);
    CleanupRule SaveCleanup() const;
    bool SaveScheme(CJBuilder& scheme, CJBuilder& preserve) const;

    CJBuilder& m_scheme;
    CJBuilder& m_preserve;
    int m_initialTab;
    QString m_text;
    CFocusTabHeader* m_tabs = nullptr;
    QMap<int, QWidget*> m_pages;
    QList<CScheduleItem*> m_rows;
    Section m_sections[3];
    CQFLinkerButton* m_newLink = nullptr;

    CQFComboBox* m_cleanupType = nullptr;
    QWidget* m_explanation = nullptr;
    QWidget* m_rulePanel = nullptr;
    QButtonGroup* m_ruleGroup = nullptr;
    QRadioButton* m_timeRadio = nullptr;
    QSpinBox* m_timeSpin = nullptr;
    CQFComboBox* m_timeUnit = nullptr;
    QRadioButton* m_countRadio = nullptr;
    QSpinBox* m_countSpin = nullptr;
    CQFCheckBox* m_keepFirst = nullptr;
    CQFCheckBox* m_merging = nullptr;
    CQFCheckBox* m_switches[3] = {nullptr, nullptr, nullptr};

    CQFDropdownBtn* m_templateButton = nullptr;
    CQFLabel* m_templateLabel = nullptr;
    CJBuilder m_templateScheme;
    CJBuilder m_templatePreserve;
    FreeSpaceQuery m_freeSpace = VolumeFreeBytes;
};
