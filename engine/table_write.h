// One directory table on its way to the device: where its bytes go.
#pragma once

#include <cstdint>
#include <vector>

class Directory;

// A run of bytes on the device: one cluster run of a chain, or the fixed FAT-12/16 root.
struct TableExtent {
    uint64_t offset = 0;
    uint32_t length = 0;
};

struct TableWrite {
    Directory* folder = nullptr;
    std::vector<TableExtent> extents; // in table order; their lengths add up to Bytes()
    // Cuts the extents down to the first length bytes of the table.
    void Clip(uint64_t length) {
        uint64_t kept = 0;
        size_t count = 0;
        for (; count < extents.size() && kept < length; ++count) {
            if (kept + extents[count].length > length)
                extents[count].length = static_cast<uint32_t>(length - kept);
            kept += extents[count].length;
        }
        extents.resize(count);
    }
    uint64_t Bytes() const {
        uint64_t total = 0;
        for (const TableExtent& extent : extents)
            total += extent.length;
        return total;
    }
};
