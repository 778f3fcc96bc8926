// io_floor: the I/O floor of sorting a FAT volume's directory tables, measured without the engine.
// It walks the volume itself (boot sector, first FAT, every folder's cluster chain from the root
// down, the fixed root region of FAT12/16) and finds the directory extents: runs of adjacent
// clusters of one chain. Then:
//
//   io_floor extents IMAGE        prints "OFFSET LENGTH" per extent (bytes), then a total line
//                                 (FAT type, folders, extents, bytes, where the tables begin)
//   io_floor floor IMAGE          times pread of every extent, pwrite back unchanged, fsync
//   io_floor pass IMAGE           the same as a whole program (walk reading each extent once,
//                                 pwrite back, fsync), for timing as a process
//   io_floor warm IMAGE           reads the boot sector, FAT and every extent (page cache)
//   io_floor save IMAGE FILE      saves the bytes of every extent to FILE
//   io_floor restore IMAGE FILE   writes them back (refused if the boot sector differs)
//
// save / restore reset a sorted benchmark image to its shuffled state without copying the image.
// It deliberately shares no code with the engine: it is an independent cross-check of what the
// engine reads and writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Extent {
    uint64_t offset;
    uint64_t length;
};

class Fd {
public:
    Fd(const std::string& path, int flags) : fd_(open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        if (fd_ < 0)
            throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    ~Fd() { close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void ReadAt(int fd, void* data, uint64_t length, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(n < 0 ? std::strerror(errno)
                                           : "read past the end of the file");
        p += n, length -= n, offset += n;
    }
}

void WriteAt(int fd, const void* data, uint64_t length, uint64_t offset) {
    auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = pwrite(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        p += n, length -= n, offset += n;
    }
}

void Sync(int fd) {
    if (fsync(fd) != 0)
        throw std::runtime_error(std::string("fsync: ") + std::strerror(errno));
}

uint32_t Le16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

constexpr size_t kBootSize = 512;

// The volume geometry and first FAT, and the walk that finds every directory extent.
class Volume {
public:
    explicit Volume(int fd) : fd_(fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0)
            throw std::runtime_error(std::strerror(errno));
        imageSize_ = static_cast<uint64_t>(st.st_size);
        if (imageSize_ < kBootSize)
            throw std::runtime_error("too small for a FAT volume");
        boot_.resize(kBootSize);
        ReadAt(fd_, boot_.data(), kBootSize, 0);
        ReadGeometry();
        ReadFat();
    }

    const std::vector<uint8_t>& boot() const { return boot_; }
    int fatBits() const { return fatBits_; }
    // Where the root region (FAT12/16) or the data region (FAT32) begins: past the FATs.
    uint64_t tablesStart() const { return rootOffset_; }

    // How the walk treats the extents it finds.
    enum class Reads {
        Needed,    // up to each folder's end-of-table mark
        All,       // every extent, each once
        WriteBack, // every extent, each written back unchanged right after it is read
    };

    // Every directory extent, in walk order (root first, then depth first).
    std::vector<Extent> Walk(size_t& folders, Reads reads = Reads::Needed) {
        seen_.assign(clusterCount_ + 2, false);
        std::vector<Extent> extents;
        std::vector<uint32_t> pending; // folders still to read, by first cluster (0: fixed root)
        pending.push_back(fatBits_ == 32 ? rootCluster_ : 0);
        folders = 0;
        while (!pending.empty()) {
            const uint32_t first = pending.back();
            pending.pop_back();
            const size_t begin = extents.size();
            if (first == 0)
                extents.push_back({rootOffset_, rootBytes_});
            else
                AddChain(first, extents);
            ++folders;
            bool more = true;
            for (size_t i = begin; i < extents.size() && (more || reads != Reads::Needed); ++i) {
                buffer_.resize(extents[i].length);
                ReadAt(fd_, buffer_.data(), extents[i].length, extents[i].offset);
                more = more && AddSubfolders(pending);
                if (reads == Reads::WriteBack)
                    WriteAt(fd_, buffer_.data(), extents[i].length, extents[i].offset);
            }
        }
        return extents;
    }

private:
    void ReadGeometry() {
        const uint8_t* b = boot_.data();
        const uint32_t sectorSize = Le16(b + 11), perCluster = b[13], reserved = Le16(b + 14);
        const uint32_t fats = b[16], rootEntries = Le16(b + 17);
        const uint64_t sectors = Le16(b + 19) ? Le16(b + 19) : Le32(b + 32);
        const uint64_t fatSectors = Le16(b + 22) ? Le16(b + 22) : Le32(b + 36);
        const bool sizeOk =
            sectorSize >= 512 && sectorSize <= 4096 && !(sectorSize & (sectorSize - 1));
        const bool clusterOk = perCluster && !(perCluster & (perCluster - 1));
        if (Le16(b + 510) != 0xAA55 || !sizeOk || !clusterOk || !reserved || !fats || !fatSectors)
            throw std::runtime_error("not a FAT volume (boot sector fields out of range)");
        const uint64_t rootSectors = (rootEntries * 32ull + sectorSize - 1) / sectorSize;
        const uint64_t dataStart = reserved + fats * fatSectors + rootSectors;
        if (sectors <= dataStart)
            throw std::runtime_error("not a FAT volume (no data region)");
        clusterCount_ = static_cast<uint32_t>(
            std::min<uint64_t>((sectors - dataStart) / perCluster, 0x0FFFFFF5));
        // The FAT type follows from the cluster count alone.
        fatBits_ = clusterCount_ < 4085 ? 12 : clusterCount_ < 65525 ? 16 : 32;
        if ((fatBits_ == 32) != (rootEntries == 0))
            throw std::runtime_error("not a FAT volume (root folder fields contradict the type)");
        clusterSize_ = sectorSize * perCluster;
        fatOffset_ = uint64_t{reserved} * sectorSize;
        fatBytes_ = fatSectors * sectorSize;
        rootOffset_ = (reserved + fats * fatSectors) * sectorSize;
        rootBytes_ = rootSectors * sectorSize;
        dataOffset_ = dataStart * sectorSize;
        rootCluster_ = Le32(b + 44);
    }

    // Only the part of the first FAT that describes the volume's clusters.
    void ReadFat() {
        const uint64_t needed = (uint64_t{clusterCount_} + 2) * fatBits_ / 8 + 2;
        fat_.resize(std::min(needed, fatBytes_));
        if (fatOffset_ + fat_.size() > imageSize_)
            throw std::runtime_error("the FAT lies past the end of the image");
        ReadAt(fd_, fat_.data(), fat_.size(), fatOffset_);
    }

    // The FAT's value for cluster n; 0 (free, ends a chain) where the FAT is too short.
    uint32_t Next(uint32_t n) const {
        const uint64_t at = fatBits_ == 12 ? n + n / 2ull : uint64_t{n} * (fatBits_ / 8);
        if (at + (fatBits_ == 32 ? 4 : 2) > fat_.size())
            return 0;
        const uint8_t* p = fat_.data() + at;
        if (fatBits_ == 12)
            return n & 1 ? Le16(p) >> 4 : Le16(p) & 0xFFF;
        return fatBits_ == 16 ? Le16(p) : Le32(p) & 0x0FFFFFFF;
    }

    bool IsCluster(uint32_t n) const { return n >= 2 && n <= clusterCount_ + 1; }

    // Appends the chain from `first` as runs of adjacent clusters. A value outside 2..count+1
    // ends the chain; a cluster already met (a loop or a cross-link) is an error, so the walk of
    // the whole tree follows at most cluster-count links.
    void AddChain(uint32_t first, std::vector<Extent>& extents) {
        for (uint32_t n = first; IsCluster(n); n = Next(n)) {
            if (seen_[n])
                throw std::runtime_error("cluster " + std::to_string(n) +
                                         " is in two folder chains or loops");
            seen_[n] = true;
            const uint64_t offset = dataOffset_ + uint64_t{n - 2} * clusterSize_;
            if (offset + clusterSize_ > imageSize_)
                throw std::runtime_error("cluster " + std::to_string(n) +
                                         " lies past the end of the image");
            if (!extents.empty() && n != first &&
                extents.back().offset + extents.back().length == offset)
                extents.back().length += clusterSize_;
            else
                extents.push_back({offset, clusterSize_});
        }
    }

    // Queues the subfolders of one extent of a folder, read into buffer_; false at the
    // end-of-table mark.
    bool AddSubfolders(std::vector<uint32_t>& pending) {
        for (size_t at = 0; at + 32 <= buffer_.size(); at += 32) {
            const uint8_t* slot = buffer_.data() + at;
            const uint8_t attributes = slot[11];
            if (slot[0] == 0x00)
                return false;
            if (slot[0] == 0xE5 || slot[0] == '.' || (attributes & 0x3F) == 0x0F)
                continue; // deleted, dot entry, long-name slot
            if ((attributes & 0x18) != 0x10)
                continue; // a file or the volume label
            const uint32_t first = (fatBits_ == 32 ? Le16(slot + 20) << 16 : 0) | Le16(slot + 26);
            if (IsCluster(first))
                pending.push_back(first);
        }
        return true;
    }

    int fd_;
    uint64_t imageSize_ = 0;
    std::vector<uint8_t> boot_;
    std::vector<uint8_t> fat_;
    std::vector<uint8_t> buffer_;
    std::vector<bool> seen_;
    int fatBits_ = 0;
    uint32_t clusterCount_ = 0, clusterSize_ = 0, rootCluster_ = 0;
    uint64_t fatOffset_ = 0, fatBytes_ = 0, rootOffset_ = 0, rootBytes_ = 0, dataOffset_ = 0;
};

uint64_t TotalBytes(const std::vector<Extent>& extents) {
    uint64_t total = 0;
    for (const Extent& e : extents)
        total += e.length;
    return total;
}

size_t Largest(const std::vector<Extent>& extents) {
    size_t largest = 0;
    for (const Extent& e : extents)
        largest = std::max<size_t>(largest, e.length);
    return largest;
}

std::vector<Extent> SortedExtents(Volume& volume) {
    size_t folders = 0;
    std::vector<Extent> extents = volume.Walk(folders);
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    return extents;
}

int PrintExtents(const std::string& image) {
    Fd fd(image, O_RDONLY);
    Volume volume(fd.get());
    size_t folders = 0;
    const std::vector<Extent> extents = volume.Walk(folders);
    for (const Extent& e : extents)
        std::printf("%llu %llu\n", static_cast<unsigned long long>(e.offset),
                    static_cast<unsigned long long>(e.length));
    std::printf("total: FAT%d, %zu folders, %zu extents, %llu bytes; tables from byte %llu\n",
                volume.fatBits(), folders, extents.size(),
                static_cast<unsigned long long>(TotalBytes(extents)),
                static_cast<unsigned long long>(volume.tablesStart()));
    return 0;
}

// The floor: one pread and one pwrite per extent, in disk order, then one fsync.
int TimeFloor(const std::string& image) {
    Fd fd(image, O_RDWR);
    Volume volume(fd.get());
    const std::vector<Extent> extents = SortedExtents(volume);
    std::vector<uint8_t> buffer(Largest(extents));
    const auto start = std::chrono::steady_clock::now();
    for (const Extent& e : extents) {
        ReadAt(fd.get(), buffer.data(), e.length, e.offset);
        WriteAt(fd.get(), buffer.data(), e.length, e.offset);
    }
    Sync(fd.get());
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%.4f s (%zu extents, %llu bytes read and written, fsync)\n", seconds.count(),
                extents.size(), static_cast<unsigned long long>(TotalBytes(extents)));
    return 0;
}

// The floor as a whole program, to be timed as a process like the programs it is set beside:
// start, boot sector, FAT, the walk that reads every extent once and writes it back unchanged
// at once (one reused buffer), one fsync.
int Pass(const std::string& image) {
    Fd fd(image, O_RDWR);
    Volume volume(fd.get());
    size_t folders = 0;
    const std::vector<Extent> extents = volume.Walk(folders, Volume::Reads::WriteBack);
    Sync(fd.get());
    std::printf("%zu folders, %zu extents, %llu bytes read and written once, fsync\n", folders,
                extents.size(), static_cast<unsigned long long>(TotalBytes(extents)));
    return 0;
}

// Reads the boot sector, the FAT and every extent once, so that the programs timed next find
// them in the page cache alike (a machine that pages out idle memory may have dropped them).
int Warm(const std::string& image) {
    Fd fd(image, O_RDONLY);
    Volume volume(fd.get());
    size_t folders = 0;
    volume.Walk(folders, Volume::Reads::All);
    return 0;
}

// Save file: magic, the boot sector, the extent count, then per extent offset, length and bytes
// (little-endian host order is fine: the file never leaves the machine that made it).
constexpr char kMagic[8] = {'I', 'O', 'F', 'L', 'O', 'O', 'R', '1'};

int Save(const std::string& image, const std::string& file) {
    Fd in(image, O_RDONLY);
    Volume volume(in.get());
    const std::vector<Extent> extents = SortedExtents(volume);
    const std::string temporary = file + ".part";
    {
        Fd out(temporary, O_WRONLY | O_CREAT | O_TRUNC);
        std::vector<uint8_t> data(kMagic, kMagic + sizeof kMagic);
        data.insert(data.end(), volume.boot().begin(), volume.boot().end());
        const uint64_t count = extents.size();
        data.insert(data.end(), reinterpret_cast<const uint8_t*>(&count),
                    reinterpret_cast<const uint8_t*>(&count + 1));
        for (const Extent& e : extents) {
            data.insert(data.end(), reinterpret_cast<const uint8_t*>(&e),
                        reinterpret_cast<const uint8_t*>(&e + 1));
            const size_t at = data.size();
            data.resize(at + e.length);
            ReadAt(in.get(), data.data() + at, e.length, e.offset);
        }
        WriteAt(out.get(), data.data(), data.size(), 0);
    }
    if (rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error(file + ": " + std::strerror(errno));
    std::printf("saved %zu extents, %llu bytes\n", extents.size(),
                static_cast<unsigned long long>(TotalBytes(extents)));
    return 0;
}

int Restore(const std::string& image, const std::string& file) {
    Fd in(file, O_RDONLY);
    struct stat st {};
    if (fstat(in.get(), &st) != 0)
        throw std::runtime_error(std::strerror(errno));
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    ReadAt(in.get(), data.data(), data.size(), 0);
    const size_t header = sizeof kMagic + kBootSize + sizeof(uint64_t);
    if (data.size() < header || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        throw std::runtime_error(file + ": not an io_floor save file");

    Fd out(image, O_RDWR);
    if (fstat(out.get(), &st) != 0)
        throw std::runtime_error(std::strerror(errno));
    const uint64_t imageSize = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> boot(kBootSize);
    ReadAt(out.get(), boot.data(), kBootSize, 0);
    if (std::memcmp(boot.data(), data.data() + sizeof kMagic, kBootSize) != 0)
        throw std::runtime_error(file + " was saved from another volume (boot sectors differ)");
    // Check the whole file before writing anything, so a damaged file writes nothing.
    uint64_t count = 0;
    std::memcpy(&count, data.data() + sizeof kMagic + kBootSize, sizeof count);
    std::vector<std::pair<Extent, size_t>> records;
    size_t at = header;
    for (uint64_t i = 0; i < count; ++i) {
        Extent e{};
        if (data.size() - at < sizeof e)
            throw std::runtime_error(file + ": truncated");
        std::memcpy(&e, data.data() + at, sizeof e);
        at += sizeof e;
        if (data.size() - at < e.length)
            throw std::runtime_error(file + ": truncated");
        if (e.offset > imageSize || imageSize - e.offset < e.length)
            throw std::runtime_error(file + ": an extent lies past the end of the image");
        records.push_back({e, at});
        at += e.length;
    }
    if (at != data.size())
        throw std::runtime_error(file + ": trailing bytes");
    for (const auto& [e, from] : records)
        WriteAt(out.get(), data.data() + from, e.length, e.offset);
    Sync(out.get());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "extents")
            return PrintExtents(args[1]);
        if (args.size() == 2 && args[0] == "floor")
            return TimeFloor(args[1]);
        if (args.size() == 2 && args[0] == "pass")
            return Pass(args[1]);
        if (args.size() == 2 && args[0] == "warm")
            return Warm(args[1]);
        if (args.size() == 3 && args[0] == "save")
            return Save(args[1], args[2]);
        if (args.size() == 3 && args[0] == "restore")
            return Restore(args[1], args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "io_floor: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: io_floor extents|floor|pass|warm IMAGE\n"
                         "       io_floor save|restore IMAGE FILE\n");
    return 2;
}
