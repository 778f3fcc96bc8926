/*
 * Plans, checks and applies the short names a playlist drop gives its tracks. GeneratedTrackName
 * builds the 11 name bytes for one track. FindTrackNameClash runs it over every rename and
 * compares the results with the folder's other short names before anything changes. RenameTracks
 * then asks the folder to rename each entry. Names are compared as raw 11-byte strings, with the
 * unrenamed ones upper-cased first.
 */
#include "engine/track_numbering.h"

#include "engine/directory.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

std::string DisplayName(const DirEntry& entry) {
    return entry.longName.empty() ? entry.shortName : entry.longName;
}

// "00000003.MP3" from the 11 bytes.
std::string ShortNameText(const uint8_t name[11]) {
    std::string base(reinterpret_cast<const char*>(name), 8);
    std::string extension(reinterpret_cast<const char*>(name) + 8, 3);
    // When the field is all spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole field is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return Cp437ToUtf8(reinterpret_cast<const uint8_t*>(base.data()), base.size()) +
           (extension.empty() ? "" : "." + extension);
}

// The 11 name bytes with a-z as A-Z: a short name written in lower case by some other system
// still names the same file to every system that looks names up without regard to case.
std::string UpperCased(const uint8_t* entry) {
    std::string name(reinterpret_cast<const char*>(entry), 11);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

} // namespace

bool GeneratedTrackName(const DirEntry& entry, uint32_t number, uint8_t name[11]) {
    const size_t dot = entry.shortName.rfind('.');
    char digits[16];
    // Number 2 gives "00000003". With the short name "SONG.MP3", the text "00000003.MP3" is split
    // into base and extension, and both are padded with spaces to the 11 bytes. A short name with
    // no dot gives no extension.
    std::snprintf(digits, sizeof digits, "%08u", number + 1);
    std::string base, extension;
    if (!SplitShortName(digits + (dot == std::string::npos ? "" : entry.shortName.substr(dot)),
                        base, extension))
        return false;
    std::memset(name, ' ', 11);
    std::memcpy(name, base.data(), base.size());
    std::memcpy(name + 8, extension.data(), extension.size());
    return true;
}

std::string FindTrackNameClash(const Directory& folder, const std::vector<TrackRename>& renames) {
    std::unordered_map<const DirEntry*, std::string> newNames;
    for (const TrackRename& rename : renames) {
        uint8_t name[11];
        if (GeneratedTrackName(*rename.entry, rename.number, name))
            newNames[rename.entry] = std::string(reinterpret_cast<const char*>(name), 11);
    }
    // Every short name of the table as it will be, and whose it is.
    std::unordered_map<std::string_view, const DirEntry*> owners;
    std::vector<std::string> current;
    // The reserve is needed because owners holds views into these strings. A reallocation would
    // move short strings whose bytes live inside the string object, which would leave those views
    // dangling.
    current.reserve(folder.children.size());
    for (const auto& child : folder.children) {
        const uint8_t* entry = child->ShortEntry();
        if (!entry || child->kind == EntryKind::Dot)
            continue;
        const auto renamed = newNames.find(child.get());
        const std::string_view name =
            renamed != newNames.end() ? std::string_view(renamed->second)
                                      : std::string_view(current.emplace_back(UpperCased(entry)));
        const auto [at, added] = owners.emplace(name, child.get());
        if (added)
            continue;
        // Two old names that were already equal are not this drop's doing.
        const DirEntry* other = at->second;
        const DirEntry* moved = renamed != newNames.end() ? child.get() : other;
        // A clash counts only when at least one side takes a new name. moved is the renamed side
        // (the later child when both are renamed), and holder is the other side.
        if (newNames.count(child.get()) == 0 && newNames.count(other) == 0)
            continue;
        const DirEntry* holder = moved == child.get() ? other : child.get();
        return "The new short name " +
               ShortNameText(reinterpret_cast<const uint8_t*>(name.data())) + " of \"" +
               DisplayName(*moved) + "\" is already the short name of \"" + DisplayName(*holder) +
               "\" in this folder.";
    }
    return {};
}

std::vector<std::string> RenameTracks(Directory& folder, const std::vector<TrackRename>& renames) {
    std::vector<std::string> failed;
    // Each entry is renamed on its own. A failure is recorded by display name, and the loop goes
    // on.
    for (const TrackRename& rename : renames)
        if (!folder.SetShortName(rename.entry, "", rename.number, true))
            failed.push_back(DisplayName(*rename.entry));
    return failed;
}
