// A 64-bit digest of a table's bytes. A folder keeps the digest of its table as it stands on
// the device instead of a copy of it: a changed table is told by its digest, and a save reads
// the original bytes back from the device when it needs them (for the undo journal).
#pragma once

#include <cstddef>
#include <cstdint>

// XXH64 of bytes with seed 0: four lanes of 8-byte multiply-rotate rounds, several bytes per
// cycle, where a byte-at-a-time hash would cost a cycle per byte on a card's 18 MB of tables.
uint64_t TableDigest(const uint8_t* bytes, size_t length);
