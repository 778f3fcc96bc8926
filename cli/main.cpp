// ravelin-cli: the volume engine from a terminal.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/commands.h"
#include "engine/utilities.h"
#include "platform/heap_pages.h"

namespace {

// One line per command; a new command adds its entry here and its own file.
const CliCommand kCommands[] = {
    {"list", "PATH [FOLDER] [-R]",
     "show the file system and the entries of FOLDER (default the root) in table order; "
     "-R: every folder below it too",
     RunListCommand},
    {"sort",
     "PATH [FOLDER] [--by long|short] [--order asc|desc] [--folders first|last|mixed] [-R] "
     "[--dry-run]",
     "sort the entries of FOLDER (default the root; -R: every folder below it too) and write "
     "the tables that change; --dry-run prints the new orders and writes nothing",
     RunSortCommand},
    {"info", "PATH",
     "show the volume analysis (boot sector, geometry, FAT, deepest and biggest "
     "folders)",
     RunInfoCommand},
    {"dump", "PATH FOLDER", "show FOLDER's table analysis and a hex dump of its raw table",
     RunDumpCommand},
    {"recover", "PATH [--discard]",
     "roll back a save of PATH that was cut off (power loss, unplugged device, killed "
     "program) from its undo journal; --discard keeps the volume as that save left it",
     RunRecoverCommand},
    {"backup", "PATH FILE [--start N] [--end N]",
     "copy the sectors START..END-1 of PATH (default: all of them) into the dump FILE; "
     "Ctrl-C aborts",
     RunBackupCommand},
    {"restore", "PATH FILE [--start N] [--end N]",
     "write the dump FILE back over the sectors START..END-1 of PATH (default: all of them); "
     "Ctrl-C aborts",
     RunRestoreCommand},
};

void PrintHelp(std::FILE* out) {
    std::fprintf(
        out, "ravelin-cli %s: reads and reorders the directory tables of FAT and exFAT volumes\n\n",
        FormatProgramVersion(GetProgramVersion()).c_str());
    std::fprintf(out, "usage: ravelin-cli COMMAND ARGUMENTS\n\n");
    for (const CliCommand& command : kCommands)
        std::fprintf(out, "  ravelin-cli %s %s\n      %s\n", command.name, command.usage,
                     command.summary);
    std::fprintf(out,
                 "\nPATH is a block device (unmounted, e.g. /dev/sdb1) or a disk image file.\n");
}

} // namespace

int PrintCommandUsage(const char* name) {
    for (const CliCommand& command : kCommands) {
        if (std::strcmp(command.name, name) == 0) {
            std::fprintf(stderr, "usage: ravelin-cli %s %s\n", command.name, command.usage);
            return kExitUsage;
        }
    }
    std::fprintf(stderr, "usage: ravelin-cli COMMAND ARGUMENTS (see ravelin-cli --help)\n");
    return kExitUsage;
}

int PrintCommandHelp(const char* name) {
    for (const CliCommand& command : kCommands) {
        if (std::strcmp(command.name, name) == 0) {
            std::printf("usage: ravelin-cli %s %s\n\n%s.\n\nExit status: 0 done, 1 failure, 2 bad "
                        "usage.\n",
                        command.name, command.usage, command.summary);
            return kExitOk;
        }
    }
    return PrintCommandUsage(name);
}

bool IsHelpOption(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

int main(int argc, char** argv) {
    UseHugePagesForHeap();
    if (argc < 2) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (name == "--version") {
        std::printf("ravelin-cli %s\n", FormatProgramVersion(GetProgramVersion()).c_str());
        return kExitOk;
    }
    for (const CliCommand& command : kCommands) {
        if (name == command.name)
            return command.run(CommandArgs(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "ravelin-cli: unknown command \"%s\"\n", name.c_str());
    PrintHelp(stderr);
    return kExitUsage;
}
