// exFAT directory tables: entry sets (a File entry, its Stream Extension, its File Name entries
// and any benign secondaries) checked, parsed into entries and named. An entry's slots are its
// set's 32-byte entries in table order, so a rebuild moves the set whole and byte for byte;
// the set checksum does not depend on where the set stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Directory;
class DirEntry;

// The set checksum of count entries (the first one's checksum field left out).
uint16_t ExfatSetChecksum(const uint8_t* entries, size_t count);

// Empty when every entry of the table (slots entries of 32 bytes, read up to the end-of-
// directory mark) belongs to a sound set: a File entry whose secondaries are all there (in
// use, a Stream Extension first, then enough File Name entries for its name) and whose set
// checksum matches, a critical root entry, or a benign primary with its secondaries; deleted
// entries are skipped, and no entry after the end-of-directory mark is in use. Otherwise the
// reason, naming the entry and the name when it has one.
std::string CheckExfatTable(const uint8_t* bytes, size_t slots, uint32_t clusterCount);

// Rebuilds folder.children from its table, which CheckExfatTable found sound: a File set is
// a File or a Folder (a Directory that inherits the folder's up-case table), every other set
// (the allocation bitmap, the up-case table, the volume label, the volume GUID and other
// benign entries) of kind Other, which keeps its place in table order.
void ParseExfatTable(Directory& folder);

// An entry's names from its set: longName from its File Name entries (folders end in '\'),
// no short name. The root's critical entries are named after what they hold.
void AssembleExfatNames(DirEntry& entry);

// The volume label of a root table (empty when it has none).
std::string ExfatVolumeLabel(const Directory& root);
