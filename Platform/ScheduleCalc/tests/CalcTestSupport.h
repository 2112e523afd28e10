// What the calculator's tests share: a pinned time zone, instants written as text, and the
// answer written as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NextRun.h"
#include "hvktest/Environment.h"

namespace calctest {

// TZ set to a POSIX rule (no tzdata needed) while the object lives.
class TimeZone {
public:
    explicit TimeZone(const std::string& rule);
    ~TimeZone();

private:
    std::unique_ptr<hvktest::EnvironmentScope> m_scope;
};

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kHalfHourZone = "<-0330>3<-0230>,M3.2.0,M11.1.0";
constexpr const char* kUtc = "UTC0";

// "yyyy-MM-dd HH:mm[:ss]" read as UTC, or as the local time of the current zone (for local
// times that occur exactly once).
int64_t UtcInstant(const std::string& text);
int64_t LocalInstant(const std::string& text);

// "yyyy/MM/dd HH:mm d" (d the day of week, 0 Sunday) for kind 0, "event N" for kind 1,
// "none" for kind 2.
std::string Describe(const schedulecalc::NextRun& run);
std::string Describe(int32_t kind, const HVK_SYSTEMTIME& time, int32_t event);

// The run of a document given as UTF-8 JSON text at now; "bad document" when refused.
std::string NextRunOf(const std::string& document, int64_t now);

}  // namespace calctest
