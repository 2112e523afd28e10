// The next run over every kind of entry, the daylight-saving changes and documents made by
// the task service's upgrade of older schedules. "now" is given as a local time of the
// case's zone, moved on by a number of minutes (so an instant inside a repeated hour can be
// named without ambiguity).
#include <gtest/gtest.h>

#include "CalcTestSupport.h"
#include "JBuilder.h"
#include "KstString.h"
#include "SchemeUpgrade.h"

namespace {

using calctest::kCentralEurope;
using calctest::kHalfHourZone;

// The members are plain pointers and own nothing, so the text behind them has to outlive the case.
struct Case {
    const char* what;
    const char* zone;
    const char* now;  // local "yyyy-MM-dd HH:mm[:ss]"
    // Added to the instant, so it counts elapsed time and not wall time: 190 minutes after
    // midnight on 2026-10-25 in Central Europe is the second 02:10, because the hour from 02:00
    // repeats.
    int plusSeconds;
    // Several entries are separated by commas inside the text; an empty text gives an empty array.
    const char* scheme;  // the elements of "scheme"
    // Local date and time followed by the weekday with Sunday as 0, or "event" and its number, or
    // "none".
    const char* expected;
};

// Minute 600 of a day with weekday 3, so daily times below 600 have passed today and those above
// are still ahead.
constexpr const char* kWednesday = "2026-05-13 10:00";

std::string RunCase(const Case& c)
{
    // The zone has to be set before LocalInstant reads the case's local time, and it stays in
    // force while the calculator runs.
    calctest::TimeZone zone(c.zone);
    const int64_t now = calctest::LocalInstant(c.now) + c.plusSeconds;
    return calctest::NextRunOf(std::string(R"({"backuptype":1,"scheme":[)") + c.scheme + "]}", now);
}

// Each case pins one rule with dates that can be checked on a calendar; this complements the
// random comparison, whose reference looks only 100 days ahead and cannot confirm a date such as
// February 29th of 2028.
TEST(NextRun, EveryKindOfEntry)
{
    // The masks read bit by bit: weeklyday 34 is 2 + 32, Monday and Friday; monthlyday 2147483664
    // is bit 31 plus 16, the last day and the 5th; months 104 is 8 + 32 + 64, April, June and
    // July, of which only July has a 31st. With a start on Saturday May 16th and a period of two
    // weeks, the start's own week begins on Sunday May 10th, so its Monday and Friday lie before
    // the start and the next week that counts begins on May 24th, giving Monday the 25th.
    const Case cases[] = {
        {"one-time before now", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":1,"oncetime":"2026/05/13","dailytime":540,"backupmode":0})", "none"},
        {"one-time after now", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":1,"oncetime":"2026/05/13","dailytime":630,"backupmode":0})", "2026/05/13 10:30 3"},
        {"one-time at now runs now", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":1,"oncetime":"2026/05/13","dailytime":600})", "2026/05/13 10:00 3"},
        {"one-time half a minute ago", kCentralEurope, kWednesday, 30,
         R"({"scheduletype":1,"oncetime":"2026/05/13","dailytime":600})", "none"},
        {"every 3 days, today's run passed", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":3,"dailytimes":480,"timestart":"2026/05/01"})", "2026/05/16 08:00 6"},
        {"every 3 days, today's run ahead", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":3,"dailytimes":660,"timestart":"2026/05/01"})", "2026/05/13 11:00 3"},
        {"every 3 days, start ahead", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":3,"dailytimes":60,"timestart":"2026/07/04"})", "2026/07/04 01:00 6"},
        {"every 2 weeks on Monday and Friday", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":3,"weeklyperiod":2,"weeklyday":34,"dailytimes":420,"timestart":"2026/05/01"})",
         "2026/05/15 07:00 5"},
        {"every 2 weeks, the start's week runs only from the start on", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":3,"weeklyperiod":2,"weeklyday":34,"dailytimes":420,"timestart":"2026/05/16"})",
         "2026/05/25 07:00 1"},
        {"day 5 and the last day", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyday":2147483664,"dailytimes":1380,"timestart":"2026/01/01"})",
         "2026/05/31 23:00 0"},
        {"day 31 skips a month of 30 days", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":4,"monthlyMONTHS ":104,"monthlyday":1073741824,"dailytimes":1380,"timestart":"2026/01/01"})",
         "2026/07/31 23:00 5"},
        {"the last Sunday", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyweeknumber":32,"monthlyweekday":1,"dailytimes":360,"timestart":"2026/01/01"})",
         "2026/05/31 06:00 0"},
        {"the fifth Monday skips May", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyweeknumber":16,"monthlyweekday":2,"dailytimes":360,"timestart":"2026/01/01"})",
         "2026/06/29 06:00 1"},
        {"February 29th waits for a leap year", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":4,"monthlyMONTHS ":2,"monthlyday":268435456,"dailytimes":480,"timestart":"2026/01/01"})",
         "2028/02/29 08:00 2"},
        {"a one-time run on February 29th of a common year", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":1,"oncetime":"2027/02/29","dailytime":480})", "none"},
        {"an interval window, the next step today", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":45,"dailyintervalunit":0,"dailystart":480,"dailyend":630,"timestart":"2026/05/01"})",
         "2026/05/13 10:15 3"},
        {"an interval window over for today", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":2,"dailyintervalunit":1,"dailystart":360,"dailyend":540,"timestart":"2026/05/01"})",
         "2026/05/14 06:00 4"},
        {"expired yesterday", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/01/01","timeexpire":"2026/05/12"})", "none"},
        {"the expiry day still runs", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/01/01","timeexpire":"2026/05/13"})",
         "2026/05/13 11:00 3"},
        {"an event", kCentralEurope, kWednesday, 0, R"({"scheduletype":5,"eventtype":8,"timestart":"2026/01/01"})",
         "event 8"},
        {"an expired event, then a live one", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":5,"eventtype":1,"timestart":"2026/01/01","timeexpire":"2026/05/12"},)"
         R"({"scheduletype":5,"eventtype":4,"timestart":"2026/01/01"})",
         "event 4"},
        {"a time entry wins over an event", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":5,"eventtype":1,"timestart":"2026/01/01"},{"scheduletype":1,"oncetime":"2026/06/01","dailytime":480})",
         "2026/06/01 08:00 1"},
        {"the earliest of several", kCentralEurope, kWednesday, 0,
         R"({"scheduletype":3,"weeklyperiod":1,"weeklyday":127,"dailytimes":900,"timestart":"2026/01/01"},)"
         R"({"scheduletype":1,"oncetime":"2026/05/13","dailytime":840},)"
         R"({"scheduletype":2,"dailyperiod":1,"dailytimes":870,"timestart":"2026/01/01"})",
         "2026/05/13 14:00 3"},
        {"nothing at all", kCentralEurope, kWednesday, 0, "", "none"},
        {"the placeholder", kCentralEurope, kWednesday, 0, R"({"scheduletype":6})", "none"},
    };
    for (const Case& c : cases) {
        // An expectation that fails does not stop the loop, so one run reports every wrong case by
        // its description.
        EXPECT_EQ(RunCase(c), c.expected) << c.what;
    }
}

// The cases place now before, exactly at, just after and inside a change of the clocks. A run
// skipped by the clock must move to the end of the gap, and a repeated wall time must count at its
// first occurrence only.
TEST(NextRun, DaylightSavingChanges)
{
    // Central Europe 2026: 02:00 -> 03:00 on March 29th, 03:00 -> 02:00 on October 25th.
    // The other zone: UTC-3, daylight time UTC-2 from 02:00 on March 8th to 02:00 on
    // November 1st, when the hour from 01:00 repeats.
    const char* daily0230 = R"({"scheduletype":2,"dailyperiod":1,"dailytimes":150,"timestart":"2026/01/01"})";
    // Used for the second zone, where the repeated hour in autumn is the one from 01:00, so 01:30
    // and not 02:30 occurs twice.
    const char* daily0130 = R"({"scheduletype":2,"dailyperiod":1,"dailytimes":90,"timestart":"2026/01/01"})";
    // A window over the whole day with a step of one hour, so it runs at minutes 0, 60 and so on
    // up to 1380.
    const char* hourly =
        R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":1,"dailyintervalunit":1,"dailystart":0,"dailyend":1439,"timestart":"2026/01/01"})";
    // In March, 120 minutes after midnight is the very instant of the change: the clock shows
    // 03:00, the runs of 02:00 and 03:00 fall together, and 30 seconds later the next one is
    // 04:00. In October, 150 and 190 minutes are the first 02:30 and the second 02:10; the hourly
    // answer is 03:00 for both, since 02:00 was already reached the first time. On November 1st,
    // 100 minutes is the first 01:40, so the 01:30 still to come in the repeated hour does not
    // count and the answer is the next day.
    const Case cases[] = {
        {"02:30 in the spring gap runs when the gap ends", kCentralEurope, "2026-03-29 00:00", 0, daily0230,
         "2026/03/29 03:00 0"},
        {"02:30 on the autumn day runs at its first occurrence", kCentralEurope, "2026-10-25 00:00", 0, daily0230,
         "2026/10/25 02:30 0"},
        {"02:30 on the autumn day does not run again in the repeated hour", kCentralEurope, "2026-10-25 00:00",
         190 * 60, daily0230, "2026/10/26 02:30 1"},
        {"hourly before the spring gap", kCentralEurope, "2026-03-29 01:30", 0, hourly, "2026/03/29 03:00 0"},
        {"hourly at the spring change: 02:00 and 03:00 run once", kCentralEurope, "2026-03-29 00:00", 120 * 60,
         hourly, "2026/03/29 03:00 0"},
        {"hourly just after the spring change", kCentralEurope, "2026-03-29 00:00", 120 * 60 + 30, hourly,
         "2026/03/29 04:00 0"},
        {"hourly before the autumn change", kCentralEurope, "2026-10-25 01:30", 0, hourly, "2026/10/25 02:00 0"},
        {"hourly in the first 02:xx", kCentralEurope, "2026-10-25 00:00", 150 * 60, hourly, "2026/10/25 03:00 0"},
        {"hourly in the repeated 02:xx", kCentralEurope, "2026-10-25 00:00", 190 * 60, hourly, "2026/10/25 03:00 0"},
        {"02:30 in the spring gap of another zone", kHalfHourZone, "2026-03-08 00:00", 0, daily0230,
         "2026/03/08 03:00 0"},
        {"01:30 twice in autumn runs at the first", kHalfHourZone, "2026-11-01 00:00", 0, daily0130,
         "2026/11/01 01:30 0"},
        {"01:30 twice in autumn, the first passed", kHalfHourZone, "2026-11-01 00:00", 100 * 60, daily0130,
         "2026/11/02 01:30 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCase(c), c.expected) << c.what;
    }
}

// Each entry is tried alone and then in front of a valid one: it must give no run itself, and it
// must not keep the calculator from reading the entries after it.
TEST(NextRun, ValuesOutsideTheirRangesAreSkipped)
{
    // Most of the repeating entries ask for 11:00, which is still ahead of now, so one accepted by
    // mistake would show up as a run today. The limits appear from just outside: period 0 and
    // 1000, minute -1 and 1440, weekday mask 128 with a bit beyond the seven days. Day mask
    // 536870912 is the 30th, which the only chosen month, February, never has. Event 3 combines
    // two bits where a single one is expected. Dates must be padded text, so "2026/5/13" and the
    // number 20260520 are both refused, and the last three elements are not objects at all.
    const char* skipped[] = {
        R"({"scheduletype":2,"dailyperiod":0,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1000,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":1440,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":-1,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/13/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/5/13"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/01/01","timeexpire":"2026/02/30"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/01/01","timeexpire":""})",
        R"({"scheduletype":2,"dailyperiod":1,"dailytimes":660,"timestart":"2026/06/01","timeexpire":"2026/05/31"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":0,"dailyintervalunit":0,"dailystart":0,"dailyend":1439,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":5,"dailyintervalunit":2,"dailystart":0,"dailyend":1439,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":5,"dailyintervalunit":0,"dailystart":700,"dailyend":600,"timestart":"2026/01/01"})",
        R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":5,"dailyintervalunit":0,"dailystart":0,"dailyend":1440,"timestart":"2026/01/01"})",
        R"({"scheduletype":3,"weeklyperiod":0,"weeklyday":127,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":3,"weeklyperiod":1,"weeklyday":128,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":4,"monthlyMONTHS ":0,"monthlyday":1,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyday":0,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyweeknumber":0,"monthlyweekday":1,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyweeknumber":1,"monthlyweekday":0,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":4,"monthlyMONTHS ":2,"monthlyday":536870912,"dailytimes":660,"timestart":"2026/01/01"})",
        R"({"scheduletype":5,"eventtype":16,"timestart":"2026/01/01"})",
        R"({"scheduletype":5,"eventtype":3,"timestart":"2026/01/01"})",
        R"({"scheduletype":1,"oncetime":"2026/05/20","dailytime":1440})",
        R"({"scheduletype":1,"oncetime":20260520,"dailytime":60})",
        R"({"scheduletype":0,"oncetime":"2026/05/20","dailytime":60})",
        R"({"scheduletype":7,"oncetime":"2026/05/20","dailytime":60})",
        R"("2026/05/20")",
        R"(null)",
        R"([1,2])",
    };
    // Runs a week after now, so a skipped entry that ran today by mistake would come out ahead of
    // it and be noticed.
    const std::string valid = R"({"scheduletype":1,"oncetime":"2026/05/20","dailytime":60})";
    for (const char* entry : skipped) {
        // The entry's text serves as description and as scheme. RunCase does not read the expected
        // member, so the comparison is made by hand below.
        const Case alone{entry, kCentralEurope, kWednesday, 0, entry, "none"};
        EXPECT_EQ(RunCase(alone), "none") << entry;
        // The string must stay alive until RunCase returns, because the case keeps only the
        // pointer from c_str.
        const std::string both = std::string(entry) + "," + valid;
        const Case withValid{entry, kCentralEurope, kWednesday, 0, both.c_str(), ""};
        EXPECT_EQ(RunCase(withValid), "2026/05/20 01:00 3") << entry;
    }
}

// Two outcomes are kept apart: an object whose "scheme" is absent, null or not an array is a
// document without runs, while a root that is not an object is an error.
TEST(NextRun, SchemesThatAreNoArrayRunNothingAndOtherRootsAreRefused)
{
    calctest::TimeZone zone(kCentralEurope);
    const int64_t now = calctest::LocalInstant(kWednesday);
    EXPECT_EQ(calctest::NextRunOf("{}", now), "none");
    // The single entry would be valid inside an array, so "none" shows that a bare object is not
    // taken as a list of one.
    EXPECT_EQ(calctest::NextRunOf(R"({"scheme":{"scheduletype":1,"oncetime":"2026/05/20","dailytime":60}})", now), "none");
    EXPECT_EQ(calctest::NextRunOf(R"({"scheme":null})", now), "none");
    // The array holds a valid entry, yet the root's own type decides before any entry is looked
    // at.
    EXPECT_EQ(calctest::NextRunOf(R"([{"scheduletype":1,"oncetime":"2026/05/20","dailytime":60}])", now), "bad document");
    EXPECT_EQ(calctest::NextRunOf("7", now), "bad document");
    EXPECT_EQ(calctest::NextRunOf("null", now), "bad document");
}

// Task documents in the older flat layout, upgraded by the task service, then calculated.
TEST(NextRun, DocumentsOfTheServicesUpgrade)
{
    // Set before the upgrade as well as before the calculation, so both see the same local time.
    calctest::TimeZone zone(kCentralEurope);
    const int64_t now = calctest::LocalInstant(kWednesday);
    // The older layout gives a one-time date as an instant. Noon UTC is still May 20th in Central
    // Europe, and the hour of the run comes from dailytime alone.
    const int64_t may20Noon = calctest::UtcInstant("2026-05-20 12:00");
    // Times in the older layout are in seconds: 45000 is 12:30, and 5400 from 3600 steps by 90
    // minutes from 01:00, so it reaches 10:00 exactly at now, which still runs. Of the list 39600,
    // 4294967295 and 37800 the answer is the earliest usable time, 10:30, although it stands last.
    // A monthlyday of 5 is 1 + 4, the 1st and the 3rd, both past in May, hence June 1st. The
    // week-number case lands on May 31st, which is the fifth Sunday and also the last.
    const struct {
        std::string flat;
        const char* expected;
    } cases[] = {
        {R"({"scheduletype":3,"weeklyday":34,"weeklydayoncetime":45000})", "2026/05/15 12:30 5"},
        {R"({"scheduletype":2,"dailyinterval":5400,"dailystart":3600,"dailyend":72000})", "2026/05/13 10:00 3"},
        {R"({"scheduletype":2,"dailytimes":[39600,4294967295,37800]})", "2026/05/13 10:30 3"},
        {R"({"scheduletype":4,"monthlyday":5,"monthlydayoncetime":3600})", "2026/06/01 01:00 1"},
        {R"({"scheduletype":4,"monthlyday":0,"monthlyweeknumber":16,"monthlyweekday":1,"monthlydayoncetime":3600})",
         "2026/05/31 01:00 0"},
        {R"({"backupmode":1,"scheduletype":1,"oncetime":)" + std::to_string(may20Noon) + R"(,"dailytime":30600})",
         "2026/05/20 08:30 3"},
        {R"({"scheduletype":5,"eventtype":2,"eventspecialday":0})", "event 2"},
    };
    for (const auto& c : cases) {
        const std::u16string task = Utf8ToUtf16(R"({"source":{"backuptype":2},"scheme":)" + c.flat + "}");
        // The length is passed in bytes, two for each UTF-16 unit.
        CJBuilder document(task.c_str(), static_cast<unsigned>(task.size() * 2));
        bool changed = false;
        UpgradeTaskScheme(document, &changed);
        // If the upgrade reported no change, the calculation below would not be testing an
        // upgraded document. A failure ends the whole test here, including the cases that follow.
        ASSERT_TRUE(changed) << c.flat;
        // Only the task's "scheme" member goes to the calculator, as the root of a document of its
        // own; the surrounding task with its "source" is left out.
        CJBuilder scheme(document[u"scheme"]);
        // The text is fetched only after serializing, and it is checked for null before the
        // conversion to UTF-8 reads it.
        scheme.Serialize();
        ASSERT_NE(scheme.GetText(), nullptr);
        EXPECT_EQ(calctest::NextRunOf(Utf16ToUtf8(scheme.GetText()), now), c.expected) << c.flat;
    }
}

}  // namespace
