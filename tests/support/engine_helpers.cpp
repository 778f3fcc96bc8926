/*
 * Links the tests to the engine's Drive and Directory tree. It opens an image, lists names the way
 * mdir shows them, walks the folders, and turns loaded directory tables into image byte ranges
 * that can be set against DifferingRanges.
 */
#include "support/engine_helpers.h"

bool OpenImage(Drive& drive, const std::string& path) {
    return drive.OpenDisk(path, path + "/");
}

std::vector<std::string> EngineNames(const Directory& folder) {
    std::vector<std::string> names;
    for (const auto& child : folder.children) {
        if (child->kind == EntryKind::Dot || child->kind == EntryKind::Volume)
            continue;
        std::string name = child->longName;
        if (!name.empty() && name.back() == '\\')
            name.pop_back();
        names.push_back(name);
    }
    return names;
}

std::vector<Directory*> AllFolders(Directory* root) {
    std::vector<Directory*> result;
    std::vector<Directory*> stack{root};
    while (!stack.empty()) {
        Directory* folder = stack.back();
        stack.pop_back();
        result.push_back(folder);
        // Children are pushed in reverse so the first child is popped next, which gives a
        // pre-order walk in table order.
        for (auto it = folder->children.rbegin(); it != folder->children.rend(); ++it)
            if ((*it)->kind == EntryKind::Folder)
                stack.push_back(static_cast<Directory*>(it->get()));
    }
    return result;
}

std::vector<ByteRange> DirectoryTableRanges(Drive& drive) {
    std::vector<ByteRange> ranges;
    const uint64_t bps = drive.Geometry().bytesPerSector;
    if (drive.GetFsType() != FsType::Fat32)
        ranges.push_back(
            {drive.Geometry().rootDirSector * bps,
             (drive.Geometry().rootDirSector + drive.Geometry().rootDirSectors) * bps});
    for (Directory* folder : AllFolders(drive.Root())) {
        // That root has no cluster chain; the area pushed above already covers its bytes.
        if (folder->HasFlag(DirEntry::Root) && drive.GetFsType() != FsType::Fat32)
            continue;
        uint32_t cluster = folder->firstCluster;
        // The walk stops at chainLength clusters, at an invalid cluster number, or when a FAT
        // entry cannot be read, whichever comes first.
        for (uint32_t i = 0; i < folder->chainLength && drive.IsValidCluster(cluster); ++i) {
            uint64_t begin = static_cast<uint64_t>(drive.ClusterToSector(cluster)) * bps;
            ranges.push_back({begin, begin + drive.Geometry().bytesPerCluster});
            uint32_t next = 0;
            if (!drive.ReadFatEntry(cluster, next))
                break;
            cluster = next;
        }
    }
    return ranges;
}
