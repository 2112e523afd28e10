#include "LogDetail.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QList>
#include <QScrollBar>
#include <QThread>

#include "AsynExec.h"
#include "LogCells.h"
#include "LogDetailText.h"
#include "LogDetailWin.h"
#include "LogFetch.h"
#include "LogRowItem.h"
#include "Locks.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "LogColumnWidths.h"
#include "LogConsoleTexts.h"
#include "facelib/QFSyncObj.h"
#include "facelib/Util.h"

QWidget* LogsParentWindow(QWidget* widget)
{
    QWidget* parent = widget->nativeParentWidget();
    return parent ? parent : widget->window();
}

CLogDetail::CLogDetail()
    : CListDetail(PAGE_KIND_LOGS),
      m_search(CLogSearchState::Steps{[this] { FetchAndWait(); },
                                      [this](const QStringList& parts) { KeepMatching(parts); },
                                      [this] { ShowCachedRows(); },
                                      [this](const QString& text) {
                                          m_followEnd = false;
                                          m_jumpPending = false;
                                          const LogPageOrder order = m_orderServed ? ListOrder() : LogPageOrder();
                                          CAutoLock hold(&ListLock());
                                          m_parts = SplitLogSearchText(text);
                                          m_order = order;
                                      }})
{
    const QStringList titles = LogColumnTitles();
    setColumnCount(titles.size());
    SetHeaderLabels(titles);
    setSortingEnabled(true);
    sortByColumn(LOG_COLUMN_START_TIME, header()->sortIndicatorOrder());
    connect(this, &QTreeWidget::itemDoubleClicked, this, &CLogDetail::onItemDoubleClicked);
    // Another sort: the service's first page in that order replaces the rows.
    connect(header(), &QHeaderView::sortIndicatorChanged, this, [this] { OnSortChanged(); });
    // Scrolling or dragging the bar near the end asks for the next page.
    // The range is updated after the rows are laid out, so a check right after adding rows
    // would see a stale one.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { OnScrolled(value); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (!m_keepingView)
            FetchMoreIfNearGap();
    });
    // The widths are measured in the font the style sheet gives the list.
    ensurePolished();
    header()->ensurePolished();
    const QList<int> widths = LogColumnWidths(*this);
    ApplyColumnWidths(widths.mid(0, LOG_COLUMN_RESULT));
    // The stretched last column never gets narrower than the size it had when the stretch
    // began: make that Result's room rather than the header's first 100 pixels.
    header()->setStretchLastSection(false);
    setColumnWidth(LOG_COLUMN_RESULT, widths.last());
    header()->setStretchLastSection(true);
}

CLogDetail::~CLogDetail()
{
    // The fetch writes the cache: it must have ended before the members go.
    WaitForWorkers();
}

QString CLogDetail::GetTitle() { return tr("Logs"); }

QString CLogDetail::GetDescription() { return QString(); }

bool CLogDetail::RefreshChanged(bool force) { return m_search.RefreshChanged(force); }

namespace {

int64_t UtcOffset() { return QDateTime::currentDateTime().offsetFromUtc(); }

}  // namespace

RESULT64 CLogDetail::FetchRows()
{
    CAutoLock hold(&ListLock());
    ++m_generation;
    m_arrived.clear();
    m_cursor = LogPageCursor();
    m_mayHaveMore = false;
    m_tail = false;
    m_farEndServed = true;
    COvAutoPtr<IHVKLog> log(GetPageServices().GetLogImp());
    if (m_paged && log) {
        m_cache.clear();
        RESULT64 r = FetchLogPage(log.Get(), m_parts, UtcOffset(), LogPageKind::Newest, m_cursor, m_cache, nullptr,
                                  LOG_FETCH_PAGE, m_order);
        if (r == LOG_E_ORDER_NOT_SERVED) {
            // The list sorts what it read, as before.
            m_orderServed = false;
            m_order = LogPageOrder();
            r = FetchLogPage(log.Get(), m_parts, UtcOffset(), LogPageKind::Newest, m_cursor, m_cache, nullptr);
        }
        m_ordered = m_order.on;
        m_mayHaveMore = m_cursor.more;
        if (ResultKind(r) != LOG_KIND_NOT_SERVED)
            return 0;  // a failing page leaves the list empty, as a failing first page did
        m_paged = false;
    }
    FetchLogEntries(log.Get(), m_cache);
    return 0;
}

void CLogDetail::FetchMoreIfNearGap()
{
    // Read without the list lock: the GUI thread must not wait for a fetch that holds it.
    if (!m_paged || m_pageWorker || !m_mayHaveMore || Util::IsExitExe())
        return;
    // An empty or hidden list (cleared for new rows, or the page left) is at no end.
    if (topLevelItemCount() == 0 || !isVisible())
        return;
    // With the far end read, the rows not read yet lie between the head's last row and the
    // tail's first: within a screen of the view, they are read from the side the user looks
    // from (the older page below the head when that edge is in the lower half, the newer
    // one above the tail otherwise), so that what the user looks at stays.
    const QModelIndex edge = m_headEnd.isValid() ? QModelIndex(m_headEnd) : QModelIndex(m_tailTop);
    if (m_tail && edge.isValid()) {
        const QRect view = viewport()->rect();
        const QRect at = visualRect(edge);
        if (!at.intersects(view.adjusted(0, -view.height(), 0, view.height())))
            return;
        const bool fromAbove = at.center().y() >= view.center().y() || !PagesInListOrder();
        StartPageFetch(fromAbove ? LogPageKind::Older : LogPageKind::Newer);
        return;
    }
    // Near the end: within a screen of the last row.
    const QScrollBar* bar = verticalScrollBar();
    if (bar->value() < bar->maximum() - bar->pageStep())
        return;
    StartPageFetch(LogPageKind::Older);
}

LogPageOrder CLogDetail::ListOrder() const
{
    LogPageOrder order;
    order.on = isSortingEnabled() && !InPageOrder();
    order.column = header()->sortIndicatorSection();
    order.descending = header()->sortIndicatorOrder() == Qt::DescendingOrder;
    return order;
}

void CLogDetail::OnSortChanged()
{
    // Only a list the service pages, and only when the pages' order changes with the sort.
    if (!m_paged || !m_orderServed || !m_search.SearchDone() || Util::IsExitExe())
        return;
    const LogPageOrder order = ListOrder();
    {
        CAutoLock hold(&ListLock());
        if (order.on == m_order.on && (!order.on || (order.column == m_order.column &&
                                                     order.descending == m_order.descending)))
            return;
    }
    AddRef();
    COvAutoPtr<CLogDetail> self(this);
    m_search.SearchAgain();
}

bool CLogDetail::InPageOrder() const
{
    // The pages are read by id, newest first; the rows are in that order only while the list
    // is sorted by start time, newest first.
    return header()->sortIndicatorSection() == LOG_COLUMN_START_TIME &&
           header()->sortIndicatorOrder() == Qt::DescendingOrder;
}

void CLogDetail::JumpToFarEnd()
{
    m_followEnd = true;
    if (!m_paged || !m_mayHaveMore || Util::IsExitExe())
        return;
    if (m_tail || !m_farEndServed || !PagesInListOrder()) {
        FetchMoreIfNearGap();
        return;
    }
    if (m_pageWorker) {
        // After the page in flight (unless that is the far end already).
        m_jumpPending = m_workerKind != LogPageKind::FarEnd;
        return;
    }
    StartPageFetch(LogPageKind::FarEnd);
}

void CLogDetail::OnScrolled(int value)
{
    const QScrollBar* bar = verticalScrollBar();
    // The bar dragged (or set) to its end from further than a page away is a jump; a step
    // or a turn of the wheel that reaches the end reads the next page as before.
    const bool jumped = value == bar->maximum() && value > 0 && !m_keepingView &&
                        (bar->isSliderDown() || value - m_barValue > bar->pageStep());
    m_barValue = value;
    if (m_keepingView)
        return;
    if (value < bar->maximum())
        m_followEnd = false;
    if (jumped)
        JumpToFarEnd();
    else
        FetchMoreIfNearGap();
}

void CLogDetail::StartPageFetch(LogPageKind kind)
{
    const uint64_t generation = m_generation;
    QThread* worker = QThread::create([this, generation, kind] { FetchMoreRows(generation, kind); });
    // Owned by the list, whose destructor waits for it before its children go.
    worker->setParent(this);
    m_pageWorker = worker;
    m_workerKind = kind;
    Executors()->AddThread(worker);
    connect(worker, &QThread::finished, this, &CLogDetail::ShowArrivedRows);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void CLogDetail::FetchMoreRows(uint64_t generation, LogPageKind kind)
{
    CAutoLock hold(&ListLock());
    // A search that began meanwhile owns the cache now.
    if (generation != m_generation || !m_cursor.more)
        return;
    if (kind == LogPageKind::Newer && !m_cursor.tail)
        kind = LogPageKind::Older;
    if (kind == LogPageKind::FarEnd && m_cursor.tail)
        return;
    m_arrivedKind = kind;
    COvAutoPtr<IHVKLog> log(GetPageServices().GetLogImp());
    const RESULT64 r =
        FetchLogPage(log.Get(), m_parts, UtcOffset(), kind, m_cursor, m_cache, &m_arrived, LOG_FETCH_PAGE, m_order);
    if (r != 0 && kind == LogPageKind::FarEnd)
        m_farEndServed = false;  // the end is then reached a page at a time
    else if (r != 0)
        m_cursor.more = false;  // the list ends where the service failed
    m_mayHaveMore = m_cursor.more;
    m_tail = m_cursor.tail;
}

QStringList CLogDetail::SearchParts()
{
    CAutoLock hold(&ListLock());
    return m_parts;
}

void CLogDetail::ShowArrivedRows()
{
    m_pageWorker = nullptr;
    std::vector<_tagHVK_LOG_ITEM> entries;
    LogPageKind kind;
    {
        CAutoLock hold(&ListLock());
        for (uint64_t id : m_arrived) {
            const auto found = m_cache.find(id);
            if (found != m_cache.end())
                entries.push_back(found->second);
        }
        m_arrived.clear();
        kind = m_arrivedKind;
    }
    QList<QTreeWidgetItem*> rows;
    for (const _tagHVK_LOG_ITEM& entry : entries) {
        auto* row = new CLogRowItem();
        FillRow(row, entry);
        rows << row;
    }
    // The rows came in the order they were read: the last is the new end of the head (read
    // downwards) or the new beginning of the tail (read upwards from the far end).
    QTreeWidgetItem* const last = rows.isEmpty() ? nullptr : rows.last();
    // While the rows go in and the view is placed, the positions on the way say nothing: the
    // rows in sight are looked at once the view stands.
    m_keepingView = true;
    // Rows read above the tail go in above the rows in sight: the row at the top stays there.
    QTreeWidgetItem* anchor = kind == LogPageKind::Newer ? itemAt(0, 0) : nullptr;
    addTopLevelItems(rows);
    if (kind == LogPageKind::Older && last)
        m_headEnd = indexFromItem(last);
    if ((kind == LogPageKind::FarEnd || kind == LogPageKind::Newer) && last)
        m_tailTop = indexFromItem(last);
    const bool placed = anchor || (m_followEnd && kind != LogPageKind::Newer && topLevelItemCount() > 0);
    if (anchor)
        scrollToItem(anchor, QAbstractItemView::PositionAtTop);
    // After a jump the list keeps to its last row: the far end's rows (or, walking, each next
    // page until the log ends). Otherwise the bar's range is not yet updated here, so the
    // position says nothing yet.
    if (placed && !anchor) {
        setCurrentItem(topLevelItem(topLevelItemCount() - 1));
        scrollToBottom();
    }
    m_barValue = verticalScrollBar()->value();
    m_keepingView = false;
    if (placed)
        FetchMoreIfNearGap();
    emit moreRowsShown();
    // A service that reads only from the newest end: the jump walks there a page at a time.
    if (m_jumpPending || (kind == LogPageKind::FarEnd && !m_farEndServed)) {
        m_jumpPending = false;
        JumpToFarEnd();
    }
}

void CLogDetail::OpenDetailInHand()
{
    if (QTreeWidgetItem* row = RowInHand())
        emit itemDoubleClicked(row, 0);
}

void CLogDetail::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the current row's detail, as a double click on it does (which makes it the
    // one row selected).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        QTreeWidgetItem* row = currentItem();
        if (!row)
            return;
        if (!RowInHand())
            setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        OpenDetailInHand();
        return;
    }
    CListDetail::keyPressEvent(event);
    // End and Ctrl+End.
    if (event->key() == Qt::Key_End) {
        JumpToFarEnd();
        return;
    }
    m_followEnd = false;
    if (event->key() == Qt::Key_PageDown)
        FetchMoreIfNearGap();
}

void CLogDetail::FillList()
{
    LogEntryCache entries;
    CopyCache(entries);
    QList<QTreeWidgetItem*> rows;
    for (const auto& entry : entries) {
        auto* row = new CLogRowItem();
        FillRow(row, entry.second);
        rows << row;
    }
    addTopLevelItems(rows);
}

void CLogDetail::Search(const QString& text)
{
    // The search processes events while it waits and between rows; the list must outlive it.
    AddRef();
    COvAutoPtr<CLogDetail> self(this);
    m_search.Search(text);
}

void CLogDetail::FetchAndWait()
{
    CQFUISyncWaiter waiter(tr("getting log information..."), LogsParentWindow(this));
    RunAsynExec(&waiter, QString(), Executors(), this, &CLogDetail::FetchRows);
}

void CLogDetail::KeepMatching(const QStringList& parts)
{
    CAutoLock hold(&ListLock());
    // The service selected the page already.
    if (!m_paged)
        FilterLogEntries(m_cache, parts, ConsoleLogTexts());
}

void CLogDetail::ShowCachedRows()
{
    clear();
    LogEntryCache entries;
    uint64_t headEnd = 0;
    {
        CAutoLock hold(&ListLock());
        entries = m_cache;
        headEnd = m_cursor.below;
    }
    QList<QTreeWidgetItem*> rows;
    QTreeWidgetItem* head = nullptr;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (Util::IsExitExe())
            break;
        auto* row = new CLogRowItem();
        FillRow(row, entry->second);
        rows << row;
        if (entry->first == headEnd)
            head = row;
        QCoreApplication::processEvents();
    }
    addTopLevelItems(rows);
    // The head ends at the last entry of the first page (by id: the lowest, made last).
    if (!head && !rows.isEmpty())
        head = rows.last();
    m_headEnd = head ? QPersistentModelIndex(indexFromItem(head)) : QPersistentModelIndex();
    m_tailTop = QPersistentModelIndex();
}

void CLogDetail::CopyCache(LogEntryCache& out)
{
    CAutoLock hold(&ListLock());
    out = m_cache;
}

void CLogDetail::FillRow(QTreeWidgetItem* row, const _tagHVK_LOG_ITEM& entry)
{
    const QStringList cells = LogRowCells(entry, ConsoleLogTexts());
    for (int column = 0; column < cells.size(); ++column)
        row->setText(column, cells[column]);
    // Computer and task names are the user's own and may be longer than their columns.
    if (entry.u32Source == LOG_SOURCE_COMPUTER)
        row->setToolTip(LOG_COLUMN_SOURCE, cells[LOG_COLUMN_SOURCE]);
    row->setToolTip(LOG_COLUMN_TASK_NAME, cells[LOG_COLUMN_TASK_NAME]);
    row->setData(0, LOG_ROLE_ID, QVariant::fromValue<qulonglong>(entry.u64LogId));
    const qulonglong start = entry.u64StartTime, end = entry.u64EndTime;  // packed: read by value
    row->setData(LOG_COLUMN_START_TIME, CLogRowItem::kTimeRole, QVariant::fromValue(start));
    row->setData(LOG_COLUMN_START_TIME + 1, CLogRowItem::kTimeRole, QVariant::fromValue(end));
}

uint64_t CLogDetail::RowLogId(const QTreeWidgetItem* row)
{
    return row ? row->data(0, LOG_ROLE_ID).toULongLong() : 0;
}

QStringList CLogDetail::HeaderLabels() { return LogHeaderLabels(); }

QString CLogDetail::GetDetailText(uint64_t id)
{
    // Only the one entry is copied: the export asks for every row's text in turn.
    _tagHVK_LOG_ITEM entry;
    {
        CAutoLock hold(&ListLock());
        const auto found = m_cache.find(id);
        if (found == m_cache.end())
            return QString();
        entry = found->second;
    }
    COvAutoPtr<IHVKLog> log(GetPageServices().GetLogImp());
    return ReadLogDetailText(log.Get(), entry, ConsoleLogTexts());
}

void CLogDetail::onItemDoubleClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    const uint64_t id = RowLogId(item);
    {
        CAutoLock hold(&ListLock());
        if (m_cache.find(id) == m_cache.end())
            return;
    }
    QStringList cells;
    for (int column = 0; column < LOG_COLUMN_COUNT; ++column)
        cells << item->text(column);

    AddRef();
    COvAutoPtr<CLogDetail> self(this);
    CLogDetailWin window(LogsParentWindow(this));
    window.SetRows(HeaderLabels(), 0);
    window.SetRows(cells, 1);
    window.SetDetailText(GetDetailText(id));
    window.Run();
}
