// FILETIME: 100-nanosecond units since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <ctime>

namespace hvkos {

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

uint64_t FileTimeNow();
uint64_t FileTimeFromUnix(time_t seconds, uint32_t nanoseconds = 0);
time_t UnixFromFileTime(uint64_t fileTime);

}  // namespace hvkos
