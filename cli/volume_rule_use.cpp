/*
 * Wraps the loading, saving and lookup of remembered sort rules so that each failure prints one
 * "ravelin-cli:" line on stderr and returns false, leaving callers only to stop. FindRuleOrReport
 * tells two misses apart: a stored rule that could not be read (Find fails with an error), and no
 * rule at all (Find fails with an empty error). A rule that is found is checked by CheckVolumeRule
 * before it is handed back.
 */
#include "cli/volume_rule_use.h"

#include <cstdio>

#include "engine/drive.h"

bool LoadRulesOrReport(const std::string& file, VolumeRules& rules) {
    std::string error;
    if (rules.Load(file.empty() ? DefaultRulesPath() : file, error))
        return true;
    std::fprintf(stderr, "ravelin-cli: %s\n", error.c_str());
    return false;
}

bool SaveRulesOrReport(const VolumeRules& rules) {
    std::string error;
    if (rules.Save(error))
        return true;
    std::fprintf(stderr, "ravelin-cli: %s\n", error.c_str());
    return false;
}

bool FindRuleOrReport(const Drive& drive, const VolumeRules& rules, VolumeRule& rule) {
    std::string error;
    const std::string key = VolumeRuleKey(drive);
    if (!rules.Find(key, rule, error)) {
        if (!error.empty()) {
            std::fprintf(stderr, "ravelin-cli: %s Nothing was written.\n", error.c_str());
        } else {
            // RuleForVolume with empty extra arguments only gives the open volume a description
            // for the message; nothing is stored.
            const VolumeRule seen = RuleForVolume(drive, {}, {});
            std::fprintf(stderr,
                         "ravelin-cli: no sort rule is stored for %s in %s; store one with "
                         "ravelin-cli sort %s [OPTIONS] --remember\n",
                         DescribeRuleVolume(seen).c_str(), rules.Path().c_str(),
                         drive.DevicePath().c_str());
        }
        return false;
    }
    // A rule that is stored and readable can still be refused here, so a found rule alone never
    // lets a command go on.
    if (!CheckVolumeRule(rule, error)) {
        std::fprintf(stderr,
                     "ravelin-cli: the rule of %s can't be applied: %s Nothing was written. "
                     "Store a new one with --remember, or drop it with ravelin-cli rules "
                     "--forget %s\n",
                     DescribeRuleVolume(rule).c_str(), error.c_str(), drive.DevicePath().c_str());
        return false;
    }
    return true;
}
