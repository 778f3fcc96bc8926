// The debug panel's text for a folder: the volume analysis, the folder's directory analysis and
// the hex dump of its raw table (32 bytes a line, first address 0), under their headings, with
// "\r\n" line breaks. The dump is made in pieces, so a long one can be shown while it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr size_t kDumpBytesPerLine = 32;

// Everything before the dump.
std::string DebugTextHead(const std::string& volumeAnalysis, const std::string& directoryAnalysis);
// Dump lines [firstLine, firstLine + lineCount) of a raw table (fewer at its end).
std::string DumpLines(std::span<const uint8_t> rawTable, size_t firstLine, size_t lineCount);
// The whole text.
std::string ComposeDebugText(const std::string& volumeAnalysis,
                             const std::string& directoryAnalysis,
                             std::span<const uint8_t> rawTable);
