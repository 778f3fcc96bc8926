// The ordering options as the settings store drives them. The comparator choice (long or short
// names, ascending or descending) is taken by SelectComparators, at start-up and when the user
// changes a sort option, and kept until the next call; the folder placement and recursion are
// read when a sort starts.
//
// The orders beyond the classic ones live in section "Order" of the INI file, each key only
// while its value differs from the default (so a file written by an older version and one
// written now without these options read the same):
//   "SortKey"            name | date | size | random                      (default name)
//   "NaturalOrder"       1: digit runs by value                           (default 0)
//   "Collation"          plain | locale                                   (default plain)
//   "CollationLocale"    an ICU or POSIX locale name; empty: the user's   (default empty)
//   "IgnoreLeadingWords" 1: leading words do not count                    (default 0)
//   "LeadingWords"       the words, separated by commas                   (default The, A, An)
//   "RandomSeed"         a number: the same shuffle every time; empty: a new one each sort
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/entry_order.h"

class IniFile;

// Takes "SortMethod" and "Ascending" from the settings as the comparator choice.
void SelectComparators();
// The options for a sort starting now: the comparator choice of the last SelectComparators
// call, the current "FoldersMixed", "FoldersFirst" and "SortRecursive", and the orders below
// (a shuffle without a set seed gets a new seed on every call).
SortOptions CurrentSortOptions();

// The orders beyond the classic ones.
struct ExtraSortSettings {
    SortKey sortKey = SortKey::Name;
    bool natural = false;
    NameCollation collation = NameCollation::Plain;
    std::string locale;
    bool ignoreLeadingWords = false;
    std::vector<std::string> leadingWords = DefaultLeadingWords();
    std::optional<uint64_t> randomSeed;

    bool operator==(const ExtraSortSettings& other) const = default;
};

const ExtraSortSettings& GetExtraSortSettings();
void SetExtraSortSettings(const ExtraSortSettings& settings);
// Reads the keys (a missing or unreadable one keeps its default) / writes the ones that differ
// from their defaults and removes the others.
void LoadExtraSortSettings(const IniFile& ini);
void SaveExtraSortSettings(IniFile& ini);
