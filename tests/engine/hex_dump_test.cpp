/*
 * Checks the text HexDump builds. Each line is an eight-digit upper-case hex address and a colon,
 * the bytes as space-separated four-digit pairs, two spaces, a printable column and CRLF.
 * HexDumpLength must predict the same size. Only whole lines are written, addresses wrap at 32
 * bits, and a zero width yields nothing.
 */
#include "engine/hex_dump.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Counts upward from first, wrapping within uint8_t.
std::vector<uint8_t> Sequence(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(HexDumpTest, OneLineOfSixteenLetters) {
    const auto bytes = Sequence(16, 0x41);
    const std::string text = HexDump(bytes.data(), bytes.size(), 16, 0x100);
    EXPECT_EQ(text, "00000100: 4142 4344 4546 4748 494A 4B4C 4D4E 4F50  ABCDEFGHIJKLMNOP\r\n");
    // 10 for address and colon, 39 for eight pairs and their seven spaces, 2 spaces, 16 characters
    // and CRLF: 69.
    EXPECT_EQ(text.size(), 69u);
}

TEST(HexDumpTest, LastPartialLineIsNotDumped) {
    const auto bytes = Sequence(40, 0);
    // 40 bytes at 32 per line give one full line; the trailing 8 are dropped.
    const std::string text = HexDump(bytes.data(), bytes.size(), 32, 0);
    EXPECT_EQ(text,
              "00000000: 0001 0203 0405 0607 0809 0A0B 0C0D 0E0F 1011 1213 1415 1617 1819 1A1B "
              "1C1D 1E1F  ................................\r\n");
}

TEST(HexDumpTest, AddressesAdvanceByLineAndShowUpperCase) {
    const auto bytes = Sequence(64, 0xC0);
    const std::string text = HexDump(bytes.data(), bytes.size(), 16, 0xABCDEFF0u);
    ASSERT_EQ(text.size(), 4 * 69u);
    EXPECT_EQ(text.substr(0, 10), "ABCDEFF0: ");
    // The second line's address is 0xABCDEFF0 + 0x10, and its first byte is 0xC0 + 16 = 0xD0.
    EXPECT_EQ(text.substr(69, 10), "ABCDF000: ");
    EXPECT_EQ(text.substr(69 + 10, 5), "D0D1 ");
    EXPECT_EQ(text.substr(3 * 69, 10), "ABCDF020: ");
}

TEST(HexDumpTest, AddressesAreThirtyTwoBit) {
    const auto bytes = Sequence(32, 0);
    const std::string text = HexDump(bytes.data(), bytes.size(), 16, 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x10 wraps to zero.
    EXPECT_EQ(text.substr(69, 10), "00000000: ");
}

TEST(HexDumpTest, PrintableFormOfBoundaryBytes) {
    const std::vector<uint8_t> bytes = {31, 32, 126, 127, 128, 255, 0, 'a'};
    const std::string text = HexDump(bytes.data(), bytes.size(), 8, 0);
    // 31, 128, 255 and 0 show as dots; 32, 126 and 'a' show as themselves.
    EXPECT_EQ(text, std::string("00000000: 1F20 7E7F 80FF 0061  .") + " ~\x7f...a\r\n");
}

TEST(HexDumpTest, LineLengthFollowsBytesPerLine) {
    const struct {
        size_t count;
        size_t perLine;
        size_t length;
    } cases[] = {
        {512 * 32, 32, 512 * 125}, // a 512-slot table: 512 lines
        {0, 32, 0},
        {31, 32, 0},
        {3, 3, 13 + 9 + 1}, // odd width: one pair separator
        {10, 0, 0},         // no bytes per line: nothing, never a division by zero
    };
    // At 32 per line, a line is 10 + 64 + 15 + 2 + 32 + 2 = 125 characters, so 512 lines make 512
    // × 125.
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes(c.count, 0x55);
        const std::string text = HexDump(bytes.data(), bytes.size(), c.perLine, 0);
        EXPECT_EQ(text.size(), c.length) << c.count << " bytes at " << c.perLine;
        EXPECT_EQ(HexDumpLength(c.count, c.perLine), c.length);
    }
}

} // namespace
