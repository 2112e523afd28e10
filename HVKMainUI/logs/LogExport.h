// Writing the exported rows into a file through the export writer ("HVKExportProc.dll"),
// and what the page tells the user afterwards.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "ResultCode.h"

constexpr RESULT64 LOGS_E_EXPORT_NO_WRITER = 0xDF0006;  // the writer module or its object is missing
constexpr RESULT64 LOGS_E_EXPORT_SPILL = 0xDF0007;      // a sorted export's temporary file failed

// The save dialog's two file types, CSV first.
QString LogExportCsvFilter();    // "CSV (*.csv)"
QString LogExportSheetFilter();  // "Microsoft Excel 97/2000/XP/2003 (*.xls)"
QString LogExportFilters();      // both, joined by ";;"
// 0 for the CSV type, 1 otherwise, whatever the file's name.
int32_t LogExportMode(const QString& chosenFilter);
// "Log.csv" in the desktop folder.
QString DefaultLogExportFile();

struct LogExportOutcome {
    RESULT64 result = 0;     // 0, or the failure that ended the export
    int32_t lastError = 0;   // the system error of that failure, 0 when it had none
    bool cancelled = false;  // the user cancelled: the file is gone
};

// What a running export shares with the window that shows its progress.
struct LogExportProgress {
    std::atomic<int> total{0};        // rows to write, 0 while they are still being gathered
    std::atomic<int> written{0};      // rows written so far
    std::atomic<bool> cancel{false};  // set by the window: stop and remove the file
};

// Every row is one line, every text of a row one field. The export stops at the first
// call that fails; the file written so far stays. An empty path writes nothing.
LogExportOutcome WriteLogExportFile(const std::vector<QStringList>& rows, int32_t mode, const QString& path);

// The same, row by row: rowAt(i) makes row i of count just before it is written, so that
// nothing but the row being written is held (an export of every entry reads each detail
// here, on the caller's worker). A cancel seen between rows stops the export and removes
// the file (a regular file only), so that no partial file stays.
LogExportOutcome StreamLogExportFile(int count, const std::function<QStringList(int)>& rowAt, int32_t mode,
                                     const QString& path, LogExportProgress* progress);

// The header, then the rows of the batches nextBatch hands out one after another, written as
// they come (only one batch is held); an empty batch ends them, and a failure it answers
// ends the export with that result and removes the file, as a cancel does. progress->total
// stays 0 (the number of rows is not known before the end), then counts the rows written.
LogExportOutcome StreamLogExportBatches(const QStringList& header,
                                        const std::function<RESULT64(std::vector<QStringList>&)>& nextBatch,
                                        int32_t mode, const QString& path, LogExportProgress* progress);

// The header and count rows, row i made by rowAt(i) on several threads ahead of the writer
// (each row's detail is a call to the log service), written in order as
// StreamLogExportFile writes them; progress->total is set to the rows of the file.
LogExportOutcome StreamLogExportRows(const QStringList& header, int count, const std::function<QStringList(int)>& rowAt,
                                     int32_t mode, const QString& path, LogExportProgress* progress);

// The same with the rows made a block of blockSize rows at a time (makeBlock(first, n)
// answers rows [first, first + n)), several blocks at once ahead of the writer.
LogExportOutcome StreamLogExportBlocks(const QStringList& header, int count, int blockSize,
                                       const std::function<std::vector<QStringList>(int, int)>& makeBlock,
                                       int32_t mode, const QString& path, LogExportProgress* progress);

// The English text of a system error (the "C" locale's), for the error box.
QString SystemErrorText(int error);
