/*
 * Makes, mounts, checks and lists exFAT test volumes through external tools, and reads an image's
 * directory tables without the engine. ScanExfat checks the boot signature. ExfatReader then walks
 * from the root cluster through FAT chains or contiguous runs, recording each table's byte ranges
 * and entry sets in an ExfatScan keyed by first cluster and recursing into each subfolder entry.
 * Reaching the same first cluster twice fails the whole scan.
 */
#include "support/exfat_image.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

bool HaveExfatTools() {
    return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0 && HaveTool("mkfs.exfat") &&
           HaveTool("fsck.exfat") && HaveTool("mount.exfat-fuse") && HaveTool("losetup");
}

ExfatMount::ExfatMount(const std::string& image, const std::string& folder, bool readOnly)
    : folder(folder), loop(image) {
    // The mount is tried only when losetup gave a device; otherwise mount stays null and Reason
    // reports the loop device's text.
    if (!loop.path.empty())
        mount = std::make_unique<Mount>(loop.path, "exfat-fuse", folder, readOnly);
}

std::string ExfatMount::Reason() const {
    return mount ? mount->reason : loop.reason;
}

std::vector<std::string> ExfatMount::List(const std::string& inside) const {
    std::vector<std::string> names;
    // ls -f lists entries unsorted, in the order the file system returns them. A failed ls yields
    // an empty list.
    const CommandResult r = RunCommand({"ls", "-f", HostPath(inside)});
    if (r.status != 0)
        return names;
    size_t at = 0;
    while (at < r.output.size()) {
        const size_t end = r.output.find('\n', at);
        // When no newline remains, end is npos and substr takes the rest, so a last line without a
        // newline is still kept.
        const std::string name = r.output.substr(at, end - at);
        if (name != "." && name != "..")
            names.push_back(name);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return names;
}

bool ExfatImage::Format(uint32_t sizeKiB, uint32_t clusterKiB, const std::string& label) {
    RunCommand({"rm", "-f", path});
    CommandResult r = RunCommand({"truncate", "-s", std::to_string(sizeKiB) + "K", path});
    if (r.status == 0) {
        std::vector<std::string> argv{"mkfs.exfat", "-c", std::to_string(clusterKiB) + "K"};
        if (!label.empty()) {
            argv.push_back("-L");
            argv.push_back(label);
        }
        argv.push_back(path);
        r = RunCommand(argv);
    }
    lastOutput = r.output;
    return r.status == 0;
}

CommandResult ExfatImage::Check() const {
    return RunCommand({"fsck.exfat", "-n", path});
}

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, uint64_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint64_t Le64(const std::vector<uint8_t>& b, uint64_t at) {
    return Le32(b, at) | uint64_t{Le32(b, at + 4)} << 32;
}

} // namespace

std::vector<ByteRange> ExfatScan::AllClusters() const {
    std::vector<ByteRange> all;
    for (const auto& [first, table] : tables)
        all.insert(all.end(), table.clusters.begin(), table.clusters.end());
    return all;
}

namespace {

// Reads an image's folder tree: boot sector fields, FAT chains and contiguous runs, and the
// entry sets of each table (a primary entry and the secondaries it counts).
class ExfatReader {
public:
    explicit ExfatReader(const std::vector<uint8_t>& image) : image(image) {
        // Bytes 108 and 109 hold shifts: 9 and 3 give 512-byte sectors and 4096-byte clusters. The
        // fat and heap fields are sector counts turned into byte offsets.
        sector = uint64_t{1} << image[108];
        cluster = sector << image[109];
        fat = Le32(image, 80) * sector;
        heap = Le32(image, 88) * sector;
        count = Le32(image, 92);
    }

    bool Walk(uint32_t first, bool run, uint64_t bytes, ExfatScan& scan) {
        if (scan.tables.count(first))
            return false; // a loop or a cross-link
        ExfatTableScan& table = scan.tables[first];
        table.noFatChain = run;
        std::vector<uint8_t> bytesOf;
        const std::vector<uint32_t> list = Clusters(first, run, bytes);
        for (size_t i = 0; i < list.size(); ++i) {
            const uint32_t c = list[i];
            if (!Valid(c) || Offset(c) + cluster > image.size())
                return false;
            // Any cluster that is not the previous one plus one marks the table fragmented; for
            // example, 10, 11, 13 sets it at the third cluster.
            table.fragmented |= i > 0 && c != list[i - 1] + 1;
            table.clusters.push_back({Offset(c), Offset(c) + cluster});
            bytesOf.insert(bytesOf.end(), image.begin() + Offset(c),
                           image.begin() + Offset(c) + cluster);
        }
        std::vector<std::pair<uint32_t, std::pair<bool, uint64_t>>> folders;
        size_t at = 0;
        // A zero type byte is the end mark. Scanning also stops when fewer than 32 bytes remain.
        for (; at + 32 <= bytesOf.size() && bytesOf[at] != 0;) {
            const uint8_t type = bytesOf[at];
            if (!(type & 0x80)) {
                ++table.deletedEntries;
                at += 32;
                continue;
            }
            const bool set = type == 0x85 || (type & 0xE0) == 0xA0;
            // For a set opener, byte 1 is its secondary count, so a count of 2 makes the set 96
            // bytes. Any other in-use entry stands alone as 32 bytes.
            const size_t length = 32 * (1 + (set ? bytesOf[at + 1] : 0));
            if (at + length > bytesOf.size())
                return false;
            table.sets.emplace_back(bytesOf.begin() + at, bytesOf.begin() + at + length);
            // A set whose byte 4 has bit 0x10 names a subfolder. Its first cluster (byte 52), its
            // 0x02 flag at byte 33 (kept as noFatChain) and its 64-bit length (byte 56) are read
            // from the entry that follows at offset 32.
            if (type == 0x85 && (bytesOf[at + 4] & 0x10))
                folders.push_back({Le32(bytesOf, at + 52),
                                   {(bytesOf[at + 33] & 0x02) != 0, Le64(bytesOf, at + 56)}});
            at += length;
        }
        table.zeroTail =
            std::all_of(bytesOf.begin() + at, bytesOf.end(), [](uint8_t b) { return b == 0; });
        // Subfolders are walked only after all of this table's entries are read, and a failure in
        // any of them makes this call fail too.
        for (const auto& [sub, layout] : folders)
            if (!Walk(sub, layout.first, layout.second, scan))
                return false;
        return true;
    }

    uint32_t Root() const { return Le32(image, 96); }

private:
    // Cluster numbers start at 2, so the valid ones run from 2 through count + 1.
    bool Valid(uint32_t c) const { return c >= 2 && c - 2 < count; }
    uint64_t Offset(uint32_t c) const { return heap + (c - 2) * cluster; }
    std::vector<uint32_t> Clusters(uint32_t first, bool run, uint64_t bytes) const {
        std::vector<uint32_t> list;
        if (run) {
            // For a contiguous run, bytes / cluster whole clusters are taken from first onward
            // without reading the FAT.
            for (uint64_t i = 0; i < bytes / cluster; ++i)
                list.push_back(static_cast<uint32_t>(first + i));
            return list;
        }
        // Follows FAT entries until one is not a valid cluster number. The size bound stops a
        // cyclic chain after count + 1 clusters.
        for (uint32_t c = first; Valid(c) && list.size() <= count; c = Le32(image, fat + 4 * c))
            list.push_back(c);
        return list;
    }

    const std::vector<uint8_t>& image;
    uint64_t sector = 0, cluster = 0, fat = 0, heap = 0;
    uint32_t count = 0;
};

} // namespace

ExfatScan ScanExfat(const std::vector<uint8_t>& image) {
    ExfatScan scan;
    // Bytes 3 to 10 must hold the exFAT name text, and 512 bytes must be there before any boot
    // field is read.
    if (image.size() < 512 || std::memcmp(image.data() + 3, "EXFAT   ", 8) != 0) {
        scan.problem = "no exFAT boot sector";
        return scan;
    }
    ExfatReader reader(image);
    scan.ok = reader.Walk(reader.Root(), false, 0, scan);
    if (!scan.ok)
        scan.problem = "a directory table lies outside the image, loops or is cross-linked";
    return scan;
}
