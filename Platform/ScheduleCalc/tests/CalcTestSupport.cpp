/*
 * Lets the calculator's tests state time zone, instant and expected run as short strings. A test
 * pins the zone first, because local instants and the calculation both use the process's current
 * zone, then passes a document through parsing and the core and compares the text that comes back.
 */
#include "CalcTestSupport.h"

#include <cstdio>
#include <ctime>

namespace calctest {
namespace {

struct tm ParseFields(const std::string& text)
{
    struct tm fields {};
    int seconds = 0;
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                &fields.tm_hour, &fields.tm_min, &seconds);
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    fields.tm_sec = seconds;
    // Lets mktime work out whether summer time applies on that date.
    fields.tm_isdst = -1;
    return fields;
}

}  // namespace

TimeZone::TimeZone(const std::string& rule) : m_scope(std::make_unique<hvktest::EnvironmentScope>("TZ", rule))
{
    tzset();
}

TimeZone::~TimeZone()
{
    // The scope must end before tzset. Left to the member's own destruction, it would end after
    // this body, and the C library would keep the pinned rule.
    m_scope.reset();
    tzset();
}

int64_t UtcInstant(const std::string& text)
{
    struct tm fields = ParseFields(text);
    return static_cast<int64_t>(timegm(&fields));
}

int64_t LocalInstant(const std::string& text)
{
    struct tm fields = ParseFields(text);
    return static_cast<int64_t>(mktime(&fields));
}

std::string Describe(int32_t kind, const HVK_SYSTEMTIME& time, int32_t event)
{
    char text[64];
    switch (kind) {
    case HVK_NEXTRUN_TIME:
        std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u %u", time.wYear, time.wMonth, time.wDay,
                      time.wHour, time.wMinute, time.wDayOfWeek);
        // Schedules work in whole minutes, so stray seconds are made visible and fail the
        // comparison.
        if (time.wSecond != 0 || time.wMilliseconds != 0) {
            return std::string(text) + " (seconds set)";
        }
        return text;
    case HVK_NEXTRUN_EVENT:
        std::snprintf(text, sizeof text, "event %d", event);
        return text;
    case HVK_NEXTRUN_NONE:
        return "none";
    default:
        std::snprintf(text, sizeof text, "kind %d", kind);
        return text;
    }
}

std::string Describe(const schedulecalc::NextRun& run) { return Describe(run.kind, run.time, run.event); }

std::string NextRunOf(const std::string& document, int64_t now)
{
    JsonValue root;
    // Kept apart from "bad document", so a typing error in a test's JSON is not mistaken for a
    // refusal by the core.
    if (!JsonParseUtf8(root, document)) {
        return "bad text";
    }
    schedulecalc::NextRun run;
    if (!schedulecalc::ComputeNextRun(root, now, run)) {
        return "bad document";
    }
    return Describe(run);
}

}  // namespace calctest
