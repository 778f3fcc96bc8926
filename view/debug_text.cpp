#include "view/debug_text.h"

#include "engine/hex_dump.h"

namespace {
constexpr char kDirectoryHeading[] = "\r\n\r\n--[ Directory analysis ]--\r\n";
constexpr char kRawHeading[] = "\r\n\r\n--[ Raw directory content]--\r\n";
constexpr size_t kBytesPerLine = 32;
} // namespace

std::string ComposeDebugText(const std::string& volumeAnalysis,
                             const std::string& directoryAnalysis,
                             std::span<const uint8_t> rawTable) {
    std::string text;
    text.reserve(volumeAnalysis.size() + directoryAnalysis.size() + sizeof kDirectoryHeading +
                 sizeof kRawHeading + HexDumpLength(rawTable.size(), kBytesPerLine));
    text += volumeAnalysis;
    text += kDirectoryHeading;
    text += directoryAnalysis;
    text += kRawHeading;
    text += HexDump(rawTable.data(), rawTable.size(), kBytesPerLine, 0);
    return text;
}
