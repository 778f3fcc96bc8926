#include "platform/same_storage.h"

#include "platform/loop_backing.h"
#include "platform/partition_table.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

namespace {

// The files (device and inode) and the block device a path stands for.
struct Storage {
    std::vector<std::pair<dev_t, ino_t>> files;
    dev_t blockDevice = 0;
    bool isBlockDevice = false;
};

Storage StorageOf(const std::string& path) {
    Storage storage;
    struct stat info {};
    std::string image;
    unsigned number = 0;
    // "IMAGE@N" (a partition of an image, when no file has that name) is stored in IMAGE.
    if (::stat(path.c_str(), &info) != 0 &&
        (!SplitPartitionPath(path, image, number) || ::stat(image.c_str(), &info) != 0))
        return storage;
    storage.files.emplace_back(info.st_dev, info.st_ino);
    if (S_ISBLK(info.st_mode)) {
        storage.isBlockDevice = true;
        storage.blockDevice = info.st_rdev;
        const std::string backing = LoopBackingFile(info.st_rdev);
        struct stat file {};
        if (!backing.empty() && ::stat(backing.c_str(), &file) == 0)
            storage.files.emplace_back(file.st_dev, file.st_ino);
    }
    return storage;
}

} // namespace

bool SharesStorage(const std::string& first, const std::string& second) {
    const Storage a = StorageOf(first);
    const Storage b = StorageOf(second);
    if (a.isBlockDevice && b.isBlockDevice && a.blockDevice == b.blockDevice)
        return true;
    for (const auto& file : a.files)
        for (const auto& other : b.files)
            if (file == other)
                return true;
    return false;
}
