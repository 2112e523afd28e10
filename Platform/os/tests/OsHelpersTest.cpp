/*
 * Checks three independent helpers: GUID text, conversion between Unix and file times, and the
 * last system error, which is the calling thread's errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "hvkos/FileTime.h"
#include "hvkos/Guid.h"
#include "hvkos/SystemError.h"

TEST(Guid, TextFormAndUniqueness)
{
    // The fixed 4 is the version digit and [89AB] the variant. 32 digits, 4 hyphens and 2 braces
    // make the 38 units checked below.
    const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
    std::set<std::u16string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::u16string g = hvkos::NewGuidText();
        ASSERT_EQ(g.size(), 38u);
        const std::string ascii(g.begin(), g.end());
        EXPECT_TRUE(std::regex_match(ascii, form)) << ascii;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(FileTime, ConversionsAroundTheEpochs)
{
    EXPECT_EQ(hvkos::FileTimeFromUnix(0), hvkos::kFileTimeUnixEpoch);
    // File time counts units of 100 ns: 1 s is 10000000 and 500 ns is 5, together 10000005.
    EXPECT_EQ(hvkos::FileTimeFromUnix(1, 500), hvkos::kFileTimeUnixEpoch + 10000005);
    EXPECT_EQ(hvkos::UnixFromFileTime(hvkos::kFileTimeUnixEpoch + 10000005), 1);
    // Division that truncates towards zero would give 0 here.
    EXPECT_EQ(hvkos::UnixFromFileTime(hvkos::kFileTimeUnixEpoch - 1), -1) << "floor before 1970";
    EXPECT_EQ(hvkos::UnixFromFileTime(0), -11644473600LL);
    // 2020-01-01 00:00:00 UTC
    EXPECT_EQ(hvkos::FileTimeFromUnix(1577836800), 132223104000000000ULL);
    // time() reads the coarse clock, which can still say the last second when the precise
    // one behind FileTimeNow has moved on: bound it with the precise clock.
    const auto preciseNow = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    const time_t before = preciseNow();
    const uint64_t now = hvkos::FileTimeNow();
    const time_t after = preciseNow();
    EXPECT_GE(hvkos::UnixFromFileTime(now), before);
    EXPECT_LE(hvkos::UnixFromFileTime(now), after);
}

TEST(SystemError, IsTheThreadsErrno)
{
    hvkos::SetLastSystemError(ENOENT);
    EXPECT_EQ(errno, ENOENT);
    // Set directly, to show that the helper reads errno itself and not a stored copy.
    errno = EACCES;
    EXPECT_EQ(hvkos::LastSystemError(), EACCES);
}
