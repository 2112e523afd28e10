// updatefeed.so: tells the console whether a newer version is published at the feed
// address it keeps in url.ini.
#include "FeedText.h"
#include "WebFetch.h"
#include "interfaces/IUpdateFeed.h"

#include <algorithm>

namespace {

// A feed is a few lines; anything bigger is not one.
constexpr qint64 kFeedMaxBytes = 64 * 1024;

bool IsNewer(const FeedInfo& feed, int32_t major, int32_t minor) {
    const int64_t ownMajor = major;
    const int64_t ownMinor = minor;
    if (feed.major != ownMajor) {
        return feed.major > ownMajor;
    }
    return feed.minor > ownMinor;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t HVKUpdateHasUpdate(
    const char16_t* feedAddress, int32_t major, int32_t minor, uint32_t* hasUpdate,
    uint32_t* latestMajor, uint32_t* latestMinor, char16_t* pageAddress, int32_t pageUnits) {
    if (feedAddress == nullptr || hasUpdate == nullptr || latestMajor == nullptr ||
        latestMinor == nullptr || pageAddress == nullptr || pageUnits <= 0) {
        // Returned before the out values are touched, since some of them may be null.
        return -1;
    }
    *hasUpdate = 0;
    *latestMajor = 0;
    *latestMinor = 0;
    pageAddress[0] = 0;

    QByteArray body;
    const hvkweb::FetchResult fetched =
        hvkweb::Fetch(QString::fromUtf16(feedAddress), kUpdateFeedDefaultTimeoutMs,
                      kFeedMaxBytes, &body);
    if (fetched != hvkweb::FetchResult::Ok) {
        return static_cast<int32_t>(fetched);
    }
    const FeedInfo feed = ParseFeedText(body);
    if (!feed.valid) {
        return -2;
    }
    if (!IsNewer(feed, major, minor)) {
        // Success without an update: the out values stay zero and the feed's version is not
        // reported.
        return 0;
    }
    *hasUpdate = 1;
    *latestMajor = feed.major;
    *latestMinor = feed.minor;
    // One unit is kept for the terminator: with pageUnits 9, at most 8 units are copied.
    const int units = std::min<int>(feed.page.size(), pageUnits - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(feed.page.utf16()), units, pageAddress);
    pageAddress[units] = 0;
    return 0;
}
