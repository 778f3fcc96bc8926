/*
 * Turns command-line volume and folder arguments into the engine's objects and reports failures in
 * the program's own words. OpenVolume adds the --partition suffix, prepares the path and opens the
 * Drive, mentioning a cut-off save's journal whether or not the open worked. FindFolderOrReport
 * checks a folder path is UTF-8 and walks it with FindFolder from the root. GetFolderPath,
 * ShownEntryName and WithSlashes turn engine names, where a folder name may end in '\', back into
 * '/'-separated text. CloseVolume detaches the folder tree before closing, so Directory pointers
 * stay valid until the process ends.
 */
#include "cli/folder_path.h"

#include <cstdio>
#include <memory>

#include "cli/global_options.h"
#include "cli/open_hints.h"
#include "cli/terminal_text.h"
#include "cli/volume_mounts.h"
#include "engine/directory.h"
#include "engine/utf8.h"
#include "engine/volume_recovery.h"

namespace {

// Only A-Z are folded; bytes above ASCII, such as the parts of UTF-8 characters, are compared
// unchanged.
std::string FoldAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Removes at most one trailing '\' from a folder's name so it compares with a typed component.
std::string WithoutBackslash(const std::string& name) {
    return !name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
}

} // namespace

Directory* FindFolder(Directory* root, const std::string& path, std::string* missing) {
    Directory* current = root;
    size_t position = 0;
    // Using <= lets a final empty component run once: for "MUSIC/" (size 6), MUSIC leaves position
    // 6, the empty component there is skipped, and position 7 ends the loop; an empty path yields
    // root.
    while (current && position <= path.size()) {
        size_t end = path.find_first_of("/\\", position);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(position, end - position);
        position = end + 1;
        if (component.empty() || component == ".")
            continue;
        const std::string wanted = FoldAscii(component);
        Directory* found = nullptr;
        for (auto& child : current->children) {
            if (child->kind != EntryKind::Folder)
                continue;
            if (FoldAscii(WithoutBackslash(child->longName)) == wanted ||
                FoldAscii(WithoutBackslash(child->shortName)) == wanted) {
                found = static_cast<Directory*>(child.get());
                break;
            }
        }
        // A failed component sets current to nullptr, which ends the loop, so missing holds the
        // first component that did not match.
        if (!found && missing)
            *missing = component;
        current = found;
    }
    return current;
}

std::string ShownEntryName(const std::string& name) {
    if (!name.empty() && name.back() == '\\')
        return Printable(name.substr(0, name.size() - 1)) + "/";
    return Printable(name);
}

std::string WithSlashes(std::string text) {
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

std::string GetFolderPath(const DirEntry* entry) {
    std::string path;
    const DirEntry* e = entry;
    // Climbs to the entry without a parent, prepending each long name, so e is left at the root,
    // whose name is the disk text.
    for (; e && e->parent; e = e->parent)
        path.insert(0, WithoutBackslash(e->longName) + "/");
    // The root's name is the chosen disk text: the device or image path and a '/'.
    std::string disk = e ? e->longName : std::string();
    // Every trailing separator is dropped, so a root named "demo.img/" gives "demo.img:/" followed
    // by the path.
    while (!disk.empty() && (disk.back() == '/' || disk.back() == '\\'))
        disk.pop_back();
    return Printable(disk + ":/" + path);
}

void PrintPendingJournalNote(const std::string& path, const std::string& journal) {
    std::fprintf(stderr,
                 "ravelin-cli: a save of %s was cut off before it finished; its undo journal is "
                 "%s.\n"
                 "  Roll the save back with: ravelin-cli recover %s\n"
                 "  or keep the volume as it is with: ravelin-cli recover %s --discard\n"
                 "  Sorting is refused until then.\n",
                 path.c_str(), journal.c_str(), path.c_str(), path.c_str());
}

bool OpenVolume(Drive& drive, const std::string& volume, DriveAccess access) {
    std::string path = VolumePath(volume);
    if (!PrepareVolume(path) || RefuseFolderPath(path))
        return false;
    // The disk text given is the path plus '/', the root name that GetFolderPath later trims back.
    if (drive.OpenDisk(path, path + "/", access)) {
        if (drive.HasPendingJournal())
            PrintPendingJournalNote(path, drive.PendingJournalFile());
        return true;
    }
    std::fprintf(stderr, "ravelin-cli: %s\n", Printable(drive.GetErrorText(), true).c_str());
    PrintOpenHints(path, drive.GetErrorText());
    // A half-written volume may not even open: the journal is what puts it right.
    std::string journal;
    if (HasPendingJournal(path, "", &journal))
        PrintPendingJournalNote(path, journal);
    return false;
}

void CloseVolume(Drive& drive) {
    // Allocated once and never deleted; each closed volume's detached tree is appended here so it
    // stays reachable until exit.
    static auto* const kept = new std::vector<std::unique_ptr<Directory>>;
    if (std::unique_ptr<Directory> tree = drive.DetachTree())
        kept->push_back(std::move(tree));
    drive.CloseDisk();
}

Directory* FindFolderOrReport(Drive& drive, const std::string& path) {
    // Names on the volume are UTF-8 text here; a path that is not cannot match one.
    const size_t bad = FindMalformedUtf8(path);
    if (bad != std::string::npos) {
        std::fprintf(stderr,
                     "ravelin-cli: Folder \"%s\" is not valid UTF-8 text: byte %zu (0x%02X) starts "
                     "no well-formed character. Type the folder's name as it is listed.\n",
                     Printable(path).c_str(), bad + 1, static_cast<unsigned char>(path[bad]));
        return nullptr;
    }
    std::string missing;
    Directory* folder = FindFolder(drive.Root(), path, &missing);
    if (!folder)
        std::fprintf(stderr, "ravelin-cli: Folder \"%s\" not found: no folder \"%s\" in it.\n",
                     Printable(path).c_str(), Printable(missing).c_str());
    return folder;
}
