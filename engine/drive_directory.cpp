// Loading and saving directory tables. A table moves in one transfer per run of adjacent
// clusters of its chain (one for the fixed FAT-12/16 root), through a buffer reused from table
// to table; each Directory keeps only the part of its table that is in use.
#include <algorithm>
#include <cerrno>

#include "engine/drive.h"
#include "engine/folder_walk.h"
#include "engine/table_check.h"
#include "engine/utilities.h"
#include "resources/strings.h"

bool Drive::FailDirectoryLoad(Directory* folder, const std::string& cause) {
    errorText = FormatString(IDS_CANT_LOAD_DIR, folder->longName.c_str(), cause.c_str());
    return false;
}

uint32_t Drive::MaxDirectoryClusters() const {
    if (geometry.bytesPerCluster == 0)
        return 0;
    return std::min<uint32_t>(kMaxDirectorySlots * kSlotSize / geometry.bytesPerCluster,
                              geometry.clusterCount);
}

std::vector<TableExtent> Drive::ChainExtents(const std::vector<uint32_t>& clusters) const {
    std::vector<TableExtent> extents;
    for (size_t i = 0; i < clusters.size();) {
        size_t run = 1;
        while (i + run < clusters.size() && clusters[i + run] == clusters[i] + run)
            ++run;
        extents.push_back({geometry.ClusterOffset(clusters[i]),
                           static_cast<uint32_t>(run * geometry.bytesPerCluster)});
        i += run;
    }
    return extents;
}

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

bool Drive::LoadRootDirectory() {
    if (!IsOpen())
        return false;
    root.reset();
    auto folder = std::make_unique<Directory>();
    folder->flags = DirEntry::Root;
    folder->longName = folder->shortName = diskText;
    folder->depth = 0;

    if (fsType != FsType::Fat32) {
        folder->chainLength = 0;
        folder->firstCluster = UINT32_MAX; // no chain
        root = std::move(folder);
        // Read as whole sectors; only the declared entries are parsed and repacked.
        const size_t bytes = static_cast<size_t>(geometry.rootDirSectors) * geometry.bytesPerSector;
        scratch.resize(bytes);
        const std::vector<TableExtent> extents{
            {uint64_t{geometry.rootDirSector} * geometry.bytesPerSector,
             static_cast<uint32_t>(bytes)}};
        if (!ReadExtents(extents, scratch.data())) {
            errorText = FormatString(IDS_CANT_LOAD_ROOT, SystemText().c_str());
            return false;
        }
        root->AdoptTable(geometry.rootEntries, scratch.data(), bytes);
        root->SetTableProblem(
            CheckDirectoryTable(scratch.data(), geometry.rootEntries, geometry.clusterCount));
        return true;
    }

    // A FAT-32 root is a cluster chain like any folder's table; LoadDirectory follows it,
    // sizes the table and reports what is wrong with the chain.
    folder->firstCluster = geometry.rootCluster;
    root = std::move(folder);
    if (!LoadDirectory(root.get()))
        return false;
    geometry.rootDirSectors = root->chainLength * geometry.sectorsPerCluster;
    return true;
}

bool Drive::LoadDirectory(Directory* folder) {
    if (!IsOpen() || !folder)
        return false;
    std::vector<uint32_t> clusters;
    switch (fat.MeasureChain(folder->firstCluster, MaxDirectoryClusters(), clusters)) {
    case FatTable::ChainResult::Ok:
        break;
    case FatTable::ChainResult::Empty:
        return FailDirectoryLoad(
            folder, FormatText("Its first cluster (%u) lies outside the data area or starts no "
                               "cluster chain.",
                               folder->firstCluster));
    case FatTable::ChainResult::Loop:
        return FailDirectoryLoad(folder, "Its cluster chain loops back on itself.");
    case FatTable::ChainResult::TooLong:
        return FailDirectoryLoad(folder,
                                 "Its cluster chain is longer than a FAT directory table may "
                                 "be (65536 entries).");
    case FatTable::ChainResult::ReadError:
        lastError = fat.LastError();
        return FailDirectoryLoad(folder, SystemText());
    }
    if (claimedClusters) {
        for (uint32_t cluster : clusters) {
            if (claimedClusters->count(cluster))
                return FailDirectoryLoad(
                    folder, FormatText("Its cluster %u also belongs to another folder's table "
                                       "(cross-linked directories).",
                                       cluster));
        }
        claimedClusters->insert(clusters.begin(), clusters.end());
    }

    folder->chainLength = static_cast<uint32_t>(clusters.size());
    const size_t bytes = static_cast<size_t>(geometry.bytesPerCluster) * folder->chainLength;
    scratch.resize(bytes);
    if (!ReadExtents(ChainExtents(clusters), scratch.data()))
        return FailDirectoryLoad(folder, SystemText());
    folder->AdoptTable(static_cast<uint32_t>(bytes / kSlotSize), scratch.data(), bytes);
    folder->SetTableProblem(
        CheckDirectoryTable(scratch.data(), folder->capacity, geometry.clusterCount));
    return true;
}

bool Drive::TableFitsChain(const Directory& folder) const {
    if (folder.HasFlag(DirEntry::Root) && fsType != FsType::Fat32)
        return true;
    const uint64_t bytes = uint64_t{geometry.bytesPerCluster} * folder.chainLength;
    return folder.chainLength != 0 && bytes / kSlotSize >= folder.capacity &&
           folder.TableBytes() >= bytes;
}
