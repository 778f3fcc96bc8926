// The commands of ravelin-cli. Each command lives in its own file and is listed in the table
// of main.cpp. A command gets the arguments after its name and returns the exit status:
// 0 success, 1 failure (the engine's error text went to stderr), 2 bad usage.
#pragma once

#include <string>
#include <vector>

using CommandArgs = std::vector<std::string>;

struct CliCommand {
    const char* name;
    const char* usage; // the arguments after the name, e.g. "PATH [FOLDER] [-R]"
    const char* summary;
    int (*run)(const CommandArgs& args);
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints "usage: ravelin-cli NAME USAGE" to stderr and returns kExitUsage.
int PrintCommandUsage(const char* name);
// The answer to "NAME --help": the usage line and the summary on stdout; returns kExitOk.
int PrintCommandHelp(const char* name);
// True for "-h" and "--help".
bool IsHelpOption(const std::string& arg);

int RunListCommand(const CommandArgs& args);
// backup / restore PATH FILE [--start N] [--end N]: a sector range to a dump file and back.
int RunBackupCommand(const CommandArgs& args);
int RunRestoreCommand(const CommandArgs& args);
// sort PATH [FOLDER] [options]: sort a folder (-R: and every folder below it) and write it back.
int RunSortCommand(const CommandArgs& args);
// info PATH: the volume analysis.
int RunInfoCommand(const CommandArgs& args);
// dump PATH FOLDER: a folder's table analysis and a hex dump of its raw table.
int RunDumpCommand(const CommandArgs& args);
// recover PATH [--discard]: roll back (or drop the journal of) a save that was cut off.
int RunRecoverCommand(const CommandArgs& args);
// rules [--forget PATH|SERIAL]: the sort rules remembered per volume.
int RunRulesCommand(const CommandArgs& args);
