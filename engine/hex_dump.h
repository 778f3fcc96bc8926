// Hexadecimal dump of raw bytes, as the debug panel shows a directory table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One line per full group of bytesPerLine bytes (a last partial group is not dumped):
// the address (8 upper-case hex digits), ": ", the bytes as upper-case hex in pairs, a space,
// the bytes as characters (32..127 as themselves, others as '.'), CR LF.
// Each line has 13 + 3 * bytesPerLine + bytesPerLine / 2 characters. Addresses are 32-bit and
// start at firstAddress. bytesPerLine 0 gives an empty text.
std::string HexDump(const uint8_t* bytes, size_t count, size_t bytesPerLine, uint32_t firstAddress);

// The exact length of HexDump's text for these arguments.
size_t HexDumpLength(size_t count, size_t bytesPerLine);
