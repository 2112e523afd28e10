// The one list of the Logs page: the whole operation log of the console service, read
// through the log proxy into a cache keyed by log id, one row per entry in seven columns,
// filtered by the search text of the page's title bar. A double click opens the detail of
// the row's entry. The detail texts and the export read the same cache.
#pragma once

#include <QString>
#include <QStringList>

#include "ListDetail.h"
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
    // On a worker: the whole log into the cache, under the list lock. Always 0.
    RESULT64 FetchRows() override;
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

public slots:
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);

protected:
    using CListDetail::FillRow;
    void FillRow(QTreeWidgetItem* row, const _tagHVK_LOG_ITEM& entry);

private:
    void FetchAndWait();
    void KeepMatching(const QStringList& parts);
    void ShowCachedRows();

    LogEntryCache m_cache;
    CLogSearchState m_search;
};
