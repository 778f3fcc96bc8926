// ravelin-cli: the volume engine from a terminal.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/commands.h"
#include "cli/global_options.h"
#include "cli/nearest_word.h"
#include "cli/terminal_agent.h"
#include "cli/terminal_text.h"
#include "cli/volume_mounts.h"
#include "engine/utilities.h"
#include "platform/heap_pages.h"
#include "platform/udisks.h"

#include <unistd.h>

namespace {

// One line per command; a new command adds its entry here and its own file.
const CliCommand kCommands[] = {
    {"list", "PATH [FOLDER] [-R]",
     "show the file system and the entries of FOLDER (default the root) in table order; "
     "-R: every folder below it too",
     RunListCommand},
    {"sort",
     "PATH [FOLDER...] [--by long|short|date|size|random] [--order asc|desc] "
     "[--folders first|last|mixed] [--natural] [--ignore-words[=LIST]] [--collate] "
     "[--locale NAME] [--seed N] [--exclude FOLDER] [--no-recursive] [--dry-run] "
     "[--remember|--remembered]",
     "sort the entries of each FOLDER (default the root) and of every folder below it, and "
     "write the tables that change; --dry-run prints the new orders and writes nothing; --remember "
     "stores the order as the "
     "volume's rule, --remembered sorts by it",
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
    {"rules", "[--forget PATH|SERIAL] [--rules-file FILE]",
     "list the sort rules remembered per volume (sort PATH ... --remember): label, serial, "
     "size, last applied, options; --forget drops the rule of a volume",
     RunRulesCommand},
    {"backup", "PATH FILE [--start N] [--end N] [--force] [--wait SECONDS]",
     "copy the sectors START..END-1 of PATH (default: all of them) into the dump FILE; an "
     "existing FILE is overwritten only with --force; a disk another program holds is refused "
     "(--wait: after that many seconds); Ctrl-C aborts",
     RunBackupCommand},
    {"restore", "PATH FILE [--start N] [--end N] [-y|--yes] [--wait SECONDS]",
     "write the dump FILE back over the sectors START..END-1 of PATH (default: all of them); "
     "FILE must hold exactly that many bytes; on a terminal it asks first (--yes: it does "
     "not); a disk another program holds is refused (--wait: after that many seconds); Ctrl-C "
     "aborts",
     RunRestoreCommand},
};

// Writes the version line, the usage line, then each kCommands entry as its name and usage with
// the summary indented below it, and last the options every command takes. The caller picks the
// stream: main sends it to stderr when no command is given and to stdout when help is asked for.
void PrintHelp(std::FILE* out) {
    std::fprintf(
        out, "ravelin-cli %s: reads and reorders the directory tables of FAT and exFAT volumes\n\n",
        FormatProgramVersion(GetProgramVersion()).c_str());
    std::fprintf(out, "usage: ravelin-cli COMMAND ARGUMENTS\n\n");
    for (const CliCommand& command : kCommands)
        std::fprintf(out, "  ravelin-cli %s %s\n      %s\n", command.name, command.usage,
                     command.summary);
    std::fprintf(
        out, "\nPATH is a block device (e.g. /dev/sdb1) or a disk image file; a user who may not\n"
             "open the device gets it through UDisks2 where polkit allows it.\n"
             "\nOptions of every command:\n"
             "  --codepage N   code page of short names (default 437, as Linux mounts);\n"
             "                 a wrong one only changes how names look, never the disk\n"
             "  --unmount      unmount a mounted volume for the command and mount it\n"
             "                 again after (through UDisks2; PATH may be its mount point)\n"
             "  --eject        power the drive off after the command succeeded\n"
             "  --no-interaction  never ask for a password (polkit); also without a\n"
             "                 terminal on stdin\n"
             "  -q, --quiet    print only errors\n"
             "  -v, --verbose  say more of what is done\n"
             "  -h, --help     help of a command;  -V, --version  the version\n");
}

// The command names in kCommands order, which are the candidates NearestWord chooses from when
// main meets an unknown command.
std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const CliCommand& command : kCommands)
        names.push_back(command.name);
    return names;
}

} // namespace

// Prints the named command's usage line, or the generic one when no command has that name; both
// paths return kExitUsage, so a command's parser can end with return PrintCommandUsage(kName)
// after a bad argument.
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

// Writes one command's full help to stdout, with its summary and exit codes, and returns kExitOk;
// a name not in kCommands falls through to PrintCommandUsage and so yields kExitUsage on stderr.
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

// Both spellings of help; the command parsers test each argument with it as they read them.
bool IsHelpOption(const std::string& arg) {
    return arg == "-h" || arg == "--help";
}

int main(int argc, char** argv) {
    // Called before any other work of main.
    UseHugePagesForHeap();
    // No command at all is a usage error: the full help goes to stderr and the exit status is
    // kExitUsage.
    if (argc < 2) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    // Help and version are recognised only as the first argument; after a command name, -h and
    // --help go to that command's own parser.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (name == "--version" || name == "-V") {
        std::printf("ravelin-cli %s\n", FormatProgramVersion(GetProgramVersion()).c_str());
        return kExitOk;
    }
    // The command name must match an entry exactly; there is no prefix matching here, only the
    // hint further down.
    for (const CliCommand& command : kCommands) {
        if (name != command.name)
            continue;
        // The command's arguments are everything after its name.
        CommandArgs args(argv + 2, argv + argc);
        // TakeGlobalOptions deals with the options every command shares; a nonzero status from it
        // ends the run with that status before the command runs.
        if (int status = TakeGlobalOptions(command.name, args))
            return status;
        // Where UDisks2 opens or unmounts a device, polkit may ask for a password: on this
        // terminal, through an agent started for us, and never without one.
        SetUdisksInteraction(InteractionRequested() && isatty(STDIN_FILENO), StartTerminalAgent);
        // The command's own status passes through FinishVolume, and FinishVolume's result becomes
        // the exit status.
        return FinishVolume(command.run(args));
    }
    // The unknown name goes through Printable before it reaches the terminal. The hint is added on
    // the same line only when NearestWord finds a close name: for example, "sotr" gives "sort" at
    // two edits.
    std::fprintf(stderr, "ravelin-cli: unknown command \"%s\"", Printable(name).c_str());
    const std::string nearest = NearestWord(name, CommandNames());
    if (!nearest.empty())
        std::fprintf(stderr, "; did you mean \"%s\"?", nearest.c_str());
    std::fprintf(stderr, "\n(ravelin-cli --help lists the commands)\n");
    return kExitUsage;
}
