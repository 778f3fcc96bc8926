// Directory slots written byte by byte, for tests that build tables in memory.
#pragma once

#include <cstdint>
#include <string>

// A short entry: 11 name bytes, attributes and first cluster.
void PutShortSlot(uint8_t* slot, const char* name11, uint8_t attributes, uint32_t cluster = 0);
// A long-name slot holding up to 13 UTF-16 units of text (terminated and padded as the FAT
// format pads them).
void PutLongSlot(uint8_t* slot, uint8_t sequence, const std::u16string& text, uint8_t checksum);
// The long-name checksum of 11 name bytes given as text.
uint8_t NameChecksum(const char* name11);
