/*
 * Builds the window with its three tab pages, fills them from the caller's two documents and
 * writes these back at Save. The constructor builds each page before loading its values, and the
 * tab asked for is chosen once the event loop runs. Schedules live as row widgets: m_rows decides
 * what is saved, while m_sections places the visible ones under the heading of their mode. New,
 * edit, delete and template loading change both through AddScheduleRow and RemoveScheduleRow,
 * which keep them in step.
 */
#include "ScheduleMgrWnd.h"

#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "ScheduleItem.h"
#include "ScheduleItemWnd.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFWidgets.h"

// Both documents are held by reference, so they must outlive the window.
CScheduleMgrWnd::CScheduleMgrWnd(CJBuilder& scheme, CJBuilder& preserve, const QString& text, int initialTab,
                                 QWidget* parent)
    : CQFPopWnd(parent), m_scheme(scheme), m_preserve(preserve), m_initialTab(initialTab), m_text(text)
{
    setObjectName(QStringLiteral("id_schedulemgrwnd"));
    Init();
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetWndFixedSize(QStringLiteral("schedule_mgr_wnd"), QSize(850, 600));
    AppendBtn(BTN_OK | BTN_CANCEL);
    ResetBtnText(BTN_OK, tr("Save"));
    BuildTemplateControls();

    auto* content = new QWidget();
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_tabs = new CFocusTabHeader();
    m_tabs->appendHeaderItem(tr("Schedule"), TAB_SCHEDULE, QStringLiteral("id_TaskSchedule"));
    m_tabs->appendHeaderItem(tr("Zaruvo cleanup"), TAB_CLEANUP, QStringLiteral("id_TaskBkCleanup"));
    m_tabs->appendHeaderItem(tr("Advanced Settings"), TAB_ADVANCED, QStringLiteral("id_TaskAdvancedSettings"));
    m_tabs->setFocusItem(TAB_SCHEDULE);
    connect(m_tabs, &CFocusTabHeader::sigFocusItemChanged, this, &CScheduleMgrWnd::slotFocusItemChanged);
    contentLayout->addWidget(m_tabs);

    auto* pages = new QHBoxLayout();
    pages->setContentsMargins(0, 0, 0, 0);
    m_pages[TAB_SCHEDULE] = BuildSchedulePage();
    // The page has to exist by now, since the rows go into layouts that BuildSchedulePage creates.
    LoadSchedules(m_scheme.Value());
    m_pages[TAB_CLEANUP] = BuildCleanupPage();
    m_pages[TAB_CLEANUP]->hide();
    LoadCleanup(ReadCleanupRule(m_preserve.Value()));
    m_pages[TAB_ADVANCED] = BuildAdvancedPage();
    m_pages[TAB_ADVANCED]->hide();
    LoadAdvanced(m_scheme.Value());
    for (QWidget* page : m_pages) {
        pages->addWidget(page);
    }
    contentLayout->addLayout(pages, 1);
    AppendContent(content);
    QTimer::singleShot(0, this, &CScheduleMgrWnd::slotTimerout);
}

CScheduleMgrWnd::~CScheduleMgrWnd() = default;

void CScheduleMgrWnd::SetTitleText(const QString& text)
{
    // The fit is measured in 14-pixel Segoe UI. At a width of 850, a text wider than 750 pixels
    // ends in an ellipsis.
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(14);
    SetWindowTitle(QFontMetrics(font).elidedText(text, Qt::ElideRight, width() - 100));
}

bool CScheduleMgrWnd::proceedBtnClicked(int button)
{
    if (button == BTN_CANCEL) {
        return true;
    }
    return SaveScheme(m_scheme, m_preserve);
}

void CScheduleMgrWnd::slotTimerout()
{
    // The tab header's own setter does not announce the change, so the page follows here.
    m_tabs->setFocusItem(m_initialTab);
    slotFocusItemChanged(m_initialTab);
}

void CScheduleMgrWnd::slotFocusItemChanged(int index)
{
    // An index that is no key of m_pages would hide all the pages.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        it.value()->setVisible(it.key() == index);
    }
}

// ---- The schedule page ---------------------------------------------------------------

QWidget* CScheduleMgrWnd::BuildSchedulePage()
{
    auto* page = new QWidget();
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 12, 0, 0);
    outer->setSpacing(10);
    auto* scroll = new CQFScrollWnd();
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setBackgroundRole(QPalette::Base);
    scroll->setFrameShape(QFrame::Box);
    outer->addWidget(scroll);

    auto* inner = new QWidget();
    inner->setBackgroundRole(QPalette::Base);
    auto* box = new QVBoxLayout(inner);
    box->setContentsMargins(12, 12, 0, 0);
    const QString titles[3] = {tr("Full Zaruvo"), tr("Incremental Zaruvo"), tr("Differential Zaruvo")};
    // The loop index is the mode by which AddScheduleRow picks a section, so the titles must keep
    // this order: 1 is incremental. A heading stays hidden until its section gets a row.
    for (int mode = 0; mode < 3; ++mode) {
        m_sections[mode].label = new CQFLabel(titles[mode], QColor(51, 51, 51));
        m_sections[mode].label->hide();
        box->addWidget(m_sections[mode].label);
        m_sections[mode].rows = new QVBoxLayout();
        m_sections[mode].rows->setContentsMargins(20, 0, 20, 0);
        m_sections[mode].rows->setSpacing(0);
        box->addLayout(m_sections[mode].rows);
    }
    auto* newRow = new QHBoxLayout();
    m_newLink = new CQFLinkerButton(tr("New..."), CQFLinkerButton::LINK_ACTION, 255);
    m_newLink->setObjectName(QStringLiteral("id_linkerschedulenew"));
    connect(m_newLink, qOverload<>(&CQFLinkerButton::sigLinkerClick), this, &CScheduleMgrWnd::slotLinkerBtnNewClicked);
    newRow->addWidget(m_newLink);
    newRow->addStretch(1);
    box->addLayout(newRow);
    box->addStretch(1);
    scroll->setWidget(inner);
    return page;
}

void CScheduleMgrWnd::AddScheduleRow(const CJBuilder& entry)
{
    auto* row = new CScheduleItem(entry);
    connect(row, &CScheduleItem::sigEditItem, this, &CScheduleMgrWnd::slotEditItem);
    connect(row, &CScheduleItem::sigDelItem, this, &CScheduleMgrWnd::slotDeleteItem);
    const int mode = row->GetZaruvoMode();
    if (mode >= 0 && mode <= 2) {
        m_sections[mode].rows->addWidget(row);
        // isHidden asks about the heading alone; isVisible would also be false while the window is
        // not yet on screen, as during the constructor.
        if (m_sections[mode].label->isHidden()) {
            m_sections[mode].label->show();
        }
    } else {
        // Written back at Save, shown nowhere.
        row->setParent(this);
        row->hide();
    }
    m_rows << row;
}

void CScheduleMgrWnd::RemoveScheduleRow(CScheduleItem* row)
{
    if (!row) {
        return;
    }
    // The row leaves the list at once, so a save made before its deletion no longer includes it.
    m_rows.removeOne(row);
    row->hide();
    // The row's section need not be known: removing a widget from a layout that does not hold it
    // does nothing.
    for (Section& section : m_sections) {
        section.rows->removeWidget(row);
    }
    // The call can come from a signal of this very row, so the row must not be destroyed before
    // that signal has returned.
    row->deleteLater();
    // The headings are checked a moment later, so that an edit, which removes one row and adds
    // another, is judged by the final counts and its heading does not flicker.
    QTimer::singleShot(1, this, &CScheduleMgrWnd::slotUpdateItemBox);
}

void CScheduleMgrWnd::slotUpdateItemBox()
{
    for (Section& section : m_sections) {
        if (section.rows->count() == 0) {
            section.label->hide();
        }
    }
}

void CScheduleMgrWnd::LoadSchedules(const JsonValue& scheme)
{
    // Each removal shortens m_rows, so the walk goes from the end: with three rows the indexes 2,
    // 1 and 0 are all still valid when used.
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        RemoveScheduleRow(m_rows[i]);
    }
    m_rows.clear();
    for (const CJBuilder& entry : ReadScheduleEntries(scheme)) {
        AddScheduleRow(entry);
    }
}

void CScheduleMgrWnd::slotLinkerBtnNewClicked()
{
    CJBuilder entry;
    CScheduleItemWnd editor(entry, m_text, this);
    editor.Run();
    // The new entry becomes a row only after OK; otherwise it is dropped with this scope.
    if (editor.GetResult() == BTN_OK) {
        AddScheduleRow(entry);
    }
}

void CScheduleMgrWnd::slotEditItem()
{
    auto* row = qobject_cast<CScheduleItem*>(sender());
    // A removed row lives on until its deferred deletion; the list test turns away a late signal
    // from it.
    if (!row || !m_rows.contains(row)) {
        return;
    }
    // The editor gets a copy, so cancelling leaves the row as it was.
    CJBuilder entry = row->GetEntry();
    CScheduleItemWnd editor(entry, m_text, this);
    editor.Run();
    if (editor.GetResult() == BTN_OK) {
        // The row is replaced because the edit may have changed its mode and so its section. The
        // new row goes to the end of m_rows, and its entry is therefore saved last.
        RemoveScheduleRow(row);
        AddScheduleRow(entry);
    }
}

void CScheduleMgrWnd::slotDeleteItem() { RemoveScheduleRow(qobject_cast<CScheduleItem*>(sender())); }

// The target documents are parameters so that the same code serves the task at Save and a template
// at "Save as template".
bool CScheduleMgrWnd::SaveScheme(CJBuilder& scheme, CJBuilder& preserve) const
{
    SchemeState state;
    for (const CScheduleItem* row : m_rows) {
        state.entries.push_back(row->GetEntry());
    }
    // The position in m_switches gives a box its meaning, so the order wake, prevent sleep, run
    // missed must be kept.
    state.switches.wake = m_switches[0]->isChecked();
    state.switches.preventSleep = m_switches[1]->isChecked();
    state.switches.runMissed = m_switches[2]->isChecked();
    state.cleanup = SaveCleanup();
    SaveSchemeState(scheme, preserve, state);
    return true;
}
