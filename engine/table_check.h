// Checks that bytes about to be overwritten really are a directory table. A boot sector that
// does not match the volume (a wrong root-entry count, sectors per cluster or FAT count) puts
// the "tables" over file data or a FAT; a save must then refuse instead of writing there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fs_type.h"

// Empty when every in-use slot of the table (slots whole slots of bytes) is one a FAT
// directory can hold: a long-name slot with its fixed fields, or a short entry whose name bytes
// a short name can hold, with no reserved attribute bits and a first cluster that is 0 or in
// 2..clusterCount+1. Otherwise the reason, naming the slot.
std::string CheckDirectoryTable(const uint8_t* bytes, size_t slots, uint32_t clusterCount);
