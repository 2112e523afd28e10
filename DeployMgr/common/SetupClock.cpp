/*
 * Gives a steady count of seconds for measuring waits and, separately, the local date and time as
 * text for people to read.
 */
#include "SetupClock.h"

#include <chrono>
#include <ctime>

#include "KstString.h"

int64_t CSetupClock::NowSeconds() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<const CSetupClock> CSetupClock::Monotonic()
{
    static const std::shared_ptr<const CSetupClock> clock = std::make_shared<CSetupClock>();
    return clock;
}

void FormatLocalTimeNow(char16_t* out, size_t units)
{
    if (!out || units == 0) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    kstWString text;
    text.Format(u"%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
    // The text has 19 units, so a field needs 20; a shorter one gets a cut but terminated text,
    // and 11 units keep just the date.
    const size_t n = text.size() < units - 1 ? text.size() : units - 1;
    text.copy(out, n);
    out[n] = u'\0';
}
