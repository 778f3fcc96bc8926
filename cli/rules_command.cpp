// ravelin-cli rules [--forget PATH|SERIAL] [--rules-file FILE]: the sort rules remembered per
// volume (sort --remember), listed, or one of them dropped.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/folder_path.h"
#include "cli/global_options.h"
#include "cli/terminal_text.h"
#include "cli/volume_rule_use.h"
#include "engine/drive.h"
#include "engine/utilities.h"

namespace {

// Passed to PrintCommandUsage so that bad arguments print this command's usage line.
constexpr char kName[] = "rules";

void PrintRulesHelp() {
    std::printf(
        "usage: ravelin-cli rules [--forget PATH|SERIAL] [--rules-file FILE]\n\n"
        "Lists the sort rules remembered per volume (ravelin-cli sort PATH ... --remember):\n"
        "the volume's label, serial number and size, when the rule was last applied, and its\n"
        "order as sort options. Rules are kept off the volumes, in\n"
        "$XDG_CONFIG_HOME/ravelin/volumes.ini (~/.config/ravelin/volumes.ini).\n\n"
        "  --forget PATH     drop the rule of the volume at PATH (a device or image)\n"
        "  --forget SERIAL   drop the rules of the volumes with that serial (1A2B-3C4D), for\n"
        "                    a volume that is not at hand\n"
        "  --rules-file FILE the rules file to use instead\n\n"
        "Exit status: 0 done, 1 failure (no such rule), 2 bad usage.\n");
}

// Prints one row per stored rule under a header row, padding the first four columns to their
// widest display width; the options column comes last and is not padded. Having no rules at all
// still counts as success.
int ListRules(const VolumeRules& rules) {
    const std::vector<std::string> keys = rules.Keys();
    if (keys.empty()) {
        std::printf("no rules in %s\n", rules.Path().c_str());
        return kExitOk;
    }
    struct Row {
        std::string label, serial, size, applied, options;
    };
    std::vector<Row> rows{{"LABEL", "SERIAL", "SIZE", "LAST APPLIED", "OPTIONS"}};
    for (const std::string& key : keys) {
        VolumeRule rule;
        std::string error;
        // A rule that Find cannot read but that comes with an error text still gets a row, showing
        // its key as a serial; a failure without an error text leaves the key out.
        if (rules.Find(key, rule, error)) {
            rows.push_back({Printable(rule.label), FormatVolumeSerial(rule.serial),
                            FormatByteSize(double(rule.bytes)),
                            rule.lastApplied.empty() ? "never" : rule.lastApplied,
                            DescribeRuleOptions(rule)});
        } else if (!error.empty()) {
            // The key's first eight characters are shown as two groups of four; for example, a key
            // starting 1A2B3C4D shows as 1A2B-3C4D.
            rows.push_back({"?", key.substr(0, 4) + "-" + key.substr(4, 4), "?", "?",
                            "(not applied: " + error + ")"});
        }
    }
    // Widths use DisplayWidth rather than byte count, so labels with multibyte characters still
    // line up.
    size_t widths[4] = {};
    for (const Row& row : rows) {
        const std::string* cells[] = {&row.label, &row.serial, &row.size, &row.applied};
        for (size_t i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], DisplayWidth(*cells[i]));
    }
    for (const Row& row : rows)
        std::printf("%s  %s  %s  %s  %s\n", PadToWidth(row.label, widths[0]).c_str(),
                    PadToWidth(row.serial, widths[1]).c_str(),
                    PadToWidth(row.size, widths[2]).c_str(),
                    PadToWidth(row.applied, widths[3]).c_str(), row.options.c_str());
    return kExitOk;
}

// The keys of the rules for what --forget names: the volume at a path that exists, else a
// serial number. Empty after a complaint.
std::vector<std::string> KeysToForget(const VolumeRules& rules, const std::string& target) {
    struct stat info {};
    uint32_t serial = 0;
    // A target is read as a serial only when no file of that name exists and it parses as one. The
    // prefix is the serial as eight uppercase hex digits and a dash, so 0x1A2B3C4D gives
    // "1A2B3C4D-", and every rule of volumes sharing that serial matches.
    if (::stat(target.c_str(), &info) != 0 && ParseVolumeSerial(target, serial)) {
        // Eight digits, the dash and the terminating null fit in the ten bytes.
        char prefix[10];
        std::snprintf(prefix, sizeof prefix, "%08X-", serial);
        std::vector<std::string> keys;
        for (const std::string& key : rules.Keys())
            if (key.rfind(prefix, 0) == 0)
                keys.push_back(key);
        if (keys.empty())
            std::fprintf(stderr, "ravelin-cli rules: no rule for a volume with serial %s\n",
                         FormatVolumeSerial(serial).c_str());
        return keys;
    }
    Drive drive;

    // Any other target is opened read-only as a volume to compute its key; a failed open returns
    // no keys.
    if (!OpenVolume(drive, VolumePath(Drive::StripDiskText(target)), DriveAccess::ReadOnly))
        return {};
    const std::string key = VolumeRuleKey(drive);
    const std::vector<std::string> keys = rules.Keys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        std::fprintf(stderr, "ravelin-cli rules: no rule for %s\n",
                     DescribeRuleVolume(RuleForVolume(drive, {}, {})).c_str());
        return {};
    }
    return {key};
}

int ForgetRules(VolumeRules& rules, const std::string& target) {
    const std::vector<std::string> keys = KeysToForget(rules, target);
    if (keys.empty())
        return kExitFailure;
    std::vector<std::string> forgotten;
    // Each volume's description is taken before Forget drops its rule; a key whose rule cannot be
    // read is named by the key itself.
    for (const std::string& key : keys) {
        VolumeRule rule;
        std::string error;
        forgotten.push_back(rules.Find(key, rule, error) ? DescribeRuleVolume(rule) : key);
        rules.Forget(key);
    }
    // All the rules go to the file in one save, and nothing is reported as forgotten unless that
    // save succeeds.
    if (!SaveRulesOrReport(rules))
        return kExitFailure;
    if (ShowsProgress())
        for (const std::string& volume : forgotten)
            std::printf("rule forgotten: %s\n", Printable(volume).c_str());
    return kExitOk;
}

} // namespace

int RunRulesCommand(const CommandArgs& args) {
    std::string file;
    std::string forget;
    bool forgetGiven = false;
    // Each option takes its value either after '=' or as the next argument. The next argument is
    // consumed whatever it looks like, so "--forget --rules-file" takes "--rules-file" as the
    // value of --forget.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsHelpOption(arg)) {
            PrintRulesHelp();
            return kExitOk;
        }
        const bool forgetOption = arg == "--forget" || arg.rfind("--forget=", 0) == 0;
        const bool fileOption = arg == "--rules-file" || arg.rfind("--rules-file=", 0) == 0;
        if (!forgetOption && !fileOption) {
            std::fprintf(stderr, "ravelin-cli rules: unexpected \"%s\"\n", Printable(arg).c_str());
            return PrintCommandUsage(kName);
        }
        const size_t equals = arg.find('=');
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        // A missing or empty value is a usage error that names what the option expects.
        if (value.empty()) {
            std::fprintf(stderr, "ravelin-cli rules: %s takes %s\n",
                         forgetOption ? "--forget" : "--rules-file",
                         forgetOption ? "a device, an image or a serial number (1A2B-3C4D)"
                                      : "the file that holds the rules");
            return kExitUsage;
        }
        (forgetOption ? forget : file) = value;
        forgetGiven = forgetGiven || forgetOption;
    }
    VolumeRules rules;
    if (!LoadRulesOrReport(file, rules))
        return kExitFailure;
    // With --forget the rules are changed and saved; otherwise they are only listed.
    return forgetGiven ? ForgetRules(rules, forget) : ListRules(rules);
}
