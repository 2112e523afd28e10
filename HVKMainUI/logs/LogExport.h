// Writing the exported rows into a file through the export writer ("HVKExportProc.dll"),
// and what the page tells the user afterwards.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "ResultCode.h"

constexpr RESULT64 LOGS_E_EXPORT_NO_WRITER = 0xDF0006;  // the writer module or its object is missing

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
};

// Every row is one line, every text of a row one field. The export stops at the first
// call that fails; the file written so far stays. An empty path writes nothing.
LogExportOutcome WriteLogExportFile(const std::vector<QStringList>& rows, int32_t mode, const QString& path);

// The English text of a system error (the "C" locale's), for the error box.
QString SystemErrorText(int error);
