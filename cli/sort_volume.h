// Sorting a volume that is open, shared by ravelin-cli sort and the commands that sort by a
// remembered rule (watch, eject).
#pragma once

#include <cstddef>

#include "cli/sort_request.h"

class Drive;

// What a sort wrote.
struct SortSummary {
    size_t foldersWritten = 0;
    size_t entriesMoved = 0;
};

// Sorts the open volume as request asks (its folders, default the root; its exclusions and
// options; request.path is not read) and writes the tables whose order changed as one
// journalled save, then closes the volume; a dry run prints the new orders instead. kExitOk,
// or kExitFailure after a complaint on stderr (the engine's reason stays in
// drive.GetErrorText()). Ctrl-C, SIGTERM and SIGHUP stop the save between two tables and put
// back what it wrote.
int SortOpenVolume(Drive& drive, const SortRequest& request, SortSummary& summary);
