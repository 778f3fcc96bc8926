// The file allocation table of an opened volume: its first copy held whole (up to 512 KiB) or
// through a page cache, the entry decoders of the three widths, and the bounded walks along a
// cluster chain. It reads sectors through a callback, so a test can build one from bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/fat_page_cache.h"
#include "engine/fs_type.h"

class FatTable {
public:
    // Reads count sectors from firstSector into destination; false with errno set on failure.
    using SectorReader = std::function<bool(uint32_t firstSector, uint32_t count, uint8_t* out)>;
    // FATs larger than this are read page by page, as the chains need them.
    static constexpr uint32_t kWholeFatLimit = 0x80000;

    // DamagedEnd: the last cluster's entry marks it free or bad instead of ending the chain
    // (only when asked to keep such a cluster).
    enum class ChainResult { Ok, Empty, Loop, TooLong, ReadError, DamagedEnd };

    // Loads the first FAT copy of a volume with clusterCount clusters. Whole up to
    // kWholeFatLimit (a FAT-12 always whole, only the part its clusters need), else paged with
    // the first page read now. False (lastError, errorText) on failure.
    bool Load(FsType type, uint32_t clusterCount, uint32_t firstFatSector, uint32_t sectorsPerFat,
              uint32_t bytesPerSector, SectorReader reader);
    // A whole FAT from bytes (tests, and tools that already hold the FAT).
    void Assign(FsType type, uint32_t clusterCount, std::vector<uint8_t> bytes);
    void Release();

    // The entry of cluster n. False when n lies outside the FAT or its page cannot be read.
    bool ReadEntry(uint32_t n, uint32_t& next);
    bool ReadFat12Entry(uint32_t n, uint32_t& next);
    bool ReadFat16Entry(uint32_t n, uint32_t& next);
    bool ReadFat32Entry(uint32_t n, uint32_t& next);
    // 0 loaded, -1 memory could not be allocated, -2 the sectors could not be read.
    int LoadPage(uint32_t offset);

    bool IsValidCluster(uint32_t cluster) const {
        return cluster >= 2 && cluster - 2 < clusterCount;
    }
    bool IsEndOfChain(uint32_t value) const;
    bool IsBadCluster(uint32_t value) const;
    // Clusters of the chain from first (bounded by clusterCount links; a link outside
    // 2..clusterCount+1 ends the chain). fragmented is set when a link does not go to the
    // very next cluster.
    uint32_t GetChainLength(uint32_t first, bool* fragmented = nullptr);
    // The clusters of a directory chain, at most maxClusters: Loop or TooLong when it goes on.
    // A cluster whose entry marks it free or bad is no part of the chain; with keepDamagedEnd
    // it is kept as the chain's last (as fsck.fat keeps it) and the result is DamagedEnd.
    ChainResult MeasureChain(uint32_t first, uint32_t maxClusters, std::vector<uint32_t>& clusters,
                             bool keepDamagedEnd = false);

    FsType Type() const { return type; }
    uint32_t ClusterCount() const { return clusterCount; }
    uint32_t Bytes() const { return fatBytes; }
    bool IsDynamic() const { return cache != nullptr; }
    bool IsLoaded() const { return cache || !whole.empty(); }
    const std::vector<uint8_t>& Whole() const { return whole; }
    std::vector<uint8_t>& Whole() { return whole; }
    const FatPageCache* Cache() const { return cache.get(); }
    // errno and the numbered message of the last failure.
    int LastError() const { return lastError; }
    const std::string& ErrorText() const { return errorText; }
    bool ReadFailed() const { return readFailed; }

private:
    bool ReadValue(uint64_t offset, uint32_t width, uint32_t& value);

    FsType type = FsType::Unknown;
    uint32_t clusterCount = 0;
    uint32_t fatBytes = 0;
    uint32_t sectorsPerFat = 0;
    std::vector<uint8_t> whole;
    std::unique_ptr<FatPageCache> cache;
    SectorReader reader;
    int lastError = 0;
    std::string errorText;
    bool readFailed = false;
};
