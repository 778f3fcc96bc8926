// What the open sequence and a save do for an exFAT volume beyond what they do for FAT: the
// boot region and its checksum, the up-case table, the checks before writing, and the volume
// block of the analysis.
#include <algorithm>
#include <cerrno>

#include "engine/drive.h"
#include "engine/exfat_boot.h"
#include "engine/exfat_entry_set.h"
#include "engine/exfat_layout.h"
#include "engine/utilities.h"
#include "resources/strings.h"

namespace {

// 0x10000 units at 2 bytes each give 131072 bytes; a declared length above that, or of zero, is
// refused before any read.
constexpr size_t kMaxUpcaseBytes = 0x10000 * 2; // every unit mapped, stored plainly

} // namespace

// Reads the geometry from the boot sector, then reads sectors 0 through kBootChecksumSector and
// checks that region. Only when both pass does it set fsType to exFAT and create an empty up-case
// table, which LoadExfatUpcase fills later. On refusal fsType is not set here.
bool Drive::DetectExfat(uint64_t deviceBytes) {
    auto refuse = [this](const std::string& cause) {
        errorText =
            FormatText("The exFAT volume %s can't be opened: %s", diskText.c_str(), cause.c_str());
        return false;
    };
    const std::string problem = ReadExfatGeometry(bootSector, deviceBytes, geometry);
    if (!problem.empty())
        return refuse(problem);
    // The buffer holds every sector from 0 through the checksum sector.
    std::vector<uint8_t> region(size_t{geometry.bytesPerSector} * (exfat::kBootChecksumSector + 1));
    if (!deviceHandle.ReadAt(0, region.data(), region.size())) {
        lastError = deviceHandle.LastError();
        return refuse(SystemText());
    }
    const std::string damage = CheckExfatBootRegion(region.data(), geometry.bytesPerSector);
    if (!damage.empty())
        return refuse(damage);
    fsType = FsType::Exfat;
    exfatUpcase = std::make_unique<ExfatUpcase>();
    return true;
}

// Finds the clusters that hold length bytes from first, rounding up, so 5000 bytes with 4096-byte
// clusters need 2. The FAT chain is tried first; if it is shorter, the data is taken as one run of
// valid clusters. The result is empty for zero length, more clusters than the volume has, or a run
// that leaves the valid range.
std::vector<uint32_t> Drive::ExfatDataClusters(uint32_t first, uint64_t length) {
    const uint64_t needed = (length + geometry.bytesPerCluster - 1) / geometry.bytesPerCluster;
    std::vector<uint32_t> clusters;
    if (needed == 0 || needed > geometry.clusterCount)
        return clusters;
    // The result code is not used; only how many clusters were collected matters.
    fat.MeasureChain(first, static_cast<uint32_t>(needed), clusters);
    if (clusters.size() < needed) {
        // The FAT holds no chain for it: it is one run of clusters.
        clusters.clear();
        // The loop stops at the first invalid cluster, so a short run is dropped whole just below.
        for (uint32_t i = 0; i < needed && IsValidCluster(first + i); ++i)
            clusters.push_back(first + i);
        if (clusters.size() < needed)
            clusters.clear();
    }
    clusters.resize(std::min<size_t>(clusters.size(), needed));
    return clusters;
}

// Needs the root table loaded: it finds the first up-case entry there, reads its clusters, checks
// the stored checksum and decodes the table. Then it records the up-case and bitmap clusters so
// LoadDirectory refuses any table over them.
bool Drive::LoadExfatUpcase() {
    auto refuse = [this](const std::string& cause) {
        errorText = FormatText("The up-case table of the exFAT volume %s can't be used: %s",
                               diskText.c_str(), cause.c_str());
        return false;
    };
    const std::vector<uint8_t>& table = root->table;
    const uint8_t* entry = nullptr;
    // The scan steps slot by slot and stops at a zero type byte, which ends the directory, or at
    // the table's end.
    for (size_t at = 0; at + kSlotSize <= table.size() && table[at] != 0; at += kSlotSize) {
        if (table[at] == exfat::kTypeUpcase) {
            entry = table.data() + at;
            break;
        }
    }
    if (!entry)
        return refuse("the root folder holds no up-case table entry.");
    const uint32_t stored = LoadLe32(entry + exfat::kTableChecksum);
    const uint32_t first = LoadLe32(entry + exfat::kFirstCluster);
    const uint64_t length = LoadLe64(entry + exfat::kDataLength);
    if (length == 0 || length > kMaxUpcaseBytes)
        return refuse(FormatText("its size of %llu bytes is impossible.",
                                 static_cast<unsigned long long>(length)));
    // The checksum below tells whether these clusters hold its bytes.
    const std::vector<uint32_t> clusters = ExfatDataClusters(first, length);
    if (clusters.empty())
        return refuse(
            FormatText("its clusters from cluster %u lie outside the cluster heap.", first));
    // Whole clusters are read, but the checksum and the decoding cover only the first length
    // bytes.
    std::vector<uint8_t> bytes(clusters.size() * geometry.bytesPerCluster);
    if (!ReadExtents(ChainExtents(clusters), bytes.data()))
        return refuse(SystemText());
    const uint32_t computed = ExfatUpcase::Checksum(bytes.data(), length);
    if (computed != stored)
        return refuse(FormatText("its checksum does not match (%08X stored, %08X computed): the "
                                 "table is damaged.",
                                 stored, computed));
    if (!exfatUpcase->Decode(bytes.data(), length))
        return refuse("its bytes are no up-case table.");
    // No folder's table may lie over the up-case table or an allocation bitmap.
    for (uint32_t cluster : clusters)
        exfatSystemClusters.Insert(cluster);
    // Every bitmap entry before the end marker is recorded; one whose clusters can't be found adds
    // nothing, since ExfatDataClusters returns an empty list.
    for (size_t at = 0; at + kSlotSize <= table.size() && table[at] != 0; at += kSlotSize) {
        if (table[at] == exfat::kTypeBitmap) {
            const std::vector<uint32_t> bitmap =
                ExfatDataClusters(LoadLe32(table.data() + at + exfat::kFirstCluster),
                                  LoadLe64(table.data() + at + exfat::kDataLength));
            for (uint32_t cluster : bitmap)
                exfatSystemClusters.Insert(cluster);
        }
    }
    return true;
}

bool Drive::CheckExfatForWriting() {
    // The boot region was checked at open; the FAT must still be the one it describes.
    uint32_t media = 0;
    // A failed read of entry 0 is refused like a wrong value.
    if (!fat.ReadEntry(0, media) || media != exfat::kMediaFatEntry) {
        errorText = FormatText("The FAT of %s does not start with the media entry F8FFFFFF. "
                               "Nothing was written.",
                               diskText.c_str());
        return false;
    }
    return true;
}

// With no root the label is empty and the root chain shows 0 clusters. The FAT offset is
// reservedSectors × bytesPerSector in 64 bits, for example 2048 × 512 = 0x100000. The serial
// number comes straight from the boot sector.
std::string Drive::ExfatVolumeBlock() const {
    const std::string label = root ? ExfatVolumeLabel(*root) : std::string();
    const uint64_t fatOffset = uint64_t{geometry.reservedSectors} * geometry.bytesPerSector;
    return FormatText(
        "--[ Volume Analysis ]--\r\nFile System: %s\r\nVolume Name: %s\r\nVolume Serial No: "
        "%08lX\r\nVolume Size: %u sectors\r\nGeometry: %u byte per sector, %u sector per "
        "cluster\r\nFAT: %u sectors at offset %08llx (%u FAT%s)\r\nDynamic FAT access "
        "enabled: %s\r\nRoot Directory: cluster %u, %u cluster(s)\r\nDATA: %u clusters at "
        "offset %08x\r\nDeepest directory: %s (%d levels).\r\nBiggest directory: %s (%d files or "
        "directories).\r\n",
        GetFsTypeName(fsType), label.c_str(),
        static_cast<unsigned long>(LoadLe32(bootSector + exfat::kVolumeSerial)),
        static_cast<unsigned>(geometry.totalSectors),
        static_cast<unsigned>(geometry.bytesPerSector),
        static_cast<unsigned>(geometry.sectorsPerCluster),
        static_cast<unsigned>(geometry.sectorsPerFat), static_cast<unsigned long long>(fatOffset),
        static_cast<unsigned>(geometry.fatCount), geometry.fatCount == 1 ? "" : "s",
        fat.IsDynamic() ? "1" : "0", static_cast<unsigned>(geometry.rootCluster),
        static_cast<unsigned>(root ? root->chainLength : 0),
        static_cast<unsigned>(geometry.clusterCount), static_cast<unsigned>(geometry.dataOffset),
        statistics.deepestPath.c_str(), static_cast<int>(statistics.deepestLevel),
        statistics.biggestPath.c_str(), static_cast<int>(statistics.biggestCount));
}
