/*
 * Builds the debug panel's text from two analysis strings and a raw table, either as a whole or as
 * a head plus slices of the hex dump that can be made one after another.
 */
#include "view/debug_text.h"

#include "engine/hex_dump.h"

#include <algorithm>

std::string DebugTextHead(const std::string& volumeAnalysis, const std::string& directoryAnalysis) {
    return volumeAnalysis + "\r\n\r\n--[ Directory analysis ]--\r\n" + directoryAnalysis +
           "\r\n\r\n--[ Raw directory content]--\r\n";
}

std::string DumpLines(std::span<const uint8_t> rawTable, size_t firstLine, size_t lineCount) {
    // Only whole 32-byte lines count, so a trailing partial line is never dumped. For a 100-byte
    // table, lines is 3; firstLine 2 with lineCount 512 gives count 1, dumped from address 64.
    const size_t lines = rawTable.size() / kDumpBytesPerLine;
    if (firstLine >= lines) {
        return {};
    }
    const size_t count = std::min(lineCount, lines - firstLine);
    return HexDump(rawTable.data() + firstLine * kDumpBytesPerLine, count * kDumpBytesPerLine,
                   kDumpBytesPerLine, static_cast<uint32_t>(firstLine * kDumpBytesPerLine));
}

std::string ComposeDebugText(const std::string& volumeAnalysis,
                             const std::string& directoryAnalysis,
                             std::span<const uint8_t> rawTable) {
    return DebugTextHead(volumeAnalysis, directoryAnalysis) +
           DumpLines(rawTable, 0, rawTable.size() / kDumpBytesPerLine);
}
