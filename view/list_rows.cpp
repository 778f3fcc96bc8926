/*
 * Builds the entry list's rows from a folder's entries, choosing each row's image and, in playlist
 * mode, which entries get a row at all. AddListRows walks the folder's children in order and hands
 * each to InsertListItem. InsertListItem classifies the entry, resets and perhaps sets its
 * PlaylistItem flag, and appends a row unless the row count would leave int's range.
 */
#include "view/list_rows.h"

#include "app/settings.h"
#include "engine/directory.h"

#include <limits>

namespace {

bool HasRecognizedExtension(std::string_view name) {
    // rfind takes the last dot, so "a.b.mp3" tests ".mp3"; the part passed keeps its dot, and a
    // name without a dot is never recognized.
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && Settings::IsRecognizedExtension(name.substr(dot));
}

// A file whose short or long name has an extension the playlist recognises. (A short name
// keeps three letters of "flac" or "opus": those are found through the long name.)
bool IsRecognizedTrack(const DirEntry& entry) {
    if (entry.kind != EntryKind::File) {
        return false;
    }
    return HasRecognizedExtension(entry.shortName) ||
           (entry.HasFlag(DirEntry::HasLongName) && HasRecognizedExtension(entry.longName));
}

uint8_t ImageOf(const DirEntry& entry, bool recognized) {
    switch (entry.kind) {
    case EntryKind::File:
        return recognized ? kImageSound : kImageBlank;
    case EntryKind::Folder:
    case EntryKind::Dot:
        return kImageFolder;
    case EntryKind::Volume:
        return kImageVolume;
    default:
        return kImageBlank;
    }
}

} // namespace

bool InsertListItem(DirEntry& entry, std::vector<ListRow>& rows, bool playlistMode) {
    const bool recognized = IsRecognizedTrack(entry);
    // Cleared in either mode, so outside playlist mode no entry keeps the flag from an earlier
    // fill.
    entry.flags &= static_cast<uint8_t>(~DirEntry::PlaylistItem);
    if (playlistMode) {
        const bool fileOrFolder = entry.kind == EntryKind::File || entry.kind == EntryKind::Folder;
        // Playlist mode keeps only files and folders with a long name, and files only when
        // recognized; a skipped entry is not a failure, hence true.
        if (!fileOrFolder || !entry.HasFlag(DirEntry::HasLongName) ||
            (entry.kind == EntryKind::File && !recognized)) {
            return true;
        }
        entry.flags |= DirEntry::PlaylistItem;
    }
    // The list's rows are numbered with int.
    if (rows.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    rows.push_back({&entry, ImageOf(entry, recognized)});
    return true;
}

bool AddListRows(const Directory& folder, std::vector<ListRow>& rows, bool playlistMode) {
    rows.reserve(rows.size() + folder.children.size());
    for (const std::unique_ptr<DirEntry>& child : folder.children) {
        if (!InsertListItem(*child, rows, playlistMode)) {
            return false;
        }
    }
    return true;
}
