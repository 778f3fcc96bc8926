/*
 * Reads the desktop program's arguments into a CommandLine and supplies the help and version texts
 * printed for them. Arguments are taken left to right. Options are recognized until a "--"
 * argument, and everything after it is a path. A relative path is made absolute against the
 * current folder.
 */
#include "app/command_line.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

#define RAVELIN_TEXT(x) #x
// Two levels of macros: the arguments of RAVELIN_VERSION_TEXT are expanded before RAVELIN_TEXT
// stringizes them, so a major version defined as 1 yields "1", not the macro's name.
#define RAVELIN_VERSION_TEXT(a, b, c) RAVELIN_TEXT(a) "." RAVELIN_TEXT(b) "." RAVELIN_TEXT(c)

// A relative path from the shell is relative to where it was started; the running instance
// that may receive it lives elsewhere.
std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return path;
    }
    char folder[PATH_MAX];
    // Without a current folder the relative path is returned unchanged.
    if (!getcwd(folder, sizeof folder)) {
        return path;
    }
    return std::string(folder) + "/" + path;
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && (argument == "--help" || argument == "-h")) {
            line.help = true;
        } else if (!optionsEnd && (argument == "--version" || argument == "-V")) {
            line.version = true;
        } else if (!optionsEnd && argument.size() > 1 && argument[0] == '-') {
            line.error = "unknown option " + argument;
        } else if (line.openPath.empty()) {
            line.openPath = Absolute(argument);
        } else {
            line.error = "only one device or image can be opened";
        }
    }
    return line;
}

std::string HelpText() {
    return "Usage: ravelin [PATH]\n"
           "Puts the directory tables of a FAT12, FAT16, FAT32 or exFAT volume into the order you\n"
           "want, so music players play the files of each folder in that order.\n"
           "\n"
           "  PATH           a device (/dev/sdb1) or a disk image file to open at start-up;\n"
           "                 with Ravelin already running, that window opens it\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "\n"
           "A mounted volume is unmounted while Ravelin works on it (it asks first) and mounted\n"
           "again when it is closed. A device this user may not open is asked of UDisks2, and\n"
           "polkit may ask for a password.\n"
           "ravelin-cli does the same from a terminal.\n";
}

std::string VersionText() {
    return "ravelin " RAVELIN_VERSION_TEXT(RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR,
                                           RAVELIN_VERSION_PATCH) "\n";
}
