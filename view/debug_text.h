// The debug panel's text for a folder.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The volume analysis, the folder's directory analysis and the hex dump of its raw table
// (32 bytes a line, first address 0), under their headings; "\r\n" line breaks.
std::string ComposeDebugText(const std::string& volumeAnalysis,
                             const std::string& directoryAnalysis,
                             std::span<const uint8_t> rawTable);
