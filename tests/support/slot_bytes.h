// The 32 bytes of an entry's short slot, and where two copies differ: for tests that check
// that exactly the intended fields of an entry changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class DirEntry;

using SlotBytes = std::array<uint8_t, 32>;

SlotBytes SlotOf(const DirEntry& entry);
// Offsets of the bytes that differ, ascending.
std::vector<int> ChangedBytes(const SlotBytes& before, const SlotBytes& after);
