#include "hvkos/FileTime.h"

#include <chrono>

namespace hvkos {

uint64_t FileTimeNow()
{
    using namespace std::chrono;
    const auto sinceUnix = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // 100-ns units; the clock never reads before 1970 on a sane system, but keep the sum
    // non-negative if it does.
    const int64_t units = static_cast<int64_t>(kFileTimeUnixEpoch) + sinceUnix / 100;
    return units < 0 ? 0 : static_cast<uint64_t>(units);
}

uint64_t FileTimeFromUnix(time_t seconds, uint32_t nanoseconds)
{
    const int64_t units = static_cast<int64_t>(kFileTimeUnixEpoch) +
                          static_cast<int64_t>(seconds) * 10000000LL + nanoseconds / 100;
    return units < 0 ? 0 : static_cast<uint64_t>(units);
}

time_t UnixFromFileTime(uint64_t fileTime)
{
    const int64_t delta = static_cast<int64_t>(fileTime) - static_cast<int64_t>(kFileTimeUnixEpoch);
    // Floor division, so that times before 1970 round towards the earlier second.
    int64_t seconds = delta / 10000000LL;
    if (delta % 10000000LL < 0) {
        --seconds;
    }
    return static_cast<time_t>(seconds);
}

}  // namespace hvkos
