// ravelin-cli sort PATH [FOLDER] [options]: sorts a folder (and with -R every folder below it)
// and writes the reordered directory tables back.
//
// Only tables whose rebuilt bytes differ from the bytes read at open are written. The desktop
// program's recursive save writes every table of the subtree; writing a table that would get
// the very bytes it already holds changes nothing on the disk, so skipping it leaves the same
// volume behind while touching fewer sectors (less wear, less exposure to an interrupted
// write), and a second identical sort writes nothing at all.
#include <csignal>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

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
        "                              or short 8.3 names (exactly); default long. exFAT has\n"
        "                              no short names: there both compare the long names,\n"
        "                              folding case by the volume's own up-case table\n"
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

// A folder's entries in table order as it was read.
struct FolderBefore {
    std::vector<const DirEntry*> order;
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

// What a sort will write: the folders whose rebuilt table differs from the one read, and
// what each looked like before.
struct SortPlan {
    std::unordered_map<const Directory*, FolderBefore> before;
    std::vector<Directory*> changed;
};

void PrintTableLine(const char* verb, Directory* folder, size_t moved) {
    std::printf("%s %s (%zu entr%s, %zu moved)\n", verb, GetFolderPath(folder).c_str(),
                folder->children.size(), folder->children.size() == 1 ? "y" : "ies", moved);
}

// Sorts start (and with -R every folder below), rebuilds the tables and picks the ones that
// changed; false after a complaint on stderr when a table cannot be written back.
bool PlanSort(Drive& drive, Directory* start, const SortRequest& request,
              const SortOptions& options, SortPlan& plan) {
    for (Directory* folder : CollectFolders(start, request.recursive)) {
        FolderBefore& record = plan.before[folder];
        record.order.reserve(folder->children.size());
        for (const auto& child : folder->children) {
            record.order.push_back(child.get());
        }
    }
    start->Sort(options);
    if (!start->RebuildTable(request.recursive)) {
        std::fprintf(stderr, "Can't rebuild the directory table of \"%s\".\n",
                     GetFolderPath(start).c_str());
        return false;
    }
    // The tables to write, in the new order; nothing is written unless every one of them
    // can be, so a refusal never leaves a tree half sorted.
    for (Directory* folder : CollectFolders(start, request.recursive)) {
        if (folder->table != folder->SavedTable()) {
            plan.changed.push_back(folder);
        }
    }
    for (const Directory* folder : plan.changed) {
        if (!drive.TableFitsChain(*folder)) {
            std::fprintf(stderr,
                         "Can't save directory table for \"%s\": it no longer fits its clusters. "
                         "Nothing was written.\n",
                         GetFolderPath(folder).c_str());
            return false;
        }
    }
    return true;
}

void PrintDryRun(const SortPlan& plan) {
    size_t movedTotal = 0;
    for (Directory* folder : plan.changed) {
        const size_t moved = CountMoved(*folder, plan.before.at(folder));
        PrintTableLine("would write", folder, moved);
        for (const auto& child : folder->children) {
            std::printf("  %s\n", child->longName.c_str());
        }
        movedTotal += moved;
    }
    const size_t count = plan.changed.size();
    std::printf("dry run: %zu folder%s would be written, %zu entr%s would move; nothing was "
                "written\n",
                count, Plural(count), movedTotal, movedTotal == 1 ? "y" : "ies");
}

// Ctrl-C, kill and a closed terminal during a save: the save stops between two tables and
// puts back what it wrote (a table being written is finished first).
volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) {
    g_stopRequested = 1;
}

class StopSignals {
public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &action, &previous[i]);
    }
    ~StopSignals() {
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &previous[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction previous[kCount] {};
};

// Writes the changed tables as one save, then gives the device back.
int WriteSorted(Drive& drive, const SortPlan& plan) {
    StopSignals stopSignals;
    drive.SetStopCheck([] { return g_stopRequested != 0; });
    if (!plan.changed.empty() && !drive.SaveTables(plan.changed)) {
        const std::string& error = drive.GetErrorText();
        std::fprintf(stderr, "%s\n", error.empty() ? "Can't save directory table." : error.c_str());
        if (drive.HasPendingJournal())
            PrintPendingJournalNote(drive.DevicePath(), drive.PendingJournalFile());
        return kExitFailure;
    }
    size_t movedTotal = 0;
    for (Directory* folder : plan.changed) {
        const size_t moved = CountMoved(*folder, plan.before.at(folder));
        PrintTableLine("written", folder, moved);
        movedTotal += moved;
    }
    const size_t count = plan.changed.size();
    std::printf("%zu folder%s written, %zu entr%s moved\n", count, Plural(count), movedTotal,
                movedTotal == 1 ? "y" : "ies");
    std::fflush(stdout);
    drive.CloseDisk();
    if (!drive.GetCloseWarning().empty()) {
        std::fprintf(stderr, "ravelin-cli: warning: %s\n", drive.GetCloseWarning().c_str());
    }
    // The close flushes what was written to the device; when that (or giving the device
    // back) fails, the message is already out and the tables may not all have reached it.
    return drive.GetErrorText().empty() ? kExitOk : kExitFailure;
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

    SortOptions options;
    options.sortMethod = request.longNames;
    options.ascending = request.ascending;
    options.foldersMixed = request.foldersMixed;
    options.foldersFirst = request.foldersFirst;
    options.sortRecursive = request.recursive;

    Drive drive;
    // A dry run only looks: it opens the volume for reading, so it also works on a read-only
    // image or device, and nothing can be written by mistake.
    const DriveAccess access = request.dryRun ? DriveAccess::ReadOnly : DriveAccess::ReadWrite;
    if (!OpenVolume(drive, request.path, access)) {
        return kExitFailure;
    }
    Directory* start = drive.Root();
    if (!request.folder.empty()) {
        start = FindFolderOrReport(drive, request.folder);
        if (!start) {
            return kExitFailure;
        }
    }

    SortPlan plan;
    if (!PlanSort(drive, start, request, options, plan)) {
        return kExitFailure;
    }
    if (request.dryRun) {
        PrintDryRun(plan);
        return kExitOk;
    }
    return WriteSorted(drive, plan);
}
