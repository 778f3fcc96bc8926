#include "view/list_rows.h"

#include "app/settings.h"
#include "engine/directory.h"

#include <limits>

namespace {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The recognised extensions, upper-cased once per fill: the check runs for every entry of a
// folder of up to 65,536, where a case-blind compare against each setting per entry was the
// largest part of filling the list.
class TrackExtensions {
public:
    TrackExtensions() {
        for (const std::string& known : Settings::RecognizedExtensions()) {
            std::string upper = known;
            for (char& c : upper) {
                c = AsciiUpper(c);
            }
            extensions.push_back(std::move(upper));
        }
    }

    // A file whose short name has an extension the playlist recognises.
    bool IsTrack(const DirEntry& entry) const {
        if (entry.kind != EntryKind::File) {
            return false;
        }
        const size_t dot = entry.shortName.rfind('.');
        if (dot == std::string::npos) {
            return false;
        }
        const char* extension = entry.shortName.data() + dot + 1;
        const size_t length = entry.shortName.size() - dot - 1;
        for (const std::string& known : extensions) {
            if (known.size() == length && Matches(known, extension)) {
                return true;
            }
        }
        return false;
    }

private:
    static bool Matches(const std::string& upper, const char* text) {
        for (size_t i = 0; i < upper.size(); ++i) {
            if (AsciiUpper(text[i]) != upper[i]) {
                return false;
            }
        }
        return true;
    }

    std::vector<std::string> extensions;
};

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

bool AddRow(DirEntry& entry, std::vector<ListRow>& rows, bool playlistMode,
            const TrackExtensions& tracks) {
    const bool recognized = tracks.IsTrack(entry);
    entry.flags &= static_cast<uint8_t>(~DirEntry::PlaylistItem);
    if (playlistMode) {
        const bool fileOrFolder = entry.kind == EntryKind::File || entry.kind == EntryKind::Folder;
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

} // namespace

bool InsertListItem(DirEntry& entry, std::vector<ListRow>& rows, bool playlistMode) {
    return AddRow(entry, rows, playlistMode, TrackExtensions());
}

bool AddListRows(const Directory& folder, std::vector<ListRow>& rows, bool playlistMode) {
    rows.reserve(rows.size() + folder.children.size());
    const TrackExtensions tracks;
    for (const std::unique_ptr<DirEntry>& child : folder.children) {
        if (!AddRow(*child, rows, playlistMode, tracks)) {
            return false;
        }
    }
    return true;
}
