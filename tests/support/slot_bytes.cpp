/*
 * Copies an entry's 32 short-slot bytes, all zero when it has no short slot, and lists the offsets
 * where two such copies differ.
 */
#include "support/slot_bytes.h"

#include "engine/dir_entry.h"

#include <cstring>

SlotBytes SlotOf(const DirEntry& entry) {
    SlotBytes slot{};
    if (const uint8_t* bytes = entry.ShortEntry())
        std::memcpy(slot.data(), bytes, slot.size());
    return slot;
}

std::vector<int> ChangedBytes(const SlotBytes& before, const SlotBytes& after) {
    std::vector<int> offsets;
    for (int i = 0; i < static_cast<int>(before.size()); ++i)
        if (before[i] != after[i])
            offsets.push_back(i);
    return offsets;
}
