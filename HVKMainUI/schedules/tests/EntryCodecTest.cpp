// The schedule entry document: what each type writes (and only that), the bit sets, and the
// readers' rules.
#include <gtest/gtest.h>

#include "DocText.h"
#include "ScheduleEntry.h"

namespace {

using doctest::Doc;
using doctest::Text;

// The position of a name is its bit: Sunday is 1, Monday 2, Friday 32. Reordering this list would
// change the numbers expected below.
const QStringList kWeekdays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// January is bit 0 and December bit 11, so the twelve together make 4095.
const QStringList kMonths = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
const QStringList kWeeks = {"First", "Second", "Third", "Fourth", "Fifth", "Last"};

// Base values for a case: a start date and a fixed time of 60 minutes after midnight, 01:00.
// Members left alone keep their defaults, which is where the period of 1 in the expected texts
// comes from.
ScheduleEntryValues Repeating(int type)
{
    ScheduleEntryValues values;
    values.type = type;
    values.startDate = "2026/05/01";
    values.times.at = 60;
    return values;
}

// Compares the whole serialised text of each entry, so a member too many fails as surely as a
// missing one. The expected members stand in sorted order, capitals before small letters, which
// puts monthlyMONTHS ahead of monthlyday.
TEST(EntryCodec, WhatEachEntryHolds)
{
    QStringList allDays;
    for (int day = 1; day <= 31; ++day) {
        allDays << QString::number(day);
    }
    allDays << "Last day";

    struct Case {
        const char* what;
        ScheduleEntryValues values;
        const char* expected;
    };
    std::vector<Case> cases;
    {
        ScheduleEntryValues v = Repeating(kScheduleWeekly);
        // Friday is 32 and Monday 2, giving 34; the order in which the names are passed does not
        // matter.
        v.weekDays = ScheduleBitsOf(kWeekdays, {"Friday", "Monday"});
        cases.push_back({"Monday and Friday", v,
                         R"({"backupmode":0,"dailytimes":60,"scheduletype":3,"timestart":"2026/05/01","weeklyday":34,"weeklyperiod":1})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleMonthly);
        // 1 for January plus 2048 for December gives 2049.
        v.months = ScheduleBitsOf(kMonths, {"January", "December"});
        v.monthDays = ScheduleDayBitsOf({"1"}, "Last day");
        cases.push_back({"January and December", v,
                         R"({"backupmode":0,"dailytimes":60,"monthlyMONTHS ":2049,"monthlyday":1,"scheduletype":4,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleMonthly);
        v.months = 4095;
        // The last day is bit 31, 2147483648, which does not fit a signed 32-bit number.
        v.monthDays = ScheduleDayBitsOf({"Last day"}, "Last day");
        cases.push_back({"the last day alone", v,
                         R"({"backupmode":0,"dailytimes":60,"monthlyMONTHS ":4095,"monthlyday":2147483648,"scheduletype":4,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleMonthly);
        v.months = 4095;
        // The 31 days in bits 0 to 30 and the last day in bit 31 fill 32 bits: 4294967295.
        v.monthDays = ScheduleDayBitsOf(allDays, "Last day");
        cases.push_back({"all days", v,
                         R"({"backupmode":0,"dailytimes":60,"monthlyMONTHS ":4095,"monthlyday":4294967295,"scheduletype":4,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleMonthly);
        v.months = ScheduleBitsOf(kMonths, kMonths);
        // Weekday mode writes the week and weekday sets in place of the day set: Last gives 32 and
        // Sunday 1.
        v.dayMode = false;
        v.monthDays = 7;  // left from day mode: not written
        v.weekNumbers = ScheduleBitsOf(kWeeks, {"Last"});
        v.monthWeekDays = ScheduleBitsOf(kWeekdays, {"Sunday"});
        cases.push_back({"the last Sunday of every month", v,
                         R"({"backupmode":0,"dailytimes":60,"monthlyMONTHS ":4095,"monthlyweekday":1,"monthlyweeknumber":32,"scheduletype":4,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleDaily);
        v.times.at = ScheduleMinutesOf(QTime(8, 30));
        v.backupMode = 2;
        cases.push_back({"08:30", v,
                         R"({"backupmode":2,"dailyperiod":1,"dailytimes":510,"scheduletype":2,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleDaily);
        // Seconds and milliseconds are dropped, not rounded up: 23 * 60 + 59 is 1439, which stays
        // inside the day.
        v.times.at = ScheduleMinutesOf(QTime(23, 59, 59, 999));
        cases.push_back({"23:59:59", v,
                         R"({"backupmode":0,"dailyperiod":1,"dailytimes":1439,"scheduletype":2,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleDaily);
        // The first value switches the fixed time off, so the 510 is not written; the text holds
        // the interval of 30 with unit 0, from 480 (08:00) to 1080 (18:00).
        v.times = {false, 510, 30, 0, 480, 1080};
        v.expires = true;
        v.expireDate = "2026/12/31";
        cases.push_back({"an interval window with an expiry", v,
                         R"({"backupmode":0,"dailyend":1080,"dailyinterval":30,"dailyintervalunit":0,"dailyperiod":1,"dailystart":480,"scheduletype":2,"timeexpire":"2026/12/31","timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleUponEvent);
        v.event = 8;
        // An event entry has no period, so this 5 must not show up in the text.
        v.period = 5;
        cases.push_back({"User log off", v,
                         R"({"backupmode":0,"eventtype":8,"scheduletype":5,"timestart":"2026/05/01"})"});
    }
    {
        ScheduleEntryValues v = Repeating(kScheduleOneTime);
        v.onceDate = ScheduleDateText(QDate(2026, 3, 5));
        v.onceMinute = 570;
        // This expiry and the start date from Repeating are both left out: a one-time entry
        // carries its own date and minute, 570 being 09:30, under dailytime rather than
        // dailytimes.
        v.expires = true;
        cases.push_back({"one-time", v, R"({"backupmode":0,"dailytime":570,"oncetime":"2026/03/05","scheduletype":1})"});
    }
    for (const Case& c : cases) {
        CJBuilder entry;
        WriteScheduleEntry(entry, c.values);
        EXPECT_EQ(Text(entry), c.expected) << c.what;
        // Read back, the entry gives the values it was written from.
        const ScheduleEntryValues back = ReadScheduleEntry(entry.Value());
        EXPECT_EQ(back.type, c.values.type) << c.what;
        EXPECT_EQ(back.backupMode, c.values.backupMode) << c.what;
        // One-time and event entries write neither dailytimes nor the interval members, so there
        // is nothing from which fixed could be read back.
        if (c.values.type >= kScheduleDaily && c.values.type <= kScheduleMonthly) {
            EXPECT_EQ(back.times.fixed, c.values.times.fixed) << c.what;
        }
        if (c.values.type == kScheduleMonthly) {
            EXPECT_EQ(back.dayMode, c.values.dayMode) << c.what;
        }
    }
}

// Writes over documents that already hold members and checks that those the new values do not call
// for are gone, unknown ones such as extra included.
TEST(EntryCodec, ResavingLeavesNothingOfTheEarlierEntry)
{
    CJBuilder entry = Doc(
        R"({"scheduletype":3,"weeklyperiod":2,"weeklyday":34,"timestart":"2026/01/01","timeexpire":"2026/12/31",)"
        R"("dailytimes":60,"backupmode":1,"extra":"kept nowhere"})");
    ScheduleEntryValues values = ReadScheduleEntry(entry.Value());
    EXPECT_TRUE(values.expires);
    // Of the weekly entry just the backup mode of 1 carries over; the new type keeps its period,
    // days, start and expiry out of the text.
    values.type = kScheduleOneTime;
    values.onceDate = "2026/06/01";
    values.onceMinute = 5;
    WriteScheduleEntry(entry, values);
    EXPECT_EQ(Text(entry), R"({"backupmode":1,"dailytime":5,"oncetime":"2026/06/01","scheduletype":1})");

    // A weekly entry saved again with its expiry switched off.
    entry = Doc(R"({"scheduletype":3,"weeklyperiod":2,"weeklyday":34,"timestart":"2026/01/01","timeexpire":"2026/12/31","dailytimes":60})");
    values = ReadScheduleEntry(entry.Value());
    // The flag alone decides: with it off timeexpire goes, while the period of 2 and the days
    // stay.
    values.expires = false;
    WriteScheduleEntry(entry, values);
    EXPECT_EQ(Text(entry), R"({"backupmode":0,"dailytimes":60,"scheduletype":3,"timestart":"2026/01/01","weeklyday":34,"weeklyperiod":2})");

    // From interval mode to a fixed time, and from weekday mode to day mode.
    entry = Doc(R"({"scheduletype":4,"monthlyMONTHS ":1,"monthlyweeknumber":1,"monthlyweekday":2,"timestart":"2026/01/01",)"
                R"("dailyinterval":2,"dailyintervalunit":1,"dailystart":0,"dailyend":600})");
    values = ReadScheduleEntry(entry.Value());
    // The entry holds no monthlyday and no dailytimes, hence weekday mode and interval mode.
    EXPECT_FALSE(values.dayMode);
    EXPECT_FALSE(values.times.fixed);
    values.dayMode = true;
    values.monthDays = 2;
    values.times.fixed = true;
    values.times.at = 7;
    WriteScheduleEntry(entry, values);
    EXPECT_EQ(Text(entry), R"({"backupmode":0,"dailytimes":7,"monthlyMONTHS ":1,"monthlyday":2,"scheduletype":4,"timestart":"2026/01/01"})");
}

// A member that is present and not null selects the mode, whatever its type: dailytimes as the
// string "510" or as 510.5 still means a fixed time, but its minute then reads as 0. Likewise an
// empty timeexpire counts as an expiry.
TEST(EntryCodec, ReadersRules)
{
    struct Case {
        const char* entry;
        bool dayMode;
        bool fixed;
        bool expires;
        int32_t at;
        uint64_t monthDays;
    } cases[] = {
        {R"({"scheduletype":4,"monthlyday":null,"dailytimes":null,"timeexpire":null})", false, false, false, 0, 0},
        {R"({"scheduletype":4,"monthlyday":2147483648,"dailytimes":"510","timeexpire":""})", true, true, true, 0,
         2147483648u},
        {R"({"scheduletype":4,"monthlyday":4294967295,"dailytimes":510.5})", true, true, false, 0, 4294967295u},
        {R"({"scheduletype":2,"dailytimes":510})", false, true, false, 510, 0},
    };
    for (const Case& c : cases) {
        CJBuilder entry = Doc(c.entry);
        // Kept to show at the end of the case that reading leaves the document's text unchanged.
        const std::string before = Text(entry);
        const ScheduleEntryValues values = ReadScheduleEntry(entry.Value());
        EXPECT_EQ(values.dayMode, c.dayMode) << c.entry;
        EXPECT_EQ(values.times.fixed, c.fixed) << c.entry;
        EXPECT_EQ(values.expires, c.expires) << c.entry;
        EXPECT_EQ(values.times.at, c.at) << c.entry;
        EXPECT_EQ(values.monthDays, c.monthDays) << c.entry;
        EXPECT_EQ(Text(entry), before) << c.entry;
    }
    // A date longer than 259 characters is not read.
    const std::string longDate(260, '1');
    CJBuilder entry = Doc(R"({"scheduletype":2,"timestart":")" + longDate + R"("})");
    EXPECT_TRUE(ReadScheduleEntry(entry.Value()).startDate.isEmpty());
}

TEST(EntryCodec, BitSetsAndNames)
{
    EXPECT_EQ(ScheduleBitsOf(kWeekdays, {"monday"}), 0u);  // letter case counts
    // 0x80 | 0x41 sets bits 0, 6 and 7; bit 7 has no name and is skipped.
    EXPECT_EQ(ScheduleNamesOf(kWeekdays, 0x80 | 0x41), QStringList({"Sunday", "Saturday"}));
    // 3 sets bit 2 (4) and the last day bit 31; 0, 32 and the texts that are no number add
    // nothing.
    EXPECT_EQ(ScheduleDayBitsOf({"0", "32", "x", "", "3", "Last day"}, "Last day"), 0x80000004ull);
    EXPECT_EQ(ScheduleDayTextsOf(0x80000000ull | 0x40000000ull | 1u, "Last day"), QStringList({"1", "31", "Last day"}));
    EXPECT_EQ(ScheduleDayTextsOf(0xFFFFFFFF00000000ull, "Last day"), QStringList());
    // The month needs two digits; otherwise the date is invalid.
    EXPECT_EQ(ScheduleDateOf("2026/3/05"), QDate());
    EXPECT_EQ(ScheduleDateOf("2026/03/05"), QDate(2026, 3, 5));
    EXPECT_EQ(ScheduleTimeOf(1439), QTime(23, 59));

    const struct {
        int firstDay;
        QVector<int> order;
    } orders[] = {
        {0, {1, 2, 3, 4, 5, 6, 0}}, {5, {6, 0, 1, 2, 3, 4, 5}}, {6, {0, 1, 2, 3, 4, 5, 6}},
        {-1, {0, 1, 2, 3, 4, 5, 6}}, {7, {0, 1, 2, 3, 4, 5, 6}},
    };
    // For 0-6 the order starts at (firstDay + 1) % 7, an index into Sunday to Saturday: 0 starts
    // at Monday, 5 at Saturday. -1 and 7 lie outside that range and start at Sunday.
    for (const auto& o : orders) {
        EXPECT_EQ(ScheduleWeekdayOrder(o.firstDay), o.order) << o.firstDay;
    }
}

}  // namespace
