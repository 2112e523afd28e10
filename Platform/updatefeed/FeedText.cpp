/*
 * Turns the bytes of a feed into a FeedInfo in one pass over the lines. Section lines switch
 * inUpdate on or off, and key lines count while it is on. Both version numbers must parse through
 * ReadNumber; otherwise the caller gets an empty result with valid false.
 */
#include "FeedText.h"

#include <QList>

namespace {

bool ReadNumber(const QString& text, uint32_t* value) {
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok, 10);
    // Parsed as 64 bits first, so 4294967296 is seen as too large instead of wrapping to 0.
    if (!ok || number > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

FeedInfo ParseFeedText(const QByteArray& text) {
    FeedInfo info;
    bool inUpdate = false;
    bool haveMajor = false;
    bool haveMinor = false;
    bool havePage = false;
    bool majorOk = false;
    bool minorOk = false;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inUpdate = line.mid(1, line.size() - 2).trimmed().compare(
                           QLatin1String("update"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // indexOf gives -1 without an equals sign and 0 for an empty key; both lines are skipped.
        if (!inUpdate || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("major") && !haveMajor) {
            // Set before the value is checked, so a bad first "major=x" is not rescued by a later
            // "major=13".
            haveMajor = true;
            majorOk = ReadNumber(value, &info.major);
        } else if (key == QLatin1String("minor") && !haveMinor) {
            haveMinor = true;
            minorOk = ReadNumber(value, &info.minor);
        } else if (key == QLatin1String("page") && !havePage) {
            havePage = true;
            info.page = value;
        }
    }
    info.valid = majorOk && minorOk;
    if (!info.valid) {
        info = FeedInfo{};
    }
    return info;
}
