// The schedule summary of every entry type, with a 24-hour short time format.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include "DocText.h"
#include "ScheduleSummary.h"

namespace {

// Checks the sentence that ScheduleText makes from one JSON schedule entry, and the time format
// behind it. Each table row pairs an entry with its exact expected sentence, and Of carries the
// row from JSON text to a std::string. The fixture changes the process-wide default locale before
// a test and sets it to the C locale afterwards. The last test stands outside the fixture and sets
// the locale it needs itself.
class Summary : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The temporary document lives until the end of the full expression, so the value taken from
    // it stays valid while ScheduleText reads it.
    static std::string Of(const char* entry) { return ScheduleText(doctest::Doc(entry).Value()).toStdString(); }
};

TEST_F(Summary, ExamplesOfEachType)
{
    // Times are minutes after midnight: 570 = 9 * 60 + 30 gives 09:30. Choices are bit masks with
    // the lowest bit first: weeklyday 34 = 2 + 32 sets bits 1 and 5, Mon and Fri, as bit 0 is Sun.
    // In monthlyday 2147500033, bits 0 and 14 are days 1 and 15 and bit 31 is the last day. The
    // month key ends in a space, which is part of the name.
    const struct {
        const char* entry;
        const char* summary;
    } cases[] = {
        {R"({"scheduletype":1,"dailytime":570,"oncetime":"2024/05/01"})", "At 09:30 on 2024/05/01"},
        {R"({"scheduletype":2,"dailyperiod":2,"dailytimes":1260,"timestart":"2024/05/01"})",
         "Every 2 days At 21:00, From 2024/05/01"},
        {R"({"scheduletype":3,"weeklyperiod":1,"weeklyday":34,"dailyinterval":30,"dailyintervalunit":0,)"
         R"("dailystart":480,"dailyend":1080,"timestart":"2024/05/01","timeexpire":"2024/12/31"})",
         "Every 1 week(s) Start at 08:00, repeat every 30 Minute(s) till 18:00 On Mon, Fri, From 2024/05/01 to 2024/12/31"},
        {R"({"scheduletype":4,"monthlyMONTHS ":4095,"monthlyday":2147500033,"dailytimes":1380,"timestart":"2024/05/01"})",
         "At 23:00 on 1, 15, Last day of All months, From 2024/05/01"},
        {R"({"scheduletype":4,"monthlyMONTHS ":65,"monthlyweeknumber":33,"monthlyweekday":1,"dailytimes":1380,"timestart":"2024/05/01"})",
         "At 23:00 on First, Last Sun of January, July, From 2024/05/01"},
        {R"({"scheduletype":5,"eventtype":1,"timestart":"2024/05/01"})", "On System startup, From 2024/05/01"},
        {R"({"scheduletype":5,"eventtype":32,"timestart":"2024/05/01"})",
         "On USB device plugged in (only the device on which you created tasks), From 2024/05/01"},
        {R"({"scheduletype":2,"dailyperiod":3,"dailyinterval":2,"dailyintervalunit":1,"dailystart":0,"dailyend":1439,"timestart":"2024/05/01"})",
         "Every 3 days Start at 00:00, repeat every 2 Hour(s) till 23:59, From 2024/05/01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Of(c.entry), c.summary) << c.entry;
    }
}

TEST_F(Summary, EmptyAndOutOfRangeValues)
{
    // Bad values leave gaps in the sentence instead of failing. A type outside 1 to 5, or one
    // stored as a string, gives no text. Minutes run from 0 to 1439, so 1440 and -1 show no time,
    // while the non-number "x" counts as 0. Day mask 2147483647 sets bits 0 to 30 and lists 31
    // days; with bit 31 added it becomes "All days". Month mask 4096 is bit 12, one past December,
    // and names nothing.
    const struct {
        const char* entry;
        const char* summary;
    } cases[] = {
        {R"({})", ""},
        {R"({"scheduletype":0})", ""},
        {R"({"scheduletype":6})", ""},
        {R"({"scheduletype":9,"dailytime":1})", ""},
        {R"({"scheduletype":"1","dailytime":1})", ""},
        {R"({"scheduletype":5,"eventtype":1,"timestart":"2024/05/01","timeexpire":""})", "On System startup, From 2024/05/01 to "},
        {R"({"scheduletype":5,"eventtype":16,"timestart":"2024/05/01"})", "On , From 2024/05/01"},
        {R"({"scheduletype":3,"weeklyperiod":2,"weeklyday":0,"dailytimes":60,"timestart":"2024/05/01"})",
         "Every 2 week(s) At 01:00 On , From 2024/05/01"},
        {R"({"scheduletype":4,"monthlyMONTHS ":2,"monthlyday":2147483647,"dailytimes":"x","timestart":"2024/05/01"})",
         "At 00:00 on 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, "
         "28, 29, 30, 31 of February, From 2024/05/01"},
        {R"({"scheduletype":4,"monthlyMONTHS ":6,"monthlyday":4294967295,"dailytimes":60,"timestart":"2024/05/01"})",
         "At 01:00 on All days of February, March, From 2024/05/01"},
        {R"({"scheduletype":4,"monthlyMONTHS ":4096,"monthlyweeknumber":2,"dailytimes":60,"timestart":"2024/05/01"})",
         "At 01:00 on Second  of , From 2024/05/01"},
        {R"({"scheduletype":1,"dailytime":1440,"oncetime":"2024/05/01"})", "At  on 2024/05/01"},
        {R"({"scheduletype":1,"dailytime":-1})", "At  on "},
        {R"({"scheduletype":2,"dailyperiod":1,"dailyinterval":5,"dailystart":-5,"dailyend":1440,"timestart":"2024/05/01"})",
         "Every 1 days Start at , repeat every 5 Minute(s) till , From 2024/05/01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Of(c.entry), c.summary) << c.entry;
    }
}

}  // namespace

// Schedules keep whole minutes: no locale shows seconds that saving would drop.
TEST(ScheduleTimes, NoLocaleShowsSeconds)
{
    const struct {
        QLocale locale;
        const char* shown;
    } cases[] = {
        {QLocale::c(), "05:23"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "05:23"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "5:23 AM"},
        {QLocale(QLocale::German, QLocale::Germany), "05:23"},
    };
    for (const auto& c : cases) {
        const QString format = ScheduleTimeFormat(c.locale);
        EXPECT_FALSE(format.contains('s')) << format.toStdString();
        // The 41 seconds in the sample time would show up here if a format still printed them.
        EXPECT_EQ(c.locale.toString(QTime(5, 23, 41), format).toStdString(), c.shown) << c.locale.name().toStdString();
    }
    // The summary is checked under the C locale as well: 323 = 5 * 60 + 23 must read 05:23,
    // without seconds.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ScheduleText(doctest::Doc(R"({"scheduletype":1,"dailytime":323,"oncetime":"2024/05/01"})").Value()),
              "At 05:23 on 2024/05/01");
}
