// A time search's ranges against the text the list shows, in zones with and without daylight
// saving (TZ set per case): every moment whose local written time holds the text lies in a
// range, and no other moment does, around the clocks going forward and back and a new year.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "LogTimeRanges.h"

namespace {

// The list's written time: the C library's local time.
std::string Shown(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool InRanges(const std::vector<std::pair<int64_t, int64_t>>& ranges, int64_t t)
{
    for (const auto& range : ranges) {
        if (t >= range.first && t < range.second)
            return true;
    }
    return false;
}

class ZoneSetting {
public:
    explicit ZoneSetting(const char* zone)
    {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneSetting()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

}  // namespace

TEST(LogTimeRanges, TheRangesHoldExactlyTheMomentsWhoseShownTimeHoldsTheText)
{
    // Offsets -5/-4, -3:30/-2:30, 0, +5:45 and +10:30/+11 (half an hour of daylight saving).
    const char* zones[] = {"America/New_York", "America/St_Johns", "UTC0", "Asia/Kathmandu", "Australia/Lord_Howe"};
    // A new year, and the moments the clocks of these zones went forward or back in 2024.
    const int64_t centres[] = {1704067200, 1710048600, 1710054000, 1712415600, 1728142200, 1730608200, 1730613600};
    // Cut after the year, a month's first digit, the month, a day's first digit, the day, an
    // hour's first digit, the hour, a minute's first digit, the minute, and whole.
    const size_t cuts[] = {4, 6, 7, 9, 10, 12, 13, 15, 16, 19};
    for (const char* zone : zones) {
        ZoneSetting setting(zone);
        std::vector<int64_t> moments;
        for (int64_t centre : centres) {
            for (int64_t t = centre - 6 * 3600; t <= centre + 6 * 3600; t += 600)
                moments.push_back(t);
        }
        std::vector<std::string> shown;
        for (int64_t t : moments)
            shown.push_back(Shown(t));
        for (int64_t centre : centres) {
            for (int64_t anchor : {centre - 5400, centre - 1, centre, centre + 1800, centre + 3601}) {
                const std::string written = Shown(anchor);
                for (size_t cut : cuts) {
                    const std::string text = written.substr(0, cut);
                    std::vector<std::pair<int64_t, int64_t>> ranges;
                    ASSERT_TRUE(LocalTimeRanges(QString::fromStdString(text), ranges)) << zone << " " << text;
                    EXPECT_TRUE(InRanges(ranges, anchor)) << zone << " " << text;
                    for (size_t i = 0; i < moments.size(); ++i) {
                        EXPECT_EQ(InRanges(ranges, moments[i]), shown[i].find(text) != std::string::npos)
                            << zone << " " << text << " at " << shown[i];
                    }
                    // The edges of each range, to the second.
                    for (const auto& range : ranges) {
                        for (int64_t t : {range.first - 1, range.first, range.second - 1, range.second}) {
                            EXPECT_EQ(InRanges(ranges, t), Shown(t).find(text) != std::string::npos)
                                << zone << " " << text << " at " << Shown(t);
                        }
                    }
                }
            }
        }
    }
}

TEST(LogTimeRanges, OnlyTheBeginningOfAWrittenTimeIsARange)
{
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const char* text : {"202", "01-18", "2024-1-18", "2024/01", "10:30", "2024-01-18T10", "2024-01-18 10:30:451"})
        EXPECT_FALSE(LocalTimeRanges(QString::fromLatin1(text), ranges)) << text;
    // Names no time: a range of nothing.
    for (const char* text : {"2024-13", "2024-02-30", "2024-01-18 24", "2024-01-18 10:60", "2024-2"}) {
        ASSERT_TRUE(LocalTimeRanges(QString::fromLatin1(text), ranges)) << text;
        EXPECT_TRUE(ranges.empty()) << text;
    }
}
