// The seven cells of a log entry's row, the column titles and the field reading of the
// log entry record.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "IHVKLog.h"
#include "LogTextServices.h"

constexpr int LOG_COLUMN_COUNT = 7;
constexpr int LOG_COLUMN_SOURCE = 1;
constexpr int LOG_COLUMN_TASK_NAME = 2;
constexpr int LOG_COLUMN_START_TIME = 4;
constexpr int LOG_COLUMN_RESULT = 6;

// "Name", "Operation Source", "Task Name", "Zaruvo Mode", "Start Time", "End Time", "Result".
QStringList LogColumnTitles();
// The column titles and "Detailed Information": the header of an export and the labels of
// the detail window.
QStringList LogHeaderLabels();

QString LogOperateText(uint32_t operate);
// 0 "Control console", 1 the computer name as stored, 2 "Server", else "Unknown".
QString LogSourceText(const _tagHVK_LOG_ITEM& entry);
// The task name as stored, "-" when empty.
QString LogTaskNameText(const _tagHVK_LOG_ITEM& entry);
QString LogZaruvoModeText(uint32_t mode);
QString LogResultText(uint32_t result);

// A UTF-16 field of units units: up to its first zero, never past the field.
QString LogFieldText(const char16_t* field, size_t units);

// The text of one cell of the entry's row (empty for a column the row does not have).
QString LogRowCell(const _tagHVK_LOG_ITEM& entry, int column, const LogTextServices& services);
// The seven cell texts of the entry, in column order.
QStringList LogRowCells(const _tagHVK_LOG_ITEM& entry, const LogTextServices& services);
