// ravelin-cli info PATH: the volume analysis of the debug panel.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/folder_path.h"
#include "cli/terminal_text.h"
#include "engine/drive.h"

int RunInfoCommand(const CommandArgs& args) {
    std::vector<std::string> positional;
    for (const std::string& arg : args) {
        // A -h or --help anywhere wins, even after other arguments; with no "--" handling here, a
        // PATH beginning with '-' (other than "-" alone) is bad usage.
        if (arg == "-h" || arg == "--help") {
            std::printf("usage: ravelin-cli info PATH\n\n"
                        "Prints the analysis of the volume: the partition record (block devices\n"
                        "only), the boot-sector fields, the geometry, the FAT access mode and the\n"
                        "deepest and biggest folders. Exit status: 0 done, 1 failure, 2 bad "
                        "usage.\n");
            return kExitOk;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            return PrintCommandUsage("info");
        }
        positional.push_back(arg);
    }
    if (positional.size() != 1) {
        return PrintCommandUsage("info");
    }
    const std::string path = Drive::StripDiskText(positional[0]);
    // A PATH that strips to nothing is reported as bad usage rather than as a failure to open.
    if (path.empty()) {
        return PrintCommandUsage("info");
    }
    Drive drive;
    if (!OpenVolume(drive, path, DriveAccess::ReadOnly)) {
        return kExitFailure;
    }
    // The engine's '\' separators become '/' before Printable escapes control characters, so a
    // backslash put in by Printable is not turned into a slash.
    const std::string text = Printable(WithSlashes(drive.GetVolumeAnalysis()), true);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    CloseVolume(drive);
    return kExitOk;
}
