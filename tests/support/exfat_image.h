// exFAT volumes for tests: made by mkfs.exfat, filled and listed through exfat-fuse on a loop
// device, checked with fsck.exfat; and the test's own reading of where an image's directory
// tables lie, written apart from the engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/fat_image.h"
#include "support/loop_device.h"

// True when mkfs.exfat, fsck.exfat, exfat-fuse and losetup are there and this process is root
// (loop devices and FUSE block-device mounts need it).
bool HaveExfatTools();

#define RAVELIN_REQUIRE_EXFAT_TOOLS()                                                              \
    do {                                                                                           \
        if (!HaveExfatTools())                                                                     \
            GTEST_SKIP() << "mkfs.exfat, fsck.exfat, exfat-fuse, losetup and root are needed";     \
    } while (0)

// An image mounted through exfat-fuse on a loop device while the object lives.
class ExfatMount {
public:
    ExfatMount(const std::string& image, const std::string& folder, bool readOnly);
    bool Mounted() const { return mount && mount->mounted; }
    std::string Reason() const;
    // A path inside the volume ("Music/Rock") on the host.
    std::string HostPath(const std::string& inside) const { return folder + "/" + inside; }
    // The names of a folder in the order the file system gives them (ls -f), without "." and
    // "..".
    std::vector<std::string> List(const std::string& inside) const;

private:
    std::string folder;
    LoopDevice loop; // given back after the mount below
    std::unique_ptr<Mount> mount;
};

class ExfatImage {
public:
    explicit ExfatImage(std::string path) : path(std::move(path)) {}
    // mkfs.exfat on a new image file of sizeKiB; false (lastOutput says why) on failure.
    bool Format(uint32_t sizeKiB, uint32_t clusterKiB = 4, const std::string& label = {});
    const std::string& Path() const { return path; }
    // fsck.exfat -n: status 0 and the output.
    CommandResult Check() const;
    std::string lastOutput;

private:
    std::string path;
};

// What the test reads from an exFAT image by itself, apart from the engine.
struct ExfatTableScan {
    std::vector<ByteRange> clusters; // where the table lies
    bool noFatChain = false;         // a folder whose stream extension says so
    bool fragmented = false;         // a link of its chain skips a cluster
    std::vector<std::string> sets;   // the bytes of each entry set in use, in table order
    uint32_t deletedEntries = 0;     // entries with the in-use bit clear before the end mark
    bool zeroTail = true;            // every byte after the end mark is zero
};
struct ExfatScan {
    bool ok = false;
    std::string problem;
    std::map<uint32_t, ExfatTableScan> tables; // by first cluster, the root's included
    std::vector<ByteRange> AllClusters() const;
};
ExfatScan ScanExfat(const std::vector<uint8_t>& image);
