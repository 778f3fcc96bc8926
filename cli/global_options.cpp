#include "cli/global_options.h"

#include <cstdio>
#include <cstdlib>

#include "engine/codepage.h"

namespace {

Verbosity g_verbosity = Verbosity::Normal;

bool ParseCodePage(const std::string& text, unsigned& value) {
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
        } else if (arg == "-q" || arg == "--quiet") {
            g_verbosity = Verbosity::Quiet;
        } else if (arg == "-v" || arg == "--verbose") {
            g_verbosity = Verbosity::Verbose;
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
            if (!ParseCodePage(value, page)) {
                std::fprintf(stderr,
                             "ravelin-cli %s: --codepage takes a code page number, e.g. 850\n",
                             command);
                return kExitUsage;
            }
            if (!SetShortNameCodePage(page, error)) {
                std::fprintf(stderr, "ravelin-cli: %s\n", error.c_str());
                return kExitUsage;
            }
        } else {
            kept.push_back(arg);
        }
    }
    args.swap(kept);
    return kExitOk;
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
