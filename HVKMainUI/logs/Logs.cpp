#include "Logs.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QSet>

#include "AsynExec.h"
#include "LogCells.h"
#include "LogConsoleTexts.h"
#include "LogDetail.h"
#include "LogExportSource.h"
#include "LogExportRun.h"
#include "LogTitle.h"
#include "OpBtnId.h"
#include "PageServices.h"
#include "RightContent.h"
#include "facelib/QFServices.h"
#include "facelib/QFSyncObj.h"
#include "facelib/Util.h"

namespace {

constexpr int kErrorBox = 3;
constexpr int kButtonOk = 0x4;

}  // namespace

CLogs::CLogs(CQFSyncObj* syncObj) : CRightBase(PAGE_KIND_LOGS, syncObj) {}

CLogs::~CLogs() = default;

CRightTitle* CLogs::MakeTitle()
{
    auto* title = new CLogTitle();
    connect(title, &CLogTitle::sigSearch, this, &CLogs::onSearch);
    return title;
}

RESULT64 CLogs::FetchData() { return 0; }

QList<CPageList*> CLogs::MakeTabs()
{
    QList<CPageList*> tabs;
    if (NeedsInitialize()) {
        tabs << new CLogDetail();
    } else if (CPageList* first = GetFirstList()) {
        tabs << first;
    }
    return tabs;
}

void CLogs::RefreshTab()
{
    CRightBase::RefreshTab();
    CPageList* list = CurrentList();
    if (list && LogTitle())
        LogTitle()->ShowOperations(list->GetOperationMask(PAGE_KIND_LOGS, false));
}

CLogTitle* CLogs::LogTitle() const { return qobject_cast<CLogTitle*>(GetTitleBar()); }

CLogDetail* CLogs::CurrentLogList() const { return dynamic_cast<CLogDetail*>(CurrentList()); }

bool CLogs::DoOperation(int op, const QString&)
{
    switch (op) {
    case OPBTN_LOG_DETAIL:
        if (CLogDetail* list = CurrentLogList())
            list->OpenDetailInHand();
        return true;
    case OPBTN_EXPORT_LOGS:
        ExportLogs();
        return true;
    case OPBTN_DELETE_LOGS:
        if (CLogDetail* list = CurrentLogList())
            DeleteSelected(list);
        return false;
    default:
        return false;
    }
}

void CLogs::SetSearchTerms(const QStringList& terms)
{
    if (NeedsInitialize())
        Initialize();
    RefreshTab();
    ApplySearchTerms(terms);
}

void CLogs::ApplySearchTerms(const QStringList& terms)
{
    CLogTitle* title = LogTitle();
    if (terms.isEmpty()) {
        if (title)
            title->SetSearchText(QString());
        return;
    }
    QString text = terms.first();
    for (int i = 1; i < terms.size(); ++i) {
        if (!terms[i].isEmpty())
            text += QStringLiteral(" AND ") + terms[i];
    }
    if (title)
        title->SetSearchText(text);
    onSearch(text);
}

void CLogs::onSearch(QString text)
{
    CLogDetail* list = CurrentLogList();
    if (!list)
        return;
    list->AddRef();
    COvAutoPtr<CLogDetail> hold(list);
    list->Search(text);
    // The rows came or went without a change of the selection: Export Logs follows them.
    RefreshTab();
}

void CLogs::hideEvent(QHideEvent* event)
{
    if (CLogTitle* title = LogTitle())
        title->SetSearchText(QString());
    if (CLogDetail* list = CurrentLogList())
        list->ClearRowsSoon();
    CRightBase::hideEvent(event);
}

void CLogs::DeleteSelected(CLogDetail* list)
{
    list->AddRef();
    COvAutoPtr<CLogDetail> hold(list);
    std::vector<uint64_t> ids;
    for (QTreeWidgetItem* row : list->selectedItems())
        ids.push_back(CLogDetail::RowLogId(row));

    LogDeletion outcome;
    RESULT64 result = 0;
    {
        CQFUISyncWaiter waiter(tr("Deleting logs..."), LogsParentWindow(this));
        result = RunAsynExec(&waiter, QString(), Executors(), this, &CLogs::DeleteLogs, ids, &outcome);
    }
    // The rows are found again by id: events ran while the worker did, and a search may have
    // rebuilt the tree meanwhile.
    QSet<qulonglong> removed;
    for (size_t i = 0; i < ids.size() && i < outcome.removed.size(); ++i) {
        if (outcome.removed[i])
            removed.insert(ids[i]);
    }
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i) {
        if (removed.contains(CLogDetail::RowLogId(list->topLevelItem(i))))
            delete list->takeTopLevelItem(i);
    }
    if (ResultKind(result) != 0)
        GetPageServices().ShowError(result, LogsParentWindow(this));
}

RESULT64 CLogs::DeleteLogs(std::vector<uint64_t> ids, LogDeletion* outcome)
{
    COvAutoPtr<IHVKLog> log(GetPageServices().GetLogImp());
    *outcome = DeleteLogEntries(log.Get(), ids);
    return outcome->result;
}

bool CLogs::ExportLogs()
{
    CLogDetail* list = CurrentLogList();
    if (!list)
        return false;
    list->AddRef();
    COvAutoPtr<CLogDetail> hold(list);
    // The selected entries (the rows in hand), else every entry listed.
    const bool all = list->selectedItems().isEmpty();
    QString chosenFilter = LogExportCsvFilter();
    const QString path = QFServices::FileDialogs()->GetSaveFileNameAndType(
        this, GetPageServices().GetProductName(), DefaultLogExportFile(), LogExportFilters(), &chosenFilter);
    if (path.isEmpty())
        return false;
    const int mode = LogExportMode(chosenFilter);

    const QString label = tr("Exporting logs...");
    LogExportOutcome outcome;
    if (all && list->IsPaged() && list->HasMoreRows()) {
        // The list shows the first pages only: the worker reads every page of its search from
        // the service and writes the entries in the list's order; the tree stays as it is.
        LogExportQuery query;
        query.utcOffset = QDateTime::currentDateTime().offsetFromUtc();
        // Sorted by start time, newest first (the list's usual order) is the order the service
        // pages in: written as the pages come. Any other order needs every entry first.
        query.order.sorted = list->isSortingEnabled() && !list->InPageOrder();
        query.order.column = list->sortColumn();
        query.order.descending = list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        outcome = RunLogExport(LogsParentWindow(this), label, tr("Cancel"), [&](LogExportProgress& progress) {
            // Read here: the list's lock may be held by a page being fetched.
            query.parts = list->SearchParts();
            COvAutoPtr<IHVKLog> log(GetPageServices().GetLogImp());
            return ExportLogEntries(log.Get(), query, ConsoleLogTexts(), mode, path, progress);
        });
    } else {
        // The rows the tree shows, in its order: their cells are copied here (they are the
        // tree's), their details read on the worker.
        std::vector<QStringList> cells;
        std::vector<uint64_t> ids;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            if (!all && !row->isSelected())
                continue;
            QStringList texts;
            for (int column = 0; column < list->columnCount(); ++column)
                texts << row->text(column);
            cells.push_back(texts);
            ids.push_back(CLogDetail::RowLogId(row));
        }
        auto rowAt = [&cells, &ids, list](int i) {
            QStringList row = std::move(cells[i]);
            return row << list->GetDetailText(ids[i]);
        };
        outcome = RunLogExport(LogsParentWindow(this), label, tr("Cancel"), [&](LogExportProgress& progress) {
            return StreamLogExportRows(CLogDetail::HeaderLabels(), static_cast<int>(cells.size()), rowAt, mode, path,
                                       &progress);
        });
    }
    // A cancelled export (the user's Cancel, or the program ending: SIGTERM closes the
    // progress window, then the main window stops the connection under the export) is no
    // failure to report; a box then would keep the program from ending.
    if (outcome.cancelled || Util::IsExitExe())
        return true;
    if (outcome.lastError != 0) {
        GetPageServices().ShowMsgBox(kErrorBox, SystemErrorText(outcome.lastError).toHtmlEscaped(), this, QString(),
                                     kButtonOk, QString());
    } else if (ResultKind(outcome.result) != 0) {
        GetPageServices().ShowError(outcome.result, this);
    }
    return true;
}

void InstallLogsPage()
{
    SetRightPageFactory(PAGE_KIND_LOGS, [](CQFSyncObj* syncObj) -> CRightBase* { return new CLogs(syncObj); });
}
