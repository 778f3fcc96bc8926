// The options every ravelin-cli command takes, wherever they stand after the command name:
// --codepage N (short-name code page), --partition N (of a whole-disk image), -q/--quiet,
// -v/--verbose, --unmount and --eject (cli/volume_mounts.h) and --no-interaction (polkit may not
// ask for a password).
#pragma once

#include <string>

#include "cli/commands.h"

enum class Verbosity { Quiet, Normal, Verbose };

// Removes the global options from args and applies them. kExitOk, or kExitUsage after a
// complaint on stderr. Arguments after "--" are left alone.
int TakeGlobalOptions(const char* command, CommandArgs& args);

Verbosity GetVerbosity();
// PATH as the command opens it: with --partition N, "PATH@N" (partition N of the image).
std::string VolumePath(const std::string& path);
// True unless -q was given: for the lines that report progress and results on stdout.
bool ShowsProgress();
bool IsVerbose();
// --unmount: a mounted volume is unmounted for the command and mounted again after it.
bool UnmountRequested();
// --eject: the drive is powered off after a command that succeeded.
bool EjectRequested();
// False with --no-interaction: nobody is asked for a password.
bool InteractionRequested();
