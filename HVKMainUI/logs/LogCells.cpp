/*
 * Turns a raw log record into the strings its row shows. LogRowCells walks the columns and asks
 * LogRowCell for each, which picks the record's field and hands it to the text function for that
 * field. Codes become words through tables and switches that end in a fallback, so an unexpected
 * value still yields a cell. Titles, cells and column numbers are tied together by position only,
 * so a change to one order has to be made in the others.
 */
#include "LogCells.h"

#include <QCoreApplication>

#include "ContextTr.h"

namespace {

// Has to name the same context as the QT_TRANSLATE_NOOP marks below, since translations are looked
// up by context and source text together.
const ContextTr Tr("CLogDetail");

}  // namespace

QStringList LogColumnTitles()
{
    return {Tr(QT_TRANSLATE_NOOP("CLogDetail", "Name")),       Tr(QT_TRANSLATE_NOOP("CLogDetail", "Operation Source")),
            Tr(QT_TRANSLATE_NOOP("CLogDetail", "Task Name")),  Tr(QT_TRANSLATE_NOOP("CLogDetail", "Zaruvo Mode")),
            Tr(QT_TRANSLATE_NOOP("CLogDetail", "Start Time")), Tr(QT_TRANSLATE_NOOP("CLogDetail", "End Time")),
            Tr(QT_TRANSLATE_NOOP("CLogDetail", "Result"))};
}

// Appends to the returned copy, so the row's own titles stay at seven.
QStringList LogHeaderLabels() {
    return LogColumnTitles() << Tr(QT_TRANSLATE_NOOP("CLogDetail", "Detailed Information"));
}

QString LogOperateText(uint32_t operate)
{
    // The operation code is the index, so a new text goes at the end: 12 gives "Undeploy task", 13
    // gives "Unknown". The macro only marks the strings; they are translated at each call, in the
    // language then set.
    static const char* const kTexts[] = {QT_TRANSLATE_NOOP("CLogDetail", "Create task"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Update task"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Deploy task"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Zaruvo task"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Add computer"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Delete computer"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Add group"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Modify group"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Delete group"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Add computer to group"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Delete computer from group"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Delete task"),
                                         QT_TRANSLATE_NOOP("CLogDetail", "Undeploy task")};
    return operate < sizeof kTexts / sizeof kTexts[0] ? Tr(kTexts[operate])
                                                      : Tr(QT_TRANSLATE_NOOP("CLogDetail", "Unknown"));
}

QString LogFieldText(const char16_t* field, size_t units)
{
    size_t n = 0;
    // The bound is tested before the read, so a completely filled field needs no terminator. Four
    // units holding a, b, 0, x stop at n = 2 and give "ab".
    while (n < units && field[n] != 0) {
        ++n;
    }
    return QString::fromUtf16(field, static_cast<int>(n));
}

QString LogSourceText(const _tagHVK_LOG_ITEM& entry)
{
    switch (entry.u32Source) {
    case LOG_SOURCE_CONSOLE:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Control console"));
    case LOG_SOURCE_COMPUTER:
        // LogFieldText counts UTF-16 units, not bytes, hence the division.
        return LogFieldText(entry.szComputerName, sizeof entry.szComputerName / sizeof(char16_t));
    case LOG_SOURCE_SERVER:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Server"));
    default:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Unknown"));
    }
}

QString LogTaskNameText(const _tagHVK_LOG_ITEM& entry)
{
    const QString name = LogFieldText(entry.szTaskName, sizeof entry.szTaskName / sizeof(char16_t));
    return name.isEmpty() ? QStringLiteral("-") : name;
}

QString LogZaruvoModeText(uint32_t mode)
{
    switch (mode) {
    case 0:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Full"));
    case 1:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Increment"));
    case 2:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Different"));
    default:
        return QStringLiteral("-");
    }
}

QString LogResultText(uint32_t result)
{
    switch (result) {
    case 0:
    case 1:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Successful"));
    case LOG_RESULT_WARNING:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Warning"));
    case LOG_RESULT_FAILED:
        return Tr(QT_TRANSLATE_NOOP("CLogDetail", "Failed"));
    default:
        // Unlike an unknown source or operation, an unknown result leaves its cell blank.
        return QString();
    }
}

QString LogRowCell(const _tagHVK_LOG_ITEM& entry, int column, const LogTextServices& services)
{
    // Without a formatter the time cells stay empty. The time is taken by value because the record
    // is packed, and a reference should not be bound to its fields.
    const auto time = [&](uint64_t value) { return services.formatTime ? services.formatTime(value) : QString(); };
    switch (column) {
    case 0:
        return LogOperateText(entry.u32Operate);
    case 1:
        return LogSourceText(entry);
    case LOG_COLUMN_TASK_NAME:
        return LogTaskNameText(entry);
    case 3:
        return LogZaruvoModeText(entry.u32BackupMode);
    case LOG_COLUMN_START_TIME:
        return time(entry.u64StartTime);
    case 5:
        return time(entry.u64EndTime);
    case LOG_COLUMN_RESULT:
        return LogResultText(entry.u32Result);
    default:
        return QString();
    }
}

QStringList LogRowCells(const _tagHVK_LOG_ITEM& entry, const LogTextServices& services)
{
    QStringList cells;
    // Adds a string even when the cell is empty, so that an index into the list is always the
    // column number.
    for (int column = 0; column < LOG_COLUMN_COUNT; ++column)
        cells << LogRowCell(entry, column, services);
    return cells;
}
