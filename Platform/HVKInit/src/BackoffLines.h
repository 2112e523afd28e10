// The lines of the address rate's back-offs: one when an address passes its rate and one when
// its back-off ends. They are lines about what peers did, so they are counted as the refusals
// are (RefusalLog.h): per (address, kind), the first and then at most one per
// kRefusalLogEvery and per kRefusalPairGap, with the count so far, and all sources together
// within kRefusalLinesPerSecond after a burst of kRefusalLinesBurst. A flood that rotates over
// many addresses thus writes a few lines a second, not two for each address.
#pragma once

#include <cstdint>
#include <string>

#include "AddressRate.h"
#include "RefusalLog.h"

namespace hvkmc {

// Each returns whether its line was written. source empty: the addresses without a place of
// their own in the rate's table, which share one back-off.
bool LogBackoffStarted(const std::string& source, const AddressRateLimits& limits, uint32_t backoffMs);
bool LogBackoffEnded(const AddressRate::Ended& end);

}  // namespace hvkmc
