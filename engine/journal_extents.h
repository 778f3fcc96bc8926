// Whether a journal's extents are directory tables of the volume it is about to be written to.
// A journal names byte ranges of a device; before any of them is written, each must be a run of
// clusters of a directory table on the volume as it is now (a chain walked from the root, or
// the fixed FAT-12/16 root region), or of a folder that one of the journal's own tables named
// before the save. A journal that names anything else (the FAT, the boot sector, a file's data)
// is refused whole.
#pragma once

#include <string>

#include "engine/save_journal.h"

class BlockDevice;

// True when every extent of every table of journal lies inside the clusters of one directory
// table of the volume on device (the walk reads only the boot sector, the FAT and directory
// tables, and stops once every extent is found). Otherwise false with folder set to the first
// table that is no directory table, or with error set when the volume can't be walked.
bool JournalExtentsAreDirectoryTables(BlockDevice& device, const PendingJournal& journal,
                                      std::string& folder, std::string& error);
