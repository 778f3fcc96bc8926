/*
 * Turns the words after ravelin-cli sort into a SortRequest. ParseSortArgs walks the arguments
 * once, handles plain flags itself and passes each option that carries a value to
 * ParseValueOption, which fills the request's SortOptions or its rule and exclusion fields.
 * Arguments that are not options collect as positionals: the first is the volume path, the rest
 * are the folders to sort. After the walk it checks the combinations no single option can check:
 * that a path is given, that --seed comes only with --by random, and the rule options through
 * CheckRuleOptions. Most refusals go through Complain, which prints one line on stderr and yields
 * kExitUsage.
 */
#include "cli/sort_request.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/drive.h"
#include "engine/keyed_order.h"

namespace {

constexpr char kName[] = "sort";

// Splits "--opt=value" or takes the next argument as the value.
bool TakeValue(const CommandArgs& args, size_t& i, const std::string& option, std::string& value) {
    // Two spellings are accepted. "--by=date" takes what follows the '=', so "--by=" yields an
    // empty value, which every caller here rejects. "--by date" takes the next argument and
    // advances i past it, so the caller's loop skips it. A bare option at the end of args has no
    // value and returns false.
    const std::string& arg = args[i];
    if (arg.size() > option.size() && arg.compare(0, option.size(), option) == 0 &&
        arg[option.size()] == '=') {
        value = arg.substr(option.size() + 1);
        return true;
    }
    if (arg != option || i + 1 >= args.size()) {
        return false;
    }
    value = args[++i];
    return true;
}

bool IsOption(const std::string& arg, const char* option) {
    // Matches the option alone or followed by '=', so "--bye" is not taken for "--by". compare
    // clips its length at the end of a shorter arg, so no size check is needed first.
    const std::string name(option);
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

int Complain(const char* text) {
    // Every complaint returns kExitUsage, so callers can pass the result straight up as the exit
    // status.
    std::fprintf(stderr, "ravelin-cli sort: %s\n", text);
    return kExitUsage;
}

bool ParseSeed(const std::string& text, uint64_t& seed) {
    // A leading '-' is refused because strtoull would accept it and wrap the value, turning "-1"
    // into the largest uint64_t. Nothing may follow the number ("12x" leaves end at 'x'), and
    // errno catches values above 2^64-1.
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    seed = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// --by: a name, or a key that names break ties of.
bool ApplyBy(const std::string& value, SortOptions& options) {
    // Each --by word sets both the key and the names compared. long and short differ only in the
    // name source, while date, size and random keep long names for the tie-break the help text
    // describes.
    const struct {
        const char* name;
        SortKey key;
        NameSource names;
    } keys[] = {{"long", SortKey::Name, NameSource::Long},
                {"short", SortKey::Name, NameSource::Short},
                {"date", SortKey::Date, NameSource::Long},
                {"size", SortKey::Size, NameSource::Long},
                {"random", SortKey::Random, NameSource::Long}};
    // An unknown word leaves options unchanged and returns false, which the caller turns into the
    // --by complaint.
    for (const auto& key : keys) {
        if (value == key.name) {
            options.sortKey = key.key;
            options.names = key.names;
            return true;
        }
    }
    return false;
}

// One option with its value; 0 when taken, else the exit status of the complaint.
int ParseValueOption(const CommandArgs& args, size_t& i, SortRequest& request) {
    const std::string& arg = args[i];
    SortOptions& options = request.options;
    std::string value;
    if (IsOption(arg, "--by")) {
        if (!TakeValue(args, i, "--by", value) || !ApplyBy(value, options))
            return Complain("--by takes long, short, date, size or random");
    } else if (IsOption(arg, "--order")) {
        if (!TakeValue(args, i, "--order", value) || (value != "asc" && value != "desc"))
            return Complain("--order takes asc or desc");
        // Only asc and desc get here, so this comparison is the whole choice: desc sets ascending
        // to false.
        options.ascending = value == "asc";
    } else if (IsOption(arg, "--folders")) {
        if (!TakeValue(args, i, "--folders", value))
            return Complain("--folders takes first, last or mixed");
        if (value == "first")
            options.folders = FolderPlacement::First;
        else if (value == "last")
            options.folders = FolderPlacement::Last;
        else if (value == "mixed")
            options.folders = FolderPlacement::Mixed;
        else
            return Complain("--folders takes first, last or mixed");
    } else if (IsOption(arg, "--locale")) {
        if (!TakeValue(args, i, "--locale", value) || value.empty())
            return Complain("--locale takes a locale name, e.g. sv_SE");
        // Giving a locale also switches collation to Locale, so --locale works without --collate.
        options.collation = NameCollation::Locale;
        options.locale = value;
    } else if (IsOption(arg, "--seed")) {
        // The seed is parsed straight into options.randomSeed. seeded records that one was given,
        // so ParseSortArgs can refuse it with other keys once all options are read.
        if (!TakeValue(args, i, "--seed", value) || !ParseSeed(value, options.randomSeed))
            return Complain("--seed takes a number (0 or more)");
        request.seeded = true;
    } else if (IsOption(arg, "--rules-file")) {
        if (!TakeValue(args, i, "--rules-file", value) || value.empty())
            return Complain("--rules-file takes the file that holds the rules");
        request.rulesFile = value;
    } else if (IsOption(arg, "--exclude")) {
        if (!TakeValue(args, i, "--exclude", value) || value.empty())
            return Complain("--exclude takes a folder of the volume");
        // Repeatable: each --exclude appends one folder in the order given.
        request.excluded.push_back(value);
    } else if (arg.rfind("--ignore-words=", 0) == 0) {
        options.leadingWords = SplitWordList(arg.substr(15));
        // An empty word list ends the parse with a complaint rather than leaving nothing to
        // ignore.
        if (options.leadingWords.empty())
            return Complain("--ignore-words= takes words separated by commas, e.g. The,A,An");
    } else {
        // Anything that starts with '-' and matched no option ends here; the command's usage
        // follows the message, and its status is returned.
        std::fprintf(stderr, "ravelin-cli sort: unknown option \"%s\"\n", arg.c_str());
        return PrintCommandUsage(kName);
    }
    return 0;
}

// The options that only say where the order comes from or goes to.
bool IsRuleOption(const std::string& arg) {
    // These choose where the order comes from or whether it is written, not what it is, so they
    // alone leave orderGiven false; --exclude is not among them.
    return arg == "--dry-run" || arg == "--remember" || arg == "--remembered" || arg == "--" ||
           IsOption(arg, "--rules-file");
}

int CheckRuleOptions(const SortRequest& request) {
    // The checks run in this order, so a request that breaks several rules gets only the first
    // complaint: --remember --remembered --dry-run reports the pair, not the dry run.
    if (request.remember && request.remembered)
        return Complain("--remember and --remembered do not go together");
    // orderGiven covers every ordering option and --exclude, so --remembered --dry-run passes
    // while --remembered --by size does not.
    if (request.remembered && (request.orderGiven || !request.folders.empty()))
        return Complain("--remembered sorts the whole volume by its rule; leave out folders and "
                        "order options");
    if (request.remember && !request.folders.empty())
        return Complain("a rule orders the whole volume: leave out the folders (--exclude "
                        "FOLDER keeps a folder as it is)");
    if (request.remember && request.dryRun)
        return Complain("--remember stores the order of a sort that writes; leave out --dry-run");
    // A rules file is only read or written by the two rule modes, so it needs one of them.
    if (!request.rulesFile.empty() && !request.remember && !request.remembered)
        return Complain("--rules-file goes with --remember or --remembered");
    return 0;
}

} // namespace

void PrintSortHelp() {
    // Where a \x escape is followed by a letter, the literal is closed and reopened, because a hex
    // escape keeps taking hex digits and would otherwise take the 'd' that begins the next word.
    std::printf(
        "usage: ravelin-cli sort PATH [FOLDER...] [--by long|short|date|size|random]\n"
        "                        [--order asc|desc] [--folders first|last|mixed] [--natural]\n"
        "                        [--ignore-words[=LIST]] [--collate] [--locale NAME]\n"
        "                        [--seed N] [--exclude FOLDER] [--no-recursive] [--dry-run]\n\n"
        "Sorts the entries of each FOLDER (default the root) and of every folder below it, and\n"
        "writes the directory tables that change. The volume label and the \".\" and \"..\"\n"
        "entries always stay first.\n\n"
        "  --by long|short             compare long names (letters A-Z without regard to case)\n"
        "                              or short 8.3 names (exactly); default long. exFAT has\n"
        "                              no short names: there both compare the long names,\n"
        "                              folding case by the volume's own up-case table\n"
        "  --by date|size|random       last-modified time, file size (folders count 0) or a\n"
        "                              shuffle first, then the long name\n"
        "  --order asc|desc            ascending or descending; default asc\n"
        "  --folders first|last|mixed  folders before the files, after them, or sorted\n"
        "                              together with them; default first\n"
        "  --natural                   numbers in names by value: Track 2 before Track 10\n"
        "  --ignore-words[=LIST]       leave out a leading word and its space: The Beatles\n"
        "                              under B; LIST separated by commas, default The,A,An\n"
        "  --collate                   accent-aware order of the user's locale (LC_COLLATE):\n"
        "                              Edith and \xC3\x89"
        "dith together\n"
        "  --locale NAME               accent-aware order of locale NAME (e.g. sv_SE, de_DE)\n"
        "  --seed N                    --by random: the same N gives the same order; without\n"
        "                              it every run shuffles anew\n"
        "  --exclude FOLDER            leave FOLDER and everything below it as it is\n"
        "                              (repeatable)\n"
        "  --no-recursive              sort only the named folders, not the folders below\n"
        "  -R, --recursive             accepted for older scripts (recursion is the default)\n"
        "  --dry-run                   print the new order of each folder that would change\n"
        "                              and write nothing\n"
        "  --remember                  store these options as the volume's rule, kept off\n"
        "                              the volume (see ravelin-cli rules)\n"
        "  --remembered                sort the whole volume by its stored rule\n"
        "  --rules-file FILE           the rules file (default\n"
        "                              $XDG_CONFIG_HOME/ravelin/volumes.ini)\n\n"
        "Only tables that change are written. Exit status: 0 done, 1 failure, 2 bad usage.\n");
}

int ParseSortArgs(const CommandArgs& args, SortRequest& request) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // Recursion is on unless --no-recursive comes; -R and --recursive only set it again, and the
    // last of these wins.
    request.options.sortRecursive = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Everything after "--", each empty argument, "-" and any word not starting with '-' is
        // positional; an empty first positional is refused below.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            // Help returns at once with -1 for the caller, whatever follows it.
            return -1;
        } else if (arg == "-R" || arg == "--recursive") {
            request.options.sortRecursive = true;
        } else if (arg == "--no-recursive") {
            request.options.sortRecursive = false;
        } else if (arg == "--dry-run") {
            request.dryRun = true;
        } else if (arg == "--remember") {
            request.remember = true;
        } else if (arg == "--remembered") {
            request.remembered = true;
        } else if (arg == "--natural") {
            request.options.natural = true;
        } else if (arg == "--collate") {
            request.options.collation = NameCollation::Locale;
        } else if (arg == "--ignore-words") {
            request.options.leadingWords = DefaultLeadingWords();
        } else if (int status = ParseValueOption(args, i, request)) {
            return status;
        }
        // arg still names the option even after ParseValueOption moved i past its value, so "--by
        // date" marks orderGiven once and the value word is never examined here. Arguments after
        // "--" never count.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && !IsRuleOption(arg))
            request.orderGiven = true;
    }
    if (positional.empty() || positional[0].empty()) {
        return PrintCommandUsage(kName);
    }
    // The first positional is the volume; an empty result from StripDiskText is refused like a
    // missing path.
    request.path = Drive::StripDiskText(positional[0]);
    if (request.path.empty()) {
        return PrintCommandUsage(kName);
    }
    // Every further positional is a folder in the volume; none means the root.
    request.folders.assign(positional.begin() + 1, positional.end());
    // This is checked after the loop, so --seed may come before --by random, while "--seed 7 --by
    // date" is refused.
    if (request.seeded && request.options.sortKey != SortKey::Random) {
        return Complain("--seed goes with --by random");
    }
    return CheckRuleOptions(request);
}
