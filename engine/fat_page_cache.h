// The FAT store of a large FAT: pages of pageBytes bytes, allocated and read on first use.
// An explicit table says which pages are loaded; a page whose read failed is not loaded, so
// the next access tries again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct FatPageCache {
    static constexpr uint32_t kGranularity = 65536;

    // Sets pageCount, pageBytes and sectorsPerPage for a FAT of fatBytes bytes.
    void Configure(uint32_t fatBytes, uint32_t bytesPerSector, uint32_t firstFatSector);
    // The page's bytes when loaded, else nullptr.
    const uint8_t* LoadedPage(uint32_t index) const {
        return index < pages.size() && loaded[index] ? pages[index].get() : nullptr;
    }
    uint32_t LoadedPageCount() const;

    uint32_t pageCount = 0;
    uint32_t granularity = kGranularity;
    uint32_t pageBytes = 0;
    uint32_t firstSector = 0;
    uint16_t sectorsPerPage = 0;
    std::vector<std::unique_ptr<uint8_t[]>> pages;
    std::vector<bool> loaded;
};
