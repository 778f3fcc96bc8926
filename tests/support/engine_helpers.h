// Helpers for tests that open volumes with the engine.
#pragma once

#include <string>
#include <vector>

#include "engine/drive.h"
#include "support/fat_image.h"

// Skips the current test when the FAT tools are missing.
#define RAVELIN_REQUIRE_FAT_TOOLS()                                                                \
    do {                                                                                           \
        if (!HaveFatTools())                                                                       \
            GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools (mmd, mcopy, mdir, mdel) are needed";   \
    } while (0)

// Opens an image with the engine; the chosen disk text is the path followed by '/'.
bool OpenImage(Drive& drive, const std::string& path);

// The long names of a folder's entries that mdir lists (no dot entries, no volume label),
// without the trailing backslash of folders.
std::vector<std::string> EngineNames(const Directory& folder);

// The byte ranges of the image that hold directory tables: the FAT-12/16 root area and
// every cluster of every loaded folder's chain.
std::vector<ByteRange> DirectoryTableRanges(Drive& drive);

// Every folder of the tree, root first, depth first in table order.
std::vector<Directory*> AllFolders(Directory* root);
