/*
 * Builds the debug panel's texts from the open volume's partition info, boot sector, geometry and
 * statistics, and from a folder's children and raw table. The volume text begins with the
 * partition block when that info is valid. exFAT then gets its own block; FAT gets a block filled
 * from the localized IDS_VOLUME_ANALYSIS format. ComposeDirectoryDump and ComposeDebugText join
 * these analyses with the header constants and a hex dump.
 */
#include "engine/analysis.h"

#include <algorithm>
#include <cstring>

#include "engine/codepage.h"
#include "engine/drive.h"
#include "engine/hex_dump.h"
#include "resources/strings.h"

namespace {

// A fixed-width boot-sector text (not zero-terminated): at most width bytes, fewer when a
// zero byte comes first, decoded from the short-name code page.
std::string BootText(const uint8_t* field, size_t width) {
    // A field "MSWIN4.1" has no zero byte, so all 8 bytes are decoded; "ABC" followed by zeros
    // stops at the first zero, giving a length of 3.
    const void* zero = std::memchr(field, 0, width);
    const size_t length = zero ? static_cast<const uint8_t*>(zero) - field : width;
    return DecodeShortName(field, length);
}

// The volume block's format with its cut single-byte fields ("%.8s", "%.11s") taken as
// whole texts: the fields are cut to their width in bytes before decoding, so a character
// beyond ASCII is never split in two.
std::string VolumeFormat() {
    std::string format = LoadString(IDS_VOLUME_ANALYSIS);
    for (const char* cut : {"%.8s", "%.11s"}) {
        // Each search starts again from the front after a replacement; the inserted "%s" matches
        // neither pattern, so the loop ends once no cut field is left.
        for (size_t at = format.find(cut); at != std::string::npos; at = format.find(cut)) {
            format.replace(at, std::strlen(cut), "%s");
        }
    }
    return format;
}

} // namespace

std::string Drive::GetVolumeAnalysis() const {
    std::string text;
    const VolumeGeometry& g = geometry;
    // Both lambdas read little-endian values at byte offsets into the boot sector.
    auto bootWord = [this](uint32_t offset) { return LoadLe16(bootSector + offset); };
    auto bootDword = [this](uint32_t offset) { return LoadLe32(bootSector + offset); };
    if (partitionInfoValid) {
        text =
            FormatString(IDS_PARTITION_ANALYSIS, static_cast<unsigned>(partitionInfo.partitionType),
                         static_cast<unsigned long>(partitionInfo.partitionNumber),
                         static_cast<long long>(partitionInfo.startingOffset),
                         static_cast<long long>(partitionInfo.partitionLength),
                         partitionInfo.recognizedPartition ? "1" : "0",
                         static_cast<unsigned long>(partitionInfo.hiddenSectors),
                         partitionInfo.bootIndicator ? "1" : "0");
    }

    // exFAT returns early because its block is not built from the FAT BIOS parameter block fields
    // read below.
    if (fsType == FsType::Exfat)
        return text + ExfatVolumeBlock();
    const bool fat32 = fsType == FsType::Fat32;
    const unsigned reserved = bootWord(bpb::kReservedSectors);
    // FAT32 keeps sectors per FAT in a 32-bit field; the other FAT types use the 16-bit field.
    const unsigned fatSectors =
        fat32 ? bootDword(bpb::kSectorsPerFat32) : bootWord(bpb::kSectorsPerFat16);
    // Widening to 64 bits before multiplying keeps large volumes from wrapping. With 32 reserved
    // sectors of 512 bytes the FAT starts at byte 16384; with 2 FATs of 1000 sectors, the byte
    // after the last FAT is (32 + 2*1000) * 512 = 1040384.
    const uint64_t fatOffset = uint64_t{reserved} * g.bytesPerSector;
    const uint64_t rootOffset =
        (uint64_t{reserved} + uint64_t{bootSector[bpb::kFatCount]} * fatSectors) * g.bytesPerSector;

    const std::string oemName = BootText(bootSector + bpb::kOemName, 8);
    const std::string fatName = BootText(bootSector + (fat32 ? bpb::kFsName32 : bpb::kFsName16), 8);
    const std::string label = BootText(bootSector + (fat32 ? bpb::kLabel32 : bpb::kLabel16), 11);
    const std::string format = VolumeFormat();
    // The arguments must follow the order of the conversions in the resource format, and the casts
    // must match their types.
    text += FormatText(
        format.c_str(), oemName.c_str(), fatName.c_str(), label.c_str(),
        static_cast<unsigned long>(bootDword(fat32 ? bpb::kSerial32 : bpb::kSerial16)),
        static_cast<unsigned>(g.totalSectors), static_cast<unsigned>(g.bytesPerSector),
        static_cast<unsigned>(g.sectorsPerCluster), GetFsTypeName(fsType), reserved, fatSectors,
        static_cast<unsigned>(fatOffset), fat.IsDynamic() ? "1" : "0",
        static_cast<unsigned>(bootWord(bpb::kRootEntries)), static_cast<unsigned long>(rootOffset),
        static_cast<unsigned>(g.clusterCount), static_cast<unsigned>(g.dataOffset),
        statistics.deepestPath.c_str(), static_cast<int>(statistics.deepestLevel),
        statistics.biggestPath.c_str(), static_cast<int>(statistics.biggestCount));
    return text;
}

std::string Directory::GetDirectoryAnalysis() const {
    std::string text =
        FormatText("Directory table is in %u cluster(s)\r\n", static_cast<unsigned>(chainLength));
    for (const auto& child : children) {
        // exFAT has no short names: its entries show their name alone.
        if (IsExfat()) {
            text += child->longName;
        } else {
            text += child->shortName;
            text += " (";
            text += child->longName;
            text += ')';
        }
        // The first cluster is printed as 8 hex digits: cluster 2 shows as 00000002.
        text += FormatText(" @ Cluster %08lx\r\n", static_cast<unsigned long>(child->firstCluster));
    }
    return text;
}

std::string ComposeDirectoryDump(const Directory& folder) {
    std::string text = folder.GetDirectoryAnalysis();
    text += kRawContentHeader;
    const std::vector<uint8_t> table = folder.RawTable();
    // Only capacity slots are dumped, and never more than RawTable returned. A capacity of 16
    // gives 512 bytes, fewer when the table is shorter.
    const size_t bytes = std::min<size_t>(size_t{folder.capacity} * kSlotSize, table.size());
    text += HexDump(table.data(), bytes, 32, 0);
    return text;
}

std::string ComposeDebugText(const Drive& drive, const Directory& folder) {
    // The order is volume analysis, then the directory header, then the folder's analysis and
    // dump.
    std::string text = drive.GetVolumeAnalysis();
    text += kDirectoryAnalysisHeader;
    text += ComposeDirectoryDump(folder);
    return text;
}
