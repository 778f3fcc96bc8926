// The rows an entry and a folder give the entry list, in and outside playlist mode.
#pragma once

#include "view/entry_list_model.h"

#include <vector>

class Directory;

// Images of the list, by index.
enum ListImage : uint8_t { kImageBlank = 0, kImageFolder = 1, kImageVolume = 2, kImageSound = 3 };

// Appends the entry's row, or nothing when playlist mode leaves it out. The entry's
// PlaylistItem flag says afterwards whether it got a row in playlist mode, so the flags of a
// folder always match the rows on screen. False when the row could not be added.
bool InsertListItem(DirEntry& entry, std::vector<ListRow>& rows, bool playlistMode);
// The rows of all the folder's entries, in entry order; stops at the first failure.
bool AddListRows(const Directory& folder, std::vector<ListRow>& rows, bool playlistMode);
