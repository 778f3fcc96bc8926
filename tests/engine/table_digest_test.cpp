#include "engine/table_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

uint64_t DigestOf(const std::string& text) {
    return TableDigest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Published XXH64 values (seed 0): the empty input, the tail steps alone, and the four lanes
// with a 4-byte and a 1-byte tail.
TEST(TableDigestTest, MatchesXxh64) {
    EXPECT_EQ(DigestOf(""), 0xEF46DB3751D8E999ull);
    EXPECT_EQ(DigestOf("abc"), 0x44BC2CF5AD770999ull);
    EXPECT_EQ(DigestOf("Nobody inspects the spammish repetition"), 0xFBCEA83C8A378BF1ull);
    std::string longInput;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c)
            longInput += static_cast<char>(c);
    longInput += "xy";
    EXPECT_EQ(DigestOf(longInput), 0x36071343C81B93E1ull);
}

// A table that differs from its saved bytes in one bit anywhere, or by one trailing zero slot,
// gets another digest.
TEST(TableDigestTest, EveryBitAndTheLengthCount) {
    std::vector<uint8_t> table(4 * 32);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i * 7);
    const uint64_t digest = TableDigest(table.data(), table.size());
    for (size_t bit = 0; bit < table.size() * 8; ++bit) {
        table[bit / 8] ^= static_cast<uint8_t>(1u << bit % 8);
        EXPECT_NE(TableDigest(table.data(), table.size()), digest) << "bit " << bit;
        table[bit / 8] ^= static_cast<uint8_t>(1u << bit % 8);
    }
    table.resize(table.size() + 32, 0);
    EXPECT_NE(TableDigest(table.data(), table.size()), digest);
}

} // namespace
