// ravelin-cli sort PATH [FOLDER...] [options]: sorts folders (and every folder below them, but
// the excluded ones) and writes the reordered directory tables back.
//
// Only tables whose rebuilt bytes differ from the bytes read at open are written. The desktop
// program's recursive save writes every table of the subtree; writing a table that would get
// the very bytes it already holds changes nothing on the disk, so skipping it leaves the same
// volume behind while touching fewer sectors (less wear, less exposure to an interrupted
// write), and a second identical sort writes nothing at all.
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/commands.h"
#include "cli/folder_path.h"
#include "cli/global_options.h"
#include "cli/sort_request.h"
#include "cli/sort_volume.h"
#include "cli/terminal_text.h"
#include "cli/volume_rule_use.h"
#include "engine/drive.h"
#include "engine/entry_order.h"
#include "engine/keyed_order.h"

namespace {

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

// The folders a sort takes in: each named folder and (recursive) every folder below it, but
// excluded folders and everything below them; each folder once, in preorder.
std::vector<Directory*> FoldersToSort(const std::vector<Directory*>& starts,
                                      const std::unordered_set<const Directory*>& excluded,
                                      bool recursive) {
    std::vector<Directory*> folders;
    std::unordered_set<const Directory*> seen;
    for (Directory* start : starts) {
        std::vector<Directory*> stack{start};
        while (!stack.empty()) {
            Directory* folder = stack.back();
            stack.pop_back();
            if (excluded.count(folder) || !seen.insert(folder).second)
                continue;
            folders.push_back(folder);
            if (!recursive)
                continue;
            for (auto child = folder->children.rbegin(); child != folder->children.rend(); ++child)
                if ((*child)->kind == EntryKind::Folder)
                    stack.push_back(static_cast<Directory*>(child->get()));
        }
    }
    return folders;
}

// Sorts the folders, rebuilds their tables and picks the ones that changed; false after a
// complaint on stderr when a table cannot be written back. Each folder is sorted on its own
// (the walk above decided which ones), rebuilt and compared with what the device holds in one
// go, while its entries and table are still in the cache.
bool PlanSort(Drive& drive, const std::vector<Directory*>& folders, SortOptions options,
              SortPlan& plan) {
    for (Directory* folder : folders) {
        FolderBefore& record = plan.before[folder];
        record.order.reserve(folder->children.size());
        for (const auto& child : folder->children) {
            record.order.push_back(child.get());
        }
    }
    options.sortRecursive = false;
    std::optional<KeyedOrder> keyed;
    if (UsesKeyedOrder(options))
        keyed.emplace(options);
    std::vector<const Directory*> unchanged;
    for (Directory* folder : folders) {
        if (keyed)
            keyed->SortFolder(*folder);
        else
            folder->Sort(options);
        if (!folder->RebuildTable(false)) {
            std::fprintf(stderr, "ravelin-cli: Can't rebuild the directory table of \"%s\".\n",
                         GetFolderPath(folder).c_str());
            return false;
        }
        // The tables to write, in the new order; nothing is written unless every one of them
        // can be, so a refusal never leaves a tree half sorted.
        if (folder->TableChanged())
            plan.changed.push_back(folder);
        else
            unchanged.push_back(folder);
    }
    if (IsVerbose()) {
        for (const Directory* folder : unchanged)
            std::printf("unchanged %s (%zu entr%s)\n", GetFolderPath(folder).c_str(),
                        folder->children.size(), folder->children.size() == 1 ? "y" : "ies");
    }
    for (const Directory* folder : plan.changed) {
        if (!drive.TableFitsChain(*folder)) {
            std::fprintf(stderr,
                         "ravelin-cli: Can't save directory table for \"%s\": it no longer fits "
                         "its clusters. "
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
            std::printf("  %s\n", ShownEntryName(child->longName).c_str());
        }
        movedTotal += moved;
    }
    const size_t count = plan.changed.size();
    std::printf("dry run: %zu folder%s would be written, %zu entr%s would move; nothing was "
                "written\n",
                count, Plural(count), movedTotal, movedTotal == 1 ? "y" : "ies");
}

// Ctrl-C, Ctrl-\, kill and a closed terminal during a save: the save stops between two tables
// and puts back what it wrote (a table being written is finished first), and says so.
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
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction previous[kCount] {};
};

// Writes the changed tables as one save, then gives the device back.
int WriteSorted(Drive& drive, const SortPlan& plan, SortSummary& summary) {
    StopSignals stopSignals;
    drive.SetStopCheck([] { return g_stopRequested != 0; });
    if (!plan.changed.empty() && !drive.SaveTables(plan.changed)) {
        const std::string& error = drive.GetErrorText();
        std::fprintf(stderr, "ravelin-cli: %s\n",
                     error.empty() ? "Can't save directory table."
                                   : Printable(error, true).c_str());
        if (drive.HasPendingJournal())
            PrintPendingJournalNote(drive.DevicePath(), drive.PendingJournalFile());
        return kExitFailure;
    }
    size_t movedTotal = 0;
    for (Directory* folder : plan.changed) {
        const size_t moved = CountMoved(*folder, plan.before.at(folder));
        if (ShowsProgress())
            PrintTableLine("written", folder, moved);
        movedTotal += moved;
    }
    const size_t count = plan.changed.size();
    summary.foldersWritten = count;
    summary.entriesMoved = movedTotal;
    if (ShowsProgress())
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

namespace {

// After a sort by a rule: stores the rule (remember) or records when it was applied.
int RecordRule(VolumeRules& rules, VolumeRule& rule, bool remember) {
    if (remember) {
        rule.lastApplied = RuleTimestamp();
        rules.Store(rule);
    } else {
        rules.MarkApplied(rule.key, rule.lastSeen);
    }
    if (!SaveRulesOrReport(rules))
        return kExitFailure;
    if (remember && ShowsProgress())
        std::printf("rule stored for %s: %s\n", DescribeRuleVolume(rule).c_str(),
                    DescribeRuleOptions(rule).c_str());
    return kExitOk;
}

// The named folders (default the root) and the excluded ones; false after a complaint.
bool FindFolders(Drive& drive, const SortRequest& request, std::vector<Directory*>& starts,
                 std::unordered_set<const Directory*>& excluded) {
    for (const std::string& name : request.folders) {
        Directory* folder = FindFolderOrReport(drive, name);
        if (!folder)
            return false;
        starts.push_back(folder);
    }
    if (starts.empty())
        starts.push_back(drive.Root());
    for (const std::string& name : request.excluded) {
        Directory* folder = FindFolderOrReport(drive, name);
        if (!folder)
            return false;
        excluded.insert(folder);
    }
    return true;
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
    SortOptions& options = request.options;
    std::string problem;
    if (!CheckSortOptions(options, problem)) {
        std::fprintf(stderr, "ravelin-cli: %s\n", problem.c_str());
        return kExitUsage;
    }
    if (options.sortKey == SortKey::Random && !request.seeded) {
        options.randomSeed = (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
        // Said when asked, so a shuffle the user likes can be had again with --seed.
        if (IsVerbose())
            std::printf("shuffle seed %llu\n", static_cast<unsigned long long>(options.randomSeed));
    }

    VolumeRules rules;
    if ((request.remember || request.remembered) && !LoadRulesOrReport(request.rulesFile, rules))
        return kExitFailure;

    Drive drive;
    // A dry run only looks: it opens the volume for reading, so it also works on a read-only
    // image or device, and nothing can be written by mistake.
    const DriveAccess access = request.dryRun ? DriveAccess::ReadOnly : DriveAccess::ReadWrite;
    if (!OpenVolume(drive, request.path, access)) {
        return kExitFailure;
    }
    VolumeRule rule;
    if (request.remembered) {
        if (!FindRuleOrReport(drive, rules, rule))
            return kExitFailure;
        options = rule.options;
        request.excluded = rule.excluded;
        rule.lastSeen = drive.DevicePath();
    } else if (request.remember) {
        rule = RuleForVolume(drive, options, request.excluded);
    }
    SortSummary summary;
    const int status = SortOpenVolume(drive, request, summary);
    if (status != kExitOk || request.dryRun || !(request.remember || request.remembered))
        return status;
    return RecordRule(rules, rule, request.remember);
}

int SortOpenVolume(Drive& drive, const SortRequest& request, SortSummary& summary) {
    std::vector<Directory*> starts;
    std::unordered_set<const Directory*> excluded;
    if (!FindFolders(drive, request, starts, excluded)) {
        return kExitFailure;
    }
    const SortOptions& options = request.options;
    SortPlan plan;
    if (!PlanSort(drive, FoldersToSort(starts, excluded, options.sortRecursive), options, plan)) {
        return kExitFailure;
    }
    if (request.dryRun) {
        PrintDryRun(plan);
        return kExitOk;
    }
    return WriteSorted(drive, plan, summary);
}
