// The options every ravelin-cli command takes, wherever they stand after the command name:
// --codepage N (short-name code page), --partition N (of a whole-disk image), -q/--quiet and
// -v/--verbose.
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
