// The CRC-64 of the call packets and of the stored task documents: polynomial
// 0xAD93D23594C935A9 processed reflected (least significant bit first), start value all
// ones, no final xor. Ranges of 64 bytes and more are folded with carry-less multiplication
// where the processor has it; the rest, and every range elsewhere, goes through tables eight
// bytes at a time. Both forms give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

// *out = the CRC-64 of bytes bytes at data; an empty range leaves all ones.
void Crc64(const void* data, size_t bytes, uint64_t* out);
uint64_t Crc64Of(const void* data, size_t bytes);
// The register crc moved on over bytes more bytes at data (Crc64 starts from all ones).
uint64_t Crc64Update(uint64_t crc, const void* data, size_t bytes);
// The register crc moved on over bytes zero bytes, without reading any.
uint64_t Crc64Zeros(uint64_t crc, uint64_t bytes);
// Entry i of the 256-entry table (for tests and benchmarks).
uint64_t Crc64TableEntry(uint8_t index);
