/*
 * Formats raw bytes as fixed-width text lines of address, hex pairs and printable characters. Two
 * 256-entry tables built at compile time give each byte's hex digit pair and printable form, so
 * the loops only look values up. HexDumpLength sizes the whole text first and HexDump fills a
 * string of exactly that size through a raw pointer, so both must agree on each line's width.
 */
#include "engine/hex_dump.h"

#include <array>

namespace {

// Both tables are built at compile time: the hex digit pair and the printable form of every
// byte value.
struct HexPair {
    char high;
    char low;
};

constexpr char kDigits[] = "0123456789ABCDEF";

constexpr std::array<HexPair, 256> MakeHexPairs() {
    std::array<HexPair, 256> table{};
    for (int value = 0; value < 256; ++value) {
        table[value] = {kDigits[value >> 4], kDigits[value & 0x0F]};
    }
    return table;
}

constexpr std::array<char, 256> MakePrintable() {
    std::array<char, 256> table{};
    for (int value = 0; value < 256; ++value) {
        // Space (32) and 127 both count as printable here.
        table[value] = (value >= 32 && value <= 127) ? static_cast<char>(value) : '.';
    }
    return table;
}

constexpr std::array<HexPair, 256> kHexPairs = MakeHexPairs();
constexpr std::array<char, 256> kPrintable = MakePrintable();

size_t LineLength(size_t bytesPerLine) {
    // 8 address digits, ": ", the space before the characters and CR LF make 13; each byte adds
    // two hex digits and one character; each byte pair adds a space. For 16 bytes: 13 + 48 + 8 =
    // 69.
    return 13 + 3 * bytesPerLine + bytesPerLine / 2;
}

} // namespace

size_t HexDumpLength(size_t count, size_t bytesPerLine) {
    if (bytesPerLine == 0) {
        return 0;
    }
    return (count / bytesPerLine) * LineLength(bytesPerLine);
}

std::string HexDump(const uint8_t* bytes, size_t count, size_t bytesPerLine,
                    uint32_t firstAddress) {
    const size_t length = HexDumpLength(count, bytesPerLine);
    if (length == 0) {
        return {};
    }
    std::string text(length, '\0');
    char* out = text.data();
    const size_t lines = count / bytesPerLine;
    uint32_t address = firstAddress;
    for (size_t line = 0; line < lines; ++line) {
        const uint8_t* row = bytes + line * bytesPerLine;
        for (int shift = 24; shift >= 0; shift -= 8) {
            const HexPair& pair = kHexPairs[(address >> shift) & 0xFF];
            *out++ = pair.high;
            *out++ = pair.low;
        }
        *out++ = ':';
        *out++ = ' ';
        for (size_t i = 0; i < bytesPerLine; ++i) {
            const HexPair& pair = kHexPairs[row[i]];
            *out++ = pair.high;
            *out++ = pair.low;
            if (i % 2 == 1) {
                *out++ = ' ';
            }
        }
        *out++ = ' ';
        for (size_t i = 0; i < bytesPerLine; ++i) {
            *out++ = kPrintable[row[i]];
        }
        *out++ = '\r';
        *out++ = '\n';
        // The 32-bit address wraps past its top value.
        address += static_cast<uint32_t>(bytesPerLine);
    }
    return text;
}
