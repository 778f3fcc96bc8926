// Loading and saving directory tables.
#include <cerrno>

#include "engine/drive.h"
#include "engine/utilities.h"
#include "resources/strings.h"

bool Drive::FailDirectoryLoad(Directory* folder, const std::string& cause) {
    errorText = FormatString(IDS_CANT_LOAD_DIR, folder->longName.c_str(), cause.c_str());
    return false;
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
        // Sized to whole sectors; only the declared entries are parsed and repacked.
        folder->ResizeTable(BootWord(bpb::kRootEntries),
                            static_cast<size_t>(rootDirSectors) * bytesPerSector);
        root = std::move(folder);
        if (!ReadSectorRange(rootDirSector, rootDirSectors, root->table.data())) {
            errorText = FormatString(IDS_CANT_LOAD_ROOT, SystemText().c_str());
            return false;
        }
        return true;
    }

    // A FAT-32 root is a cluster chain like any folder's table; LoadDirectory follows it,
    // sizes the table and reports what is wrong with the chain.
    folder->firstCluster = BootDword(bpb::kRootCluster);
    root = std::move(folder);
    if (!LoadDirectory(root.get()))
        return false;
    rootDirSectors = root->chainLength * sectorsPerCluster;
    return true;
}

bool Drive::LoadDirectory(Directory* folder) {
    if (!IsOpen() || !folder)
        return false;
    std::vector<uint32_t> clusters;
    switch (MeasureDirectoryChain(folder->firstCluster, MaxDirectoryClusters(), clusters)) {
    case ChainResult::Ok:
        break;
    case ChainResult::Empty:
        return FailDirectoryLoad(
            folder, FormatText("Its first cluster (%u) lies outside the data area or starts no "
                               "cluster chain.",
                               folder->firstCluster));
    case ChainResult::Loop:
        return FailDirectoryLoad(folder, "Its cluster chain loops back on itself.");
    case ChainResult::TooLong:
        return FailDirectoryLoad(folder,
                                 "Its cluster chain is longer than a FAT directory table may "
                                 "be (65536 entries).");
    case ChainResult::ReadError:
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
    const uint64_t bytes = static_cast<uint64_t>(bytesPerCluster) * folder->chainLength;
    const auto slotsNeeded = static_cast<uint32_t>(bytes / kSlotSize);
    if (folder->capacity < slotsNeeded || folder->table.size() < bytes)
        folder->ResizeTable(slotsNeeded, bytes);

    size_t position = 0;
    for (uint32_t cluster : clusters) {
        if (!ReadCluster(cluster, folder->table.data() + position))
            return FailDirectoryLoad(folder, SystemText());
        position += bytesPerCluster;
    }
    return true;
}

bool Drive::TableFitsChain(const Directory& folder) const {
    if (folder.HasFlag(DirEntry::Root) && fsType != FsType::Fat32)
        return true;
    const uint64_t bytes = static_cast<uint64_t>(bytesPerCluster) * folder.chainLength;
    return folder.chainLength != 0 && bytes / kSlotSize >= folder.capacity &&
           folder.table.size() >= bytes;
}

bool Drive::SaveRootDirectory() {
    if (!IsOpen() || !root)
        return false;
    if (fsType == FsType::Fat32)
        return SaveDirectory(root.get());
    const size_t bytes = static_cast<size_t>(rootDirSectors) * bytesPerSector;
    bool written = false;
    if (root->table.size() >= bytes)
        written = WriteSectorRange(rootDirSector, rootDirSectors, root->table.data());
    else
        lastError = EINVAL;
    if (!written) {
        errorText = FormatString(IDS_CANT_SAVE_ROOT, SystemText().c_str());
        return false;
    }
    return true;
}

bool Drive::SaveDirectory(Directory* folder) {
    if (!IsOpen() || !folder || folder->kind != EntryKind::Folder)
        return false;
    if (folder->HasFlag(DirEntry::Root) && fsType != FsType::Fat32)
        return SaveRootDirectory();
    auto fail = [&](const std::string& cause) {
        errorText = FormatString(IDS_CANT_SAVE_DIR, folder->longName.c_str(), cause.c_str());
        return false;
    };
    // A table that no longer fits its chain is refused and nothing is written.
    if (!TableFitsChain(*folder))
        return fail(FormatText("The table of %u entries no longer fits the %u cluster(s) of its "
                               "chain; nothing was written.",
                               folder->capacity, folder->chainLength));
    // Follow the whole chain before writing anything, so a chain that cannot be followed
    // leaves the table on disk as it was.
    std::vector<uint32_t> clusters;
    if (MeasureDirectoryChain(folder->firstCluster, MaxDirectoryClusters(), clusters) !=
            ChainResult::Ok ||
        clusters.size() != folder->chainLength) {
        if (fatReadFailed)
            return fail(SystemText());
        return fail("Its cluster chain no longer matches the loaded table.");
    }
    size_t position = 0;
    for (uint32_t cluster : clusters) {
        if (!WriteCluster(cluster, folder->table.data() + position))
            return fail(SystemText());
        position += bytesPerCluster;
    }
    return true;
}

bool Drive::SaveDirectoryTree(Directory* folder) {
    if (!IsOpen() || !folder)
        return false;
    if (folder == root.get() && !SaveRootDirectory())
        return false;
    std::vector<Directory*> stack{folder};
    while (!stack.empty()) {
        Directory* current = stack.back();
        stack.pop_back();
        if (current != root.get() && !SaveDirectory(current)) {
            CloseDisk(); // keeps the message unless the close itself fails
            return false;
        }
        for (auto& child : current->children)
            if (child->kind == EntryKind::Folder)
                stack.push_back(static_cast<Directory*>(child.get()));
    }
    return true;
}
