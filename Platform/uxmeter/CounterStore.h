// Counters in "<data folder>/uxmeter/counters.ini": [Increment] id=count and
// [Value] id=value,extra. Updates are serialised across threads and processes.
#pragma once

#include <cstdint>
#include <string>

namespace uxmeter {

std::string StoreFolder();  // empty when the data folder cannot be made
int32_t Increment(uint32_t counterId, int32_t amount);
bool SetValue(uint32_t counterId, int64_t value, int64_t extra);

}  // namespace uxmeter
