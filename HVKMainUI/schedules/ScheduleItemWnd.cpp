/*
 * Moves a schedule entry between the caller's document and the widgets of five tabbed pages. The
 * constructor reads the entry into m_loaded, builds the pages and marks one of them to be loaded;
 * the Load methods turn values into widget states. Edits stay in the widgets until slotBtnAdd has
 * the Save method of the current page fill a fresh ScheduleEntryValues, which is written only if
 * that method returns 0. m_page ties it together: it picks the page to load, to save and to check.
 * UpdateAddButton applies the rules for a complete page, so code that changes a field those rules
 * depend on has to end there.
 */
#include "ScheduleItemWnd.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "FoucsLabel.h"
#include "MonthDaySelecter.h"
#include "ScheduleServices.h"
#include "TabPageItem.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// Parallel to m_eventNames: entry i is the value of event name i, so both lists must keep the same
// order and length. "User log on" is at index 2 and is saved as 4.
constexpr int kEventValues[] = {1, 2, 4, 8};

// Seconds are dropped, so two times within the same minute compare as equal; 9:30 gives 570.
int MinutesOfDay(const QTime& time) { return time.hour() * 60 + time.minute(); }

}  // namespace

// The order of the steps matters: names first, then the frame, then the entry, then the pages. The
// Load methods look up the name lists, and the page loop needs both the layouts and m_page.
CScheduleItemWnd::CScheduleItemWnd(CJBuilder& entry, const QString& text, QWidget* parent)
    : CQFPopWnd(parent), m_entry(entry), m_text(text)
{
    setObjectName(QStringLiteral("id_scheduleitemwnd"));
    m_weekdayNames = QStringList{tr("Sunday"), tr("Monday"), tr("Tuesday"), tr("Wednesday"),
                                 tr("Thursday"), tr("Friday"), tr("Saturday")};
    m_monthNames = QStringList{tr("January"), tr("February"), tr("March"),     tr("April"),
                               tr("May"),     tr("June"),     tr("July"),      tr("August"),
                               tr("September"), tr("October"), tr("November"), tr("December")};
    m_weekNumberNames = QStringList{tr("First"), tr("Second"), tr("Third"), tr("Fourth"), tr("Fifth"), tr("Last")};
    m_eventNames = QStringList{tr("System startup"), tr("System shutdown"), tr("User log on"), tr("User log off")};
    // m_tabLayout and m_pageLayout are null until this call, and the page loop below adds to both.
    BuildFrame();

    // A type outside 1-5 names no page: such an entry opens at the first page, like an
    // empty one, and is not read.
    m_loaded = ReadScheduleEntry(m_entry.Value());
    if (m_loaded.type >= kScheduleOneTime && m_loaded.type <= kScheduleUponEvent) {
        // Page numbers are the entry types less one: type 3 (weekly) opens page 2, PAGE_WEEKLY.
        m_page = m_loaded.type - 1;
    }
    const QString titles[PAGE_COUNT] = {tr("One-time"), tr("Daily"), tr("Weekly"), tr("Monthly"), tr("Upon Event")};
    for (int page = 0; page < PAGE_COUNT; ++page) {
        // While m_page is still -1 this is false for all five pages, so an entry without a usable
        // type loads none of them.
        const bool load = page == m_page;
        QWidget* widget = nullptr;
        switch (page) {
        case PAGE_ONETIME:
            widget = BuildOneTime(load);
            break;
        case PAGE_DAILY:
            widget = BuildDaily(load);
            break;
        case PAGE_WEEKLY:
            widget = BuildWeekly(load);
            break;
        case PAGE_MONTHLY:
            widget = BuildMonthly(load);
            break;
        default:
            widget = BuildUponEvent(load);
            break;
        }
        auto* header = new CTabPageItem(44);
        header->Init(titles[page], widget);
        m_tabLayout->addWidget(header->GetLabel());
        m_pageLayout->addWidget(widget);
        connect(header, &CTabPageItem::sigCurItemClicked, this, &CScheduleItemWnd::slotFocusItemClicked);
        m_headers << header;
    }
    m_tabLayout->addStretch(1);
    m_pageLayout->addStretch(1);
    // Set only after the loop. Choosing the first page earlier would make its load flag true and
    // treat an unread entry as a one-time one.
    if (m_page == -1) {
        m_page = PAGE_ONETIME;
    }
    // A second loop, so that the list given to each header already holds all five.
    for (CTabPageItem* header : m_headers) {
        header->SetGroup(m_headers);
    }
    m_headers[m_page]->Select();
    // Needed for an entry that named no page: as long as m_page was -1, UpdateAddButton returned
    // without touching the button.
    UpdateAddButton();
}

// The headers are created without a parent, so no Qt parent deletes them and the window has to.
CScheduleItemWnd::~CScheduleItemWnd() { qDeleteAll(m_headers); }

// ---- Loading -----------------------------------------------------------------------

void CScheduleItemWnd::LoadOneTime(const ScheduleEntryValues& values)
{
    m_pages[PAGE_ONETIME].onceDate->SetDate(ScheduleDateOf(values.onceDate));
    m_pages[PAGE_ONETIME].onceTime->setTime(ScheduleTimeOf(values.onceMinute));
    LoadZaruvoMode(PAGE_ONETIME, values);
}

void CScheduleItemWnd::LoadDaily(const ScheduleEntryValues& values)
{
    m_pages[PAGE_DAILY].period->setValue(values.period);
    LoadDayTimes(PAGE_DAILY, values.times);
    LoadDates(PAGE_DAILY, values);
    LoadZaruvoMode(PAGE_DAILY, values);
}

void CScheduleItemWnd::LoadWeekly(const ScheduleEntryValues& values)
{
    m_pages[PAGE_WEEKLY].period->setValue(values.period);
    // The days go from bits to translated names and are then matched with the box texts. The boxes
    // may therefore stand in another order than m_weekdayNames, but their texts must be equal to
    // its entries.
    const QStringList chosen = ScheduleNamesOf(m_weekdayNames, values.weekDays);
    for (CQFCheckBox* box : m_pages[PAGE_WEEKLY].weekDays) {
        // Set for each box, chosen or not, so no earlier tick survives the load.
        box->setChecked(chosen.contains(box->text(), Qt::CaseSensitive));
    }
    LoadDates(PAGE_WEEKLY, values);
    LoadDayTimes(PAGE_WEEKLY, values.times);
    LoadZaruvoMode(PAGE_WEEKLY, values);
}

void CScheduleItemWnd::LoadMonthly(const ScheduleEntryValues& values)
{
    PageWidgets& widgets = m_pages[PAGE_MONTHLY];
    widgets.months->SetSelectedItems(ScheduleNamesOf(m_monthNames, values.months));
    // 3 and 4 are the ids ApplyMonthMode expects: 3 for days of the month, 4 for week numbers with
    // weekdays.
    int mode = 3;
    // Only the lists of the entry's own mode are filled; those of the other mode keep what they
    // had.
    if (values.dayMode) {
        widgets.days->SetSelectedItems(ScheduleDayTextsOf(values.monthDays, CMonthDaySelecter::LastDayText()));
        widgets.dayMode->setChecked(true);
    } else {
        widgets.weekNumbers->SetSelectedItems(ScheduleNamesOf(m_weekNumberNames, values.weekNumbers));
        widgets.monthWeekDays->SetSelectedItems(ScheduleNamesOf(m_weekdayNames, values.monthWeekDays));
        widgets.weekMode->setChecked(true);
        mode = 4;
    }
    // Checking a radio button from code emits no released signal, so the mode has to be applied by
    // hand to enable the right lists.
    ApplyMonthMode(mode);
    LoadDates(PAGE_MONTHLY, values);
    LoadDayTimes(PAGE_MONTHLY, values.times);
    LoadZaruvoMode(PAGE_MONTHLY, values);
}

void CScheduleItemWnd::LoadUponEvent(const ScheduleEntryValues& values)
{
    int index = 0;
    for (int i = 0; i < m_eventNames.size(); ++i) {
        // The first matching value in table order wins. An event of 6 matches 2 at i = 1, selects
        // "System shutdown" and stops before 4; an event of 0 matches nothing and leaves index 0.
        if (values.event & kEventValues[i]) {
            const int found = m_pages[PAGE_EVENT].event->findText(m_eventNames[i], Qt::MatchExactly | Qt::MatchCaseSensitive);
            index = found < 0 ? 0 : found;
            break;
        }
    }
    m_pages[PAGE_EVENT].event->setCurrentIndex(index);
    LoadDates(PAGE_EVENT, values);
    LoadZaruvoMode(PAGE_EVENT, values);
}

void CScheduleItemWnd::LoadDates(int page, const ScheduleEntryValues& values)
{
    DatesRow& dates = m_pages[page].dates;
    // The start date goes in first because the branch without an expiry compares against it.
    dates.start->SetDate(ScheduleDateOf(values.startDate));
    if (values.expires) {
        dates.expire->setChecked(true);
        dates.expiry->SetDate(ScheduleDateOf(values.expireDate));
    } else {
        dates.expire->setChecked(false);
        // With no expiry in the entry, the expiry field keeps its own date unless that lies before
        // the start, in which case it is moved up to the start.
        if (dates.start->GetDate() >= dates.expiry->GetDate()) {
            dates.expiry->SetDate(dates.start->GetDate());
        }
    }
}

void CScheduleItemWnd::LoadDayTimes(int page, const ScheduleTimesOfDay& values)
{
    TimesOfDay& times = m_pages[page].times;
    // 1 and 2 are the ids ApplyTimesMode expects: 1 for a fixed time, 2 for an interval between
    // two times.
    int mode = 1;
    if (values.fixed) {
        times.at->setChecked(true);
        times.atTime->setTime(ScheduleTimeOf(values.at));
    } else {
        times.every->setChecked(true);
        times.interval->setValue(values.interval);
        times.unit->setCurrentIndex(values.unit);
        times.from->setTime(ScheduleTimeOf(values.from));
        times.to->setTime(ScheduleTimeOf(values.to));
        mode = 2;
    }
    // Comes after the times are set, because mode 2 compares the from and to fields at once.
    ApplyTimesMode(page, mode);
}

void CScheduleItemWnd::LoadZaruvoMode(int page, const ScheduleEntryValues& values)
{
    // backupMode is the combo's index itself, so changing the order of the items changes what a
    // value means.
    m_pages[page].backupMode->setCurrentIndex(values.backupMode);
}

// ---- Saving ------------------------------------------------------------------------

int CScheduleItemWnd::SaveOneTime(ScheduleEntryValues& values) const
{
    const PageWidgets& widgets = m_pages[PAGE_ONETIME];
    // The Save methods share one contract: 0 means the values are complete, -1 that a widget they
    // need is missing. On -1 the values may be half filled and must not be used.
    if (!widgets.onceDate || !widgets.onceTime) {
        return -1;
    }
    values.type = kScheduleOneTime;
    values.onceDate = ScheduleDateText(widgets.onceDate->GetDate());
    values.onceMinute = ScheduleMinutesOf(widgets.onceTime->time());
    return SaveZaruvoMode(PAGE_ONETIME, values);
}

int CScheduleItemWnd::SaveDaily(ScheduleEntryValues& values) const
{
    if (!m_pages[PAGE_DAILY].period) {
        return -1;
    }
    values.type = kScheduleDaily;
    values.period = m_pages[PAGE_DAILY].period->value();
    // Stops at the first part that fails; type and period are already set by then, so only the
    // return value tells whether the result counts.
    if (SaveDates(PAGE_DAILY, values) != 0 || SaveDayTimes(PAGE_DAILY, values) != 0) {
        return -1;
    }
    return SaveZaruvoMode(PAGE_DAILY, values);
}

int CScheduleItemWnd::SaveWeekly(ScheduleEntryValues& values) const
{
    const PageWidgets& widgets = m_pages[PAGE_WEEKLY];
    if (!widgets.period || widgets.weekDays.isEmpty()) {
        return -1;
    }
    values.type = kScheduleWeekly;
    values.period = widgets.period->value();
    QStringList checked;
    for (CQFCheckBox* box : widgets.weekDays) {
        if (box->isChecked()) {
            checked << box->text();
        }
    }
    // The reverse of LoadWeekly: ticked texts are looked up in m_weekdayNames, so the bits follow
    // that list and not the order of the boxes.
    values.weekDays = ScheduleBitsOf(m_weekdayNames, checked);
    if (SaveDates(PAGE_WEEKLY, values) != 0 || SaveDayTimes(PAGE_WEEKLY, values) != 0) {
        return -1;
    }
    return SaveZaruvoMode(PAGE_WEEKLY, values);
}

int CScheduleItemWnd::SaveMonthly(ScheduleEntryValues& values) const
{
    const PageWidgets& widgets = m_pages[PAGE_MONTHLY];
    if (!widgets.months || !widgets.days || !widgets.weekNumbers || !widgets.monthWeekDays || !widgets.dayMode) {
        return -1;
    }
    values.type = kScheduleMonthly;
    values.months = ScheduleBitsOf(m_monthNames, widgets.months->GetSelectedItems());
    values.dayMode = widgets.dayMode->isChecked();
    // The lists of both modes are saved whichever one is active; dayMode records which of them
    // applies.
    values.monthDays = ScheduleDayBitsOf(widgets.days->GetSelectedItems(), CMonthDaySelecter::LastDayText());
    values.weekNumbers = ScheduleBitsOf(m_weekNumberNames, widgets.weekNumbers->GetSelectedItems());
    values.monthWeekDays = ScheduleBitsOf(m_weekdayNames, widgets.monthWeekDays->GetSelectedItems());
    if (SaveDates(PAGE_MONTHLY, values) != 0 || SaveDayTimes(PAGE_MONTHLY, values) != 0) {
        return -1;
    }
    return SaveZaruvoMode(PAGE_MONTHLY, values);
}

int CScheduleItemWnd::SaveUponEvent(ScheduleEntryValues& values) const
{
    const QComboBox* combo = m_pages[PAGE_EVENT].event;
    // A missing combo and a text not in m_eventNames both give -1, which keeps the index out of
    // kEventValues.
    const int index = combo ? m_eventNames.indexOf(combo->currentText()) : -1;
    if (index < 0) {
        return -1;
    }
    values.type = kScheduleUponEvent;
    values.event = kEventValues[index];
    if (SaveDates(PAGE_EVENT, values) != 0) {
        return -1;
    }
    return SaveZaruvoMode(PAGE_EVENT, values);
}

int CScheduleItemWnd::SaveDates(int page, ScheduleEntryValues& values) const
{
    const DatesRow& dates = m_pages[page].dates;
    if (!dates.start || !dates.expire || !dates.expiry) {
        return -1;
    }
    values.startDate = ScheduleDateText(dates.start->GetDate());
    values.expires = dates.expire->isChecked();
    // The expiry date is stored even when the box is not ticked; expires tells whether it counts.
    values.expireDate = ScheduleDateText(dates.expiry->GetDate());
    return 0;
}

int CScheduleItemWnd::SaveDayTimes(int page, ScheduleEntryValues& values) const
{
    const TimesOfDay& times = m_pages[page].times;
    if (!times.at || !times.atTime || !times.interval || !times.unit || !times.from || !times.to) {
        return -1;
    }
    // Both the fixed time and the interval are stored, and fixed says which one is in force.
    values.times.fixed = times.at->isChecked();
    values.times.at = ScheduleMinutesOf(times.atTime->time());
    values.times.interval = times.interval->value();
    values.times.unit = times.unit->currentIndex();
    values.times.from = ScheduleMinutesOf(times.from->time());
    values.times.to = ScheduleMinutesOf(times.to->time());
    return 0;
}

int CScheduleItemWnd::SaveZaruvoMode(int page, ScheduleEntryValues& values) const
{
    if (!m_pages[page].backupMode) {
        return -1;
    }
    values.backupMode = m_pages[page].backupMode->currentIndex();
    return 0;
}

// ---- Slots and rules ---------------------------------------------------------------

void CScheduleItemWnd::slotBtnAdd()
{
    // Also catches the -1 that slotFocusItemClicked stores for a header that is not in the list.
    if (m_page < 0 || m_page >= m_headers.size() || !m_headers[m_page]) {
        return;
    }
    ScheduleEntryValues values;
    int saved = -1;
    switch (m_page) {
    case PAGE_ONETIME:
        saved = SaveOneTime(values);
        break;
    case PAGE_DAILY:
        saved = SaveDaily(values);
        break;
    case PAGE_WEEKLY:
        saved = SaveWeekly(values);
        break;
    case PAGE_MONTHLY:
        saved = SaveMonthly(values);
        break;
    default:
        saved = SaveUponEvent(values);
        break;
    }
    // The entry is emptied and written only from a complete page.
    if (saved == 0) {
        WriteScheduleEntry(m_entry, values);
    }
    // Runs whether or not the page could be saved, with the page index as its last argument.
    ScheduleRecordAction(u"Enterprise_Zaruvo_Schedule", 0, m_page);
    if (saved == 0) {
        // Kept as chosen, but not without a word: nothing would ever run it.
        if (ScheduleNeverRuns(m_entry.Value())) {
            // The check reads m_entry, so it has to follow the write. The warning does not hold
            // anything back: the window still ends with BTN_OK.
            ScheduleShowWarning(this, tr("This schedule will never run: its time has passed, or none of its days "
                                         "falls between its start and its expiry. It is saved as it is."));
        }
        SetResult(BTN_OK);
        UnRun();
    }
}

// Leaves m_entry as it was, since edits live only in the widgets until Add is pressed.
void CScheduleItemWnd::slotBtnCancel()
{
    SetResult(BTN_CANCEL);
    UnRun();
}

void CScheduleItemWnd::slotFocusItemClicked(CTabPageItem* item)
{
    // From here on this page decides the entry's type and which rules the Add button follows,
    // hence the refresh below.
    m_page = m_headers.indexOf(item);
    UpdateAddButton();
}

// Lets one slot serve several pages: the object that sent the signal carries its page number in
// the "schedulePage" property. It works only inside a slot run by a signal; on a direct call there
// is no sender and the result is -1.
int CScheduleItemWnd::PageOfSender() const
{
    const QObject* source = sender();
    bool known = false;
    // toInt gives 0 for a missing property, which would pass for PAGE_ONETIME; known tells the two
    // apart.
    const int page = source ? source->property("schedulePage").toInt(&known) : -1;
    return known && page >= 0 && page < PAGE_COUNT ? page : -1;
}

void CScheduleItemWnd::slotChkExpireClicked(int state)
{
    const int page = PageOfSender();
    if (page >= 0) {
        m_pages[page].dates.expiry->setEnabled(state == Qt::Checked);
    }
}

void CScheduleItemWnd::slotStartDateEditFinish()
{
    const int page = PageOfSender();
    if (page < 0 || !m_pages[page].dates.expiry) {
        return;
    }
    const DatesRow& dates = m_pages[page].dates;
    // Moving the start past the expiry drags the expiry along: a start of 10 May with an expiry of
    // 3 May sets the expiry to 10 May.
    if (dates.start->GetDate() >= dates.expiry->GetDate()) {
        dates.expiry->SetDate(dates.start->GetDate());
    }
}

void CScheduleItemWnd::slotEndDateEditFinish()
{
    const int page = PageOfSender();
    if (page < 0 || !m_pages[page].dates.start) {
        return;
    }
    const DatesRow& dates = m_pages[page].dates;
    // Here the field just edited is the one corrected; the start date never moves to suit an
    // expiry.
    if (dates.expiry->GetDate() <= dates.start->GetDate()) {
        dates.expiry->SetDate(dates.start->GetDate());
    }
}

void CScheduleItemWnd::slotBtnGroupReleased(int id)
{
    const int page = PageOfSender();
    if (page >= 0) {
        ApplyTimesMode(page, id);
    }
}

void CScheduleItemWnd::ApplyTimesMode(int page, int id)
{
    TimesOfDay& times = m_pages[page].times;
    times.atTime->setEnabled(id == 1);
    times.intervalRow->setEnabled(id != 1);
    if (id == 1) {
        // The from and to times do not count for a fixed time, so their error is cleared; left
        // showing, it would keep Add disabled.
        times.error->hide();
        UpdateAddButton();
    } else {
        // CheckFromTo ends with UpdateAddButton, so only the other branch calls it directly.
        CheckFromTo(page);
    }
}

void CScheduleItemWnd::slotMonthBtnGroupReleased(int id) { ApplyMonthMode(id); }

void CScheduleItemWnd::ApplyMonthMode(int id)
{
    PageWidgets& widgets = m_pages[PAGE_MONTHLY];
    widgets.days->setEnabled(id == 3);
    widgets.weekNumbers->setEnabled(id != 3);
    widgets.monthWeekDays->setEnabled(id != 3);
    // Switching the mode changes which lists must have a selection, so the button is judged again.
    UpdateAddButton();
}

void CScheduleItemWnd::slotDayFromToTimeEditFinish()
{
    const int page = PageOfSender();
    if (page >= 0) {
        CheckFromTo(page);
    }
}

void CScheduleItemWnd::slotDayFromToTimeChanged(const QTime&)
{
    const int page = PageOfSender();
    if (page >= 0) {
        CheckFromTo(page);
    }
}

void CScheduleItemWnd::CheckFromTo(int page)
{
    TimesOfDay& times = m_pages[page].times;
    if (!times.error || !times.from || !times.to) {
        return;
    }
    // Equal times are accepted. From 17:00 to 9:00 compares 1020 with 540 and shows the error.
    // Whether the label is hidden doubles as the flag UpdateAddButton reads, so it must be set
    // before that call.
    if (MinutesOfDay(times.from->time()) > MinutesOfDay(times.to->time())) {
        times.error->setText(tr("The start time should be earlier than the end time."));
        times.error->show();
    } else {
        times.error->hide();
    }
    UpdateAddButton();
}

void CScheduleItemWnd::slotWeeklyCheckBoxChecked(int) { UpdateAddButton(); }

void CScheduleItemWnd::slotMonthlySelItemsChanged() { UpdateAddButton(); }

// Works everything out afresh from the current page's widgets, so it may be called at any moment
// and in any order. One-time and Upon Event have no condition and always enable the button.
void CScheduleItemWnd::UpdateAddButton()
{
    if (!m_add || m_page < 0 || m_page >= PAGE_COUNT) {
        return;
    }
    const PageWidgets& widgets = m_pages[m_page];
    bool enable = true;
    switch (m_page) {
    case PAGE_DAILY:
        // isHidden() reports only the label's own state. isVisible() would also be false while the
        // window or page is not shown, and an error would then go unnoticed.
        enable = widgets.times.error && widgets.times.error->isHidden();
        break;
    case PAGE_WEEKLY: {
        bool anyDay = false;
        for (CQFCheckBox* box : widgets.weekDays) {
            anyDay = anyDay || box->isChecked();
        }
        enable = widgets.times.error && widgets.times.error->isHidden() && anyDay;
        break;
    }
    case PAGE_MONTHLY:
        // Needs valid times, at least one month, and a selection in the active mode: one or more
        // days, or both a week number and a weekday. Selections left in the inactive mode do not
        // count.
        enable = widgets.times.error && widgets.times.error->isHidden() && widgets.months &&
                 !widgets.months->GetSelectedItems().isEmpty() &&
                 ((widgets.dayMode->isChecked() && !widgets.days->GetSelectedItems().isEmpty()) ||
                  (widgets.weekMode->isChecked() && !widgets.weekNumbers->GetSelectedItems().isEmpty() &&
                   !widgets.monthWeekDays->GetSelectedItems().isEmpty()));
        break;
    default:
        break;
    }
    m_add->setEnabled(enable);
}
