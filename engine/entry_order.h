// Ordering of the entries of a folder: the fixed order of kinds (volume label, dot entries,
// folders and files by the folder placement) and the name comparison within equal kinds.
// Everything here takes its options as parameters; nothing reads a setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DirEntry;
enum class EntryKind : uint8_t;

// What entries of equal kind are ordered by: their names, or first their last-modified date
// and time, their size (folders count 0), or a shuffle; the name decides between equal keys.
enum class SortKey : uint8_t { Name, Date, Size, Random };
// How names compare: A-Z folded code units, or the collation of a locale (ICU).
enum class NameCollation : uint8_t { Plain, Locale };

// Which name a sort compares. exFAT has no short names: there every sort takes the long names.
enum class NameSource : uint8_t { Long, Short };
// Where the folders of a table stand: before the files, after them, or among them by name.
enum class FolderPlacement : uint8_t { First, Last, Mixed };

// The options that drive ordering, as one value. The first four are the program's classic
// ones; the rest default to the classic order.
struct SortOptions {
    NameSource names = NameSource::Long;
    bool ascending = true; // false: descending order (of the key and of the names)
    FolderPlacement folders = FolderPlacement::First;
    bool sortRecursive = false;

    SortKey sortKey = SortKey::Name;
    NameCollation collation = NameCollation::Plain;
    bool natural = false; // digit runs compare by value ("Track 2" before "Track 10")
    std::string locale;   // for NameCollation::Locale; empty: UserCollationLocale()
    // Words a name may start with that do not count, each followed by a space in the name and
    // matched without regard to ASCII case: with {"The"}, "The Beatles" files under B.
    std::vector<std::string> leadingWords;
    uint64_t randomSeed = 0; // SortKey::Random: the same seed gives the same order
};

// "The", "A", "An".
std::vector<std::string> DefaultLeadingWords();
// True when the options ask for more than the classic name comparisons.
bool UsesKeyedOrder(const SortOptions& options);

// A comparator: negative puts a first, positive puts b first, 0 only for an entry and itself
// (or two entries whose names and short entries are byte for byte the same). Names equal
// under the comparison's key are ordered by their exact UTF-16 code units, then by short
// name, then by the bytes of the short entry, so every sort of any permutation of a table
// gives the same order. Descending reverses the whole name order.
using EntryComparator = int (*)(const DirEntry& a, const DirEntry& b, const SortOptions& options);

// The short comparator (by options.ascending) and the main one (by options.names too).
EntryComparator ShortComparator(const SortOptions& options);
EntryComparator MainComparator(const SortOptions& options);

// Order of kinds by options.folders.
int CompareKinds(const DirEntry& a, const DirEntry& b, const SortOptions& options);

int CompareLongAscending(const DirEntry& a, const DirEntry& b, const SortOptions& options);
int CompareLongDescending(const DirEntry& a, const DirEntry& b, const SortOptions& options);
int CompareShortAscending(const DirEntry& a, const DirEntry& b, const SortOptions& options);
int CompareShortDescending(const DirEntry& a, const DirEntry& b, const SortOptions& options);

// The order of two entries whose names are equal under a key: exact UTF-16 order of the long
// names, then of the short names, then the bytes of the short entries.
int BreakNameTie(const DirEntry& a, const DirEntry& b);

// The part of a name that takes part in ordering: a folder's (or dot entry's) trailing
// backslash does not, so the end of a name sorts below every character, for folders as for
// files: folder CD1 before CD10 before CD2, Album before "Album 1". The stored and shown names
// keep their backslash.
std::string_view OrderedName(std::string_view name, EntryKind kind);

// Name comparisons (pure), in UTF-16 code-unit order: folded folds only the letters A-Z to
// lower case; a shorter text that is a prefix of the other comes first.
int CompareNamesFolded(std::string_view a, std::string_view b);
int CompareNamesExact(std::string_view a, std::string_view b);
