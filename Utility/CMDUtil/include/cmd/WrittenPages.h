// Which pages of an anonymous memory block were ever written. A page of such a block that
// is neither in memory nor swapped out has never been written (or was given back) and
// reads as zeros, so a checksum can pass over it without touching it. Read from the
// kernel's page map of this process; where that cannot be read every page counts as
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The byte ranges (offset, length) of [data, data + bytes) that lie on written pages, in
// order and merged; the rest of the range is zeros. False when the page map cannot be read.
bool WrittenRanges(const void* data, size_t bytes, std::vector<std::pair<size_t, size_t>>& ranges);

// The CRC-64 register moved on over [data, data + bytes) of an anonymous block whose
// unwritten pages hold zeros: the written ranges are read, the rest is computed.
uint64_t Crc64OfBlock(uint64_t crc, const uint8_t* data, size_t bytes);
