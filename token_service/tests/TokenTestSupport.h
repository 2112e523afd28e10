// Requests in both forms, built byte by byte as programs and agents send them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tokentest {

// command | n | name with its terminator (n = its bytes)
std::vector<uint8_t> LocalRequest(uint32_t command, const std::u16string& name);
// command | caller (80 bytes) | n | name with its terminator
std::vector<uint8_t> ForwardedRequest(uint32_t command, const std::u16string& caller, const std::u16string& name);
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// A reply room of 4 bytes filled with a pattern no handler writes.
constexpr int32_t kUntouched = 0x5a5a5a5a;

}  // namespace tokentest
