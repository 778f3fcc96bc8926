// The label a user knows a volume by.
#pragma once

#include <string>

class Drive;

// The label of the open volume: the root table's label entry (exFAT: its label entry set),
// else the boot sector's label field unless that says "NO NAME"; trailing blanks dropped,
// short-name bytes decoded by the short-name code page. Empty when it has none.
std::string VolumeLabel(const Drive& drive);
