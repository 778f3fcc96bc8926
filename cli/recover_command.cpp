// ravelin-cli recover PATH [--discard]: the undo journal of a save that was cut off.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/volume_mounts.h"
#include "engine/drive.h"
#include "engine/volume_recovery.h"

namespace {

constexpr char kName[] = "recover";

void PrintRecoverHelp() {
    std::printf(
        "usage: ravelin-cli recover PATH [--discard]\n\n"
        "Every save first copies the directory tables it is about to overwrite into an undo\n"
        "journal (in $XDG_STATE_HOME/ravelin/journals, never on the volume). When a save is\n"
        "cut off (power loss, unplugged device, killed program), the journal stays, and PATH\n"
        "may hold tables that are half old and half new. This command writes the journal's\n"
        "tables back, so the volume is exactly as it was before that save, and removes the\n"
        "journal. It can be run again if it is cut off itself.\n\n"
        "  --discard   drop the journal instead and keep the volume as the cut-off save left\n"
        "              it. Its folders may then hold entries twice or not at all; check it\n"
        "              with fsck.fat -n afterwards.\n\n"
        "Exit status: 0 done (or nothing to do), 1 failure, 2 bad usage.\n");
}

} // namespace

int RunRecoverCommand(const CommandArgs& args) {
    std::string path;
    bool discard = false;
    for (const std::string& arg : args) {
        if (IsHelpOption(arg)) {
            PrintRecoverHelp();
            return kExitOk;
        }
        if (arg == "--discard") {
            discard = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "ravelin-cli recover: unknown option \"%s\"\n", arg.c_str());
            return PrintCommandUsage(kName);
        } else if (path.empty()) {
            path = VolumePath(Drive::StripDiskText(arg));
        } else {
            return PrintCommandUsage(kName);
        }
    }
    if (path.empty())
        return PrintCommandUsage(kName);
    if (!PrepareVolume(path))
        return kExitFailure;
    std::string report;
    const RecoveryResult result = RecoverVolume(
        path, "", discard ? RecoveryAction::Discard : RecoveryAction::RollBack, report);
    if (result == RecoveryResult::Failed) {
        std::fprintf(stderr, "ravelin-cli recover: %s\n", report.c_str());
        return kExitFailure;
    }
    std::printf("%s\n", report.c_str());
    if (discard && result == RecoveryResult::Done)
        std::printf("Check the volume now: fsck.fat -n %s\n", path.c_str());
    return kExitOk;
}
