// The Logs page (page kind 2, tab 2 of the right-hand content): the log list under a title
// bar with a search box. It opens the detail of the current entry, exports the shown (or
// the selected) entries into a file through the export writer and deletes the selected
// entries from the console service's log. "View Logs" of the other pages reaches it with
// search terms.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "LogDeletion.h"
#include "LogExport.h"
#include "RightBase.h"

class CLogDetail;
class CLogTitle;

class CLogs : public CRightBase {
    Q_OBJECT
public:
    explicit CLogs(CQFSyncObj* syncObj);
    ~CLogs() override;

    CRightTitle* MakeTitle() override;
    // Nothing to fetch: the list fetches for itself.
    RESULT64 FetchData() override;
    // A new log list during the first initialisation, afterwards the existing one.
    QList<CPageList*> MakeTabs() override;
    // The caption from the list, then the tool buttons of the list's selection.
    void RefreshTab() override;
    // Log Detail and Export Logs answer true; Delete Logs answers false, so that the page
    // framework makes the list current again (which fetches when no search text is on).
    bool DoOperation(int op, const QString& data) override;
    // Initialises the page when needed and searches for the terms.
    void SetSearchTerms(const QStringList& terms) override;

    // No term: the search box is emptied and nothing is searched. Otherwise the terms that
    // are not empty (the first always) joined by " AND " go into the box and are searched.
    void ApplySearchTerms(const QStringList& terms);
    // Asks for the file and its type, writes the header and the rows (the selected ones when
    // the focused list has a selection, else every entry of the list's search, the pages not
    // yet shown included) in display order, on a worker under a progress window with a
    // cancel button. False when the file dialog was cancelled.
    bool ExportLogs();

    // The worker of the deletion.
    RESULT64 DeleteLogs(std::vector<uint64_t> ids, LogDeletion* outcome);

    CLogTitle* LogTitle() const;
    // The current tab when it is a log list (no reference added), or null.
    CLogDetail* CurrentLogList() const;

public slots:
    void onSearch(QString text);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void DeleteSelected(CLogDetail* list);
};

// Fills the page container's factory of the Logs page.
void InstallLogsPage();
