// ravelin-cli dump PATH FOLDER: a folder's table analysis and the hex dump of its raw table,
// as the debug panel shows them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/folder_path.h"
#include "cli/terminal_text.h"
#include "engine/analysis.h"
#include "engine/drive.h"

int RunDumpCommand(const CommandArgs& args) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            std::printf("usage: ravelin-cli dump PATH FOLDER\n\n"
                        "Prints the analysis of FOLDER's directory table (its cluster count and\n"
                        "each entry's names and first cluster) and a hex dump of the whole table,\n"
                        "32 bytes per line. FOLDER is a path inside the volume (/ or \\ between\n"
                        "names, any letter case); / is the root. Exit status: 0 done, 1 failure,\n"
                        "2 bad usage.\n");
            return kExitOk;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return PrintCommandUsage("dump");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        return PrintCommandUsage("dump");
    }
    const std::string path = Drive::StripDiskText(positional[0]);
    if (path.empty()) {
        return PrintCommandUsage("dump");
    }
    Drive drive;
    if (!OpenVolume(drive, path, DriveAccess::ReadOnly)) {
        return kExitFailure;
    }
    const Directory* folder = FindFolderOrReport(drive, positional[1]);
    if (!folder) {
        return kExitFailure;
    }
    // The hex dump's character column shows the bytes as they are: only the analysis above it
    // gets '/' for '\\' (the header is found from the end: no name can move it there).
    const std::string dump = ComposeDirectoryDump(*folder);
    const size_t raw = std::min(dump.rfind(kRawContentHeader), dump.size());
    const std::string text =
        Printable(WithSlashes(dump.substr(0, raw)), true) + Printable(dump.substr(raw), true);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    CloseVolume(drive);
    return kExitOk;
}
