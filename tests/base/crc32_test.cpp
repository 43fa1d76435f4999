// Tests of the CRC-32 against the standard check value and against zlib's crc32.
#include "base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(Crc32, StandardCheckValueAndEmptyInput) {
    EXPECT_EQ(Crc32Update(CRC32_START, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(CRC32_START, "", 0), 0u);
    EXPECT_EQ(Crc32Update(0x12345678u, "", 0), 0x12345678u);
}

// Every length from 0 to 70 (each tail length behind whole four-byte steps), at each start
// offset (alignment), and a large buffer, fed whole and in uneven pieces.
TEST(Crc32, MatchesZlibForEveryLengthOffsetAndSplit) {
    std::mt19937 random(20261221);
    std::vector<uint8_t> data(200000);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(random());
    for (uint32_t offset = 0; offset < 4; offset++)
        for (uint32_t length = 0; length <= 70; length++)
            EXPECT_EQ(Crc32Update(CRC32_START, data.data() + offset, length),
                      crc32(0, data.data() + offset, length))
                << "offset " << offset << " length " << length;
    uLong expected = crc32(0, data.data(), static_cast<uInt>(data.size()));
    EXPECT_EQ(Crc32Update(CRC32_START, data.data(), static_cast<uint32_t>(data.size())), expected);
    uint32_t running = CRC32_START;
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 7 % 16411 + 1) {
        size_t n = std::min(piece, data.size() - at);
        running = Crc32Update(running, data.data() + at, static_cast<uint32_t>(n));
    }
    EXPECT_EQ(running, expected);
}
