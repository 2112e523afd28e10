// The one list of the Logs page: the operation log of the console service, read through
// the log proxy into a cache keyed by log id, one row per entry in seven columns, selected
// by the search text of the page's title bar. The service answers a search and pages it:
// the list shows the newest page at once and fetches the next one on its worker when the
// user comes near the end; a jump to the far end (End, the bar dragged to the bottom) reads
// the oldest page directly, and the rows between are read, from the side the user comes
// from, as they come into sight (an older service is read whole, as before). A double click,
// or Enter on the current row, opens the detail of the row's entry. The detail texts and the export read the same cache.
#pragma once

#include <QString>
#include <QStringList>

#include <QPersistentModelIndex>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <vector>

#include "ListDetail.h"
#include "LogFetch.h"
#include "LogSearchRules.h"
#include "LogSearchState.h"

class QTreeWidgetItem;
class QWidget;

// The row's log id is kept in column 0 under this role.
constexpr int LOG_ROLE_ID = Qt::UserRole;

// The native parent window of a widget (its own window when it has none): what the log
// page's wait indicators cover and what its detail window opens over.
QWidget* LogsParentWindow(QWidget* widget);

class CLogDetail : public CListDetail {
    Q_OBJECT
public:
    CLogDetail();
    ~CLogDetail() override;

    QString GetTitle() override;        // "Logs"
    QString GetDescription() override;  // empty
    // Never reports a change: a forced refresh fetches and refills while no search text is
    // in effect, an unforced one (the page's periodic check) does nothing.
    bool RefreshChanged(bool force) override;
    // On a worker, under the list lock: the first page of the search into the emptied
    // cache (the whole log from a service that does not page a search). Always 0.
    RESULT64 FetchRows() override;
    // Whether the service pages the list, and whether entries not read yet remain.
    bool IsPaged() const { return m_paged; }
    // Sorted by start time, newest first: the order of the ids, which the pages come in
    // without an order of their own.
    bool InPageOrder() const;
    // The pages come in the order the list shows (by id in the usual order, otherwise in
    // the order the service serves for the sorted column).
    bool PagesInListOrder() const { return InPageOrder() || m_ordered; }
    bool HasMoreRows() const { return m_mayHaveMore; }
    // Starts the fetch of a page on the worker when the view is near rows not read yet (the
    // end of the list, or the gap before the far end's rows) and none runs; the rows join
    // the list when it arrives. GUI thread.
    void FetchMoreIfNearGap();
    // The user jumped to the end of the list: when the pages come in the list's order, its
    // far end's page is read directly and shown; otherwise (a sort the service does not
    // serve) the pages are walked toward the end as before. GUI thread.
    void JumpToFarEnd();
    // The parts of the search the list's pages belong to.
    QStringList SearchParts();
    // One row per cached entry, in id order.
    void FillList() override;

    // Fetches everything again and keeps the entries that match the text (GUI thread; a text
    // that arrives while a fetch waits is taken up when it ends).
    void Search(const QString& text);
    // A copy of the cache, taken under the list lock.
    void CopyCache(LogEntryCache& out);
    // The detail text of a cached entry (empty when it is not cached or has none readable).
    QString GetDetailText(uint64_t id);
    // The log id of a row (0 for none).
    static uint64_t RowLogId(const QTreeWidgetItem* row);
    // The column titles and "Detailed Information".
    static QStringList HeaderLabels();

    const CLogSearchState& SearchState() const { return m_search; }
    // The detail of the row in hand (RowInHand.h), as a double click on it opens it; nothing
    // without one.
    void OpenDetailInHand();

signals:
    // A next page's rows joined the list.
    void moreRowsShown();

public slots:
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;

protected:
    using CListDetail::FillRow;
    void FillRow(QTreeWidgetItem* row, const _tagHVK_LOG_ITEM& entry);

private:
    void FetchAndWait();
    void KeepMatching(const QStringList& parts);
    void ShowCachedRows();
    void StartPageFetch(LogPageKind kind);
    void FetchMoreRows(uint64_t generation, LogPageKind kind);
    void ShowArrivedRows();
    void OnScrolled(int value);
    void OnSortChanged();
    // The order the list's rows stand in, as the service pages it (off in the usual order).
    LogPageOrder ListOrder() const;

    LogEntryCache m_cache;
    CLogSearchState m_search;
    // Under the list lock: the search the pages belong to, where the pages stand, the ids a
    // next page brought, and a count that moves with every first page.
    QStringList m_parts;
    bool m_paged = true;
    LogPageCursor m_cursor;
    std::vector<uint64_t> m_arrived;
    LogPageKind m_arrivedKind = LogPageKind::Older;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<bool> m_mayHaveMore{false};  // m_cursor.more, readable without the lock
    std::atomic<bool> m_tail{false};         // m_cursor.tail, readable without the lock
    std::atomic<bool> m_farEndServed{true};  // the service reads from the oldest end
    LogPageOrder m_order;                       // under the list lock: the pages' order
    std::atomic<bool> m_ordered{false};         // m_order.on, readable without the lock
    std::atomic<bool> m_orderServed{true};      // the service pages in a column's order
    QPointer<QThread> m_pageWorker;
    LogPageKind m_workerKind = LogPageKind::Older;
    bool m_jumpPending = false;  // a jump waits for the page in flight
    bool m_followEnd = false;    // the user went to the end: keep to the last row
    int m_barValue = 0;          // the scroll bar's last value, to tell a jump from a step
    bool m_keepingView = false;  // the list scrolls to keep the rows in sight where they were
    // GUI thread: the head's last row and the tail's first, the two sides of the gap.
    QPersistentModelIndex m_headEnd, m_tailTop;
};
