// Date and time texts of one moment, in local time.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// Holds one QDateTime that no method changes after construction, so another moment takes a new
// object or an assignment.
class IQFDateTime {
public:
    // A default QDateTime is null, so IsValid() gives false here.
    IQFDateTime() = default;
    explicit IQFDateTime(const QDateTime& moment) : m_moment(moment) {}
    static IQFDateTime FromSeconds(int64_t secondsSince1970);
    static IQFDateTime FromFileTime(uint64_t fileTime);
    static IQFDateTime FromParts(int year, int month, int day, int hour, int minute, int second);

    bool IsValid() const { return m_moment.isValid(); }
    QDateTime Moment() const { return m_moment; }
    // "yyyy-MM-dd"
    QString DateText() const;
    // "hh:mm:ss"
    QString TimeText() const;
    // The space is added even for an invalid moment, so this text is never empty; check IsValid()
    // instead.
    QString Text() const { return DateText() + QLatin1Char(' ') + TimeText(); }

private:
    QDateTime m_moment;
};
