// Ordering of the entries of a folder: the fixed order of kinds (volume label, dot entries,
// folders and files by the folder placement) and the name comparison within equal kinds.
#pragma once

#include <string_view>

class DirEntry;

// The five settings that drive ordering, as the settings store holds them.
struct SortOptions {
    bool sortMethod = true;    // true: compare long names, false: short names
    bool ascending = true;     // false: descending names
    bool foldersMixed = false; // true: folders and files ordered by name only
    bool foldersFirst = true;  // read only when foldersMixed is clear
    bool sortRecursive = false;

    // The current values of the settings store.
    static SortOptions FromSettings();
};

// A comparator: negative puts a first, positive puts b first.
using EntryComparator = int (*)(const DirEntry& a, const DirEntry& b);

// Chooses the short and the main comparator from the settings' SortMethod and Ascending.
// Kept until the next call: changing a setting alone leaves the previous choice in force.
void SelectComparators();

EntryComparator ShortComparator();
EntryComparator MainComparator();

// Order of kinds; FoldersMixed and FoldersFirst are read from the settings on every call.
int CompareKinds(const DirEntry& a, const DirEntry& b);

int CompareLongAscending(const DirEntry& a, const DirEntry& b);
int CompareLongDescending(const DirEntry& a, const DirEntry& b);
int CompareShortAscending(const DirEntry& a, const DirEntry& b);
int CompareShortDescending(const DirEntry& a, const DirEntry& b);

// Name comparisons (pure): case-insensitive folds only the letters A-Z to lower case, then both
// compare byte by byte as unsigned values, a shorter text that is a prefix of the other first.
int CompareNamesFolded(std::string_view a, std::string_view b);
int CompareNamesExact(std::string_view a, std::string_view b);
