#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmd/Crc64.h"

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
    // Eight bytes at a time from any alignment, and a page of log entries.
    for (size_t offset = 1; offset < 8; ++offset) {
        EXPECT_EQ(Crc64Of(all + offset, 200), bitwise(all + offset, 200)) << offset;
    }
    std::vector<uint8_t> page(53232);
    uint32_t x = 12345;
    for (uint8_t& b : page) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    EXPECT_EQ(Crc64Of(page.data(), page.size()), bitwise(page.data(), page.size()));
}
