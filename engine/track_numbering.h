// The short names a playlist drop gives its tracks: the track's position as "%08u" followed by
// its old extension (Directory::SetShortName's generate form). The whole set is planned and
// checked before any entry is renamed: an entry the list does not show may already carry one
// of the new names, and two equal 8.3 names in one table make a corrupt directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DirEntry;
class Directory;

struct TrackRename {
    DirEntry* entry;
    uint32_t number; // the name becomes number + 1 as 8 digits
};

// The 11 short-name bytes a track gets for number; false when its extension cannot stand in
// a generated name.
bool GeneratedTrackName(const DirEntry& entry, uint32_t number, uint8_t name[11]);

// Checks that after the renames every short name of the folder's table is still unique
// (entries whose new name cannot be made keep their old one). Empty when they are; otherwise
// the reason, naming the new name and the entry that already has it.
std::string FindTrackNameClash(const Directory& folder, const std::vector<TrackRename>& renames);

// Renames the tracks (after FindTrackNameClash found nothing). Returns the display names of
// the entries that could not be renamed; they keep their old short names.
std::vector<std::string> RenameTracks(Directory& folder, const std::vector<TrackRename>& renames);
