// ravelin-cli recover PATH [--discard] | recover --list: the undo journal of a save that was
// cut off.
#include <cstdio>
#include <ctime>
#include <string>

#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/terminal_text.h"
#include "cli/volume_mounts.h"
#include "engine/drive.h"
#include "engine/volume_recovery.h"
#include "resources/strings.h"

namespace {

// Passed to PrintCommandUsage so that bad arguments print this command's usage line.
constexpr char kName[] = "recover";

void PrintRecoverHelp() {
    std::printf(
        "usage: ravelin-cli recover PATH [--discard]\n"
        "       ravelin-cli recover --list\n\n"
        "Every save first copies the directory tables it is about to overwrite into an undo\n"
        "journal (in ~/.local/state/ravelin/journals, never on the volume; root's own home is\n"
        "used when run as root). When a save is cut off (power loss, unplugged device, killed\n"
        "program), the journal stays, and the volume may hold tables that are half old and half\n"
        "new. This command finds the journal of the volume at PATH, wherever the volume was\n"
        "when it was saved, writes the journal's tables back, so the volume is exactly as it\n"
        "was before that save, and removes the journal. It can be run again if it is cut off\n"
        "itself. A table that changed after the save was cut off is left alone and named, and\n"
        "the journal is then kept; a damaged or empty journal is never applied.\n\n"
        "  --discard   drop the journal instead and keep the volume as the cut-off save left\n"
        "              it. Its folders may then hold entries twice or not at all; check it\n"
        "              with fsck.fat -n afterwards.\n"
        "  --list      list every journal kept, with its volume, where it was saved and when.\n\n"
        "Exit status: 0 done (or nothing to do), 1 failure or journal kept, 2 bad usage.\n");
}

// Gives the words for a journal's state in the --list output. Version 1 marks a complete journal
// of the earlier format, and Unreadable, like any value not listed, ends up as "not readable".
const char* StateText(const PendingJournal& journal) {
    switch (journal.state) {
    case JournalState::Complete:
        return journal.version == 1 ? "cut-off save (earlier format)" : "cut-off save";
    case JournalState::Incomplete:
        return "cut off while written (no table touched)";
    case JournalState::Damaged:
        return "damaged";
    case JournalState::Empty:
        return "empty";
    case JournalState::Foreign:
        return "not a journal of this program";
    case JournalState::Unreadable:
        break;
    }
    return "not readable";
}

// Lists every journal found with its state and, for a nonzero version, its volume, saving path,
// time and table count; an empty list still counts as success.
int ListAll() {
    std::vector<PendingJournal> journals;
    std::string error;
    if (!ListJournals("", journals, error)) {
        std::fprintf(stderr, "ravelin-cli recover: %s\n", Printable(error).c_str());
        return kExitFailure;
    }
    if (journals.empty()) {
        std::printf("No journals: no save was cut off.\n");
        return kExitOk;
    }
    for (const PendingJournal& journal : journals) {
        std::printf("%s\n", Printable(journal.file).c_str());
        std::printf("  state:  %s%s%s\n", StateText(journal), journal.problem.empty() ? "" : ": ",
                    Printable(journal.problem).c_str());
        // A journal of version 0 shows only its file and state; the lines below are printed only
        // for a nonzero version.
        if (journal.version == 0)
            continue;
        std::printf("  volume: %s%s%s\n",
                    journal.label.empty() ? "" : Printable(QuoteName(journal.label)).c_str(),
                    journal.label.empty() ? "" : ", ", journal.identity.Describe().c_str());
        std::printf("  saved at: %s\n", Printable(journal.path).c_str());
        // A time of 0 or less prints no time line; when localtime_r fails, the line is printed
        // with an empty time.
        if (journal.time > 0) {
            const std::time_t when = static_cast<std::time_t>(journal.time);
            char text[64] = "";
            std::tm local{};
            if (localtime_r(&when, &local))
                std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
            std::printf("  time:   %s\n", text);
        }
        // The table count is shown only for complete and incomplete journals.
        if (journal.state == JournalState::Complete || journal.state == JournalState::Incomplete)
            std::printf("  tables: %zu\n", journal.tables.size());
    }
    return kExitOk;
}

} // namespace

int RunRecoverCommand(const CommandArgs& args) {
    std::string path;
    bool discard = false;
    bool list = false;
    // Arguments are read in order, and a help option ends the parse at once; options and PATH may
    // come in any order, but a second PATH is a usage error.
    for (const std::string& arg : args) {
        if (IsHelpOption(arg)) {
            PrintRecoverHelp();
            return kExitOk;
        }
        if (arg == "--discard") {
            discard = true;
        } else if (arg == "--list") {
            list = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "ravelin-cli recover: unknown option \"%s\"\n",
                         Printable(arg).c_str());
            return PrintCommandUsage(kName);
        } else if (path.empty()) {
            // The first plain argument becomes PATH after passing through Drive::StripDiskText and
            // VolumePath.
            path = VolumePath(Drive::StripDiskText(arg));
        } else {
            return PrintCommandUsage(kName);
        }
    }
    // --list takes neither PATH nor --discard; combining it with either is a usage error.
    if (list)
        return path.empty() && !discard ? ListAll() : PrintCommandUsage(kName);
    if (path.empty())
        return PrintCommandUsage(kName);
    // Nothing is recovered when PrepareVolume fails; the command then ends with kExitFailure.
    if (!PrepareVolume(path))
        return kExitFailure;
    std::string report;
    // Rolls back by default, while --discard asks for the journal to be dropped instead; report
    // carries the text shown in either outcome.
    const RecoveryResult result = RecoverVolume(
        path, "", discard ? RecoveryAction::Discard : RecoveryAction::RollBack, report);
    // Only Failed counts as a failure, and its report goes to stderr; every other result prints
    // the report on stdout and exits with kExitOk.
    if (result == RecoveryResult::Failed) {
        std::fprintf(stderr, "ravelin-cli recover: %s\n", Printable(report, true).c_str());
        return kExitFailure;
    }
    std::printf("%s\n", Printable(report, true).c_str());
    // The fsck advice follows only a discard that was Done, when the volume keeps the cut-off
    // save's tables.
    if (discard && result == RecoveryResult::Done)
        std::printf("Check the volume now: fsck.fat -n %s\n", Printable(path).c_str());
    return kExitOk;
}
