/*
 * Reduces a schedule document to one answer: the earliest timed run, else the first event entry
 * that has not expired, else none. Each entry of the scheme array is read into a rule, and one
 * that does not read is skipped without failing the document. Candidates are compared as wall
 * seconds, and the winner alone is resolved to an instant and split into calendar fields.
 */
#include "NextRun.h"

#include <ctime>

#include "ScheduleRule.h"
#include "WallClock.h"

namespace schedulecalc {
namespace {

HVK_SYSTEMTIME LocalTimeOf(int64_t instant)
{
    HVK_SYSTEMTIME out{};
    const time_t t = static_cast<time_t>(instant);
    struct tm local {};
    if (localtime_r(&t, &local)) {
        out.wYear = static_cast<uint16_t>(local.tm_year + 1900);
        out.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
        out.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
        out.wDay = static_cast<uint16_t>(local.tm_mday);
        out.wHour = static_cast<uint16_t>(local.tm_hour);
        out.wMinute = static_cast<uint16_t>(local.tm_min);
        out.wSecond = static_cast<uint16_t>(local.tm_sec);
    }
    return out;
}

}  // namespace

bool ComputeNextRun(const JsonValue& document, int64_t now, NextRun& run)
{
    if (!document.is_object()) {
        return false;
    }
    run = NextRun{};
    const auto entries = document.find("scheme");
    if (entries == document.end() || !entries->is_array()) {
        return true;
    }
    // Outside a fall-back this is the second before now, so a run due exactly now still counts: at
    // 12:45:00 the search starts after 12:44:59.
    const int64_t reached = LatestWallBefore(now);
    const int64_t wallNow = WallAt(now);
    const int64_t today = wallNow / 86400 - (wallNow % 86400 < 0 ? 1 : 0);
    bool haveTime = false;
    int64_t earliest = 0;
    int32_t event = 0;
    for (const JsonValue& entry : *entries) {
        ScheduleRule rule;
        if (!ReadScheduleRule(entry, rule)) {
            continue;
        }
        if (rule.type == 5) {
            // The first event to pass wins. Its start day is not compared with today, so an event
            // that begins next month is already reported.
            if (event == 0 && rule.startDay <= rule.lastDay && today <= rule.lastDay) {
                event = rule.event;
            }
            continue;
        }
        int64_t wall = 0;
        if (NextWallAfter(rule, reached, wall) && (!haveTime || wall < earliest)) {
            earliest = wall;
            haveTime = true;
        }
    }
    if (haveTime) {
        run.kind = HVK_NEXTRUN_TIME;
        run.time = LocalTimeOf(ResolveWall(earliest));
    } else if (event != 0) {
        run.kind = HVK_NEXTRUN_EVENT;
        run.event = event;
    }
    return true;
}

}  // namespace schedulecalc
