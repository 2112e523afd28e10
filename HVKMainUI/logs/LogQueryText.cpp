#include "LogQueryText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "IHVKLog.h"
#include "LogCells.h"
#include "interfaces/LogQuery.h"

namespace {

constexpr uint32_t kLastOperate = LOG_OP_UNDEPLOY_TASK;
constexpr uint32_t kUnknownCode = 0xFFFFFFF0;  // a code no table names

QString Key(const char16_t* key) { return QString::fromUtf16(key); }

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

QString SourceText(uint32_t source)
{
    _tagHVK_LOG_ITEM entry{};
    entry.u32Source = source;
    return LogSourceText(entry);
}

// A written time holds only digits, '-', ':' and blanks.
bool CanBeTime(const QString& text)
{
    for (QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char(':') && c != QLatin1Char(' '))
            return false;
    }
    return true;
}

}  // namespace

QString LogQueryText(const QStringList& parts, const LogPageRange& range, int64_t utcOffset)
{
    QJsonArray list;
    for (const QString& text : parts) {
        QJsonObject part;
        part.insert(Key(LOG_QUERY_TEXT), text);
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
        }
        list.append(part);
    }
    QJsonObject query;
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
