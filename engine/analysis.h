// The debug panel's texts: the volume analysis (Drive::GetVolumeAnalysis), a folder's table
// analysis (Directory::GetDirectoryAnalysis, both defined in analysis.cpp) and their
// composition with a hex dump of the raw table. All with CR LF line ends.
#pragma once

#include <string>

class Directory;
class Drive;

// The header between a folder's analysis and the dump of its table.
inline constexpr char kRawContentHeader[] = "\r\n\r\n--[ Raw directory content]--\r\n";
// The header between the volume analysis and a folder's analysis.
inline constexpr char kDirectoryAnalysisHeader[] = "\r\n\r\n--[ Directory analysis ]--\r\n";

// The folder's analysis, the raw-content header and the dump of its whole table
// (capacity * 32 bytes, 32 bytes per line, first address 0).
std::string ComposeDirectoryDump(const Directory& folder);

// The debug panel's text for a folder: the volume analysis, the directory-analysis header
// and ComposeDirectoryDump.
std::string ComposeDebugText(const Drive& drive, const Directory& folder);
