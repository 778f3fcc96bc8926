// The slots of one directory entry: a run of adjacent 32-byte slots of its folder's table, held
// as the place of slot 0 and a count, so an entry needs no list of pointers of its own (on a
// volume of 100,000 files those lists were one heap block per entry).
//
// On FAT, slot 0 is the short entry and slot k lies k slots before it (the long-name slot of
// sequence number k in a valid table); on exFAT, slot 0 is the first entry of the set and
// slot k lies k slots after it. Either way the run's bytes stand in table order from Lowest().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/fat_layout.h"

class SlotRun {
public:
    enum class Direction : uint8_t { Forward, Backward };

    SlotRun() = default;
    SlotRun(uint8_t* first, size_t count, Direction direction)
        : anchor(first), length(static_cast<uint32_t>(count)),
          backward(direction == Direction::Backward ? 1 : 0) {}

    uint8_t* operator[](size_t k) const {
        return backward ? anchor - k * kSlotSize : anchor + k * kSlotSize;
    }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    // Takes in the next slot of the table in the run's direction.
    void Extend() { ++length; }
    // Keeps the first count slots.
    void resize(size_t count) {
        if (count < length)
            length = static_cast<uint32_t>(count);
    }
    // Where the run's bytes start in the table.
    uint8_t* Lowest() const {
        return backward && length > 0 ? anchor - (length - 1) * kSlotSize : anchor;
    }
    // Copies the run's bytes (size() slots, in table order) to target, which must not overlap
    // them, and makes target the run's place.
    void MoveTo(uint8_t* target) {
        if (length == 0)
            return;
        std::memcpy(target, Lowest(), length * kSlotSize);
        anchor = backward ? target + (length - 1) * kSlotSize : target;
    }

    // The run's bytes were copied from a buffer at from to one at to, at the same offset.
    void Rebase(const uint8_t* from, uint8_t* to) {
        if (length > 0)
            anchor = to + (anchor - from);
    }

private:
    uint8_t* anchor = nullptr;
    // One word, so an entry can keep small fields in the run's last four bytes.
    uint32_t length : 31 = 0;
    uint32_t backward : 1 = 0;
};
