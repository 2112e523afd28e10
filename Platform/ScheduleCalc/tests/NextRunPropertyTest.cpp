// Seeded random schedules and instants over two years, in zones with daylight saving and in
// UTC, against a reference that walks absolute minutes one by one: a scheduled wall time
// runs at the first minute whose wall clock reaches it (so a time in a spring-forward gap
// runs when the gap ends, and a repeated wall time runs once, at its first occurrence).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CalcTestSupport.h"

namespace {

struct Date {
    int year = 0, month = 0, day = 0;
};

// What the generator chose, in plain values; the entry's JSON is written from them.
struct Entry {
    // 1 is one-time, 2 daily, 3 weekly, 4 monthly and 5 upon an event. The type decides which of
    // the other fields are looked at and written, although the generator fills them all.
    int type = 0;
    // Both reference functions skip an entry with false here, while ToJson ignores the flag and
    // writes the bad values out for the calculator to reject.
    bool valid = true;
    Date once, start, expire;
    // The expire date is filled in either way, but it is compared and written only when this is
    // true.
    bool expires = false;
    int minute = 0;  // one-time and fixed-time mode
    int period = 1;
    // Bit 0 stands for Sunday, January, the 1st and the first week respectively. Bit 31 of
    // monthDays means the last day of the month, and bit 5 of weekNumbers the last such weekday of
    // the month.
    unsigned weekDays = 0, months = 0, monthDays = 0, weekNumbers = 0;
    // For type 4 only: true selects by monthDays, false by weekNumbers together with weekDays.
    bool dayMode = true;
    bool fixed = true;
    // The interval counts minutes when unit is 0 and hours when it is 1; from and to are minutes
    // of the day, both included in the window.
    int interval = 1, unit = 0, from = 0, to = 0;
    int event = 0;
};

// Days since 1970-01-01 by the C library's own calendar (noon avoids any edge).
int64_t DayNumber(const Date& date)
{
    struct tm fields {};
    fields.tm_year = date.year - 1900;
    fields.tm_mon = date.month - 1;
    fields.tm_mday = date.day;
    fields.tm_hour = 12;
    return static_cast<int64_t>(timegm(&fields)) / 86400;
}

int DaysInMonth(int year, int month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// The day number and the broken-down date must describe the same day. A one-time entry is settled
// first because its start and expiry are never written to the JSON.
bool RunsOnDay(const Entry& e, int64_t day, const struct tm& date)
{
    if (e.type == 1) {
        return day == DayNumber(e.once);
    }
    const int64_t start = DayNumber(e.start);
    // The start day and the expiry day both still run. Returning here for earlier days also keeps
    // day - start from being negative in the period tests below.
    if (day < start || (e.expires && day > DayNumber(e.expire))) {
        return false;
    }
    const int dayOfMonth = date.tm_mday;
    const int length = DaysInMonth(date.tm_year + 1900, date.tm_mon + 1);
    switch (e.type) {
    case 2:
        return (day - start) % e.period == 0;
    case 3: {
        // The start's weekday from the C library too.
        struct tm startDate {};
        const time_t startNoon = static_cast<time_t>(start * 86400 + 43200);
        gmtime_r(&startNoon, &startDate);
        // Both days are moved back to the Sunday of their week, so the difference is a whole
        // number of weeks. With a start on Friday 2026-05-01 (Sunday April 26th) and Friday May
        // 15th (Sunday May 10th) it is 14 / 7 = 2, which runs with a period of 2.
        const int64_t weeks = ((day - date.tm_wday) - (start - startDate.tm_wday)) / 7;
        return weeks % e.period == 0 && (e.weekDays >> date.tm_wday & 1u);
    }
    case 4:
        if (!(e.months >> date.tm_mon & 1u)) {
            return false;
        }
        if (e.dayMode) {
            // The last-day bit follows the length of the month: it matches the 28th in a common
            // February and the 31st in May.
            return (e.monthDays >> (dayOfMonth - 1) & 1u) || ((e.monthDays >> 31 & 1u) && dayOfMonth == length);
        }
        if (!(e.weekDays >> date.tm_wday & 1u)) {
            return false;
        }
        // Days 1 to 7 give index 0 and days 29 to 31 give index 4. A weekday is the last of its
        // kind when a week later falls outside the month: in May that is from the 25th on, as 25 +
        // 7 = 32 > 31.
        return (e.weekNumbers >> ((dayOfMonth - 1) / 7) & 1u) || ((e.weekNumbers >> 5 & 1u) && dayOfMonth + 7 > length);
    default:
        return false;
    }
}

bool RunsAtMinute(const Entry& e, int minute)
{
    // Type 1 is tested as well because the generator draws fixed for every entry, and a one-time
    // entry has no window.
    if (e.type == 1 || e.fixed) {
        return minute == e.minute;
    }
    const int step = e.unit == 1 ? e.interval * 60 : e.interval;
    // Steps are counted from the window's start, not from midnight: from 480 to 630 by 45 gives
    // 480, 525, 570 and 615, and the next step, 660, is outside.
    return minute >= e.from && minute <= e.to && (minute - e.from) % step == 0;
}

// The wall minute (minutes since 1970 counted as if UTC) shown at an absolute minute.
int64_t WallMinute(int64_t instant)
{
    // The result follows the zone in force. It jumps ahead by more than one minute when the clocks
    // go forward and falls back when they are set back, and Reference relies on seeing both.
    const time_t t = static_cast<time_t>(instant);
    struct tm local {};
    localtime_r(&t, &local);
    return static_cast<int64_t>(timegm(&local)) / 60;
}

constexpr int kReferenceDays = 100;

// The reference answer as the calculator's text, or "beyond" when no time entry ran within
// kReferenceDays (then only an answer after that is right).
std::string Reference(const std::vector<Entry>& entries, int64_t now)
{
    // Keyed by entry index and wall day, so the calendar work is done once for a day and not for
    // each matching minute of it.
    std::map<std::pair<size_t, int64_t>, bool> dayCache;
    auto runsAtWall = [&](int64_t wallMinute) {
        // Division rounds toward zero, so negative minutes are shifted first to round down: -1
        // becomes day -1, minute 1439.
        const int64_t day = wallMinute >= 0 ? wallMinute / 1440 : (wallMinute - 1439) / 1440;
        const int minute = static_cast<int>(wallMinute - day * 1440);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // The valid test has to come first: an invalid entry has an interval and a period of
            // 0, which the remainders in RunsAtMinute and RunsOnDay would divide by.
            if (!e.valid || e.type < 1 || e.type > 4 || !RunsAtMinute(e, minute)) {
                continue;
            }
            auto found = dayCache.find({i, day});
            if (found == dayCache.end()) {
                struct tm date {};
                const time_t noon = static_cast<time_t>(day * 86400 + 43200);
                gmtime_r(&noon, &date);
                found = dayCache.emplace(std::make_pair(i, day), RunsOnDay(e, day, date)).first;
            }
            if (found->second) {
                return true;
            }
        }
        return false;
    };
    // Starting two days early lets highest include the wall times reached before now. If now is
    // the second 02:10 of an autumn day, highest is already at 02:59 and the repeated minutes are
    // not taken as new.
    const int64_t firstMinute = (now / 60) * 60 - 2 * 86400;
    int64_t highest = WallMinute(firstMinute);
    for (int64_t t = firstMinute + 60; t <= now + int64_t(kReferenceDays) * 86400; t += 60) {
        const int64_t wall = WallMinute(t);
        // The walk moves on whole minutes, so a now of 10:00:00 still accepts the 10:00 run and a
        // now of 10:00:30 does not. Wall times in a repeated hour do not exceed highest and are
        // passed over.
        if (t >= now && wall > highest) {
            // Normally this covers one minute. At a change from 02:00 to 03:00 it covers 02:00 to
            // 03:00 at a single instant, which is how a 02:30 run is found there.
            for (int64_t w = highest + 1; w <= wall; ++w) {
                if (runsAtWall(w)) {
                    schedulecalc::NextRun run;
                    run.kind = HVK_NEXTRUN_TIME;
                    const time_t instant = static_cast<time_t>(t);
                    struct tm local {};
                    // The answer is the clock shown at the instant t, not the scheduled minute w,
                    // so a 02:30 run in the gap is reported as 03:00.
                    localtime_r(&instant, &local);
                    run.time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
                    run.time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
                    run.time.wDay = static_cast<uint16_t>(local.tm_mday);
                    run.time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
                    run.time.wHour = static_cast<uint16_t>(local.tm_hour);
                    run.time.wMinute = static_cast<uint16_t>(local.tm_min);
                    return calctest::Describe(run);
                }
            }
        }
        // Kept as a maximum, also for instants before now, so that a clock set back does not make
        // old wall times new again.
        highest = wall > highest ? wall : highest;
    }
    return "beyond";
}

// The upon-event answer of the reference, used when no time entry runs at all.
std::string ReferenceEvent(const std::vector<Entry>& entries, int64_t now)
{
    const time_t t = static_cast<time_t>(now);
    struct tm local {};
    localtime_r(&t, &local);
    const int64_t today = static_cast<int64_t>(timegm(&local)) / 86400;
    for (const Entry& e : entries) {
        // The first matching entry in document order wins. A start still ahead does not rule an
        // event out, but an expiry before today or before the start does.
        if (e.valid && e.type == 5 && (!e.expires || (today <= DayNumber(e.expire) && DayNumber(e.start) <= DayNumber(e.expire)))) {
            return "event " + std::to_string(e.event);
        }
    }
    return "none";
}

std::string DateText(const Date& d)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.year, d.month, d.day);
    return text;
}

// Only the keys of the entry's own mode are written, with out-of-range values left as they are.
std::string ToJson(const Entry& e)
{
    std::string json = "{\"scheduletype\":" + std::to_string(e.type) + ",\"backupmode\":0";
    // The value is taken as long long so that monthDays with bit 31 set is written as a positive
    // number.
    auto add = [&json](const char* key, long long value) { json += std::string(",\"") + key + "\":" + std::to_string(value); };
    if (e.type == 1) {
        json += ",\"oncetime\":\"" + DateText(e.once) + "\"";
        // A one-time entry uses "dailytime", while the repeating ones below use "dailytimes".
        add("dailytime", e.minute);
        return json + "}";
    }
    json += ",\"timestart\":\"" + DateText(e.start) + "\"";
    if (e.expires) {
        json += ",\"timeexpire\":\"" + DateText(e.expire) + "\"";
    }
    switch (e.type) {
    case 2:
        add("dailyperiod", e.period);
        break;
    case 3:
        add("weeklyperiod", e.period);
        add("weeklyday", e.weekDays);
        break;
    case 4:
        // The trailing space is part of the key, as in the documents of the table test.
        add("monthlyMONTHS ", e.months);
        if (e.dayMode) {
            add("monthlyday", e.monthDays);
        } else {
            add("monthlyweeknumber", e.weekNumbers);
            add("monthlyweekday", e.weekDays);
        }
        break;
    case 5:
        add("eventtype", e.event);
        return json + "}";
    }
    if (e.fixed) {
        add("dailytimes", e.minute);
    } else {
        add("dailyinterval", e.interval);
        add("dailyintervalunit", e.unit);
        add("dailystart", e.from);
        add("dailyend", e.to);
    }
    return json + "}";
}

// Now must be called before Make, because it stores the minute of the day around which Minute
// draws. All choices come from one engine, so adding, removing or reordering a draw changes every
// case after it for the same seed.
class Generator {
public:
    // Focused: every instant lies within 90 minutes of a change of the clocks, and most times
    // of day lie close to now's.
    Generator(uint32_t seed, bool focused) : m_random(seed), m_focused(focused) {}

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool Chance(int percent) { return Uniform(1, 100) <= percent; }

    Date DateFromDay(int64_t day)
    {
        struct tm fields {};
        const time_t noon = static_cast<time_t>(day * 86400 + 43200);
        gmtime_r(&noon, &fields);
        return Date{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday};
    }

    // Times close to now's own time of day, and near the small hours where the clocks
    // change, more often than others.
    int Minute()
    {
        const int roll = Uniform(1, 100);
        if (roll <= (m_focused ? 70 : 35)) {
            // Adding 1440 before the remainder keeps times just before midnight in range: minute
            // 10 with an offset of -40 gives 1410, which is 23:30.
            return (m_nowMinute + Uniform(-40, 60) + 1440) % 1440;
        }
        return roll <= 60 ? Uniform(50, 200) : Uniform(0, 1439);
    }

    int Period()
    {
        const int roll = Uniform(1, 100);
        return roll <= 75 ? Uniform(1, 3) : roll <= 95 ? Uniform(4, 12) : Uniform(13, 999);
    }

    Entry Make(int64_t today)
    {
        Entry e;
        const int roll = Uniform(1, 100);
        e.type = roll <= 10 ? 1 : roll <= 40 ? 2 : roll <= 65 ? 3 : roll <= 93 ? 4 : 5;
        e.once = DateFromDay(today + Uniform(-3, 40));
        // The start lies between 400 days ago and 30 days ahead, so entries that have not begun
        // yet occur too.
        e.start = DateFromDay(today - Uniform(-30, 400));
        e.expires = Chance(25);
        // An expiry up to five days before the start is possible; such an entry must not run at
        // all.
        e.expire = DateFromDay(DayNumber(e.start) + Uniform(-5, 500));
        e.minute = Minute();
        e.period = Period();
        e.weekDays = static_cast<unsigned>(Uniform(1, 127));
        e.months = Chance(50) ? 4095u : static_cast<unsigned>(Uniform(1, 4095));
        e.dayMode = Chance(50);
        e.monthDays = 0;
        for (int i = Uniform(1, 4); i > 0; --i) {
            e.monthDays |= 1u << Uniform(0, 31);
        }
        e.weekNumbers = static_cast<unsigned>(Uniform(1, 63));
        e.fixed = Chance(55);
        e.unit = Chance(30) ? 1 : 0;
        e.interval = e.unit == 1 ? Uniform(1, 5) : (Chance(80) ? Uniform(1, 180) : Uniform(181, 999));
        e.from = Minute();
        // Drawn from the window's start upward, so a valid window is never reversed and holds at
        // least one run.
        e.to = Uniform(e.from, 1439);
        const int events[] = {1, 2, 4, 8, 32};
        e.event = events[Uniform(0, 4)];
        if (Chance(5)) {  // a value outside its range: the entry must be skipped
            e.valid = false;
            e.period = 0;
            e.minute = 1440;
            e.interval = 0;
            // A monthly entry by week number keeps its weekdays, so that only its time of day,
            // minute 1440 or interval 0, makes it invalid.
            e.weekDays = e.type == 4 && !e.dayMode ? e.weekDays : 0;
            e.monthDays = 0;
            e.event = 16;
            // DayNumber would turn this into March 2nd, so the reference depends on the valid flag
            // to leave the entry out.
            e.once = Date{2026, 2, 30};
        }
        return e;
    }

    // An instant within 2025 and 2026, often close to a change of the clocks.
    int64_t Now(const std::vector<int64_t>& changes)
    {
        const int64_t first = calctest::UtcInstant("2025-01-01 00:00");
        const int64_t last = calctest::UtcInstant("2026-12-31 00:00");
        int64_t now = first + std::uniform_int_distribution<int64_t>(0, last - first)(m_random);
        // The list is empty in a zone without changes, where there would be no index to draw.
        if (!changes.empty() && (m_focused || Chance(35))) {
            now = changes[static_cast<size_t>(Uniform(0, static_cast<int>(changes.size()) - 1))] +
                  Uniform(-90 * 60, 90 * 60);
        }
        const time_t instant = static_cast<time_t>(now);
        struct tm local {};
        localtime_r(&instant, &local);
        m_nowMinute = local.tm_hour * 60 + local.tm_min;
        return now;
    }

private:
    std::mt19937 m_random;
    bool m_focused = false;
    int m_nowMinute = 0;
};

// The instants of 2025 and 2026 at which the zone's offset changes.
std::vector<int64_t> Changes()
{
    std::vector<int64_t> changes;
    auto offset = [](int64_t t) {
        const time_t instant = static_cast<time_t>(t);
        struct tm local {};
        localtime_r(&instant, &local);
        return local.tm_gmtoff;
    };
    const int64_t first = calctest::UtcInstant("2025-01-01 00:00");
    const int64_t last = calctest::UtcInstant("2027-01-01 00:00");
    for (int64_t t = first; t < last; t += 3600) {
        if (offset(t) != offset(t + 3600)) {
            int64_t low = t, high = t + 3600;
            // The offset at low stays the one before the change and the offset at high a different
            // one, so the search ends with high at the first second of the new offset.
            while (high - low > 1) {
                const int64_t middle = (low + high) / 2;
                (offset(middle) == offset(t) ? low : high) = middle;
            }
            changes.push_back(high);
        }
    }
    return changes;
}

void CompareWithReference(const char* zoneRule, uint32_t seed, int cases, bool focused = false)
{
    // Must be in place before Changes, Now and Reference run, since they all read local time.
    calctest::TimeZone zone(zoneRule);
    const std::vector<int64_t> changes = Changes();
    Generator generator(seed, focused);
    for (int i = 0; i < cases; ++i) {
        const int64_t now = generator.Now(changes);
        std::vector<Entry> entries;
        std::string document = "{\"scheme\":[";
        for (int n = generator.Uniform(1, 3); n > 0; --n) {
            entries.push_back(generator.Make(now / 86400));
            document += (entries.size() > 1 ? "," : "") + ToJson(entries.back());
        }
        document += "]}";
        const std::string actual = calctest::NextRunOf(document, now);
        std::string expected = Reference(entries, now);
        const std::string context = std::string(zoneRule) + " seed " + std::to_string(seed) + " case " +
                                    std::to_string(i) + " now " + std::to_string(now) + " " + document;
        if (expected != "beyond") {
            // A failed assertion leaves this function only: the remaining cases of this call are
            // skipped, but a following call in the same test still runs.
            ASSERT_EQ(actual, expected) << context;
            continue;
        }
        // No time entry within the reference's reach: the calculator answers a later run,
        // or the event or nothing when no time entry runs at all.
        if (actual.size() > 2 && actual[4] == '/') {
            const int64_t reach = now + int64_t(kReferenceDays) * 86400;
            const time_t limit = static_cast<time_t>(reach);
            struct tm local {};
            localtime_r(&limit, &local);
            char limitText[32];
            std::strftime(limitText, sizeof limitText, "%Y/%m/%d %H:%M", &local);
            // The first 16 characters are date and time without the weekday. Both texts are padded
            // with zeros and run from year to minute, so comparing them as text compares them in
            // time.
            ASSERT_GT(actual.substr(0, 16), std::string(limitText)) << context;
        } else {
            ASSERT_EQ(actual, ReferenceEvent(entries, now)) << context;
        }
    }
}

TEST(NextRunProperty, CentralEurope)
{
    CompareWithReference(calctest::kCentralEurope, 20260513, 150);
    CompareWithReference(calctest::kCentralEurope, 29, 150, true);
}

TEST(NextRunProperty, HalfHourZone)
{
    CompareWithReference(calctest::kHalfHourZone, 7, 150);
    CompareWithReference(calctest::kHalfHourZone, 8, 150, true);
}

TEST(NextRunProperty, OffsetOfHalfAnHour)
{
    // POSIX rules count offsets westward, so this is UTC-3:30 with daylight time UTC-2:30, from
    // the second Sunday of March to the first Sunday of November. The spring change falls at 05:30
    // UTC, between two of the hourly probes in Changes.
    CompareWithReference("<-0330>3:30<-0230>,M3.2.0,M11.1.0", 11, 80);
    CompareWithReference("<-0330>3:30<-0230>,M3.2.0,M11.1.0", 12, 80, true);
}

// Without changes of the clocks this checks the calendar rules alone.
TEST(NextRunProperty, Utc) { CompareWithReference(calctest::kUtc, 1, 80); }

}  // namespace
