// The clean-up and advanced pages of the schedule manager.
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListView>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QVBoxLayout>

#include "ScheduleMgrWnd.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// The unit combo's items in order, and the unit each stands for.
constexpr int32_t kTimeUnits[] = {kCleanupDays, kCleanupWeeks, kCleanupMonths, kCleanupYears};

// The spin box clamps what it is given to 1-999, so a loaded number of 0 shows as 1 and 5000 as
// 999.
QSpinBox* NewSpin()
{
    auto* spin = new QSpinBox();
    spin->setRange(1, 999);
    spin->setValue(1);
    return spin;
}

}  // namespace

// Builds the page in the state of "Do not cleanup": explanation visible, rule panel hidden. The
// signals are not relied on for this, so the initial states set here must agree with what the two
// slots would produce.
QWidget* CScheduleMgrWnd::BuildCleanupPage()
{
    auto* page = new CQFBox(true);
    page->SetBorderWidth(12, 12, 0, 0);
    page->SetSpacing(12);

    auto* typeRow = new QHBoxLayout();
    m_cleanupType = new CQFComboBox();
    m_cleanupType->setView(new QListView());
    // Must come before addItems, which inserts into the current model; setting a model afterwards
    // would drop the items. The combo is the model's parent and deletes it.
    m_cleanupType->setModel(new QStringListModel(m_cleanupType));
    m_cleanupType->addItems({tr("Do not cleanup"), tr("According to cleanup rule")});
    m_cleanupType->setCurrentIndex(0);
    typeRow->addWidget(m_cleanupType);
    typeRow->addStretch(1);
    page->PackStart(typeRow);

    auto* explanation = new CQFLabel(tr("All backup images will be kept until you delete them manually.") +
                                         QLatin1Char('\n') +
                                         tr("It will occupy more disk space but you would have more selections when "
                                            "trying to recover data."),
                                     QColor(102, 102, 102));
    explanation->setWordWrap(true);
    m_explanation = explanation;
    page->PackStart(m_explanation);

    auto* rule = new CQFBox(true);
    rule->SetSpacing(5);
    rule->PackStart(new CQFLabel(tr("Clean up images when"), QColor(51, 51, 51)));
    auto* timeRow = new QHBoxLayout();
    m_timeRadio = new QRadioButton(tr("Creation time is older than"));
    m_timeRadio->setChecked(true);
    m_timeSpin = NewSpin();
    m_timeUnit = new CQFComboBox();
    m_timeUnit->setEditable(false);
    // The order must match kTimeUnits, and the texts must match the list in SaveCleanup.
    m_timeUnit->addItems({tr("Day(s)"), tr("Week(s)"), tr("Month(s)"), tr("Year(s)")});
    timeRow->addWidget(m_timeRadio);
    timeRow->addWidget(m_timeSpin);
    timeRow->addWidget(m_timeUnit);
    timeRow->addStretch(1);
    rule->PackStart(timeRow);
    auto* countRow = new QHBoxLayout();
    m_countRadio = new QRadioButton(tr("Number of backup images exceeds"));
    m_countSpin = NewSpin();
    // Goes with the time radio being checked above: only the fields of the chosen rule are
    // enabled.
    m_countSpin->setEnabled(false);
    countRow->addWidget(m_countRadio);
    countRow->addWidget(m_countSpin);
    countRow->addStretch(1);
    rule->PackStart(countRow);
    m_keepFirst = new CQFCheckBox(tr("Don't delete the first image"));
    m_keepFirst->setChecked(true);
    rule->PackStart(m_keepFirst);
    m_merging = new CQFCheckBox(tr("Reserve image via image merging method") + QLatin1Char('\n') +
                                tr("(It saves the space occupied by images. But the backup process requires more time. )"));
    rule->PackStart(m_merging);
    m_ruleGroup = new QButtonGroup(rule);
    m_ruleGroup->addButton(m_timeRadio);
    m_ruleGroup->addButton(m_countRadio);
    // Released comes from the user's clicks and not from setChecked, so LoadCleanup has to call
    // the slot itself.
    connect(m_ruleGroup, qOverload<QAbstractButton*>(&QButtonGroup::buttonReleased), this,
            &CScheduleMgrWnd::slotRadioBtnClicked);
    m_rulePanel = rule;
    m_rulePanel->hide();
    page->PackStart(m_rulePanel);
    page->AddStretch(1);

    // Connected last, because filling the combo already changes its current text, and the slot
    // would then use m_explanation and m_rulePanel before they are assigned.
    connect(m_cleanupType, &QComboBox::currentTextChanged, this, &CScheduleMgrWnd::slotCleanTypeComboChanged);
    return page;
}

void CScheduleMgrWnd::slotCleanTypeComboChanged(const QString& text)
{
    // Compares translated text, so the string must stay the same as the combo's first item;
    // otherwise the rule panel would show for both choices.
    const bool none = text == tr("Do not cleanup");
    m_explanation->setVisible(none);
    m_rulePanel->setVisible(!none);
}

void CScheduleMgrWnd::slotRadioBtnClicked(QAbstractButton* button)
{
    // Any button other than the time radio counts as the count rule, so the two groups of fields
    // are never enabled together.
    const bool byTime = button == m_timeRadio;
    m_timeSpin->setEnabled(byTime);
    m_timeUnit->setEnabled(byTime);
    m_countSpin->setEnabled(!byTime);
}

void CScheduleMgrWnd::LoadCleanup(const CleanupRule& rule)
{
    // Returns early and leaves the rule's fields as they are; they are out of sight while the
    // first item is selected.
    if (rule.unit == kCleanupNone) {
        m_cleanupType->setCurrentIndex(0);
        return;
    }
    // A change of index emits currentTextChanged, and that slot swaps the explanation for the rule
    // panel.
    m_cleanupType->setCurrentIndex(1);
    if (rule.unit == kCleanupCount) {
        m_countRadio->setChecked(true);
        m_countSpin->setValue(rule.number);
    } else {
        m_timeRadio->setChecked(true);
        m_timeSpin->setValue(rule.number);
        // Finds the combo index for the unit: kCleanupMonths is at i = 2 and selects "Month(s)". A
        // unit not in the table leaves the selection alone.
        for (int i = 0; i < 4; ++i) {
            if (kTimeUnits[i] == rule.unit) {
                m_timeUnit->setCurrentIndex(i);
            }
        }
    }
    m_keepFirst->setChecked(rule.keepFirst);
    m_merging->setChecked(rule.merging);
    // Has to follow the setChecked calls, since it enables the fields according to the radio
    // button that is now checked.
    slotRadioBtnClicked(m_countRadio->isChecked() ? static_cast<QAbstractButton*>(m_countRadio) : m_timeRadio);
}

CleanupRule CScheduleMgrWnd::SaveCleanup() const
{
    CleanupRule rule;
    // Without clean-up the rule goes back as constructed, whatever the hidden fields still hold.
    if (m_cleanupType->currentIndex() == 0) {
        return rule;
    }
    if (m_countRadio->isChecked()) {
        rule.unit = kCleanupCount;
        rule.number = m_countSpin->value();
    } else {
        // The position in this list is the index into kTimeUnits: "Week(s)" is at 1 and gives
        // kCleanupWeeks. A text that is not found falls back to days.
        const QStringList units = {tr("Day(s)"), tr("Week(s)"), tr("Month(s)"), tr("Year(s)")};
        const int index = units.indexOf(m_timeUnit->currentText());
        rule.unit = index < 0 ? kCleanupDays : kTimeUnits[index];
        rule.number = m_timeSpin->value();
    }
    rule.keepFirst = m_keepFirst->isChecked();
    rule.merging = m_merging->isChecked();
    return rule;
}

QWidget* CScheduleMgrWnd::BuildAdvancedPage()
{
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 0, 0);
    layout->setSpacing(10);
    // The index of a text is also the index of its box in m_switches, and LoadAdvanced depends on
    // this order: wake, prevent sleep, run missed.
    const QString texts[3] = {tr("Wake the computer to run this backup"),
                              tr("Prevent Windows from going to sleep or hibernate when backup is running"),
                              tr("Run missed backup at system startup if computer is shutdown")};
    for (int i = 0; i < 3; ++i) {
        m_switches[i] = new CQFCheckBox(texts[i]);
        m_switches[i]->setChecked(true);
        layout->addWidget(m_switches[i]);
    }
    layout->addStretch(1);
    return page;
}

void CScheduleMgrWnd::LoadAdvanced(const JsonValue& scheme)
{
    // Starts from what the boxes show now, so a switch that ReadPowerSwitches leaves untouched
    // keeps its present state when the values are put back.
    PowerSwitches switches;
    switches.wake = m_switches[0]->isChecked();
    switches.preventSleep = m_switches[1]->isChecked();
    switches.runMissed = m_switches[2]->isChecked();
    ReadPowerSwitches(scheme, switches);
    m_switches[0]->setChecked(switches.wake);
    m_switches[1]->setChecked(switches.preventSleep);
    m_switches[2]->setChecked(switches.runMissed);
}
