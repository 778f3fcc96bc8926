// The ordering options as the settings store drives them. The comparator choice (long or short
// names, ascending or descending) is taken by SelectComparators, at start-up and when the user
// changes a sort option, and kept until the next call; the folder placement and recursion are
// read when a sort starts.
#pragma once

#include "engine/entry_order.h"

// Takes "SortMethod" and "Ascending" from the settings as the comparator choice.
void SelectComparators();
// The options for a sort starting now: the comparator choice of the last SelectComparators
// call, and the current "FoldersMixed", "FoldersFirst" and "SortRecursive".
SortOptions CurrentSortOptions();
