#include "LogTimeRanges.h"

#include <ctime>

#include "LogTimeText.h"

namespace {

// The zone's offset from UTC at a moment, in seconds (0 where the C library has none).
int64_t OffsetAt(int64_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm local = {};
    return localtime_r(&t, &local) ? static_cast<int64_t>(local.tm_gmtoff) : 0;
}

}  // namespace

bool LocalTimeRanges(const QString& text, std::vector<std::pair<int64_t, int64_t>>& ranges)
{
    ranges.clear();
    LogClockSpan span;
    if (!LogTimeTextSpan(text.toStdU16String(), span))
        return false;
    if (span.from >= span.to)
        return true;
    tzset();
    // The moments whose reading lies in the span: the zone's offset is constant between its
    // changes, which are found a day apart at most (zones change twice a year at most), each
    // to the second. Offsets stay within a day of UTC.
    constexpr int64_t kDay = 86400;
    const int64_t first = span.from - kDay - 3600, last = span.to + kDay + 3600;
    for (int64_t at = first; at < last;) {
        const int64_t offset = OffsetAt(at);
        int64_t end = at + kDay < last ? at + kDay : last;
        if (OffsetAt(end) != offset) {
            // The first second with another offset.
            int64_t low = at, high = end;
            while (high - low > 1) {
                const int64_t mid = low + (high - low) / 2;
                (OffsetAt(mid) == offset ? low : high) = mid;
            }
            end = high;
        }
        const int64_t from = span.from - offset > at ? span.from - offset : at;
        const int64_t to = span.to - offset < end ? span.to - offset : end;
        if (from < to) {
            if (!ranges.empty() && ranges.back().second >= from)
                ranges.back().second = to > ranges.back().second ? to : ranges.back().second;
            else
                ranges.emplace_back(from, to);
        }
        at = end;
    }
    return true;
}
