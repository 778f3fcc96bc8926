// The commands that work through short names: the short-name sort, playlist mode with its
// drag renumbering, Remove LFN and renaming a short name. exFAT has no short names, so on an
// exFAT volume they are greyed or refused and say why; with a FAT volume, or none, they are
// as usual. The stored settings are left alone: they apply again to the next FAT volume.
#pragma once

#include <QString>

class CRavelinView;
class Drive;

// A toolbar button's tooltip: its text, then its keyboard shortcut ("Sort current folder
// (Ctrl+T)").
QString CommandToolTip(int command, const QString& text);

namespace ExfatText {
inline constexpr const char* kNoShortNameSort =
    "exFAT has no short names: folders on this volume are sorted by their long names.";
inline constexpr const char* kNoPlaylistMode =
    "Playlist mode is not available on exFAT: it numbers the tracks through their short "
    "names, and exFAT has no short names.";
inline constexpr const char* kNoRemoveLfn =
    "exFAT has no short names: a long name is an entry's only name and cannot be removed.";
inline constexpr const char* kNoRename =
    "exFAT has no short names, so there is no short name to edit.";
} // namespace ExfatText

// False only while an exFAT volume is open.
bool VolumeHasShortNames(const Drive& drive);
// The "PlaylistMode" setting as the view acts on it: off while an exFAT volume is open.
bool PlaylistModeActive(const Drive& drive);
// The "SortMethod" setting as sorting uses it: long names (true) while an exFAT volume is open.
bool LongNameSortActive(const Drive& drive);

// Greys or restores the toolbar's Sort image and tooltip and its Playlist button, and the
// first column of the list, for the volume now open (or none); greys Close, Sort and Save
// without a volume. Called after an open or close.
void UpdateShortNameCommands(CRavelinView& view);
