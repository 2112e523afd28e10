// The update-information module "updatefeed.dll", bound by its file name at each query.
// "HVKUpdateHasUpdate"(feed address, caller's major version, caller's minor version,
//   out has-update, out major, out minor, out page address, its size in UTF-16 units):
// reads the feed at the address (an ini text: [update] major, minor, page) and reports an
// update when the feed's version is higher than the caller's. Returns 0 when the feed was
// read, non-zero otherwise; nothing found leaves the out values at zero.
#pragma once

#include <cstdint>

using HVKUpdateHasUpdateProc = int32_t (*)(const char16_t* feedAddress, int32_t major,
                                           int32_t minor, uint32_t* hasUpdate,
                                           uint32_t* latestMajor, uint32_t* latestMinor,
                                           char16_t* pageAddress, int32_t pageUnits);

// Time limit of one feed query (milliseconds).
constexpr int32_t kUpdateFeedDefaultTimeoutMs = 15000;
