/*
 * Reads one JSON entry into a rule and finds the first wall time after a given one at which that
 * rule runs. Reading checks the ranges that the search relies on, such as a period of at least 1
 * and day masks that are not empty, so a rule must have been read successfully before it is
 * searched. The search first picks a day by daily, weekly or monthly arithmetic on day numbers,
 * then a minute within that day. If the day is today and its times have passed, the day search
 * runs once more from tomorrow.
 */
#include "ScheduleRule.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace schedulecalc {
namespace {

using Calendar = boost::gregorian::gregorian_calendar;

constexpr int64_t kDay = 86400;
constexpr int32_t kLastMinuteOfDay = 1439;
// Bounds both the period in days or weeks and the repeat interval in minutes or hours.
constexpr int32_t kLongestPeriod = 999;
// The longest period (999 weeks) and one full cycle of the Gregorian weekdays over leap
// years (28 years), which every monthly pattern that ever runs repeats within.
constexpr int64_t kHorizonDays = 999 * 7 + 10227;
constexpr uint32_t kLastDayBit = 0x80000000u;
constexpr uint32_t kLastWeekBit = 0x20u;
constexpr int kMinYear = 1400;  // the range of the calendar library
constexpr int kMaxYear = 9999;

// The calendar library's day number (the Julian day number) of 1970-01-01.
constexpr int64_t kEpochDayNumber = 2440588;

int DaysInMonth(int year, int month) { return Calendar::end_of_month_day(year, month); }

int64_t DayOf(int year, int month, int day)
{
    return static_cast<int64_t>(Calendar::day_number(Calendar::ymd_type(year, month, day))) - kEpochDayNumber;
}

int64_t LastSupportedDay() { return DayOf(kMaxYear, 12, 31); }

// Day 0 (1970-01-01) was a Thursday.
int DayOfWeek(int64_t day)
{
    // The remainder is negative before 1970 and is shifted up: day -5 gives -1, then 6, a
    // Saturday.
    const int64_t rest = (day + 4) % 7;
    return static_cast<int>(rest < 0 ? rest + 7 : rest);
}

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    // Division in C++ rounds towards zero, so a negative value with a remainder needs one less: -1
    // / 86400 must be day -1, not day 0. This holds for positive divisors.
    if (value % divisor != 0 && value < 0) {
        --quotient;
    }
    return quotient;
}

bool Present(const JsonValue& entry, const char* key)
{
    // A null member counts as absent. This matters where presence alone picks the mode, as with
    // dailytimes and monthlyday.
    const auto it = entry.find(key);
    return it != entry.end() && !it->is_null();
}

// A missing or non-numeric member reads as 0, as for every reader of the document.
int32_t ReadInt(const JsonValue& entry, std::u16string_view key)
{
    int32_t value = 0;
    JsonMemberInt(entry, key, value);
    return value;
}

bool ReadDate(const JsonValue& entry, std::u16string_view key, int64_t& day)
{
    std::u16string text;
    return JsonMemberString(entry, key, text) && ParseScheduleDate(text, day);
}

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

bool ReadDates(const JsonValue& entry, ScheduleRule& rule)
{
    if (!ReadDate(entry, u"timestart", rule.startDay)) {
        return false;
    }
    // A missing expiry leaves the rule open to the end of 9999, but one that is present and
    // unreadable rejects the entire entry. A last day before the start day is accepted here; the
    // callers deal with it.
    if (Present(entry, "timeexpire")) {
        return ReadDate(entry, u"timeexpire", rule.lastDay);
    }
    rule.lastDay = LastSupportedDay();
    return true;
}

bool ReadTimesOfDay(const JsonValue& entry, ScheduleRule& rule)
{
    if (Present(entry, "dailytimes")) {
        rule.fixedTime = true;
        rule.firstMinute = rule.lastMinute = ReadInt(entry, u"dailytimes");
        return InRange(rule.firstMinute, 0, kLastMinuteOfDay);
    }
    rule.fixedTime = false;
    const int32_t interval = ReadInt(entry, u"dailyinterval");
    const int32_t unit = ReadInt(entry, u"dailyintervalunit");
    rule.firstMinute = ReadInt(entry, u"dailystart");
    rule.lastMinute = ReadInt(entry, u"dailyend");
    // The window cannot cross midnight, since its end must not lie before its start. A missing
    // interval reads as 0 and is refused, while a missing unit reads as 0 and means minutes.
    if (!InRange(interval, 1, kLongestPeriod) || !InRange(unit, 0, 1) ||
        !InRange(rule.firstMinute, 0, kLastMinuteOfDay) || !InRange(rule.lastMinute, rule.firstMinute, kLastMinuteOfDay)) {
        return false;
    }
    rule.step = unit == 1 ? interval * 60 : interval;
    return true;
}

// The first time of day at or after minute, or -1.
int32_t FirstMinuteFrom(const ScheduleRule& rule, int32_t minute)
{
    if (minute <= rule.firstMinute) {
        return rule.firstMinute;
    }
    if (rule.fixedTime) {
        return -1;
    }
    // Rounds up to the next step of the window. With a window of 480 to 1020 and a step of 60,
    // minute 545 gives (65 + 59) / 60 = 2 steps, so 600; minute 1021 gives 1080, which is past the
    // end.
    const int32_t steps = (minute - rule.firstMinute + rule.step - 1) / rule.step;
    const int64_t found = rule.firstMinute + static_cast<int64_t>(steps) * rule.step;
    return found <= rule.lastMinute ? static_cast<int32_t>(found) : -1;
}

// The days of one month on which a monthly entry runs: bit n-1 for day n.
uint32_t RunDaysOfMonth(const ScheduleRule& rule, int year, int month, int64_t firstDay)
{
    const int length = DaysInMonth(year, month);
    const uint32_t inMonth = length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1;
    uint32_t days = 0;
    if (rule.dayMode) {
        // The last-day bit is taken out first because it is a flag, not a day. Days the month
        // lacks are masked off, so a rule for day 31 alone does not run in April.
        days = rule.monthDays & ~kLastDayBit & inMonth;
        if (rule.monthDays & kLastDayBit) {
            days |= 1u << (length - 1);
        }
        return days;
    }
    const int firstWeekDay = DayOfWeek(firstDay);
    for (int weekDay = 0; weekDay < 7; ++weekDay) {
        if (!(rule.weekDays & (1u << weekDay))) {
            continue;
        }
        // The first date with this weekday. In a month that starts on a Thursday (4), Monday (1)
        // gives 1 + (1 - 4 + 7) % 7 = 5.
        const int first = 1 + (weekDay - firstWeekDay + 7) % 7;
        for (int occurrence = 0; occurrence < 5; ++occurrence) {
            const int day = first + 7 * occurrence;
            if ((rule.weekNumbers & (1u << occurrence)) && day <= length) {
                days |= 1u << (day - 1);
            }
        }
        // Steps on by whole weeks while still inside the month: from day 5 in a month of 30 days,
        // 5 + 7 * 3 = 26. If the fourth occurrence is also chosen, both set the same bit.
        if (rule.weekNumbers & kLastWeekBit) {
            days |= 1u << (first + 7 * ((length - first) / 7) - 1);
        }
    }
    return days;
}

bool NextDailyDay(const ScheduleRule& rule, int64_t from, int64_t limit, int64_t& day)
{
    // Rounds up to a whole number of periods, which needs from to be no earlier than the start
    // day. With start 10, period 3 and from 15, (5 + 2) / 3 = 2 periods give day 16.
    const int64_t periods = (from - rule.startDay + rule.period - 1) / rule.period;
    day = rule.startDay + periods * rule.period;
    return day <= limit;
}

bool NextWeeklyDay(const ScheduleRule& rule, int64_t from, int64_t limit, int64_t& day)
{
    // Weeks are counted from the Sunday on or before the start day, so the start day's own week is
    // week 0 even when the rule starts midweek.
    const int64_t firstSunday = rule.startDay - DayOfWeek(rule.startDay);
    int64_t candidate = from;
    // At most two weeks are looked at: the week of `from` (or the next one that runs) and,
    // when its chosen days are all before `from`, the following one that runs.
    for (int round = 0; round < 2; ++round) {
        int64_t week = (candidate - DayOfWeek(candidate) - firstSunday) / 7;
        const int64_t rest = week % rule.period;
        // In a week that is skipped, the search jumps to the Sunday of the next one that runs:
        // with period 2, week 3 has rest 1 and moves to week 4. In a running week the candidate
        // stays at from, so earlier days are not picked.
        if (rest != 0) {
            week += rule.period - rest;
            candidate = firstSunday + week * 7;
        }
        const int64_t saturday = firstSunday + week * 7 + 6;
        for (; candidate <= saturday; ++candidate) {
            if (candidate > limit) {
                return false;
            }
            if (rule.weekDays & (1u << DayOfWeek(candidate))) {
                day = candidate;
                return true;
            }
        }
        candidate = firstSunday + (week + rule.period) * 7;
    }
    return false;
}

bool NextMonthlyDay(const ScheduleRule& rule, int64_t from, int64_t limit, int64_t& day)
{
    const auto start = Calendar::from_day_number(static_cast<Calendar::date_int_type>(from + kEpochDayNumber));
    int year = start.year;
    int month = start.month;
    // Clears the bits of the days before from: for the 10th, bits 0 to 8 are dropped. It applies
    // to the first month alone and is opened fully for the later ones.
    uint32_t notBefore = ~((1u << (start.day - 1)) - 1);
    for (;;) {
        const int64_t firstDay = DayOf(year, month, 1);
        if (firstDay > limit) {
            return false;
        }
        if (rule.months & (1u << (month - 1))) {
            const uint32_t days = RunDaysOfMonth(rule, year, month, firstDay) & notBefore;
            // The lowest set bit is the earliest day. The zero test must come first, because
            // __builtin_ctz is undefined for 0.
            if (days != 0) {
                day = firstDay + __builtin_ctz(days);
                return day <= limit;
            }
        }
        notBefore = 0xFFFFFFFFu;
        if (++month > 12) {
            month = 1;
            // Leaves before DayOf is given year 10000, which the calendar library rejects with an
            // exception.
            if (++year > kMaxYear) {
                return false;
            }
        }
    }
}

bool NextRunDay(const ScheduleRule& rule, int64_t from, int64_t limit, int64_t& day)
{
    switch (rule.type) {
    case 2:
        return NextDailyDay(rule, from, limit, day);
    case 3:
        return NextWeeklyDay(rule, from, limit, day);
    case 4:
        return NextMonthlyDay(rule, from, limit, day);
    default:
        return false;
    }
}

}  // namespace

bool ParseScheduleDate(const std::u16string& text, int64_t& day)
{
    // The fixed length and slash positions demand padded fields, so "2024/2/9" is refused.
    if (text.size() != 10 || text[4] != u'/' || text[7] != u'/') {
        return false;
    }
    int fields[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8};
    const size_t lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (size_t j = 0; j < lengths[i]; ++j) {
            const char16_t c = text[starts[i] + j];
            if (c < u'0' || c > u'9') {
                return false;
            }
            fields[i] = fields[i] * 10 + (c - u'0');
        }
    }
    const int year = fields[0], month = fields[1], dayOfMonth = fields[2];
    // The year and month are tested before DaysInMonth is called, since the calendar types throw
    // on values out of range. A date such as 2023/02/29 fails on the last test, and day is then
    // left unwritten.
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || dayOfMonth < 1 ||
        dayOfMonth > DaysInMonth(year, month)) {
        return false;
    }
    day = DayOf(year, month, dayOfMonth);
    return true;
}

bool ReadScheduleRule(const JsonValue& entry, ScheduleRule& rule)
{
    if (!entry.is_object()) {
        return false;
    }
    // Clears whatever an earlier entry left behind. When reading fails the rule may be partly
    // filled and must not be used.
    rule = ScheduleRule{};
    rule.type = ReadInt(entry, u"scheduletype");
    switch (rule.type) {
    case 1:
        rule.firstMinute = rule.lastMinute = ReadInt(entry, u"dailytime");
        return ReadDate(entry, u"oncetime", rule.onceDay) && InRange(rule.firstMinute, 0, kLastMinuteOfDay);
    case 2:
        rule.period = ReadInt(entry, u"dailyperiod");
        // The period is checked here because the day search divides by it.
        return InRange(rule.period, 1, kLongestPeriod) && ReadDates(entry, rule) && ReadTimesOfDay(entry, rule);
    case 3:
        rule.period = ReadInt(entry, u"weeklyperiod");
        rule.weekDays = static_cast<uint32_t>(ReadInt(entry, u"weeklyday")) & 0x7Fu;
        return InRange(rule.period, 1, kLongestPeriod) && rule.weekDays != 0 && ReadDates(entry, rule) &&
               ReadTimesOfDay(entry, rule);
    case 4:
        rule.months = static_cast<uint32_t>(ReadInt(entry, u"monthlyMONTHS ")) & 0xFFFu;
        rule.dayMode = Present(entry, "monthlyday");
        if (rule.dayMode) {
            // Not masked like the other bit sets: bit 31, the sign bit of the value read, stands
            // for the last day.
            rule.monthDays = static_cast<uint32_t>(ReadInt(entry, u"monthlyday"));
        } else {
            rule.weekNumbers = static_cast<uint32_t>(ReadInt(entry, u"monthlyweeknumber")) & 0x3Fu;
            rule.weekDays = static_cast<uint32_t>(ReadInt(entry, u"monthlyweekday")) & 0x7Fu;
        }
        return rule.months != 0 && (rule.dayMode ? rule.monthDays != 0 : rule.weekNumbers != 0 && rule.weekDays != 0) &&
               ReadDates(entry, rule) && ReadTimesOfDay(entry, rule);
    case 5:
        rule.event = ReadInt(entry, u"eventtype");
        // Exactly one of these codes is accepted, so combined bits such as 3 are refused.
        return (rule.event == 1 || rule.event == 2 || rule.event == 4 || rule.event == 8 || rule.event == 32) &&
               ReadDates(entry, rule);
    default:
        return false;
    }
}

bool NextWallAfter(const ScheduleRule& rule, int64_t after, int64_t& wall)
{
    const int64_t today = FloorDiv(after, kDay);
    // The first whole minute strictly later than after: 12:44:59 gives 764 + 1 = 765, and 12:45:00
    // gives 766. In the last minute of a day it is 1440, which no time of day reaches, so the
    // search moves to another day.
    const int32_t nextMinute = static_cast<int32_t>((after - today * kDay) / 60 + 1);
    if (rule.type == 1) {
        wall = rule.onceDay * kDay + rule.firstMinute * 60;
        return wall > after;
    }
    if (rule.type < 2 || rule.type > 4) {
        return false;
    }
    const int64_t from = today > rule.startDay ? today : rule.startDay;
    int64_t limit = from + kHorizonDays;
    limit = limit < rule.lastDay ? limit : rule.lastDay;
    limit = limit < LastSupportedDay() ? limit : LastSupportedDay();
    // Covers an expired rule as well as one whose last day lies before its start.
    if (from > limit) {
        return false;
    }
    int64_t day = 0;
    if (!NextRunDay(rule, from, limit, day)) {
        return false;
    }
    int32_t minute = rule.firstMinute;
    // Only today has times that may already be over; a later day begins with its first minute.
    if (day == today) {
        minute = FirstMinuteFrom(rule, nextMinute);
        if (minute < 0) {
            if (!NextRunDay(rule, today + 1, limit, day)) {
                return false;
            }
            minute = rule.firstMinute;
        }
    }
    wall = day * kDay + static_cast<int64_t>(minute) * 60;
    return true;
}

}  // namespace schedulecalc
