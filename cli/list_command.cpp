// ravelin-cli list PATH [FOLDER] [-R]: the entries of a folder in table order.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/folder_path.h"
#include "engine/drive.h"
#include "resources/strings.h"

namespace {

// Characters (code points) of a UTF-8 text, for column padding.
size_t DisplayWidth(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string Pad(const std::string& text, size_t width) {
    size_t shown = DisplayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

const char* Plural(uint32_t count) {
    return count == 1 ? "" : "s";
}

void PrintFolder(const Directory& folder) {
    std::printf("%s\n", GetFolderPath(&folder).c_str());
    size_t shortWidth = 0, longWidth = 0;
    for (const auto& child : folder.children) {
        shortWidth = std::max(shortWidth, DisplayWidth(child->shortName));
        longWidth = std::max(longWidth, DisplayWidth(child->longName));
    }
    longWidth = std::min<size_t>(longWidth, 60);
    for (const auto& child : folder.children)
        std::printf("  %s  %s  %s\n", Pad(child->shortName, shortWidth).c_str(),
                    Pad(child->longName, longWidth).c_str(), child->GetTypeText());
    std::printf("  %s\n", FormatString(IDS_LIST_COUNTS, folder.fileCount, Plural(folder.fileCount),
                                       folder.folderCount, Plural(folder.folderCount),
                                       folder.otherCount, Plural(folder.otherCount),
                                       folder.usedSlots, folder.slotCount, Plural(folder.usedSlots))
                              .c_str());
}

} // namespace

int RunListCommand(const CommandArgs& args) {
    std::vector<std::string> positional;
    bool recursive = false;
    for (const std::string& arg : args) {
        if (IsHelpOption(arg))
            return PrintCommandHelp("list");
        if (arg == "-R" || arg == "--recursive")
            recursive = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return PrintCommandUsage("list");
        else
            positional.push_back(arg);
    }
    if (positional.empty() || positional.size() > 2 || positional[0].empty())
        return PrintCommandUsage("list");

    const std::string path = Drive::StripDiskText(positional[0]);
    if (path.empty())
        return PrintCommandUsage("list");
    Drive drive;
    if (!OpenVolume(drive, path, DriveAccess::ReadOnly))
        return kExitFailure;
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
    return kExitOk;
}
