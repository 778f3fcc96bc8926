// Ordering of the entries of a folder: the fixed order of kinds (volume label, dot entries,
// folders and files by the folder placement) and the name comparison within equal kinds.
// Everything here takes its options as parameters; nothing reads a setting.
#pragma once

#include <string_view>

class DirEntry;

// The five options that drive ordering.
struct SortOptions {
    bool sortMethod = true;    // true: compare long names, false: short names
    bool ascending = true;     // false: descending names
    bool foldersMixed = false; // true: folders and files ordered by name only
    bool foldersFirst = true;  // read only when foldersMixed is clear
    bool sortRecursive = false;
};

// A comparator: negative puts a first, positive puts b first, 0 only for an entry and itself
// (or two entries whose names and short entries are byte for byte the same). Names equal
// under the comparison's key are ordered by their exact UTF-16 code units, then by short
// name, then by the bytes of the short entry, so every sort of any permutation of a table
// gives the same order. Descending reverses the whole name order.
using EntryComparator = int (*)(const DirEntry& a, const DirEntry& b, const SortOptions& options);

// The short comparator (by options.ascending) and the main one (by options.sortMethod too).
EntryComparator ShortComparator(const SortOptions& options);
EntryComparator MainComparator(const SortOptions& options);

// Order of kinds by options.foldersMixed and options.foldersFirst.
int CompareKinds(const DirEntry& a, const DirEntry& b, const SortOptions& options);

int CompareLongAscending(const DirEntry& a, const DirEntry& b, const SortOptions& options);
int CompareLongDescending(const DirEntry& a, const DirEntry& b, const SortOptions& options);
int CompareShortAscending(const DirEntry& a, const DirEntry& b, const SortOptions& options);
int CompareShortDescending(const DirEntry& a, const DirEntry& b, const SortOptions& options);

// Name comparisons (pure), in UTF-16 code-unit order: folded folds only the letters A-Z to
// lower case; a shorter text that is a prefix of the other comes first.
int CompareNamesFolded(std::string_view a, std::string_view b);
int CompareNamesExact(std::string_view a, std::string_view b);
