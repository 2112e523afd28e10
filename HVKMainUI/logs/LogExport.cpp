#include "LogExport.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

#include <clocale>
#include <filesystem>
#include <memory>
#include <cstring>
#include <locale.h>

#include "ContextTr.h"
#include "LogRowPrefetch.h"
#include "IExportProc.h"
#include "ModuleBinding.h"
#include "OVObject.h"

namespace {

const ContextTr Tr("CLogs");

// Rows made at once, and how far ahead of the writer: enough calls in flight to hide their
// round trips, and fewer than the service handles for one connection at once (16), so that
// the console's other calls still get through.
constexpr int kRowThreads = 12;
constexpr int kRowsAhead = 512;
// Blocks made at once (at most; fewer on a computer with fewer cores) and how many ahead,
// when one call answers a block's details: a few calls in flight keep the service and the
// formatting busy while the writer writes.
constexpr int kBlockThreads = 6;
constexpr int kBlocksAhead = 12;

const char16_t* Units(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

}  // namespace

QString LogExportCsvFilter() { return Tr(QT_TRANSLATE_NOOP("CLogs", "CSV (*.csv)")); }

QString LogExportSheetFilter() { return Tr(QT_TRANSLATE_NOOP("CLogs", "Microsoft Excel 97/2000/XP/2003 (*.xls)")); }

QString LogExportFilters() { return LogExportCsvFilter() + QStringLiteral(";;") + LogExportSheetFilter(); }

int32_t LogExportMode(const QString& chosenFilter)
{
    return chosenFilter == LogExportCsvFilter() ? EXPORT_MODE_CSV : EXPORT_MODE_UTF16_TABS;
}

QString DefaultLogExportFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Log.csv");
}

LogExportOutcome WriteLogExportFile(const std::vector<QStringList>& rows, int32_t mode, const QString& path)
{
    return StreamLogExportFile(static_cast<int>(rows.size()), [&rows](int i) { return rows[i]; }, mode, path,
                               nullptr);
}

namespace {

// Writes the rows next hands out until it answers false. A failure next sets in *failed ends
// the export with that result; like a cancel seen between rows and a failed write, it
// removes the file (a regular file only), so that no partial file stays.
LogExportOutcome StreamRows(const std::function<bool(QStringList&, RESULT64*)>& next, int32_t mode,
                            const QString& path, LogExportProgress* progress)
{
    LogExportOutcome outcome;
    if (path.isEmpty()) {
        return outcome;
    }
    bool removeFile = false;
    {
        // A new writer for every export; its release closes the file.
        COvAutoPtr<IExportProc> writer(static_cast<IExportProc*>(LoadImp(HVK_EXPORT_MODULE, "GetImp")));
        if (!writer) {
            outcome.result = LOGS_E_EXPORT_NO_WRITER;
            return outcome;
        }
        outcome.result = writer->Init(Units(path), mode, &outcome.lastError);
        if (ResultKind(outcome.result) != 0) {
            return outcome;
        }
        QStringList row;
        for (int i = 0;; ++i) {
            if (progress && progress->cancel.load()) {
                outcome.cancelled = removeFile = true;
                break;
            }
            RESULT64 failed = 0;
            if (!next(row, &failed)) {
                if (progress && progress->cancel.load()) {
                    outcome.cancelled = removeFile = true;
                    break;
                }
                outcome.result = failed;
                removeFile = ResultKind(failed) != 0;
                if (!removeFile) {
                    // The writer holds the last rows: the export is done once they are written.
                    outcome.result = writer->Flush(&outcome.lastError);
                    removeFile = ResultKind(outcome.result) != 0;
                }
                break;
            }
            for (const QString& text : row) {
                outcome.result = writer->WriteString(Units(text), &outcome.lastError);
                if (ResultKind(outcome.result) != 0) {
                    break;
                }
            }
            if (ResultKind(outcome.result) == 0) {
                outcome.result = writer->WriteNewLine(&outcome.lastError);
            }
            if (ResultKind(outcome.result) != 0) {
                removeFile = true;
                break;
            }
            if (progress) {
                progress->written.store(i + 1);
            }
        }
    }
    if (removeFile) {
        std::error_code error;
        const std::filesystem::path file(QFile::encodeName(path).toStdString());
        if (std::filesystem::is_regular_file(file, error)) {
            std::filesystem::remove(file, error);
        }
    }
    return outcome;
}

}  // namespace

LogExportOutcome StreamLogExportFile(int count, const std::function<QStringList(int)>& rowAt, int32_t mode,
                                     const QString& path, LogExportProgress* progress)
{
    int i = 0;
    return StreamRows(
        [&](QStringList& row, RESULT64*) {
            if (i >= count)
                return false;
            row = rowAt(i++);
            return true;
        },
        mode, path, progress);
}

LogExportOutcome StreamLogExportBatches(const QStringList& header,
                                        const std::function<RESULT64(std::vector<QStringList>&)>& nextBatch,
                                        int32_t mode, const QString& path, LogExportProgress* progress)
{
    std::vector<QStringList> batch = {header};
    size_t at = 0;
    int rows = 0;
    return StreamRows(
        [&](QStringList& row, RESULT64* failed) {
            if (at == batch.size()) {
                batch.clear();
                at = 0;
                *failed = nextBatch(batch);
                if (ResultKind(*failed) != 0)
                    return false;
                if (batch.empty()) {
                    // The end: the window's bar, busy until now, shows every row written.
                    if (progress)
                        progress->total.store(rows);
                    return false;
                }
            }
            row = std::move(batch[at++]);
            ++rows;
            return true;
        },
        mode, path, progress);
}

namespace {

// The header and the rows of prefetch, made when the first row is asked for, so that
// nothing is read for a file that cannot be written.
LogExportOutcome StreamPrefetchedRows(const QStringList& header, int count,
                                      const std::function<std::unique_ptr<LogRowPrefetch>()>& start, int32_t mode,
                                      const QString& path, LogExportProgress* progress)
{
    if (progress) {
        progress->total.store(count + 1);
    }
    std::unique_ptr<LogRowPrefetch> rows;
    return StreamLogExportFile(
        count + 1,
        [&](int i) {
            if (i == 0)
                return header;
            if (!rows)
                rows = start();
            return rows->Take(i - 1);
        },
        mode, path, progress);
}

}  // namespace

LogExportOutcome StreamLogExportRows(const QStringList& header, int count, const std::function<QStringList(int)>& rowAt,
                                     int32_t mode, const QString& path, LogExportProgress* progress)
{
    return StreamPrefetchedRows(
        header, count, [&] { return std::make_unique<LogRowPrefetch>(count, rowAt, kRowThreads, kRowsAhead); }, mode,
        path, progress);
}

LogExportOutcome StreamLogExportBlocks(const QStringList& header, int count, int blockSize,
                                       const std::function<std::vector<QStringList>(int, int)>& makeBlock,
                                       int32_t mode, const QString& path, LogExportProgress* progress)
{
    return StreamPrefetchedRows(
        header, count,
        [&] { return std::make_unique<LogRowPrefetch>(count, blockSize, makeBlock,
                                                     LogRowPrefetch::BlockThreads(kBlockThreads), kBlocksAhead); },
        mode, path, progress);
}

QString SystemErrorText(int error)
{
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (c == static_cast<locale_t>(0)) {
        return QString::number(error);
    }
    const QString text = QString::fromLocal8Bit(strerror_l(error, c));
    freelocale(c);
    return text;
}
