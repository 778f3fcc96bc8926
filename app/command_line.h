// The desktop program's command line: ravelin [--help | --version | PATH].
#pragma once

#include <string>

struct CommandLine {
    bool help = false;
    bool version = false;
    std::string openPath; // a device or image to open at start-up, made absolute
    std::string error;    // set for an unknown option or a second path
};

CommandLine ParseCommandLine(int argc, char** argv);
std::string HelpText();
// "ravelin 1.0.0".
std::string VersionText();
