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

// Slicing by eight: entry i of table k is the CRC of byte i followed by k zero bytes, so
// eight table look-ups, independent of each other, advance the CRC by eight bytes.
constexpr std::array<std::array<uint64_t, 256>, 8> MakeSlices()
{
    std::array<std::array<uint64_t, 256>, 8> slices{};
    slices[0] = MakeTable();
    for (size_t k = 1; k < 8; ++k) {
        for (size_t i = 0; i < 256; ++i) {
            const uint64_t before = slices[k - 1][i];
            slices[k][i] = (before >> 8) ^ slices[0][before & 0xFF];
        }
    }
    return slices;
}

constexpr std::array<std::array<uint64_t, 256>, 8> kSlices = MakeSlices();

uint64_t ReadLittleEndian64(const uint8_t* p)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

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
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            crc ^= ReadLittleEndian64(p + i);
            crc = kSlices[7][crc & 0xFF] ^ kSlices[6][(crc >> 8) & 0xFF] ^ kSlices[5][(crc >> 16) & 0xFF] ^
                  kSlices[4][(crc >> 24) & 0xFF] ^ kSlices[3][(crc >> 32) & 0xFF] ^
                  kSlices[2][(crc >> 40) & 0xFF] ^ kSlices[1][(crc >> 48) & 0xFF] ^ kSlices[0][crc >> 56];
        }
        for (; i < bytes; ++i) {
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
