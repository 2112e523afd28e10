/*
 * Builds the compact JSON text that asks the log service for one page of entries. Each part of the
 * search becomes an object listing the codes whose shown texts contain it, found by running the
 * console's own text functions over the known codes, with flags for codes outside the tables.
 * LogQueryText then writes the page bounds in one of two forms: entries with their keys when the
 * range has an order, plain ids otherwise. LogOrderKey produces the kind of key those ordered
 * bounds carry.
 */
#include "LogQueryText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "IHVKLog.h"
#include "LogCells.h"
#include "LogTimeRanges.h"
#include "interfaces/LogQuery.h"

namespace {

// The loops over operations stop here, so an operation with a higher code gets no place in the
// lists until this constant moves.
constexpr uint32_t kLastOperate = LOG_OP_UNDEPLOY_TASK;
constexpr uint32_t kUnknownCode = 0xFFFFFFF0;  // a code no table names

QString Key(const char16_t* key) { return QString::fromUtf16(key); }

// Tries each code from 0 to last and keeps those whose text contains the search text in any case.
// If just codes 1 and 4 match, the member is [1,4]; if none does, the member is left out, not
// written as an empty array.
template <class TextOf>
void AddCodes(QJsonObject& part, const char16_t* key, const QString& text, uint32_t last, TextOf textOf)
{
    QJsonArray codes;
    for (uint32_t code = 0; code <= last; ++code) {
        if (textOf(code).contains(text, Qt::CaseInsensitive))
            codes.append(static_cast<qint64>(code));
    }
    if (!codes.isEmpty())
        part.insert(Key(key), codes);
}

// LogSourceText takes a whole entry, so a zeroed one is filled with the source alone. Callers skip
// LOG_SOURCE_COMPUTER, whose text is a computer name and not fixed by the code.
QString SourceText(uint32_t source)
{
    _tagHVK_LOG_ITEM entry{};
    entry.u32Source = source;
    return LogSourceText(entry);
}

// A written time holds only digits, '-', ':' and blanks.
bool CanBeTime(const QString& text)
{
    // Blanks are plain spaces here, so a tab fails, and an empty text would pass.
    for (QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char(':') && c != QLatin1Char(' '))
            return false;
    }
    return true;
}

// Relies on the end time column following the start time column directly.
bool IsTimeColumn(int column) { return column == LOG_COLUMN_START_TIME || column == LOG_COLUMN_START_TIME + 1; }

// The order's column as the service names it, with the shown texts of its codes.
QJsonObject OrderObject(const LogPageOrder& order)
{
    // Indexed by column number, so the names must stand in the order of the list's columns.
    static const char16_t* const kNames[LOG_COLUMN_COUNT] = {LOG_ORDER_NAME, LOG_ORDER_SOURCE, LOG_ORDER_TASK,
                                                             LOG_ORDER_MODE, LOG_ORDER_START,  LOG_ORDER_END,
                                                             LOG_ORDER_RESULT};
    QJsonObject object;
    // A column outside the table falls back to the start time, which keeps the index into kNames
    // valid.
    const int column = order.column >= 0 && order.column < LOG_COLUMN_COUNT ? order.column : LOG_COLUMN_START_TIME;
    object.insert(Key(LOG_QUERY_ORDER_COLUMN), Key(kNames[column]));
    object.insert(Key(LOG_QUERY_ORDER_DESCENDING), order.descending);
    QJsonArray texts;
    QString other;
    switch (column) {
    case 0:
        for (uint32_t code = 0; code <= kLastOperate; ++code)
            texts.append(LogOperateText(code));
        other = LogOperateText(kUnknownCode);
        break;
    case LOG_COLUMN_SOURCE:
        // The position in the array is the code. The computer source gets an empty text to hold
        // its place, or the sources after it would shift down by one.
        for (uint32_t code = 0; code <= LOG_SOURCE_SERVER; ++code)
            texts.append(code == LOG_SOURCE_COMPUTER ? QString() : SourceText(code));
        other = SourceText(kUnknownCode);
        break;
    case LOG_COLUMN_TASK_NAME: {
        // Task names are no codes, so this column sends no texts, just what an entry without a
        // task shows.
        _tagHVK_LOG_ITEM noTask{};
        other = LogTaskNameText(noTask);
        break;
    }
    case 3:
        for (uint32_t code = 0; code <= 2; ++code)
            texts.append(LogZaruvoModeText(code));
        other = LogZaruvoModeText(LOG_BACKUP_MODE_NONE);
        break;
    case LOG_COLUMN_RESULT:
        for (uint32_t code = 0; code <= LOG_RESULT_FAILED; ++code)
            texts.append(LogResultText(code));
        other = LogResultText(kUnknownCode);
        break;
    default:
        break;
    }
    if (!texts.isEmpty())
        object.insert(Key(LOG_QUERY_ORDER_TEXTS), texts);
    // A time column is ordered by its stored number and needs no replacement text.
    if (!IsTimeColumn(column))
        object.insert(Key(LOG_QUERY_ORDER_OTHER_TEXT), other);
    return object;
}

}  // namespace

QString LogOrderKey(const _tagHVK_LOG_ITEM& entry, int column)
{
    // Times are handled first because the call below passes services without callbacks, which
    // suits only cells that need none. A stored time of 1500 gives the key "1500".
    if (IsTimeColumn(column)) {
        const uint64_t time = column == LOG_COLUMN_START_TIME ? entry.u64StartTime : entry.u64EndTime;
        return QString::number(time);
    }
    return LogRowCell(entry, column, LogTextServices());
}

QString LogQueryText(const QStringList& parts, const LogPageRange& range, int64_t utcOffset)
{
    QJsonArray list;
    for (const QString& text : parts) {
        QJsonObject part;
        part.insert(Key(LOG_QUERY_TEXT), text);
        // An empty part matches everything, so it carries its text and no conditions.
        if (!text.isEmpty()) {
            AddCodes(part, LOG_QUERY_OPERATE, text, kLastOperate, [](uint32_t c) { return LogOperateText(c); });
            part.insert(Key(LOG_QUERY_OPERATE_OTHER), LogOperateText(kUnknownCode).contains(text, Qt::CaseInsensitive));
            // Source 1 shows the computer name, which the service looks up itself.
            QJsonArray sources;
            for (uint32_t source : {LOG_SOURCE_CONSOLE, LOG_SOURCE_SERVER}) {
                if (SourceText(source).contains(text, Qt::CaseInsensitive))
                    sources.append(static_cast<qint64>(source));
            }
            if (!sources.isEmpty())
                part.insert(Key(LOG_QUERY_SOURCE), sources);
            part.insert(Key(LOG_QUERY_SOURCE_OTHER), SourceText(kUnknownCode).contains(text, Qt::CaseInsensitive));
            AddCodes(part, LOG_QUERY_MODE, text, 2, [](uint32_t c) { return LogZaruvoModeText(c); });
            part.insert(Key(LOG_QUERY_MODE_OTHER),
                        LogZaruvoModeText(LOG_BACKUP_MODE_NONE).contains(text, Qt::CaseInsensitive));
            AddCodes(part, LOG_QUERY_RESULT, text, LOG_RESULT_FAILED, [](uint32_t c) { return LogResultText(c); });
            _tagHVK_LOG_ITEM noTask{};
            part.insert(Key(LOG_QUERY_EMPTY_TASK), LogTaskNameText(noTask).contains(text, Qt::CaseInsensitive));
            part.insert(Key(LOG_QUERY_TIME), CanBeTime(text));
            std::vector<std::pair<int64_t, int64_t>> ranges;
            // Spans go out only for a text that reads as a time and yields no more than the
            // maximum. A time that can never occur sends an empty array, which is distinct from
            // leaving the member out.
            if (LocalTimeRanges(text, ranges) && ranges.size() <= LOG_QUERY_MAX_RANGES) {
                QJsonArray spans;
                for (const auto& range : ranges)
                    spans.append(QJsonArray{static_cast<qint64>(range.first), static_cast<qint64>(range.second)});
                part.insert(Key(LOG_QUERY_TIME_RANGES), spans);
            }
        }
        list.append(part);
    }
    QJsonObject query;
    // In an order, range.below and range.above are not read; the page is bounded by the entries in
    // after and before.
    if (range.order.on) {
        QJsonObject order = OrderObject(range.order);
        for (const auto& bound : {std::make_pair(LOG_QUERY_ORDER_AFTER, &range.after),
                                  std::make_pair(LOG_QUERY_ORDER_BEFORE, &range.before)}) {
            // Id 0 means no bound, so a first page carries neither member. The key goes with the
            // id because ties in the column are settled by id.
            if (bound.second->id)
                order.insert(Key(bound.first), QJsonObject{{Key(LOG_QUERY_ORDER_ID), static_cast<qint64>(bound.second->id)},
                                                           {Key(LOG_QUERY_ORDER_KEY), bound.second->key}});
        }
        // Inserted after the bounds are filled in, since the query keeps its own copy of the
        // object.
        query.insert(Key(LOG_QUERY_ORDER), order);
        // A service that does not know the order selects nothing below id 1.
        query.insert(Key(LOG_QUERY_BELOW), 1);
        if (range.oldestFirst)
            query.insert(Key(LOG_QUERY_OLDEST_FIRST), true);
        query.insert(Key(LOG_QUERY_UTC_OFFSET), static_cast<qint64>(utcOffset));
        query.insert(Key(LOG_QUERY_PARTS), list);
        return QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact));
    }
    // Ids stay far below 2^53: a JSON number keeps them exactly.
    query.insert(Key(LOG_QUERY_BELOW), static_cast<qint64>(range.below));
    // Only what a page of the far end needs, so that the other pages read as before.
    if (range.above)
        query.insert(Key(LOG_QUERY_ABOVE), static_cast<qint64>(range.above));
    if (range.oldestFirst)
        query.insert(Key(LOG_QUERY_OLDEST_FIRST), true);
    query.insert(Key(LOG_QUERY_UTC_OFFSET), static_cast<qint64>(utcOffset));
    query.insert(Key(LOG_QUERY_PARTS), list);
    return QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact));
}
