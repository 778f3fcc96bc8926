// Loading and saving directory tables. A table moves in one transfer per run of adjacent
// clusters of its chain (one for the fixed FAT-12/16 root), through a buffer reused from table
// to table; each Directory keeps only the part of its table that is in use.
#include <algorithm>
#include <cerrno>

#include "engine/drive.h"
#include "engine/exfat_entry_set.h"
#include "engine/exfat_layout.h"
#include "engine/folder_walk.h"
#include "engine/table_check.h"
#include "engine/utilities.h"
#include "resources/strings.h"

// Always returns false, so a failing load can end with `return FailDirectoryLoad(...)`; errorText
// names the folder by its long name and carries the cause.
bool Drive::FailDirectoryLoad(Directory* folder, const std::string& cause) {
    errorText = FormatString(IDS_CANT_LOAD_DIR, folder->longName.c_str(), cause.c_str());
    return false;
}

// Caps how many clusters a directory chain may have: the format's largest table in bytes divided
// by the cluster size, rounded down, and never more than clusterCount. For example, 2 MiB allowed
// with 4096-byte clusters gives 512, unless the volume has fewer clusters.
uint32_t Drive::MaxDirectoryClusters() const {
    // A zero cluster size would divide by zero below; the cap is then 0.
    if (geometry.bytesPerCluster == 0)
        return 0;
    const uint64_t maxBytes = fsType == FsType::Exfat ? exfat::kMaxDirectoryBytes
                                                      : uint64_t{kMaxDirectorySlots} * kSlotSize;
    // The min is taken in 64 bits, so the narrowed result is at most clusterCount.
    return static_cast<uint32_t>(
        std::min<uint64_t>(maxBytes / geometry.bytesPerCluster, geometry.clusterCount));
}

// Turns a chain into transfers: each run of consecutive cluster numbers becomes one extent at its
// first cluster's byte offset. For example, clusters {5,6,7,10} give two extents, three clusters
// from 5 and one from 10. Extents keep chain order, so reading them one after another lays the
// table out in order. An empty chain gives no extents.
std::vector<TableExtent> Drive::ChainExtents(const std::vector<uint32_t>& clusters) const {
    std::vector<TableExtent> extents;
    for (size_t i = 0; i < clusters.size();) {
        size_t run = 1;
        // A run goes on only while each next cluster is exactly one higher; a repeated or lower
        // number starts a new extent.
        while (i + run < clusters.size() && clusters[i + run] == clusters[i] + run)
            ++run;
        extents.push_back({geometry.ClusterOffset(clusters[i]),
                           static_cast<uint32_t>(run * geometry.bytesPerCluster)});
        i += run;
    }
    return extents;
}

// destination must hold the sum of all extent lengths, filled in extent order. The first failed
// read stops the loop, keeps the device's error in lastError for SystemText, and leaves earlier
// extents already copied.
bool Drive::ReadExtents(const std::vector<TableExtent>& extents, uint8_t* destination) {
    errorText.clear();
    for (const TableExtent& extent : extents) {
        if (!deviceHandle.ReadAt(extent.offset, destination, extent.length)) {
            lastError = deviceHandle.LastError();
            return false;
        }
        destination += extent.length;
    }
    return true;
}

// A read-only drive is refused with EROFS before any transfer. A failure part way leaves the
// earlier extents written on the device.
bool Drive::WriteExtents(const std::vector<TableExtent>& extents, const uint8_t* source) {
    errorText.clear();
    if (readOnly) {
        lastError = EROFS;
        return false;
    }
    for (const TableExtent& extent : extents) {
        if (!deviceHandle.WriteAt(extent.offset, source, extent.length)) {
            lastError = deviceHandle.LastError();
            return false;
        }
        source += extent.length;
    }
    return true;
}

// Rebuilds the root folder from the device: a fixed FAT-12/16 root is read in one transfer, any
// other root through LoadDirectory.
bool Drive::LoadRootDirectory() {
    if (!IsOpen())
        return false;
    // root is assigned before each read below, so after a failed read it holds a folder without a
    // loaded table.
    root.reset();
    auto folder = std::make_unique<Directory>();
    folder->flags = DirEntry::Root;
    folder->longName = folder->shortName = diskText;
    folder->depth = 0;
    if (fsType == FsType::Exfat)
        folder->exfatUpcase = exfatUpcase.get();

    if (HasFixedRoot()) {
        folder->chainLength = 0;
        // With chainLength 0 and no first cluster, TableFitsChain and PlanTableWrite take the
        // fixed-root path for this folder.
        folder->firstCluster = UINT32_MAX; // no chain
        root = std::move(folder);
        // Read as whole sectors; only the declared entries are parsed and repacked.
        const size_t bytes = static_cast<size_t>(geometry.rootDirSectors) * geometry.bytesPerSector;
        // scratch is shared by every load and keeps its capacity between tables.
        scratch.resize(bytes);
        const std::vector<TableExtent> extents{
            {uint64_t{geometry.rootDirSector} * geometry.bytesPerSector,
             static_cast<uint32_t>(bytes)}};
        if (!ReadExtents(extents, scratch.data())) {
            errorText = FormatString(IDS_CANT_LOAD_ROOT, SystemText().c_str());
            return false;
        }
        // The table takes rootEntries slots, not the whole sector count read.
        root->AdoptTable(geometry.rootEntries, scratch.data(), bytes);
        // A problem found here does not fail the load; it is kept on the folder, and
        // JournalOriginals refuses to save a folder that has one.
        root->SetTableProblem(
            CheckDirectoryTable(scratch.data(), geometry.rootEntries, geometry.clusterCount));
        return true;
    }

    // A FAT-32 or exFAT root is a cluster chain like any folder's table; LoadDirectory follows it,
    // sizes the table and reports what is wrong with the chain.
    folder->firstCluster = geometry.rootCluster;
    root = std::move(folder);
    if (!LoadDirectory(root.get()))
        return false;
    // For a chained root, rootDirSectors is set from the chain, for example 3 clusters of 8
    // sectors give 24.
    geometry.rootDirSectors = root->chainLength * geometry.sectorsPerCluster;
    return true;
}

// Fills clusters with the table's cluster numbers in chain order. It returns false with cause set
// when the table can't be loaded, and true with damage set when the chain is usable but its end is
// damaged. cause is not cleared here.
bool Drive::DirectoryClusters(const Directory* folder, std::vector<uint32_t>& clusters,
                              std::string& cause, std::string& damage) {
    clusters.clear();
    damage.clear();
    const uint32_t maxClusters = MaxDirectoryClusters();
    // An exFAT folder gives its size in its stream extension; when that also says "no FAT
    // chain", the table is one run of clusters and the FAT holds nothing for it.
    const uint8_t* stream = folder->slots.size() > 1 ? folder->slots[1] : nullptr;
    const bool exfatFolder = fsType == FsType::Exfat && stream;
    uint64_t exfatClusters = 0;
    if (exfatFolder) {
        const uint64_t bytes = LoadLe64(stream + exfat::kDataLength);
        // For example, 12288 bytes with 4096-byte clusters is 3 clusters; 10000 bytes is refused
        // below.
        exfatClusters = bytes / geometry.bytesPerCluster;
        if (bytes == 0 || bytes % geometry.bytesPerCluster) {
            cause = FormatText("Its size (%llu bytes) is no whole number of clusters.",
                               static_cast<unsigned long long>(bytes));
            return false;
        }
        if (exfatClusters > maxClusters) {
            cause = "It is larger than a directory table may be (256 MiB).";
            return false;
        }
        if (stream[exfat::kStreamFlags] & exfat::kNoFatChain) {
            const uint32_t first = folder->firstCluster;
            // Clusters are numbered from 2, so first - 2 is the run's index in the heap, and its
            // end must not pass clusterCount. With clusterCount 1000, a run of 3 from cluster 1000
            // gives 998 + 3 = 1001 and is refused, because it would need cluster 1002. The sum is
            // taken in 64 bits.
            if (!IsValidCluster(first) || first - 2 + exfatClusters > geometry.clusterCount) {
                cause = FormatText("Its %llu clusters from cluster %u lie outside the cluster "
                                   "heap.",
                                   static_cast<unsigned long long>(exfatClusters), first);
                return false;
            }
            for (uint32_t i = 0; i < exfatClusters; ++i)
                clusters.push_back(first + i);
            return true;
        }
    }
    switch (fat.MeasureChain(folder->firstCluster, maxClusters, clusters, true)) {
    case FatTable::ChainResult::Ok:
        break;
    // The chain is kept as measured and the load goes on; only damage records the problem.
    case FatTable::ChainResult::DamagedEnd: {
        // fsck.fat takes such a cluster for the chain's end and keeps it; so is it read here,
        // but a table whose chain is damaged is never written.
        uint32_t link = 0;
        fat.ReadEntry(clusters.back(), link);
        damage = FormatText("Its cluster chain is damaged: the FAT entry of its last cluster "
                            "(%u) marks that cluster %s instead of ending the chain.",
                            clusters.back(), link == 0 ? "free" : "bad");
        break;
    }
    case FatTable::ChainResult::Empty:
        cause = FormatText("Its first cluster (%u) lies outside the data area or starts no "
                           "cluster chain.",
                           folder->firstCluster);
        return false;
    case FatTable::ChainResult::Loop:
        cause = "Its cluster chain loops back on itself.";
        return false;
    case FatTable::ChainResult::TooLong:
        cause = fsType == FsType::Exfat
                    ? "Its cluster chain is longer than a directory table may be (256 MiB)."
                    : "Its cluster chain is longer than a FAT directory table may be (65536 "
                      "entries).";
        return false;
    case FatTable::ChainResult::ReadError:
        // Copies the FAT's error into lastError so SystemText describes the failed read.
        lastError = fat.LastError();
        cause = SystemText();
        return false;
    }
    // A FAT-chained exFAT folder must have exactly as many clusters as its size implies.
    if (exfatFolder && clusters.size() != exfatClusters) {
        cause = FormatText("Its cluster chain has %zu clusters, but its size says %llu.",
                           clusters.size(), static_cast<unsigned long long>(exfatClusters));
        return false;
    }
    return true;
}

// Loads a folder's table. It finds the chain, refuses clusters that belong to exFAT system data or
// to a table already claimed, reads the table into scratch, lets the folder adopt it, and checks
// it.
bool Drive::LoadDirectory(Directory* folder) {
    if (!IsOpen() || !folder)
        return false;
    std::vector<uint32_t> clusters;
    std::string cause, damage;
    if (!DirectoryClusters(folder, clusters, cause, damage))
        return FailDirectoryLoad(folder, cause);
    for (uint32_t cluster : clusters) {
        // exfatSystemClusters is filled by LoadExfatUpcase with the up-case table's and the
        // allocation bitmaps' clusters.
        if (exfatSystemClusters.Contains(cluster))
            return FailDirectoryLoad(
                folder, FormatText("Its cluster %u holds the volume's up-case table or "
                                   "allocation bitmap.",
                                   cluster));
    }
    // All clusters are checked before any is inserted, so a refused folder claims none. They are
    // claimed before the read below and stay claimed if that read fails.
    if (claimedClusters) {
        for (uint32_t cluster : clusters) {
            if (claimedClusters->Contains(cluster))
                return FailDirectoryLoad(
                    folder, FormatText("Its cluster %u also belongs to another folder's table "
                                       "(cross-linked directories).",
                                       cluster));
        }
        for (uint32_t cluster : clusters)
            claimedClusters->Insert(cluster);
    }

    folder->chainLength = static_cast<uint32_t>(clusters.size());
    // For example, 3 clusters of 4096 bytes give 12288 bytes; capacity is that size in whole
    // slots.
    const size_t bytes = static_cast<size_t>(geometry.bytesPerCluster) * folder->chainLength;
    scratch.resize(bytes);
    if (!ReadExtents(ChainExtents(clusters), scratch.data()))
        return FailDirectoryLoad(folder, SystemText());
    folder->AdoptTable(static_cast<uint32_t>(bytes / kSlotSize), scratch.data(), bytes);
    const std::string problem =
        fsType == FsType::Exfat
            ? CheckExfatTable(scratch.data(), folder->capacity, geometry.clusterCount)
            : CheckDirectoryTable(scratch.data(), folder->capacity, geometry.clusterCount);
    // A damaged exFAT entry set or chain refuses the open: its sets could not be moved whole.
    if (fsType == FsType::Exfat && !(damage.empty() && problem.empty()))
        return FailDirectoryLoad(folder, damage.empty() ? problem : damage);
    // On FAT the load succeeds, and the chain damage text wins over the table's own problem.
    folder->SetTableProblem(damage.empty() ? problem : damage);
    return true;
}

// True for a fixed root. Otherwise the chain must be non-empty, hold capacity slots, and the
// folder's table must be at least the chain's byte size, since a save writes the whole chain.
bool Drive::TableFitsChain(const Directory& folder) const {
    if (folder.HasFlag(DirEntry::Root) && HasFixedRoot())
        return true;
    const uint64_t bytes = uint64_t{geometry.bytesPerCluster} * folder.chainLength;
    return folder.chainLength != 0 && bytes / kSlotSize >= folder.capacity &&
           folder.TableBytes() >= bytes;
}
