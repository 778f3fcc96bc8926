// What a ravelin-cli sort is asked to do, parsed from its arguments.
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"
#include "engine/entry_order.h"

struct SortRequest {
    std::string path;
    std::vector<std::string> folders;  // in the volume; none: the root
    std::vector<std::string> excluded; // folders left untouched with everything below them
    SortOptions options;               // sortRecursive set unless --no-recursive
    bool seeded = false;               // --seed given (else a random seed is drawn)
    bool dryRun = false;
    bool remember = false;   // --remember: store the order as the volume's rule
    bool remembered = false; // --remembered: sort by the volume's stored rule
    std::string rulesFile;   // --rules-file FILE; empty: the user's volumes.ini
    bool orderGiven = false; // an option that chooses the order (or --exclude) was given
};

// 0 when parsed, kExitUsage after a complaint on stderr, -1 when help was asked for.
int ParseSortArgs(const CommandArgs& args, SortRequest& request);
void PrintSortHelp();
