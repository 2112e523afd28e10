// The frame and the five pages of the schedule editor.
#include <QButtonGroup>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QVariant>

#include "ComboxItemMode.h"
#include "MonthDaySelecter.h"
#include "ScheduleItemWnd.h"
#include "ScheduleServices.h"
#include "ScheduleSummary.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// Property that holds the page number on objects whose signals go to slots shared by several
// pages, so that the page can be told from the sender.
const char* kPageProperty = "schedulePage";
constexpr int kDefaultSpacing = 20;

void Tag(QObject* object, int page) { object->setProperty(kPageProperty, page); }

// Reads a spacing from the UI configuration. A missing key or a value that is not an integer gives
// kDefaultSpacing, while 0 or a negative number is returned as it stands.
int UiValue(const QString& key)
{
    QVariant value;
    if (Util::readIni(QStringLiteral("ScheduleItemWnd"), key, value, QStringLiteral("uiconfig"))) {
        // The flag tells a stored 0 from text that does not parse, for which toInt also returns 0.
        bool number = false;
        const int read = value.toInt(&number);
        if (number) {
            return read;
        }
    }
    return kDefaultSpacing;
}

// Like the other New... helpers, returns a widget without a parent; it gets its owner when the
// caller's layout is installed on a widget.
QTimeEdit* NewTimeEdit(const QTime& time)
{
    auto* edit = new CQFTimeEdit(time);
    // Stepping past the end of the range goes on at its other end instead of stopping.
    edit->setWrapping(true);
    edit->setDisplayFormat(ScheduleTimeFormat());
    return edit;
}

QSpinBox* NewSpin()
{
    auto* spin = new QSpinBox();
    // Serves both the day or week period and the interval of the times of day, whose units are
    // limited to 1-999 as well.
    spin->setRange(1, 999);
    spin->setValue(1);
    return spin;
}

QFrame* NewSeparator()
{
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

CQFLabel* NewLabel(const QString& text) { return new CQFLabel(text, QColor(51, 51, 51)); }

}  // namespace

// Builds the window around the pages: a column for the tabs on the left, and on the right the page
// area above the Add and Cancel buttons. m_tabLayout and m_pageLayout are left empty here, so this
// has to run before anything is put into them.
void CScheduleItemWnd::BuildFrame()
{
    Init();
    SetWindowTitle(tr("Zaruvo Scheme"));
    SetTitleBg(Util::GetWindowTitleColor());
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetBottomHeight(0);
    SetWndFixedSize(QStringLiteral("schedule-window"), QSize(860, 600));
    SetMainBoxBorder(1, 16, 12, 0);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    m_tabColumn = new QWidget();
    m_tabLayout = new QVBoxLayout(m_tabColumn);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_tabLayout->setSpacing(0);
    auto* right = new QWidget();
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(20, 0, 0, 12);
    m_pageLayout = new QVBoxLayout();
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch gives spare height to the page area, which keeps the buttons at the bottom.
    rightLayout->addLayout(m_pageLayout, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_add = new CQFPushBtn(tr("Add"));
    m_add->setObjectName(QStringLiteral("id_scheduleitemwndadd"));
    const QColor accent = Util::GetWindowTitleColor();
    m_add->setBgColor({accent, accent.lighter(115), accent.darker(110), QColor(164, 214, 216)});
    m_add->setFrmColor({accent, accent.lighter(115), accent.darker(110), QColor(164, 214, 216)});
    m_add->setTextColor({Qt::white});
    // Enter in a field adds the entry, as the confirm button of a pop-up does.
    m_add->setDefault(true);
    m_cancel = new CQFPushBtn(tr("Cancel"));
    m_cancel->setObjectName(QStringLiteral("id_scheduleitemwndcancel"));
    m_cancel->setBgColor({Qt::white, QColor(237, 247, 248), QColor(226, 242, 243), QColor(245, 245, 245)});
    m_cancel->setFrmColor({QColor(200, 200, 200), accent});
    m_cancel->setTextColor({QColor(51, 51, 51), accent});
    for (CQFPushBtn* button : {m_add, m_cancel}) {
        button->setRadius({3, 3});
        button->setMinimumSize(96, 32);
        buttons->addWidget(button);
    }
    rightLayout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, &CScheduleItemWnd::slotBtnAdd);
    connect(m_cancel, &QPushButton::clicked, this, &CScheduleItemWnd::slotBtnCancel);

    splitter->addWidget(m_tabColumn);
    splitter->addWidget(right);
    // Spare width goes to the page side, and the tab column keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Handle 1 is the one between the two widgets and exists only once both have been added.
    // Disabling it leaves a plain dividing line that cannot be dragged.
    splitter->handle(1)->setEnabled(false);
    AppendContent(splitter);
}

// Starts a page: the Build... methods call this first and then add their rows to the returned
// layout from top to bottom. The page has no parent yet, so whoever receives it from a Build...
// method has to place it. A second call for the same page replaces the stored pointer without
// deleting the earlier widget.
QVBoxLayout* CScheduleItemWnd::NewPage(int page)
{
    m_pages[page].page = new QWidget();
    auto* layout = new QVBoxLayout(m_pages[page].page);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(20);
    return layout;
}

// Adds the start and expiry dates to a repeating or event page and records the fields in
// m_pages[page].dates. The one-time page has no such row, in line with WriteScheduleEntry, which
// writes dates for types 2 to 5 only.
void CScheduleItemWnd::AddDatesRow(int page, QVBoxLayout* layout)
{
    DatesRow& dates = m_pages[page].dates;
    auto* row = new QHBoxLayout();
    row->addWidget(NewLabel(tr("Start")));
    dates.start = new CQFDateSelector();
    dates.start->SetDate(QDate::currentDate());
    row->addWidget(dates.start);
    row->addSpacing(20);
    dates.expire = new CQFCheckBox(tr("Expire"));
    row->addWidget(dates.expire);
    dates.expiry = new CQFDateSelector();
    dates.expiry->SetDate(QDate::currentDate());
    // Matches the unticked "Expire" box; the two must start out in agreement.
    dates.expiry->setEnabled(false);
    row->addWidget(dates.expiry);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(NewSeparator());
    // The casts give the braced list one element type, without which it could not be deduced.
    for (QObject* object : {static_cast<QObject*>(dates.start), static_cast<QObject*>(dates.expire),
                            static_cast<QObject*>(dates.expiry)}) {
        Tag(object, page);
    }
    // Connected after the initial dates are set, so that setting them cannot reach the slots.
    connect(dates.expire, &QCheckBox::stateChanged, this, &CScheduleItemWnd::slotChkExpireClicked);
    connect(dates.start, &CQFDateSelector::sigDateEditFinish, this, &CScheduleItemWnd::slotStartDateEditFinish);
    connect(dates.expiry, &CQFDateSelector::sigDateEditFinish, this, &CScheduleItemWnd::slotEndDateEditFinish);
}

// Adds the choice between one fixed time and an interval within a window of the day. The starting
// state follows the defaults of ScheduleTimesOfDay: fixed time, interval 1, minutes, from 00:00 to
// 23:59 (minute 1439).
void CScheduleItemWnd::AddTimesOfDay(int page, QVBoxLayout* layout)
{
    TimesOfDay& times = m_pages[page].times;
    auto* section = new QWidget();
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    // Keeps the section at its size hint, so it grows when the error line is shown and shrinks
    // when it is hidden again.
    sectionLayout->setSizeConstraint(QLayout::SetFixedSize);

    auto* columns = new QHBoxLayout();
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(UiValue(QStringLiteral("daytime_spacing")));
    auto* radios = new QVBoxLayout();
    radios->setSpacing(20);
    times.at = new QRadioButton(tr("At:"));
    times.at->setChecked(true);
    times.every = new QRadioButton(tr("Every"));
    radios->addWidget(times.at);
    radios->addWidget(times.every);
    auto* fields = new QVBoxLayout();
    fields->setSpacing(20);
    times.atTime = NewTimeEdit(QTime::currentTime());
    auto* atRow = new QHBoxLayout();
    atRow->addWidget(times.atTime);
    atRow->addStretch(1);
    fields->addLayout(atRow);
    // A widget rather than a bare layout, so that the whole interval row can be enabled or
    // disabled with one call.
    times.intervalRow = new QWidget();
    auto* interval = new QHBoxLayout(times.intervalRow);
    interval->setContentsMargins(0, 0, 0, 0);
    times.interval = NewSpin();
    times.unit = new CQFComboBox();
    // The order follows ScheduleTimesOfDay::unit: index 0 is minutes, index 1 hours. Reordering
    // the items would change the meaning of an index.
    times.unit->addItems({tr("Minute(s)"), tr("Hour(s)")});
    times.from = NewTimeEdit(QTime(0, 0));
    times.to = NewTimeEdit(QTime(23, 59));
    interval->addWidget(times.interval);
    interval->addWidget(times.unit);
    interval->addWidget(NewLabel(tr("From")));
    interval->addWidget(times.from);
    interval->addWidget(NewLabel(tr("To")));
    interval->addWidget(times.to);
    // "At:" is the checked button, so the interval fields start disabled.
    times.intervalRow->setEnabled(false);
    fields->addWidget(times.intervalRow);
    columns->addLayout(radios);
    columns->addLayout(fields);
    sectionLayout->addLayout(columns);
    times.error = new CQFLabel();
    times.error->setStyleSheet(QStringLiteral("QLabel{color: #ff0000;font:14px;}"));
    // Takes no room in the section until there is an error to show.
    times.error->hide();
    sectionLayout->addWidget(times.error);
    layout->addWidget(section);

    times.group = new QButtonGroup(section);
    // The ids 1 and 2 here and 3 and 4 in the monthly page's mode group do not overlap, so an id
    // alone tells which kind of choice was made.
    times.group->addButton(times.at, 1);
    times.group->addButton(times.every, 2);
    // The group is tagged, not its radio buttons, because the group is the sender of idReleased.
    for (QObject* object : {static_cast<QObject*>(times.group), static_cast<QObject*>(times.from),
                            static_cast<QObject*>(times.to)}) {
        Tag(object, page);
    }
    // Fires when a button is released by a click, not on setChecked, so code that switches the
    // choice must enable or disable the fields itself.
    connect(times.group, &QButtonGroup::idReleased, this, &CScheduleItemWnd::slotBtnGroupReleased);
    // editingFinished comes when the field loses focus or Enter is pressed, timeChanged on every
    // change of value, including one made by code such as the loading of an entry.
    for (QTimeEdit* edit : {times.from, times.to}) {
        connect(edit, &QTimeEdit::editingFinished, this, &CScheduleItemWnd::slotDayFromToTimeEditFinish);
        connect(edit, &QTimeEdit::timeChanged, this, &CScheduleItemWnd::slotDayFromToTimeChanged);
    }
}

void CScheduleItemWnd::AddBackupModeRow(int page, QVBoxLayout* layout)
{
    layout->addWidget(NewSeparator());
    auto* row = new QHBoxLayout();
    row->addWidget(NewLabel(tr("Zaruvo type")));
    auto* combo = new CQFComboBox();
    // The order is that of ScheduleEntryValues::backupMode: 0 full, 1 incremental, 2 differential.
    combo->addItems({tr("Full"), tr("Incremental"), tr("Differential")});
    row->addWidget(combo);
    row->addStretch(1);
    layout->addLayout(row);
    m_pages[page].backupMode = combo;
}

// Builds the page for a single run, with a date, a time and the backup mode only. As in the other
// Build... methods, a new page shows defaults and, with load set, the values of m_loaded are then
// put over them.
QWidget* CScheduleItemWnd::BuildOneTime(bool load)
{
    PageWidgets& widgets = m_pages[PAGE_ONETIME];
    QVBoxLayout* layout = NewPage(PAGE_ONETIME);
    auto* dateRow = new QHBoxLayout();
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools, and the lookup happens
    // at run time. The prefix in braces keeps this text apart from the otherwise identical one on
    // the event page, so each can have its own translation.
    dateRow->addWidget(NewLabel(
        ScheduleDisplayText("CScheduleItemWnd", QT_TRANSLATE_NOOP("CScheduleItemWnd", "{onetime}Execute backup on"))));
    widgets.onceDate = new CQFDateSelector();
    widgets.onceDate->SetDate(QDate::currentDate());
    dateRow->addWidget(widgets.onceDate);
    dateRow->addStretch(1);
    layout->addLayout(dateRow);
    auto* timeRow = new QHBoxLayout();
    timeRow->addWidget(NewLabel(tr("At")));
    widgets.onceTime = NewTimeEdit(QTime::currentTime());
    timeRow->addWidget(widgets.onceTime);
    timeRow->addStretch(1);
    layout->addLayout(timeRow);
    AddBackupModeRow(PAGE_ONETIME, layout);
    // Loading comes last because it needs the fields created above.
    if (load) {
        LoadOneTime(m_loaded);
    }
    return widgets.page;
}

// Builds the page for runs every n days. Dates, times of day and backup mode come from the shared
// helpers, so only the period row is its own.
QWidget* CScheduleItemWnd::BuildDaily(bool load)
{
    PageWidgets& widgets = m_pages[PAGE_DAILY];
    QVBoxLayout* layout = NewPage(PAGE_DAILY);
    AddDatesRow(PAGE_DAILY, layout);
    auto* periodRow = new QHBoxLayout();
    periodRow->setSpacing(5);
    periodRow->addWidget(NewLabel(tr("Execute every")));
    widgets.period = NewSpin();
    periodRow->addWidget(widgets.period);
    periodRow->addWidget(NewLabel(tr("day(s)")));
    periodRow->addStretch(1);
    layout->addLayout(periodRow);
    AddTimesOfDay(PAGE_DAILY, layout);
    AddBackupModeRow(PAGE_DAILY, layout);
    if (load) {
        LoadDaily(m_loaded);
    }
    return widgets.page;
}

// Builds the page for runs on chosen weekdays every n weeks, with the weekdays in the order of the
// configured first day of the week.
QWidget* CScheduleItemWnd::BuildWeekly(bool load)
{
    PageWidgets& widgets = m_pages[PAGE_WEEKLY];
    QVBoxLayout* layout = NewPage(PAGE_WEEKLY);
    AddDatesRow(PAGE_WEEKLY, layout);
    auto* periodRow = new QHBoxLayout();
    periodRow->setSpacing(5);
    periodRow->addWidget(NewLabel(tr("Execute every")));
    widgets.period = NewSpin();
    periodRow->addWidget(widgets.period);
    periodRow->addWidget(NewLabel(tr("week(s)")));
    periodRow->addStretch(1);
    layout->addLayout(periodRow);

    auto* daysRow = new QHBoxLayout();
    auto* onLabel =
        NewLabel(ScheduleDisplayText("CScheduleItemWnd", QT_TRANSLATE_NOOP("CScheduleItemWnd", "{week}On:")));
    daysRow->addWidget(onLabel, 0, Qt::AlignTop);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // widgets.weekDays is in display order, not Sunday first, so box i stands for weekday
    // order[i]. With Monday first, box 0 is m_weekdayNames[1] and box 6 is m_weekdayNames[0]; code
    // that turns boxes into bits must allow for this.
    const QVector<int> order = ScheduleWeekdayOrder(ScheduleFirstDayOfWeek());
    for (int i = 0; i < order.size(); ++i) {
        auto* box = new CQFCheckBox(m_weekdayNames[order[i]]);
        // The first day shown starts ticked, so a new page has a weekday chosen. The signal is
        // connected only afterwards and does not fire for this.
        box->setChecked(i == 0);
        // Four boxes to a row: box 5 goes to row 1, column 1.
        grid->addWidget(box, i / 4, i % 4);
        widgets.weekDays << box;
        connect(box, &QCheckBox::stateChanged, this, &CScheduleItemWnd::slotWeeklyCheckBoxChecked);
    }
    daysRow->addLayout(grid);
    daysRow->addStretch(1);
    layout->addLayout(daysRow);
    layout->addWidget(NewSeparator());
    AddTimesOfDay(PAGE_WEEKLY, layout);
    AddBackupModeRow(PAGE_WEEKLY, layout);
    if (load) {
        LoadWeekly(m_loaded);
    }
    return widgets.page;
}

// Builds the page for runs in chosen months, either on days of the month or on weekdays of
// numbered weeks. Both sets of selectors exist from the start, and the one whose radio button is
// not checked is disabled.
QWidget* CScheduleItemWnd::BuildMonthly(bool load)
{
    PageWidgets& widgets = m_pages[PAGE_MONTHLY];
    QVBoxLayout* layout = NewPage(PAGE_MONTHLY);
    AddDatesRow(PAGE_MONTHLY, layout);

    widgets.dayMode = new QRadioButton(tr("Days:"));
    widgets.dayMode->setChecked(true);
    widgets.weekMode =
        new QRadioButton(ScheduleDisplayText("CScheduleItemWnd", QT_TRANSLATE_NOOP("CScheduleItemWnd", "{month}On:")));

    QStringList monthItems{CMonthDaySelecter::SelectAllText()};
    monthItems << m_monthNames;
    QStringList dayItems;
    for (int day = 1; day <= 31; ++day) {
        // Plain decimal texts, the form ScheduleDayBitsOf parses and ScheduleDayTextsOf produces.
        dayItems << QString::number(day);
    }
    // In seven columns the 31 days fill four rows and three cells. These two texts take two cells
    // each, and 3 + 2 + 2 completes the fifth row.
    dayItems << CMonthDaySelecter::LastDayText() << CMonthDaySelecter::SelectAllText();
    widgets.months = new CMonthDaySelecter(monthItems, 1);
    widgets.months->setObjectName(QStringLiteral("id_moselmonth"));
    widgets.months->SetChoiceText(ScheduleMonthsText);
    widgets.months->setFixedWidth(380);
    widgets.days = new CMonthDaySelecter(dayItems, 7);
    widgets.days->setObjectName(QStringLiteral("id_moselmonthday"));
    widgets.days->SetChoiceText(ScheduleDaysText);
    widgets.days->setFixedWidth(380);
    // No SetChoiceText for this selector and the next, so they show their chosen items joined by
    // ", ".
    widgets.weekNumbers = new CMonthDaySelecter(m_weekNumberNames, 1);
    widgets.weekNumbers->setObjectName(QStringLiteral("id_moselweeknum"));
    widgets.weekNumbers->setFixedWidth(180);
    widgets.weekNumbers->setEnabled(false);
    // Unlike on the weekly page, the names keep their Sunday-first order here, so an item's
    // position is also its bit in monthWeekDays.
    widgets.monthWeekDays = new CMonthDaySelecter(m_weekdayNames, 1);
    widgets.monthWeekDays->setObjectName(QStringLiteral("id_moselweekday"));
    widgets.monthWeekDays->setFixedWidth(180);
    widgets.monthWeekDays->setEnabled(false);

    // Each label on the line of its selector: one grid, labels in the first column.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(UiValue(QStringLiteral("month_spacing")));
    grid->setVerticalSpacing(20);
    grid->addWidget(NewLabel(tr("Months:")), 0, 0, Qt::AlignVCenter);
    grid->addWidget(widgets.months, 0, 1, Qt::AlignLeft);
    grid->addWidget(widgets.dayMode, 1, 0, Qt::AlignVCenter);
    grid->addWidget(widgets.days, 1, 1, Qt::AlignLeft);
    auto* weekRow = new QHBoxLayout();
    weekRow->setSpacing(20);
    weekRow->addWidget(widgets.weekNumbers);
    weekRow->addWidget(widgets.monthWeekDays);
    weekRow->addStretch(1);
    grid->addWidget(widgets.weekMode, 2, 0, Qt::AlignVCenter);
    grid->addLayout(weekRow, 2, 1);
    // Column 2 holds nothing and takes the spare width, which keeps labels and selectors together
    // on the left.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    // Owned by the page, so the group goes away together with its buttons.
    widgets.monthMode = new QButtonGroup(widgets.page);
    widgets.monthMode->addButton(widgets.dayMode, 3);
    widgets.monthMode->addButton(widgets.weekMode, 4);
    connect(widgets.monthMode, &QButtonGroup::idReleased, this, &CScheduleItemWnd::slotMonthBtnGroupReleased);
    // One slot serves all four selectors. SetSelectedItems emits no signal, so filling them from
    // an entry does not run it.
    for (CMonthDaySelecter* selector : {widgets.months, widgets.days, widgets.weekNumbers, widgets.monthWeekDays}) {
        connect(selector, &CMonthDaySelecter::sigItemsChanged, this, &CScheduleItemWnd::slotMonthlySelItemsChanged);
    }
    layout->addWidget(NewSeparator());
    AddTimesOfDay(PAGE_MONTHLY, layout);
    AddBackupModeRow(PAGE_MONTHLY, layout);
    if (load) {
        LoadMonthly(m_loaded);
    }
    return widgets.page;
}

// Builds the page for runs triggered by an event. It has dates but no times of day, just as
// WriteScheduleEntry writes none for type 5.
QWidget* CScheduleItemWnd::BuildUponEvent(bool load)
{
    PageWidgets& widgets = m_pages[PAGE_EVENT];
    QVBoxLayout* layout = NewPage(PAGE_EVENT);
    AddDatesRow(PAGE_EVENT, layout);
    auto* row = new QHBoxLayout();
    row->addWidget(NewLabel(ScheduleDisplayText(
        "CScheduleItemWnd", QT_TRANSLATE_NOOP("CScheduleItemWnd", "{uponevent}Execute backup on"))));
    auto* combo = new CQFComboBox();
    combo->setView(new QListView());
    auto* model = new CComboxItemMode();
    // QComboBox does not take ownership of a model passed to setModel, so the parent set here is
    // what gets it deleted with the combo.
    model->setParent(combo);
    combo->setModel(model);
    // Must follow setModel, since addItems fills the model in place at that moment. The resulting
    // index is a position in m_eventNames, not the stored event code, which is 1, 2, 4, 8 or 32.
    combo->addItems(m_eventNames);
    combo->setCurrentIndex(0);
    row->addWidget(combo);
    row->addStretch(1);
    layout->addLayout(row);
    widgets.event = combo;
    AddBackupModeRow(PAGE_EVENT, layout);
    if (load) {
        LoadUponEvent(m_loaded);
    }
    return widgets.page;
}
