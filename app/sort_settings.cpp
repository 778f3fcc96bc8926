#include "app/sort_settings.h"

#include "app/settings.h"

namespace {
// The comparator choice of the last SelectComparators call; the user interface thread's only.
struct ComparatorChoice {
    bool longNames = true;
    bool ascending = true;
};
ComparatorChoice g_choice;
} // namespace

void SelectComparators() {
    g_choice.longNames = Settings::SortMethod();
    g_choice.ascending = Settings::Ascending();
}

SortOptions CurrentSortOptions() {
    SortOptions options;
    options.sortMethod = g_choice.longNames;
    options.ascending = g_choice.ascending;
    options.foldersMixed = Settings::FoldersMixed();
    options.foldersFirst = Settings::FoldersFirst();
    options.sortRecursive = Settings::SortRecursive();
    return options;
}
