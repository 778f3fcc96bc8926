// How a short name without a long name is shown: as Windows and Linux show it, in lower case
// where the entry's case flags (offset 12, set by Windows NT and later for names like
// "zulu.mp3" that fit 8.3 in one case) say so. The stored bytes stay upper case.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dir_entry.h"

// shortName (the display form built from the entry's bytes) with its base and/or extension
// in lower case by the flags; shortName itself for kinds other than File and Folder and for
// entries without either flag.
std::string ShownShortName(const uint8_t* entry, EntryKind kind, const std::string& shortName);
