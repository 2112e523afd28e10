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
