#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cmd/Crc64.h"
#include "cmd/WrittenPages.h"

TEST(Crc64, CheckValuesAndTable)
{
    EXPECT_EQ(Crc64Of("", 0), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Crc64Of(nullptr, 0), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Crc64Of("123456789", 9), 0xCAA717168609F281ull);
    EXPECT_EQ(Crc64TableEntry(0), 0ull);
    EXPECT_EQ(Crc64TableEntry(1), 0x7AD870C830358979ull);
    EXPECT_EQ(Crc64TableEntry(128), 0x95AC9329AC4BC9B5ull);
    EXPECT_EQ(Crc64TableEntry(255), 0x29B7D047EFEC8728ull);

    uint64_t out = 0;
    Crc64("123456789", 9, &out);
    EXPECT_EQ(out, 0xCAA717168609F281ull);
}

TEST(Crc64, MatchesBitwiseDefinition)
{
    // The table must agree with the bit-at-a-time definition on every byte value.
    auto bitwise = [](const uint8_t* p, size_t n) {
        uint64_t crc = ~0ull;
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int b = 0; b < 8; ++b) {
                crc = (crc & 1) ? (crc >> 1) ^ 0x95AC9329AC4BC9B5ull : crc >> 1;
            }
        }
        return crc;
    };
    uint8_t all[256];
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (size_t n : {1u, 2u, 7u, 8u, 9u, 17u, 255u, 256u}) {
        EXPECT_EQ(Crc64Of(all, n), bitwise(all, n)) << n;
    }
    // Long ranges are folded sixteen bytes at a time, four blocks abreast, and what is left
    // goes through the table: every length around those steps, from every start within a
    // block, and pages of log entries of odd lengths.
    std::vector<uint8_t> data(70000);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t n = 0; n <= 300; ++n) {
            ASSERT_EQ(Crc64Of(data.data() + offset, n), bitwise(data.data() + offset, n))
                << "offset " << offset << ", length " << n;
        }
    }
    for (size_t n : {size_t(53231), size_t(53232), size_t(53233), size_t(65536 + 63)}) {
        for (size_t offset : {size_t(0), size_t(1), size_t(7), size_t(13)}) {
            EXPECT_EQ(Crc64Of(data.data() + offset, n), bitwise(data.data() + offset, n))
                << "offset " << offset << ", length " << n;
        }
    }
    // All ones and all zeros, where a wrong fold constant cancels least.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        std::vector<uint8_t> same(1000, fill);
        EXPECT_EQ(Crc64Of(same.data(), same.size()), bitwise(same.data(), same.size())) << int(fill);
    }
}

// Zeros moved over without reading them give what reading them gives, from any register;
// a block whose unwritten pages are left alone checksums as if they were read.
TEST(Crc64, ZerosAndUnwrittenPagesAreComputedNotRead)
{
    std::vector<uint8_t> zeros(1 << 20, 0);
    for (uint64_t start : {~0ull, 0ull, 0x0123456789ABCDEFull}) {
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(63), size_t(64), size_t(4096),
                         size_t(65537), zeros.size()}) {
            EXPECT_EQ(Crc64Zeros(start, n), Crc64Update(start, zeros.data(), n)) << std::hex << start << " " << n;
        }
    }

    // A zero-filled block of 8 MiB, written in three places (one across a page boundary).
    constexpr size_t kBlock = 8u << 20;
    auto* block = static_cast<uint8_t*>(std::calloc(kBlock, 1));
    ASSERT_NE(block, nullptr);
    std::memset(block + 100, 0x5A, 200);
    std::memset(block + 3 * 4096 - 5, 0xA5, 10);
    block[kBlock - 1] = 1;
    std::vector<std::pair<size_t, size_t>> ranges;
    if (WrittenRanges(block, kBlock, ranges)) {
        size_t written = 0;
        for (const auto& r : ranges) {
            written += r.second;
        }
        // Only the pages written (and whatever the allocator wrote) were found.
        EXPECT_LT(written, kBlock / 4);
    }
    const uint64_t computed = Crc64OfBlock(~0ull, block + 17, kBlock - 17);
    EXPECT_EQ(computed, Crc64Of(block + 17, kBlock - 17));
    std::free(block);
}
