/*
 * Keeps the first FAT copy in memory, either as one buffer or as a page cache whose pages are read
 * through the sector-reader callback on first access, and decodes FAT-12, FAT-16, FAT-32 and exFAT
 * entries from it. Load or Assign must come first; both begin with Release, so no page or buffer
 * of an earlier volume survives. ReadEntry dispatches on the type, ReadValue serves the 16- and
 * 32-bit widths from either store, and the two chain walks are built on ReadEntry. Failures are
 * kept in lastError, errorText and readFailed for the caller.
 */
#include "engine/fat_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/fat_layout.h"
#include "engine/utilities.h"
#include "resources/strings.h"

// Worked numbers: with 512-byte sectors spp is 128 and 128 * 512 is 65536, so the loop never runs.
// With 3000-byte sectors no multiple of 64 KiB up to the bound is a multiple of 3000, so the loop
// stops at the bound and sectorsPerPage ends as 0.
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
    // A count above 0xFFFF does not fit the 16-bit field, so it is turned into 0, the same
    // "unusable" mark that Load rejects.
    sectorsPerPage = static_cast<uint16_t>(spp > 0xFFFF ? 0 : spp);
    if (static_cast<uint64_t>(spp) * sectorSize != pageBytes)
        sectorsPerPage = 0; // unusable geometry
    // Rounds up, so a partial last page still gets a slot: a 200000-byte FAT with 65536-byte pages
    // gives 3 + 1 = 4 pages.
    pageCount = fatSize / pageBytes + (fatSize % pageBytes ? 1 : 0);
    firstSector = firstFatSector;
    // Clearing before resizing frees the buffers of an earlier configuration; resize alone would
    // keep them. Every loaded flag starts false.
    pages.clear();
    pages.resize(pageCount);
    loaded.assign(pageCount, false);
}

uint32_t FatPageCache::LoadedPageCount() const {
    return static_cast<uint32_t>(std::count(loaded.begin(), loaded.end(), true));
}

bool FatTable::Load(FsType fsType, uint32_t clusters, uint32_t firstFatSector, uint32_t fatSectors,
                    uint32_t bytesPerSector, SectorReader read) {
    Release();
    type = fsType;
    clusterCount = clusters;
    sectorsPerFat = fatSectors;
    fatBytes = fatSectors * bytesPerSector; // below 4 GiB: checked by the boot-sector checks
    reader = std::move(read);
    // FAT-12 is never paged because ReadFat12Entry reads only the whole buffer.
    const bool paged = fatBytes > kWholeFatLimit && type != FsType::Fat12;
    if (!paged) {
        uint32_t sectors = fatSectors;
        if (fatBytes > kWholeFatLimit) {
            // An oversized FAT-12: only the part that holds the clusters' entries is needed.
            const uint64_t needed = (static_cast<uint64_t>(clusterCount) + 2) * 3 / 2 + 2;
            sectors = static_cast<uint32_t>(
                std::min<uint64_t>(fatSectors, (needed + bytesPerSector - 1) / bytesPerSector));
        }
        try {
            // The buffer is zero-filled, and an allocation failure becomes ENOMEM instead of an
            // exception.
            whole.assign(static_cast<size_t>(sectors) * bytesPerSector, 0);
        } catch (const std::bad_alloc&) {
            lastError = ENOMEM;
            return false;
        }
        if (!reader(firstFatSector, sectors, whole.data())) {
            lastError = errno;
            return false;
        }
        return true;
    }
    // In paged mode only page 0 is read now; every other page waits until ReadValue first touches
    // it.
    cache = std::make_unique<FatPageCache>();
    cache->Configure(fatBytes, bytesPerSector, firstFatSector);
    if (cache->sectorsPerPage == 0) {
        lastError = EINVAL;
        errorText = FormatString(IDS_FAT_RESERVE_ERROR, static_cast<unsigned long>(fatBytes),
                                 GetSystemErrorText(lastError).c_str());
        cache.reset();
        return false;
    }
    return LoadPage(0) == 0;
}

// There is no reader and sectorsPerFat stays 0, so the table is always whole and fatBytes is just
// the vector's size.
void FatTable::Assign(FsType fsType, uint32_t clusters, std::vector<uint8_t> bytes) {
    Release();
    type = fsType;
    clusterCount = clusters;
    fatBytes = static_cast<uint32_t>(bytes.size());
    whole = std::move(bytes);
}

void FatTable::Release() {
    cache.reset();
    // Swapping with an empty vector gives up the capacity, which clear would keep. The reader and
    // the last error are not reset.
    std::vector<uint8_t>().swap(whole);
    fatBytes = sectorsPerFat = clusterCount = 0;
    type = FsType::Unknown;
    readFailed = false;
}

// offset is a byte offset into the FAT. A page's buffer is allocated once and reused when a failed
// read is retried.
int FatTable::LoadPage(uint32_t offset) {
    if (!cache)
        return -1;
    const uint32_t index = offset / cache->pageBytes;
    if (index >= cache->pageCount)
        return -1;
    auto& page = cache->pages[index];
    if (!page) {
        page.reset(new (std::nothrow) uint8_t[cache->pageBytes]);
        if (!page) {
            lastError = ENOMEM;
            errorText =
                FormatString(IDS_FAT_COMMIT_ERROR, static_cast<unsigned long>(cache->pageBytes),
                             GetSystemErrorText(lastError).c_str());
            return -1;
        }
    }
    // The page is zeroed before each read, so bytes beyond the sectors read, or after a failed
    // read, are never left stale.
    std::memset(page.get(), 0, cache->pageBytes);
    // Only the sectors of the first FAT copy are read; the rest of a last page stays zero.
    const uint32_t pageFirst = index * cache->sectorsPerPage;
    // The last page may hold fewer sectors than the others. With 300 FAT sectors and 128 per page,
    // page 2 starts at sector 256 and reads 44.
    const uint32_t sectors = std::min<uint32_t>(cache->sectorsPerPage, sectorsPerFat - pageFirst);
    if (!reader || !reader(cache->firstSector + pageFirst, sectors, page.get())) {
        // Without a reader there is no errno to report, so EIO is used.
        lastError = reader ? errno : EIO;
        readFailed = true;
        errorText = FormatString(IDS_FAT_CACHE_READ_ERROR, GetSystemErrorText(lastError).c_str());
        return -2; // not marked loaded: the next access tries again
    }
    cache->loaded[index] = true;
    return 0;
}

// width 2 reads 16 bits and any other width reads 32. The entry offsets used here are multiples of
// the width and pageBytes is a multiple of 64 KiB, so a value never crosses a page end.
bool FatTable::ReadValue(uint64_t offset, uint32_t width, uint32_t& value) {
    const uint8_t* p = nullptr;
    if (!cache) {
        if (offset + width > whole.size())
            return false;
        p = whole.data() + offset;
    } else {
        if (offset + width > fatBytes)
            return false;
        const auto index = static_cast<uint32_t>(offset / cache->pageBytes);
        const uint8_t* page = cache->LoadedPage(index);
        if (!page) {
            // The narrowing is safe because offset + width <= fatBytes, which is itself 32-bit.
            if (LoadPage(static_cast<uint32_t>(offset)) != 0)
                return false;
            page = cache->LoadedPage(index);
            if (!page)
                return false;
        }
        p = page + offset % cache->pageBytes;
    }
    value = width == 2 ? LoadLe16(p) : LoadLe32(p);
    return true;
}

// Two FAT-12 entries share three bytes. Entry n starts at byte n * 3 / 2, and a 16-bit read covers
// it: n = 2 reads bytes 3 and 4 and keeps the low 12 bits, while n = 3 reads bytes 4 and 5 and
// shifts off the low 4.
bool FatTable::ReadFat12Entry(uint32_t n, uint32_t& next) {
    const uint64_t offset = static_cast<uint64_t>(n) * 3 / 2;
    if (offset + 1 >= whole.size())
        return false;
    const uint32_t word = LoadLe16(whole.data() + offset);
    next = (n & 1) ? word >> 4 : word & 0x0FFF;
    return true;
}

bool FatTable::ReadFat16Entry(uint32_t n, uint32_t& next) {
    return ReadValue(static_cast<uint64_t>(n) * 2, 2, next);
}

bool FatTable::ReadFat32Entry(uint32_t n, uint32_t& next) {
    if (!ReadValue(static_cast<uint64_t>(n) * 4, 4, next))
        return false;
    // FAT-32 links are masked with kFat32EntryMask before any comparison. exFAT entries
    // (ReadEntry) are used exactly as read.
    next &= kFat32EntryMask;
    return true;
}

bool FatTable::ReadEntry(uint32_t n, uint32_t& next) {
    switch (type) {
    case FsType::Fat12:
        return ReadFat12Entry(n, next);
    case FsType::Fat16:
        return ReadFat16Entry(n, next);
    case FsType::Fat32:
        return ReadFat32Entry(n, next);
    case FsType::Exfat:
        return ReadValue(static_cast<uint64_t>(n) * 4, 4, next);
    default:
        return false;
    }
}

namespace {
// Any type other than FAT-12, FAT-16 or exFAT, Unknown included, gets the FAT-32 values.
FatValues ValuesOf(FsType type) {
    return type == FsType::Fat12   ? kFat12Values
           : type == FsType::Fat16 ? kFat16Values
           : type == FsType::Exfat ? kExfatValues
                                   : kFat32Values;
}
} // namespace

bool FatTable::IsEndOfChain(uint32_t value) const {
    return value >= ValuesOf(type).endOfChain;
}

bool FatTable::IsBadCluster(uint32_t value) const {
    return value == ValuesOf(type).bad;
}

// A failed read, a free link or a bad link ends the walk without counting cur. An end mark or an
// out-of-range link counts it. For 5→6→9→end the result is 3 and fragmented is set at 6→9.
uint32_t FatTable::GetChainLength(uint32_t first, bool* fragmented) {
    if (fragmented)
        *fragmented = false;
    if (!IsValidCluster(first))
        return 0;
    uint32_t count = 0;
    uint32_t cur = first;
    // At most clusterCount links: a chain that loops ends there.
    while (count < clusterCount) {
        uint32_t next = 0;
        if (!ReadEntry(cur, next) || next == 0 || IsBadCluster(next))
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

FatTable::ChainResult FatTable::MeasureChain(uint32_t first, uint32_t maxClusters,
                                             std::vector<uint32_t>& clusters, bool keepDamagedEnd) {
    clusters.clear();
    if (!IsValidCluster(first))
        return ChainResult::Empty;
    // The flag is reset here so that ReadError reports only a page-read failure during this walk.
    // A cluster outside the FAT makes ReadEntry fail without setting it.
    readFailed = false;
    uint32_t cur = first;
    for (;;) {
        uint32_t next = 0;
        if (!ReadEntry(cur, next))
            return readFailed ? ChainResult::ReadError
                              : (clusters.empty() ? ChainResult::Empty : ChainResult::Ok);
        if (next == 0 || IsBadCluster(next)) {
            if (!keepDamagedEnd)
                break; // cur is not part of the chain
            clusters.push_back(cur);
            return ChainResult::DamagedEnd;
        }
        clusters.push_back(cur);
        if (IsEndOfChain(next) || !IsValidCluster(next))
            break;
        // A loop is detected only once the list reaches maxClusters. With a limit of 4 and
        // 2→3→4→3, the list [2,3,4,3] plus next 4 sorts to 2,3,3,4,4; the duplicate gives Loop,
        // whereas a list with no duplicate gives TooLong.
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
