#include "cmd/Crc64.h"

#include <array>

namespace {

constexpr uint64_t kReflectedPolynomial = 0x95AC9329AC4BC9B5ull;

constexpr std::array<uint64_t, 256> MakeTable()
{
    std::array<uint64_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint64_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) ? (value >> 1) ^ kReflectedPolynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint64_t, 256> kTable = MakeTable();

static_assert(kTable[1] == 0x7AD870C830358979ull, "table entry 1");
static_assert(kTable[128] == 0x95AC9329AC4BC9B5ull, "table entry 128");
static_assert(kTable[255] == 0x29B7D047EFEC8728ull, "table entry 255");

}  // namespace

void Crc64(const void* data, size_t bytes, uint64_t* out)
{
    if (!out) {
        return;
    }
    uint64_t crc = ~0ull;
    const auto* p = static_cast<const uint8_t*>(data);
    if (p) {
        for (size_t i = 0; i < bytes; ++i) {
            crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
        }
    }
    *out = crc;
}

uint64_t Crc64Of(const void* data, size_t bytes)
{
    uint64_t crc = 0;
    Crc64(data, bytes, &crc);
    return crc;
}

uint64_t Crc64TableEntry(uint8_t index) { return kTable[index]; }
