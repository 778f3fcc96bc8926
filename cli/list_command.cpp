// ravelin-cli list PATH [FOLDER] [-R]: the entries of a folder in table order.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/folder_path.h"
#include "cli/terminal_text.h"
#include "engine/drive.h"

namespace {

// What a Linux user calls the entry.
const char* KindText(const DirEntry& entry) {
    switch (entry.kind) {
    case EntryKind::File:
        return "file";
    case EntryKind::Folder:
        return "directory";
    case EntryKind::Volume:
        return "volume label";
    case EntryKind::Dot:
        return entry.shortName.size() == 2 ? "this directory" : "parent directory";
    default:
        return "other entry";
    }
}

const char* Plural(uint32_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

// Prints the folder's path line, then one row per entry in children order with its short name,
// long name and kind, then a totals line.
void PrintFolder(const Directory& folder) {
    std::printf("%s\n", GetFolderPath(&folder).c_str());
    std::vector<std::string> shortNames, longNames;
    size_t shortWidth = 0, longWidth = 0;
    for (const auto& child : folder.children) {
        shortNames.push_back(ShownEntryName(child->shortName));
        longNames.push_back(ShownEntryName(child->longName));
        // Widths are measured on the shown, escaped names in display columns, so the rows line up
        // even with multi-byte or escaped names.
        shortWidth = std::max(shortWidth, DisplayWidth(shortNames.back()));
        longWidth = std::max(longWidth, DisplayWidth(longNames.back()));
    }
    // Only the padding width is capped at 60, so one very long name does not widen the long-name
    // column of every row.
    longWidth = std::min<size_t>(longWidth, 60);
    for (size_t i = 0; i < folder.children.size(); ++i)
        std::printf("  %s  %s  %s\n", PadToWidth(shortNames[i], shortWidth).c_str(),
                    PadToWidth(longNames[i], longWidth).c_str(), KindText(*folder.children[i]));
    // The counts are the Directory's own fields; for example, fileCount 1 prints "1 file", while 0
    // or 2 print "files".
    std::printf("  %u %s, %u %s; %u of %u directory slots in use\n", folder.fileCount,
                Plural(folder.fileCount, "file", "files"), folder.folderCount,
                Plural(folder.folderCount, "directory", "directories"), folder.usedSlots,
                folder.slotCount);
}

} // namespace

int RunListCommand(const CommandArgs& args) {
    std::vector<std::string> positional;
    bool recursive = false;
    for (const std::string& arg : args) {
        if (IsHelpOption(arg))
            return PrintCommandHelp("list");
        // -R may stand anywhere among the arguments; any other word beginning with '-' (except "-"
        // alone) is bad usage.
        if (arg == "-R" || arg == "--recursive")
            recursive = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return PrintCommandUsage("list");
        else
            positional.push_back(arg);
    }
    // One or two positionals are taken, PATH and an optional FOLDER, and an empty PATH is refused
    // before it is stripped.
    if (positional.empty() || positional.size() > 2 || positional[0].empty())
        return PrintCommandUsage("list");

    const std::string path = Drive::StripDiskText(positional[0]);
    if (path.empty())
        return PrintCommandUsage("list");
    Drive drive;
    if (!OpenVolume(drive, path, DriveAccess::ReadOnly))
        return kExitFailure;
    // Without FOLDER the listing starts at the root.
    Directory* start = drive.Root();
    if (positional.size() == 2) {
        start = FindFolderOrReport(drive, positional[1]);
        if (!start)
            return kExitFailure;
    }

    std::printf("File system: %s\n", GetFsTypeName(drive.GetFsType()));
    // Depth first, each folder before the folders below it, in table order.
    for (const Directory* folder : CollectFolders(start, recursive)) {
        std::printf("\n");
        PrintFolder(*folder);
    }
    std::fflush(stdout);
    CloseVolume(drive);
    return kExitOk;
}
