// ravelin-cli sort PATH [FOLDER] [options]: sorts a folder (and with -R every folder below it)
// and writes the reordered directory tables back.
//
// Only tables whose rebuilt bytes differ from the bytes read at open are written. The desktop
// program's recursive save writes every table of the subtree; writing a table that would get
// the very bytes it already holds changes nothing on the disk, so skipping it leaves the same
// volume behind while touching fewer sectors (less wear, less exposure to an interrupted
// write), and a second identical sort writes nothing at all.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/settings.h"
#include "cli/commands.h"
#include "cli/folder_path.h"
#include "engine/drive.h"
#include "engine/entry_order.h"

namespace {

constexpr char kName[] = "sort";

void PrintSortHelp() {
    std::printf(
        "usage: ravelin-cli sort PATH [FOLDER] [--by long|short] [--order asc|desc]\n"
        "                        [--folders first|last|mixed] [-R|--recursive] [--dry-run]\n\n"
        "Sorts the entries of FOLDER (default the root) and writes its directory table back.\n"
        "The volume label and the \".\" and \"..\" entries always stay first.\n\n"
        "  --by long|short             compare long names (letters A-Z without regard to case)\n"
        "                              or short 8.3 names (exactly); default long\n"
        "  --order asc|desc            name order; default asc\n"
        "  --folders first|last|mixed  folders before the files, after them, or sorted\n"
        "                              together with them by name; default first\n"
        "  -R, --recursive             also sort and write every folder below FOLDER\n"
        "  --dry-run                   print the new order of each folder that would change\n"
        "                              and write nothing\n\n"
        "Only tables that change are written. Exit status: 0 done, 1 failure, 2 bad usage.\n");
}

struct SortRequest {
    std::string path;
    std::string folder;
    bool longNames = true;
    bool ascending = true;
    bool foldersMixed = false;
    bool foldersFirst = true;
    bool recursive = false;
    bool dryRun = false;
};

// Splits "--opt=value" or takes the next argument as the value.
bool TakeValue(const CommandArgs& args, size_t& i, const std::string& option, std::string& value) {
    const std::string& arg = args[i];
    if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
        arg[option.size()] == '=') {
        value = arg.substr(option.size() + 1);
        return true;
    }
    if (arg != option || i + 1 >= args.size()) {
        return false;
    }
    value = args[++i];
    return true;
}

bool IsOption(const std::string& arg, const char* option) {
    const std::string name(option);
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

// 0 when parsed, kExitUsage after a complaint, -1 when help was asked for.
int ParseSortArgs(const CommandArgs& args, SortRequest& request) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            return -1;
        } else if (arg == "-R" || arg == "--recursive") {
            request.recursive = true;
        } else if (arg == "--dry-run") {
            request.dryRun = true;
        } else if (IsOption(arg, "--by")) {
            if (!TakeValue(args, i, "--by", value) || (value != "long" && value != "short")) {
                std::fprintf(stderr, "ravelin-cli sort: --by takes long or short\n");
                return kExitUsage;
            }
            request.longNames = value == "long";
        } else if (IsOption(arg, "--order")) {
            if (!TakeValue(args, i, "--order", value) || (value != "asc" && value != "desc")) {
                std::fprintf(stderr, "ravelin-cli sort: --order takes asc or desc\n");
                return kExitUsage;
            }
            request.ascending = value == "asc";
        } else if (IsOption(arg, "--folders")) {
            if (!TakeValue(args, i, "--folders", value) ||
                (value != "first" && value != "last" && value != "mixed")) {
                std::fprintf(stderr, "ravelin-cli sort: --folders takes first, last or mixed\n");
                return kExitUsage;
            }
            request.foldersMixed = value == "mixed";
            request.foldersFirst = value != "last";
        } else {
            std::fprintf(stderr, "ravelin-cli sort: unknown option \"%s\"\n", arg.c_str());
            return PrintCommandUsage(kName);
        }
    }
    if (positional.empty() || positional.size() > 2 || positional[0].empty()) {
        return PrintCommandUsage(kName);
    }
    request.path = Drive::StripDiskText(positional[0]);
    if (request.path.empty()) {
        return PrintCommandUsage(kName);
    }
    if (positional.size() == 2) {
        request.folder = positional[1];
    }
    return 0;
}

// What a folder looked like when it was read: its entries in table order and its raw table.
struct FolderBefore {
    std::vector<const DirEntry*> order;
    std::vector<uint8_t> table;
};

size_t CountMoved(const Directory& folder, const FolderBefore& before) {
    size_t moved = 0;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        if (i >= before.order.size() || folder.children[i].get() != before.order[i]) {
            ++moved;
        }
    }
    return moved;
}

const char* Plural(size_t count) {
    return count == 1 ? "" : "s";
}

} // namespace

int RunSortCommand(const CommandArgs& args) {
    SortRequest request;
    const int parsed = ParseSortArgs(args, request);
    if (parsed == -1) {
        PrintSortHelp();
        return kExitOk;
    }
    if (parsed != 0) {
        return parsed;
    }

    // The command line stands in for the settings file: the in-memory settings take the
    // options, then the comparators are chosen from them.
    Settings::SetSortMethod(request.longNames);
    Settings::SetAscending(request.ascending);
    Settings::SetFoldersMixed(request.foldersMixed);
    Settings::SetFoldersFirst(request.foldersFirst);
    Settings::SetSortRecursive(request.recursive);
    SelectComparators();

    Drive drive;
    // A dry run only looks: it opens the volume for reading, so it also works on a read-only
    // image or device, and nothing can be written by mistake.
    const DriveAccess access = request.dryRun ? DriveAccess::ReadOnly : DriveAccess::ReadWrite;
    if (!OpenVolume(drive, request.path, access)) {
        return kExitFailure;
    }
    Directory* start = drive.root.get();
    if (!request.folder.empty()) {
        start = FindFolderOrReport(drive, request.folder);
        if (!start) {
            return kExitFailure;
        }
    }

    std::unordered_map<const Directory*, FolderBefore> before;
    for (Directory* folder : CollectFolders(start, request.recursive)) {
        FolderBefore& record = before[folder];
        for (const auto& child : folder->children) {
            record.order.push_back(child.get());
        }
        record.table = folder->table;
    }

    start->Sort(false);
    if (!start->RebuildTable(request.recursive)) {
        std::fprintf(stderr, "Can't rebuild the directory table of \"%s\".\n",
                     GetFolderPath(start).c_str());
        return kExitFailure;
    }

    // The tables to write, in the new order; nothing is written unless every one of them
    // can be, so a refusal never leaves a tree half sorted.
    std::vector<Directory*> changed;
    for (Directory* folder : CollectFolders(start, request.recursive)) {
        if (folder->table != before[folder].table) {
            changed.push_back(folder);
        }
    }
    for (const Directory* folder : changed) {
        if (!drive.TableFitsChain(*folder)) {
            std::fprintf(stderr,
                         "Can't save directory table for \"%s\": it no longer fits its clusters. "
                         "Nothing was written.\n",
                         GetFolderPath(folder).c_str());
            return kExitFailure;
        }
    }

    size_t written = 0;
    size_t movedTotal = 0;
    for (Directory* folder : changed) {
        const size_t moved = CountMoved(*folder, before[folder]);
        const std::string path = GetFolderPath(folder);
        if (request.dryRun) {
            std::printf("would write %s (%zu entr%s, %zu moved)\n", path.c_str(),
                        folder->children.size(), folder->children.size() == 1 ? "y" : "ies", moved);
            for (const auto& child : folder->children) {
                std::printf("  %s\n", child->longName.c_str());
            }
        } else {
            if (!drive.SaveDirectory(folder)) {
                const std::string& error = drive.GetErrorText();
                std::fprintf(stderr, "%s\n",
                             error.empty() ? "Can't save directory table." : error.c_str());
                std::fprintf(stderr, "%zu folder%s written before the failure.\n", written,
                             Plural(written));
                return kExitFailure;
            }
            std::printf("written %s (%zu entr%s, %zu moved)\n", path.c_str(),
                        folder->children.size(), folder->children.size() == 1 ? "y" : "ies", moved);
        }
        ++written;
        movedTotal += moved;
    }
    if (request.dryRun) {
        std::printf("dry run: %zu folder%s would be written, %zu entr%s would move; nothing was "
                    "written\n",
                    written, Plural(written), movedTotal, movedTotal == 1 ? "y" : "ies");
    } else {
        std::printf("%zu folder%s written, %zu entr%s moved\n", written, Plural(written),
                    movedTotal, movedTotal == 1 ? "y" : "ies");
    }
    std::fflush(stdout);
    drive.CloseDisk();
    // The close flushes what was written to the device; when that (or giving the device
    // back) fails, the message is already out and the tables may not all have reached it.
    if (!request.dryRun && !drive.GetErrorText().empty()) {
        return kExitFailure;
    }
    return kExitOk;
}
