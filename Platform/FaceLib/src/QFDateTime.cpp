/*
 * Builds a local-time moment from epoch seconds, a file time or calendar parts, and writes its
 * date and time as text in fixed patterns.
 */
#include "facelib/QFDateTime.h"

#include "hvkos/FileTime.h"

IQFDateTime IQFDateTime::FromSeconds(int64_t secondsSince1970)
{
    return IQFDateTime(QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::LocalTime));
}

IQFDateTime IQFDateTime::FromFileTime(uint64_t fileTime)
{
    return FromSeconds(static_cast<int64_t>(hvkos::UnixFromFileTime(fileTime)));
}

IQFDateTime IQFDateTime::FromParts(int year, int month, int day, int hour, int minute, int second)
{
    // A day that does not exist, such as 31 April, gives an invalid moment, whose texts are empty.
    return IQFDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime));
}

QString IQFDateTime::DateText() const
{
    return m_moment.isValid() ? m_moment.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString IQFDateTime::TimeText() const
{
    return m_moment.isValid() ? m_moment.toString(QStringLiteral("hh:mm:ss")) : QString();
}
