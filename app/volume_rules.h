// Sort orders remembered per volume. A rule is kept off the volume (a file written onto a stick
// would be one more entry a player may show), in volumes.ini of the user's configuration
// folder, one section per volume named by its identity key (VolumeIdentity::Key):
//
//   [1A2B3C4D-62914560-0123456789abcdef]
//   Label=STICK                  the label when the rule was stored, for the user
//   Serial=1A2B-3C4D
//   Size=62914560
//   By=long                      long | short | date | size | random
//   Order=asc                    asc | desc
//   Folders=first                first | last | mixed
//   Natural=0                    1: digit runs by value
//   IgnoreWords=                 leading words, separated by commas; empty: none
//   Locale=                      empty: the plain order; an ICU locale name ("root": the
//                                accent-aware order of no language)
//   Seed=                        --by random: the shuffle's seed
//   Exclude=                     folders left as they are, separated by '|' (no FAT name
//                                holds one)
//   Recursive=1
//   LastApplied=2026-12-17 07:40:12   local time of the last sort by the rule; empty: never
//   LastSeen=/dev/sdb1           where the volume was last sorted by it
//
// The rule is read strictly: an unknown value makes the rule damaged, and a damaged rule is
// never applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "engine/entry_order.h"

struct VolumeRule {
    std::string key;   // the volume's identity key
    std::string label; // shown to the user only
    uint32_t serial = 0;
    uint64_t bytes = 0;
    SortOptions options; // sortRecursive is the rule's recursion
    std::vector<std::string> excluded;
    std::string lastApplied;
    std::string lastSeen;
};

// The serial as volumes show it: "1A2B-3C4D".
std::string FormatVolumeSerial(uint32_t serial);
// Reads "1A2B-3C4D" or "1a2b3c4d"; false for anything else.
bool ParseVolumeSerial(const std::string& text, uint32_t& serial);
// The rule's order as ravelin-cli sort options ("--by long --order asc --folders first
// --natural"), so the user can read it and type it again.
std::string DescribeRuleOptions(const VolumeRule& rule);
// The local time now as LastApplied holds it.
std::string RuleTimestamp();

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config. For root the
// environment is not taken (sudo may keep another user's): its home comes from the password
// database. A relative XDG_CONFIG_HOME or HOME is ignored.
std::string ChooseConfigHome(bool root, const char* xdgConfigHome, const char* home,
                             const std::string& passwordHome);
std::string DefaultConfigHome();
// Where volumes.ini lives: ravelin/volumes.ini in that folder.
std::string ChooseRulesPath(bool root, const char* xdgConfigHome, const char* home,
                            const std::string& passwordHome);
std::string DefaultRulesPath();

class Drive;

// A device or image path as LastSeen keeps it: absolute (links are kept: /dev/disk/by-label/X
// says more than /dev/sdb1).
std::string SeenPath(const std::string& path);
// The key of the open volume's rule: its identity's key.
std::string VolumeRuleKey(const Drive& drive);
// A rule for the open volume with these options: its identity, label, serial and size.
VolumeRule RuleForVolume(const Drive& drive, const SortOptions& options,
                         const std::vector<std::string>& excluded);
// "STICK (serial 1A2B-3C4D, 60.0 MB)", the label left out when there is none.
std::string DescribeRuleVolume(const VolumeRule& rule);
// False (reason says why) when the rule cannot be applied as it is: its locale is one this
// system's ICU has no collation for (any more).
bool CheckVolumeRule(const VolumeRule& rule, std::string& reason);

class VolumeRules {
public:
    // Reads the file; a missing file holds no rules (true). False (error says why) when it
    // exists but cannot be read.
    bool Load(const std::string& path, std::string& error);
    // Writes the rules back through a new file renamed over the old one (never through a
    // link); false (error says why) when it fails, the previous file unchanged.
    bool Save(std::string& error) const;
    const std::string& Path() const { return path_; }

    // The rule stored for a key. False when there is none; false with error set when the
    // stored rule is damaged (error names the key and the value).
    bool Find(const std::string& key, VolumeRule& rule, std::string& error) const;
    // Every stored key, in file order.
    std::vector<std::string> Keys() const;
    // Stores (or replaces) the rule of rule.key. An accent-aware order without a locale (the
    // user's) is stored with the user's locale of now, or "root" when there is none.
    void Store(const VolumeRule& rule);
    // Records that the rule of key was applied now, with the volume at path.
    void MarkApplied(const std::string& key, const std::string& path);
    // Drops the rule of key; false when there was none.
    bool Forget(const std::string& key);

private:
    std::string path_;
    IniFile ini_;
};
