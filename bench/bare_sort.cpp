// The engine's bare write path, for the benchmark only: opens an image, sorts every folder by
// long name, and writes the tables that changed, with no undo journal and no read-back (users
// get no such switch). bench/compare.sh sets it beside ravelin-cli sort -R and the I/O floor.
#include <cstdio>
#include <vector>

#include "engine/drive.h"
#include "engine/entry_order.h"
#include "engine/folder_walk.h"
#include "platform/heap_pages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_sort IMAGE\n");
        return 2;
    }
    UseHugePagesForHeap(); // as ravelin-cli does
    const std::string path = Drive::StripDiskText(argv[1]);
    Drive drive;
    if (!drive.OpenDisk(path, path + "/")) {
        std::fprintf(stderr, "%s\n", drive.GetErrorText().c_str());
        return 1;
    }
    drive.SetSaveChecks(false, false);
    SortOptions options;
    options.sortRecursive = true;
    const std::vector<Directory*> folders = CollectFolders(drive.Root(), true);
    drive.Root()->Sort(options);
    if (!drive.Root()->RebuildTable(true)) {
        std::fprintf(stderr, "a table no longer fits\n");
        return 1;
    }
    std::vector<Directory*> changed;
    for (size_t i = 0; i < folders.size(); ++i)
        if (folders[i]->TableChanged())
            changed.push_back(folders[i]);
    if (!drive.SaveTables(changed)) {
        std::fprintf(stderr, "%s\n", drive.GetErrorText().c_str());
        return 1;
    }
    drive.CloseDisk();
    std::printf("%zu folders written\n", changed.size());
    return drive.GetErrorText().empty() ? 0 : 1;
}
