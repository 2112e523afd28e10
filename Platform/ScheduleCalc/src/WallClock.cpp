#include "WallClock.h"

#include <ctime>
#include <initializer_list>

namespace schedulecalc {
namespace {

constexpr int64_t kDay = 86400;

int64_t OffsetAt(int64_t instant)
{
    const time_t t = static_cast<time_t>(instant);
    struct tm local {};
    if (!localtime_r(&t, &local)) {
        return 0;
    }
    return local.tm_gmtoff;
}

// The first instant in (low, high] whose wall time reaches wall, when the wall time rises
// through that range (one spring-forward change inside it).
int64_t FirstReaching(int64_t low, int64_t high, int64_t wall)
{
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (WallAt(middle) >= wall) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

}  // namespace

int64_t WallAt(int64_t instant) { return instant + OffsetAt(instant); }

int64_t LatestWallBefore(int64_t now)
{
    const int64_t last = now - 1;
    const int64_t wall = WallAt(last);
    const int64_t offsetBefore = OffsetAt(last - 2 * kDay);
    const int64_t offsetNow = OffsetAt(last);
    if (offsetBefore <= offsetNow) {
        return wall;
    }
    // The clocks went back within the last two days: the highest wall time was shown just
    // before the change.
    int64_t low = last - 2 * kDay;
    int64_t high = last;
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (OffsetAt(middle) == offsetNow) {
            high = middle;
        } else {
            low = middle;
        }
    }
    const int64_t beforeChange = WallAt(high - 1);
    return beforeChange > wall ? beforeChange : wall;
}

int64_t ResolveWall(int64_t wall)
{
    const int64_t offsetEarlier = OffsetAt(wall - kDay);
    const int64_t offsetLater = OffsetAt(wall + kDay);
    int64_t smallest = offsetEarlier < offsetLater ? offsetEarlier : offsetLater;
    int64_t largest = offsetEarlier < offsetLater ? offsetLater : offsetEarlier;
    bool found = false;
    int64_t first = 0;
    for (int64_t offset : {offsetEarlier, offsetLater, OffsetAt(wall - offsetEarlier), OffsetAt(wall - offsetLater)}) {
        smallest = offset < smallest ? offset : smallest;
        largest = offset > largest ? offset : largest;
        const int64_t instant = wall - offset;
        if (WallAt(instant) == wall && (!found || instant < first)) {
            first = instant;
            found = true;
        }
    }
    if (found) {
        return first;
    }
    // A spring-forward gap: the wall time never shows; the run falls on the change itself.
    return FirstReaching(wall - largest, wall - smallest, wall);
}

}  // namespace schedulecalc
