/*
 * Turns one schedule entry into a line of text for the user. ScheduleText picks the sentence by
 * the schedule type and fills it with fragments for the time of day, the days and the date range.
 * Those helpers read the entry's members themselves, and sets of days, weeks and months are stored
 * as bits that become joined names. Nothing is kept between calls, so the result depends on the
 * entry, the default locale and the translations.
 */
#include "ScheduleSummary.h"

#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include "ScheduleEntry.h"

namespace {

QString Joined(const QStringList& items) { return items.join(QObject::tr(", ")); }

QString TimeText(int32_t minutes)
{
    // Minutes count from midnight: 1260 is 21:00 and 1439 is 23:59. A value outside the day gives
    // an empty text.
    if (minutes < 0 || minutes > 1439) {
        return QString();
    }
    return QLocale().toString(ScheduleTimeOf(minutes), ScheduleTimeFormat());
}

QString DayTimes(const JsonValue& entry)
{
    // The presence of "dailytimes" decides between a single time and a repeated one, not its
    // value, so midnight (0) is still a single time.
    if (EntryHas(entry, "dailytimes")) {
        return QObject::tr("At %1").arg(TimeText(EntryInt(entry, "dailytimes")));
    }
    const QString unit = EntryInt(entry, "dailyintervalunit") != 0 ? QObject::tr("Hour(s)") : QObject::tr("Minute(s)");
    // All four texts are filled in by one call, so a percent sign inside one of them cannot be
    // taken for a later placeholder.
    return QObject::tr("Start at %1, repeat every %2 %3 till %4")
        .arg(TimeText(EntryInt(entry, "dailystart")), QString::number(EntryInt(entry, "dailyinterval")), unit,
             TimeText(EntryInt(entry, "dailyend")));
}

QString DateRange(const JsonValue& entry)
{
    if (EntryHas(entry, "timeexpire")) {
        return QObject::tr("From %1 to %2").arg(EntryText(entry, "timestart")).arg(EntryText(entry, "timeexpire"));
    }
    return QObject::tr("From %1").arg(EntryText(entry, "timestart"));
}

QString Weekdays(uint32_t bits)
{
    const QStringList names = {QObject::tr("Sun"), QObject::tr("Mon"), QObject::tr("Tue"), QObject::tr("Wed"), QObject::tr("Thu"), QObject::tr("Fri"), QObject::tr("Sat")};
    // The mask keeps seven bits, as many as there are names.
    return Joined(ScheduleNamesOf(names, bits & 0x7Fu));
}

QString Months(uint32_t bits)
{
    const QStringList names = {QObject::tr("January"), QObject::tr("February"), QObject::tr("March"),     QObject::tr("April"),
                               QObject::tr("May"),     QObject::tr("June"),     QObject::tr("July"),      QObject::tr("August"),
                               QObject::tr("September"), QObject::tr("October"), QObject::tr("November"), QObject::tr("December")};
    // The size of the name list goes along so that a full choice of twelve can be shortened to
    // "All months".
    return ScheduleMonthsText(ScheduleNamesOf(names, bits & 0xFFFu), names.size());
}

QString MonthDays(const JsonValue& entry)
{
    if (EntryHas(entry, "monthlyday")) {
        // Bit 31 is in use, so the value is read in 64 bits, where it cannot be mistaken for a
        // sign.
        const uint64_t bits = static_cast<uint64_t>(EntryInt64(entry, "monthlyday"));
        QStringList listed;
        // Bits 0 to 30 are the days 1 to 31 and bit 31 is the last day: 0x80000001 gives "1, Last
        // day". "All days" takes all 32, so days 1 to 31 without the last day are listed one by
        // one.
        for (int i = 0; i < 32; ++i) {
            if (bits & (1ull << i)) {
                listed << (i < 31 ? QStringLiteral("%1").arg(i + 1) : QObject::tr("Last day"));
            }
        }
        return ScheduleDaysText(listed, 32);
    }
    const QStringList weeks = {QObject::tr("First"), QObject::tr("Second"), QObject::tr("Third"), QObject::tr("Fourth"), QObject::tr("Fifth"), QObject::tr("Last")};
    // Without "monthlyday" the day is given by week and weekday, as in "First, Last Mon".
    return QObject::tr("%1 %2")
        .arg(Joined(ScheduleNamesOf(weeks, static_cast<uint32_t>(EntryInt(entry, "monthlyweeknumber")) & 0x3Fu)))
        .arg(Weekdays(static_cast<uint32_t>(EntryInt(entry, "monthlyweekday"))));
}

QString EventName(int32_t event)
{
    // The lowest known bit wins, so 5 reads as "System startup" and the log on is not named. A
    // value with none of the tested bits, such as 16, gives an empty text.
    if (event & 1) {
        return QObject::tr("System startup");
    }
    if (event & 2) {
        return QObject::tr("System shutdown");
    }
    if (event & 4) {
        return QObject::tr("User log on");
    }
    if (event & 8) {
        return QObject::tr("User log off");
    }
    if (event & 32) {
        return QObject::tr("USB device plugged in (only the device on which you created tasks)");
    }
    return QString();
}

}  // namespace

QString ScheduleMonthsText(const QStringList& chosen, int setSize)
{
    // The sizes alone are compared, so the caller must pass names without duplicates. An empty
    // choice gives an empty text.
    return chosen.size() == setSize ? QObject::tr("All months") : Joined(chosen);
}

QString ScheduleDaysText(const QStringList& chosen, int setSize)
{
    return chosen.size() == setSize ? QObject::tr("All days") : Joined(chosen);
}

QString ScheduleTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The seconds and the separator before them ("HH:mm:ss" -> "HH:mm").
    format.remove(QRegularExpression(QStringLiteral("[^Hhm]?s+")));
    return format.trimmed();
}

QString ScheduleText(const JsonValue& entry)
{
    switch (EntryInt(entry, "scheduletype")) {
    case kScheduleOneTime:
        return QObject::tr("At %1 on %2").arg(TimeText(EntryInt(entry, "dailytime"))).arg(EntryText(entry, "oncetime"));
    case kScheduleDaily:
        // The period and the rest are separate translated fragments; the space at the end of the
        // first one parts them.
        return QObject::tr("Every %1 days ").arg(EntryInt(entry, "dailyperiod")) +
               QObject::tr("%1, %2").arg(DayTimes(entry)).arg(DateRange(entry));
    case kScheduleWeekly:
        return QObject::tr("Every %1 week(s) ").arg(EntryInt(entry, "weeklyperiod")) +
               QObject::tr("%1 On %2, %3")
                   .arg(DayTimes(entry))
                   .arg(Weekdays(static_cast<uint32_t>(EntryInt(entry, "weeklyday"))))
                   .arg(DateRange(entry));
    case kScheduleMonthly:
        return QObject::tr("%1 on %2 of %3, %4")
            .arg(DayTimes(entry))
            .arg(MonthDays(entry))
            .arg(Months(static_cast<uint32_t>(EntryInt(entry, "monthlyMONTHS "))))
            .arg(DateRange(entry));
    case kScheduleUponEvent:
        return QObject::tr("On %1, ").arg(EventName(EntryInt(entry, "eventtype"))) + DateRange(entry);
    default:
        return QString();
    }
}
