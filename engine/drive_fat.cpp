// FAT access: loading the first FAT copy (whole or through the page cache), the entry
// decoders and chain measurement.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/drive.h"
#include "engine/utilities.h"
#include "resources/strings.h"

namespace {
// A FAT above this size, unless it is FAT-12, is read through the page cache instead of whole.
constexpr uint32_t kWholeFatLimit = 0x80000; // 512 KiB: larger FATs are paged
// Each transfer asks for at most this many sectors, which fits the 16-bit count that ReadSectors
// and WriteSectors take.
constexpr uint32_t kMaxSectorsPerTransfer = 2048;
} // namespace

// A page starts at kGranularity and grows by that step until it is a whole number of sectors. With
// 512-byte sectors, 65536 / 512 = 128 sectors fit exactly and the loop does not run. A size that
// never divides a page below the 16 MiB bound ends with sectorsPerPage 0, which LoadFat refuses.
void FatPageCache::Configure(uint32_t fatSize, uint32_t sectorSize, uint32_t firstFatSector) {
    granularity = kGranularity;
    uint32_t spp = granularity / sectorSize;
    pageBytes = granularity;
    // A page is a whole number of sectors; with sector sizes that do not divide 64 KiB the
    // page grows (bounded, so an odd size cannot run away).
    while (static_cast<uint64_t>(spp) * sectorSize < pageBytes && pageBytes <= (1u << 24)) {
        pageBytes += granularity;
        spp = pageBytes / sectorSize;
    }
    // sectorsPerPage is 16 bits, so a larger count is also marked unusable.
    sectorsPerPage = static_cast<uint16_t>(spp > 0xFFFF ? 0 : spp);
    if (static_cast<uint64_t>(spp) * sectorSize != pageBytes)
        sectorsPerPage = 0; // unusable geometry
    // Rounds up: a 1,000,000-byte FAT in 65536-byte pages needs 15 full pages and one partial, 16
    // in all.
    pageCount = fatSize / pageBytes + (fatSize % pageBytes ? 1 : 0);
    firstSector = firstFatSector;
    pages.clear();
    // Page buffers are allocated only when LoadFatPage first needs them; every page starts not
    // loaded.
    pages.resize(pageCount);
    loaded.assign(pageCount, false);
}

uint32_t FatPageCache::LoadedPageCount() const {
    return static_cast<uint32_t>(std::count(loaded.begin(), loaded.end(), true));
}

// Splits a read into chunks of at most kMaxSectorsPerTransfer sectors, so 5000 sectors go as 2048,
// 2048 and 904. It stops at the first failed chunk; a count of 0 reads nothing and succeeds.
bool Drive::ReadSectorRange(uint32_t firstSector, uint32_t count, uint8_t* destination) {
    while (count > 0) {
        uint32_t chunk = std::min(count, kMaxSectorsPerTransfer);
        if (!ReadSectors(firstSector, static_cast<uint16_t>(chunk), destination))
            return false;
        firstSector += chunk;
        count -= chunk;
        destination += static_cast<size_t>(chunk) * bytesPerSector;
    }
    return true;
}

bool Drive::WriteSectorRange(uint32_t firstSector, uint32_t count, const uint8_t* source) {
    while (count > 0) {
        uint32_t chunk = std::min(count, kMaxSectorsPerTransfer);
        if (!WriteSectors(firstSector, static_cast<uint16_t>(chunk), source))
            return false;
        firstSector += chunk;
        count -= chunk;
        source += static_cast<size_t>(chunk) * bytesPerSector;
    }
    return true;
}

// Loads the first FAT copy, whole or paged; a paged FAT reads only its first page here.
bool Drive::LoadFat() {
    fatReadFailed = false;
    fatBytes = sectorsPerFat * bytesPerSector; // below 4 GiB: checked by DetectFileSystem
    const uint32_t firstFatSector = BootWord(bpb::kReservedSectors);
    // FAT-12 entries are read from a whole FAT only, whatever its declared size.
    dynamicFat = fatBytes > kWholeFatLimit && fsType != FsType::Fat12;
    if (!dynamicFat) {
        uint32_t sectors = sectorsPerFat;
        if (fatBytes > kWholeFatLimit) {
            // An oversized FAT-12: only the part that holds the clusters' entries is needed.
            uint64_t needed = (static_cast<uint64_t>(clusterCount) + 2) * 3 / 2 + 2;
            sectors = static_cast<uint32_t>(
                std::min<uint64_t>(sectorsPerFat, (needed + bytesPerSector - 1) / bytesPerSector));
        }
        try {
            // A failed allocation is reported as ENOMEM rather than thrown.
            fat.assign(static_cast<size_t>(sectors) * bytesPerSector, 0);
        } catch (const std::bad_alloc&) {
            lastError = ENOMEM;
            return false;
        }
        return ReadSectorRange(firstFatSector, sectors, fat.data());
    }

    fatCache = std::make_unique<FatPageCache>();
    fatCache->Configure(fatBytes, bytesPerSector, firstFatSector);
    if (fatCache->sectorsPerPage == 0) {
        lastError = EINVAL;
        errorText = FormatString(IDS_FAT_RESERVE_ERROR, static_cast<unsigned long>(fatBytes),
                                 SystemText().c_str());
        fatCache.reset();
        return false;
    }
    // Page 0 is read at once, so a FAT that can't be read fails here and not at the first lookup.
    return LoadFatPage(0) == 0;
}

// offset is a byte offset in the FAT. It returns 0 on success, -1 without a cache, for an offset
// past the last page or when the allocation fails, and -2 when the read fails.
int Drive::LoadFatPage(uint32_t offset) {
    if (!fatCache)
        return -1;
    FatPageCache& cache = *fatCache;
    const uint32_t index = offset / cache.pageBytes;
    if (index >= cache.pageCount)
        return -1;
    if (!cache.pages[index]) {
        // A page buffer, once allocated, is kept and reused when the page is loaded again.
        cache.pages[index].reset(new (std::nothrow) uint8_t[cache.pageBytes]);
        if (!cache.pages[index]) {
            lastError = ENOMEM;
            errorText =
                FormatString(IDS_FAT_COMMIT_ERROR, static_cast<unsigned long>(cache.pageBytes),
                             SystemText().c_str());
            return -1;
        }
    }
    // The page is cleared before each read, so bytes past the FAT's last sector read as zero.
    std::memset(cache.pages[index].get(), 0, cache.pageBytes);
    // Only the sectors of the first FAT copy are read; the rest of a last page stays zero.
    const uint32_t pageFirst = index * cache.sectorsPerPage;
    // The last page reads only the sectors left: with 300 FAT sectors and 128 per page, page 2
    // starts at sector 256 and reads 44.
    const uint32_t sectors = std::min<uint32_t>(cache.sectorsPerPage, sectorsPerFat - pageFirst);
    if (!ReadSectorRange(cache.firstSector + pageFirst, sectors, cache.pages[index].get())) {
        fatReadFailed = true;
        errorText = FormatString(IDS_FAT_CACHE_READ_ERROR, SystemText().c_str());
        return -2; // not marked loaded: the next access tries again
    }
    cache.loaded[index] = true;
    return 0;
}

void Drive::ReleaseFat() {
    fatCache.reset();
    // Swapping with an empty vector releases its memory, which clear alone would keep.
    std::vector<uint8_t>().swap(fat);
}

// Entry n starts at byte n × 3 / 2: an even n takes the low 12 bits of the 16-bit word there, an
// odd n the high 12. For n = 3 that is bytes 4 and 5 shifted right by 4; for n = 2 it is bytes 3
// and 4 masked. The second byte must lie inside the vector.
bool Drive::ReadFat12Entry(uint32_t n, uint32_t& next) {
    const uint64_t offset = static_cast<uint64_t>(n) * 3 / 2;
    if (offset + 1 >= fat.size())
        return false;
    const uint32_t word = fat[offset] | (fat[offset + 1] << 8);
    next = (n & 1) ? word >> 4 : word & 0x0FFF;
    return true;
}

namespace {
// Reads a little-endian value of width bytes at offset from the whole FAT or the cache.
template <typename Loader>
bool ReadFatValue(const std::vector<uint8_t>& whole, FatPageCache* cache, uint32_t fatBytes,
                  uint64_t offset, uint32_t width, Loader load, uint32_t& value) {
    const uint8_t* p = nullptr;
    if (!cache) {
        if (offset + width > whole.size())
            return false;
        p = whole.data() + offset;
    } else {
        // A paged FAT is bounded by its declared size, so the offset fits the 32-bit argument of
        // load.
        if (offset + width > fatBytes)
            return false;
        const uint32_t index = static_cast<uint32_t>(offset / cache->pageBytes);
        const uint8_t* page = cache->LoadedPage(index);
        if (!page) {
            if (load(static_cast<uint32_t>(offset)) != 0)
                return false;
            // The page is looked up again after loading, so a load that reported success without
            // marking it loaded still fails.
            page = cache->LoadedPage(index);
            if (!page)
                return false;
        }
        p = page + offset % cache->pageBytes;
    }
    value = 0;
    // Bytes are joined little-endian, the lowest byte first.
    for (uint32_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return true;
}
} // namespace

bool Drive::ReadFat16Entry(uint32_t n, uint32_t& next) {
    auto load = [this](uint32_t offset) { return LoadFatPage(offset); };
    return ReadFatValue(fat, fatCache.get(), fatBytes, static_cast<uint64_t>(n) * 2, 2, load, next);
}

bool Drive::ReadFat32Entry(uint32_t n, uint32_t& next) {
    auto load = [this](uint32_t offset) { return LoadFatPage(offset); };
    if (!ReadFatValue(fat, fatCache.get(), fatBytes, static_cast<uint64_t>(n) * 4, 4, load, next))
        return false;
    // A FAT-32 entry uses only its low 28 bits; the top 4 are masked off.
    next &= 0x0FFFFFFF;
    return true;
}

// Reads through the decoder chosen in readFatEntry. Any other file system, exFAT among them, reads
// nothing here and returns false.
bool Drive::ReadFatEntry(uint32_t n, uint32_t& next) {
    if (fsType != FsType::Fat12 && fsType != FsType::Fat16 && fsType != FsType::Fat32)
        return false;
    return (this->*readFatEntry)(n, next);
}

bool Drive::IsEndOfChain(uint32_t value) const {
    switch (fsType) {
    case FsType::Fat12:
        return value >= 0xFF8;
    case FsType::Fat16:
        return value >= 0xFFF8;
    default:
        return value >= 0x0FFFFFF8;
    }
}

namespace {
uint32_t BadClusterValue(FsType type) {
    return type == FsType::Fat12 ? 0xFF7 : type == FsType::Fat16 ? 0xFFF7 : 0x0FFFFFF7;
}
} // namespace

// Counts a chain's clusters. A free or bad link ends the count before the current cluster; an end
// mark or an invalid link counts it as the last. For example, 5→6→9→end gives 3 and sets
// fragmented because 6→9 is not a step of one. At most clusterCount links are followed, so a loop
// ends there.
uint32_t Drive::GetChainLength(uint32_t first, bool* fragmented) {
    if (fragmented)
        *fragmented = false;
    if (!IsValidCluster(first))
        return 0;
    const uint32_t bad = BadClusterValue(fsType);
    uint32_t count = 0;
    uint32_t cur = first;
    // At most clusterCount links: a chain that loops ends there.
    while (count < clusterCount) {
        uint32_t next = 0;
        if (!ReadFatEntry(cur, next) || next == 0 || next == bad)
            return count;
        if (IsEndOfChain(next) || !IsValidCluster(next))
            return count + 1;
        if (fragmented && next - cur != 1)
            *fragmented = true;
        ++count;
        cur = next;
    }
    return count;
}

uint32_t Drive::MaxDirectoryClusters() const {
    if (bytesPerCluster == 0)
        return 0;
    // This cap uses only the FAT slot limit, in 32-bit arithmetic.
    return std::min<uint32_t>(kMaxDirectorySlots * kSlotSize / bytesPerCluster, clusterCount);
}

// Collects a directory's clusters in chain order and says why the walk ended. On reaching
// maxClusters while the chain goes on, the clusters and the next link are sorted, and any repeated
// number means Loop, otherwise TooLong. For example, 2→3→2 with a limit of 2 sorts to [2,2,3] and
// gives Loop.
Drive::ChainResult Drive::MeasureDirectoryChain(uint32_t first, uint32_t maxClusters,
                                                std::vector<uint32_t>& clusters) {
    clusters.clear();
    if (!IsValidCluster(first))
        return ChainResult::Empty;
    const uint32_t bad = BadClusterValue(fsType);
    // Cleared first, so only a page read that fails during this walk reports ReadError.
    fatReadFailed = false;
    uint32_t cur = first;
    for (;;) {
        uint32_t next = 0;
        if (!ReadFatEntry(cur, next))
            return fatReadFailed ? ChainResult::ReadError
                                 : (clusters.empty() ? ChainResult::Empty : ChainResult::Ok);
        if (next == 0 || next == bad)
            break; // cur is not part of the chain
        clusters.push_back(cur);
        // An end mark or an invalid link makes the cluster just added the last one.
        if (IsEndOfChain(next) || !IsValidCluster(next))
            break;
        if (clusters.size() >= maxClusters) {
            std::vector<uint32_t> sorted = clusters;
            sorted.push_back(next);
            std::sort(sorted.begin(), sorted.end());
            return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()
                       ? ChainResult::Loop
                       : ChainResult::TooLong;
        }
        cur = next;
    }
    return clusters.empty() ? ChainResult::Empty : ChainResult::Ok;
}
