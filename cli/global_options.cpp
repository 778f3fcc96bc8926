/*
 * Takes the options every command accepts out of its argument list and keeps their values in
 * file-level state that the accessors below read for the rest of the run. TakeGlobalOptions
 * therefore has to run before a command parses its own arguments or calls VolumePath,
 * ShowsProgress and the rest. The scan stops at "--", but "--" itself is kept, so the command's
 * parser still sees where its options end.
 */
#include "cli/global_options.h"

#include <cstdio>
#include <cstdlib>

#include "engine/codepage.h"

namespace {

Verbosity g_verbosity = Verbosity::Normal;
unsigned g_partition = 0; // 0: none
bool g_unmount = false;
bool g_eject = false;
bool g_interaction = true;

// A small decimal number (a code page, a partition).
bool ParseNumber(const std::string& text, unsigned& value) {
    // At most five digits keeps strtoul within unsigned range (99999 at most); leading zeros are
    // accepted, so "0850" reads as 850.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

} // namespace

int TakeGlobalOptions(const char* command, CommandArgs& args) {
    CommandArgs kept;
    bool ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (ended) {
            kept.push_back(arg);
            continue;
        }
        if (arg == "--") {
            ended = true;
            kept.push_back(arg);
        } else if (arg == "--unmount") {
            g_unmount = true;
        } else if (arg == "--eject") {
            g_eject = true;
        } else if (arg == "--no-interaction") {
            g_interaction = false;
        } else if (arg == "-q" || arg == "--quiet") {
            g_verbosity = Verbosity::Quiet;
        } else if (arg == "-v" || arg == "--verbose") {
            g_verbosity = Verbosity::Verbose;
        } else if (arg == "--partition" || arg.rfind("--partition=", 0) == 0) {
            // The plain form takes the next argument as its value, or "" when none is left, which
            // ParseNumber rejects; the "--partition=" form skips its 12 characters.
            const std::string value =
                arg == "--partition" ? (i + 1 < args.size() ? args[++i] : "") : arg.substr(12);
            // Accepted partitions are 1 to 999; 0 stays the "none" marker that VolumePath tests.
            if (!ParseNumber(value, g_partition) || g_partition == 0 || g_partition > 999) {
                std::fprintf(stderr,
                             "ravelin-cli %s: --partition takes a partition number, e.g. 1\n",
                             command);
                return kExitUsage;
            }
        } else if (arg == "--codepage" || arg.rfind("--codepage=", 0) == 0) {
            std::string value;
            if (arg == "--codepage") {
                if (i + 1 < args.size())
                    value = args[++i];
            } else {
                value = arg.substr(11);
            }
            unsigned page = 0;
            std::string error;
            if (!ParseNumber(value, page)) {
                std::fprintf(stderr,
                             "ravelin-cli %s: --codepage takes a code page number, e.g. 850\n",
                             command);
                return kExitUsage;
            }
            // The code page is applied as soon as it is read, and the error text from
            // SetShortNameCodePage is printed as it comes.
            if (!SetShortNameCodePage(page, error)) {
                std::fprintf(stderr, "ravelin-cli: %s\n", error.c_str());
                return kExitUsage;
            }
        } else {
            kept.push_back(arg);
        }
    }
    // Unrecognised arguments keep their order, so the command sees its own arguments as if the
    // global ones were never given.
    args.swap(kept);
    return kExitOk;
}

std::string VolumePath(const std::string& path) {
    // For example, "disk.img" with --partition 2 becomes "disk.img@2".
    return g_partition == 0 ? path : path + "@" + std::to_string(g_partition);
}

Verbosity GetVerbosity() {
    return g_verbosity;
}

bool ShowsProgress() {
    return g_verbosity != Verbosity::Quiet;
}

bool IsVerbose() {
    return g_verbosity == Verbosity::Verbose;
}

bool UnmountRequested() {
    return g_unmount;
}

bool EjectRequested() {
    return g_eject;
}

bool InteractionRequested() {
    return g_interaction;
}
