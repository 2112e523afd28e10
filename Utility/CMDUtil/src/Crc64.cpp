#include "cmd/Crc64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HVK_CRC64_CARRYLESS 1
#endif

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

// The table form: eight bytes at a time, the rest one at a time, from the register crc.
uint64_t TableCrc(uint64_t crc, const uint8_t* p, size_t bytes)
{
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        crc ^= ReadLittleEndian64(p + i);
        crc = kSlices[7][crc & 0xFF] ^ kSlices[6][(crc >> 8) & 0xFF] ^ kSlices[5][(crc >> 16) & 0xFF] ^
              kSlices[4][(crc >> 24) & 0xFF] ^ kSlices[3][(crc >> 32) & 0xFF] ^ kSlices[2][(crc >> 40) & 0xFF] ^
              kSlices[1][(crc >> 48) & 0xFF] ^ kSlices[0][crc >> 56];
    }
    for (; i < bytes; ++i) {
        crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

#ifdef HVK_CRC64_CARRYLESS

// The folding form for long ranges, with carry-less multiplication. Sixteen bytes read
// little-endian are a polynomial of degree < 128 whose first bit is the highest term, as
// the reflected register reads them. Moving such a block D bits further on multiplies it by
// x^D; modulo the polynomial P that is its high half times x^(D+64) plus its low half times
// x^D, two products of 64 x 64 bits. A product of two reflected words comes out one term
// low, hence the constants x^(D+63) mod P and x^(D-1) mod P. Whatever 128 bits are left
// at the end are run through the table from a zero register: the same remainder.

constexpr uint64_t kPolynomial = 0xAD93D23594C935A9ull;  // x^63 .. x^0, x^64 implied

constexpr uint64_t XPowerModP(unsigned n)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r = (r & 0x8000000000000000ull) ? (r << 1) ^ kPolynomial : r << 1;
    }
    return r;
}

constexpr uint64_t Reflect(uint64_t v)
{
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i) {
        r |= ((v >> i) & 1) << (63 - i);
    }
    return r;
}

static_assert(Reflect(XPowerModP(64)) == kReflectedPolynomial, "x^64 mod P is P's low terms");

struct FoldConstants {
    uint64_t high, low;  // multiply the block's first and second eight bytes
};

constexpr FoldConstants Fold(unsigned bits) { return {Reflect(XPowerModP(bits + 63)), Reflect(XPowerModP(bits - 1))}; }

constexpr FoldConstants kFold16 = Fold(128);  // the next block
constexpr FoldConstants kFold64 = Fold(512);  // four blocks on

__attribute__((target("pclmul,sse2"))) inline __m128i FoldBlock(__m128i block, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(block, constants, 0x00), _mm_clmulepi64_si128(block, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) uint64_t CarrylessCrc(uint64_t crc, const uint8_t* p, size_t bytes)
{
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i by16 = _mm_set_epi64x(static_cast<long long>(kFold16.low), static_cast<long long>(kFold16.high));
    const __m128i by64 = _mm_set_epi64x(static_cast<long long>(kFold64.low), static_cast<long long>(kFold64.high));
    // bytes >= 64: four running blocks, each folded four blocks on.
    __m128i a0 = _mm_xor_si128(load(p), _mm_set_epi64x(0, static_cast<long long>(crc)));
    __m128i a1 = load(p + 16), a2 = load(p + 32), a3 = load(p + 48);
    size_t i = 64;
    for (; i + 64 <= bytes; i += 64) {
        a0 = _mm_xor_si128(FoldBlock(a0, by64), load(p + i));
        a1 = _mm_xor_si128(FoldBlock(a1, by64), load(p + i + 16));
        a2 = _mm_xor_si128(FoldBlock(a2, by64), load(p + i + 32));
        a3 = _mm_xor_si128(FoldBlock(a3, by64), load(p + i + 48));
    }
    __m128i acc = _mm_xor_si128(FoldBlock(a0, by16), a1);
    acc = _mm_xor_si128(FoldBlock(acc, by16), a2);
    acc = _mm_xor_si128(FoldBlock(acc, by16), a3);
    for (; i + 16 <= bytes; i += 16) {
        acc = _mm_xor_si128(FoldBlock(acc, by16), load(p + i));
    }
    uint8_t rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), acc);
    return TableCrc(TableCrc(0, rest, sizeof rest), p + i, bytes - i);
}

bool HasCarryless()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#endif

}  // namespace

uint64_t Crc64Update(uint64_t crc, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p) {
        return crc;
    }
#ifdef HVK_CRC64_CARRYLESS
    if (bytes >= 64 && HasCarryless()) {
        return CarrylessCrc(crc, p, bytes);
    }
#endif
    return TableCrc(crc, p, bytes);
}

namespace {

// Polynomials modulo P in the register's reflected form: bit 63 is x^0. A zero byte moves
// the register on by x^8, so n zero bytes multiply it by x^(8n) mod P, which squaring
// finds in log n steps (the way zlib combines CRC-32s).
constexpr uint64_t kOne = 1ull << 63;

constexpr uint64_t MultiplyModP(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    for (uint64_t m = kOne; m != 0; m >>= 1) {
        if (a & m) {
            product ^= b;
        }
        b = (b & 1) ? (b >> 1) ^ kReflectedPolynomial : b >> 1;
    }
    return product;
}

// Entry k: x^(2^k) mod P.
constexpr std::array<uint64_t, 64> MakePowers()
{
    std::array<uint64_t, 64> powers{};
    powers[0] = kOne >> 1;  // x^1
    for (size_t k = 1; k < powers.size(); ++k) {
        powers[k] = MultiplyModP(powers[k - 1], powers[k - 1]);
    }
    return powers;
}

constexpr std::array<uint64_t, 64> kPowers = MakePowers();

}  // namespace

uint64_t Crc64Zeros(uint64_t crc, uint64_t bytes)
{
    // x^(8 * bytes): bit i of bytes stands for x^(2^(i + 3)).
    uint64_t factor = kOne;
    for (unsigned k = 3; bytes != 0 && k < kPowers.size(); bytes >>= 1, ++k) {
        if (bytes & 1) {
            factor = MultiplyModP(kPowers[k], factor);
        }
    }
    return MultiplyModP(factor, crc);
}

void Crc64(const void* data, size_t bytes, uint64_t* out)
{
    if (!out) {
        return;
    }
    *out = Crc64Update(~0ull, data, bytes);
}

uint64_t Crc64Of(const void* data, size_t bytes)
{
    uint64_t crc = 0;
    Crc64(data, bytes, &crc);
    return crc;
}

uint64_t Crc64TableEntry(uint8_t index) { return kTable[index]; }
