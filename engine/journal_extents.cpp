/*
 * Checks a journal's extents against the directory tables reachable on the volume, walked
 * breadth-first from the root. Walker flattens every table's extents into one wanted list, with a
 * covered flag for each and a count left. Walk reads the boot sector and FAT, turns each queued
 * folder into byte runs and hands them to Visit, which marks the extents inside them and queues
 * the folders the table names. Uncovered maps the flags back to tables in the same flattened
 * order.
 */
#include "engine/journal_extents.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "engine/exfat_boot.h"
#include "engine/exfat_layout.h"
#include "engine/fat_layout.h"
#include "engine/fat_table.h"
#include "engine/volume_geometry.h"
#include "platform/block_device.h"
#include "resources/strings.h"

namespace {

// A folder still to walk: its first cluster, and for exFAT whether its table is one run of
// clusters of the given length that the FAT holds no chain for.
struct Pending {
    uint32_t first = 0;
    bool contiguous = false;
    uint64_t bytes = 0;
};

// A byte range on the device, begin included, end excluded.
struct Run {
    uint64_t begin = 0;
    uint64_t end = 0;
};

class Walker {
public:
    // Flattened table by table, extent by extent; Uncovered counts through the tables in the same
    // order to find the table a flag belongs to.
    Walker(BlockDevice& device, const PendingJournal& journal) : device(device), journal(journal) {
        for (const JournalTable& table : journal.tables)
            for (const TableExtent& extent : table.extents)
                wanted.push_back({extent.offset, extent.offset + extent.length});
        covered.assign(wanted.size(), false);
        left = wanted.size();
    }

    bool Walk(std::string& error) {
        uint8_t boot[bpb::kBootSectorSize];
        uint64_t deviceBytes = 0;
        if (!device.GetSize(deviceBytes) || !device.ReadAt(0, boot, sizeof boot)) {
            error = "its boot sector can't be read";
            return false;
        }
        if (IsExfatBootSector(boot)) {
            // A non-empty text from ReadExfatGeometry means the boot sector was rejected.
            if (!ReadExfatGeometry(boot, deviceBytes, geometry).empty()) {
                error = "its boot sector describes no exFAT volume";
                return false;
            }
            type = FsType::Exfat;
        } else {
            type = DetectFileSystem(boot, deviceBytes, false, geometry);
            if (type != FsType::Fat12 && type != FsType::Fat16 && type != FsType::Fat32) {
                error = "its boot sector describes no FAT volume";
                return false;
            }
        }
        auto read = [this](uint32_t first, uint32_t count, uint8_t* out) {
            return device.ReadAt(uint64_t{first} * geometry.bytesPerSector, out,
                                 size_t{count} * geometry.bytesPerSector);
        };
        if (!fat.Load(type, geometry.clusterCount, geometry.reservedSectors, geometry.sectorsPerFat,
                      geometry.bytesPerSector, read)) {
            error = "its FAT can't be read";
            return false;
        }
        // Caps the clusters taken for one table, so a looping or overlong chain ends: the largest
        // table the format allows, but never more clusters than the volume has.
        const uint64_t maxBytes = type == FsType::Exfat ? exfat::kMaxDirectoryBytes
                                                        : uint64_t{kMaxDirectorySlots} * kSlotSize;
        maxClusters = static_cast<uint32_t>(
            std::min<uint64_t>(maxBytes / geometry.bytesPerCluster, geometry.clusterCount));
        // FAT-12 and FAT-16 keep the root in a fixed region outside the clusters, so it is visited
        // at once as one run; the other types queue the root cluster instead.
        if (type == FsType::Fat12 || type == FsType::Fat16) {
            const uint64_t begin = uint64_t{geometry.rootDirSector} * geometry.bytesPerSector;
            Visit({{begin, begin + uint64_t{geometry.rootDirSectors} * geometry.bytesPerSector}});
        } else {
            queue.push_back({geometry.rootCluster, false, 0});
        }
        while (left > 0 && !queue.empty()) {
            const Pending next = queue.front();
            queue.pop_front();
            // Invalid first clusters and folders already walked are skipped; seen stops folders
            // that name each other from being walked forever.
            if (!geometry.IsValidCluster(next.first) || !seen.insert(next.first).second)
                continue;
            std::vector<uint32_t> clusters;
            if (next.contiguous) {
                // Rounded up: 5000 bytes in 4096-byte clusters gives 2 clusters, then cut at
                // maxClusters and at the first invalid cluster.
                const uint64_t count =
                    (next.bytes + geometry.bytesPerCluster - 1) / geometry.bytesPerCluster;
                for (uint64_t i = 0; i < std::min<uint64_t>(count, maxClusters) &&
                                     geometry.IsValidCluster(next.first + static_cast<uint32_t>(i));
                     ++i)
                    clusters.push_back(next.first + static_cast<uint32_t>(i));
            } else {
                fat.MeasureChain(next.first, maxClusters, clusters);
            }
            std::vector<Run> runs;
            // Adjacent clusters merge into one run: clusters at offsets 65536 and 69632 of 4096
            // bytes each become one run of 8192 bytes, so an extent spanning both is found.
            for (uint32_t cluster : clusters) {
                const uint64_t begin = geometry.ClusterOffset(cluster);
                if (!runs.empty() && runs.back().end == begin)
                    runs.back().end += geometry.bytesPerCluster;
                else
                    runs.push_back({begin, begin + geometry.bytesPerCluster});
            }
            Visit(runs);
        }
        return true;
    }

    // The first table whose extents were not all found, or nullptr.
    const JournalTable* Uncovered() const {
        size_t at = 0;
        for (const JournalTable& table : journal.tables)
            for (size_t i = 0; i < table.extents.size(); ++i, ++at)
                if (!covered[at])
                    return &table;
        return nullptr;
    }

private:
    // A table found at runs: marks the wanted extents inside it and queues its folders, named
    // on the device or in the journal's bytes of it from before the save.
    void Visit(const std::vector<Run>& runs) {
        // A folder whose chain gave no clusters has nothing to mark or read.
        if (runs.empty())
            return;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (covered[i])
                continue;
            for (const Run& run : runs) {
                // An extent counts only when it lies wholly inside one run; one straddling two
                // runs stays uncovered.
                if (wanted[i].begin >= run.begin && wanted[i].end <= run.end) {
                    covered[i] = true;
                    --left;
                    break;
                }
            }
        }
        std::vector<uint8_t> bytes;
        for (const Run& run : runs) {
            const size_t at = bytes.size();
            bytes.resize(at + (run.end - run.begin));
            // After a failed read the partial run is dropped and folders are queued from the bytes
            // read so far.
            if (!device.ReadAt(run.begin, bytes.data() + at, run.end - run.begin)) {
                bytes.resize(at);
                break;
            }
        }
        QueueFolders(bytes);
        // A journal table that starts where this one does also queues the folders its original
        // bytes named, so folders the save took out of this table are still walked.
        for (const JournalTable& table : journal.tables)
            if (!table.extents.empty() && table.extents.front().offset == runs.front().begin)
                QueueFolders(table.original);
    }

    void QueueFolders(const std::vector<uint8_t>& table) {
        for (size_t at = 0; at + kSlotSize <= table.size(); at += kSlotSize) {
            const uint8_t* slot = table.data() + at;
            // A zero first byte ends the table, in FAT and exFAT alike.
            if (slot[0] == 0)
                break;
            if (type == FsType::Exfat) {
                // exFAT: a folder is a file entry with the directory attribute followed by a
                // stream entry, which gives its first cluster, whether it lacks a FAT chain, and
                // its length.
                if (slot[0] != exfat::kTypeFile || at + 2 * kSlotSize > table.size() ||
                    slot[kSlotSize] != exfat::kTypeStream ||
                    !(LoadLe16(slot + exfat::kFileAttributes) & kAttrDirectory))
                    continue;
                const uint8_t* stream = slot + kSlotSize;
                queue.push_back({LoadLe32(stream + exfat::kFirstCluster),
                                 (stream[exfat::kStreamFlags] & exfat::kNoFatChain) != 0,
                                 LoadLe64(stream + exfat::kDataLength)});
                continue;
            }
            const uint8_t attributes = slot[kDirAttributes];
            // Skips deleted slots, dot entries, long-name parts, the volume label and anything
            // that is not a folder.
            if (slot[0] == kSlotDeleted || slot[0] == '.' ||
                (attributes & kAttrLongNameMask) == kAttrLongName || (attributes & kAttrVolume) ||
                !(attributes & kAttrDirectory))
                continue;
            uint32_t first = LoadLe16(slot + kDirFirstClusterLow);
            // Only FAT-32 has the high half of the first cluster.
            if (type == FsType::Fat32)
                first |= uint32_t{LoadLe16(slot + kDirFirstClusterHigh)} << 16;
            queue.push_back({first, false, 0});
        }
    }

    BlockDevice& device;
    const PendingJournal& journal;
    FsType type = FsType::Unknown;
    VolumeGeometry geometry;
    FatTable fat;
    uint32_t maxClusters = 0;
    std::vector<Run> wanted;
    std::vector<bool> covered;
    size_t left = 0;
    std::deque<Pending> queue;
    std::unordered_set<uint32_t> seen;
};

} // namespace

bool JournalExtentsAreDirectoryTables(BlockDevice& device, const PendingJournal& journal,
                                      std::string& folder, std::string& error) {
    Walker walker(device, journal);
    if (!walker.Walk(error))
        return false;
    if (const JournalTable* table = walker.Uncovered()) {
        folder = table->folder;
        return false;
    }
    return true;
}
