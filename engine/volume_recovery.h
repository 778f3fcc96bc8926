// Deals with the undo journal a cut-off save left behind, with nothing but the device and the
// journal: the folder tree of a half-written volume may not even load.
#pragma once

#include <string>
#include <vector>

#include "engine/save_journal.h"

enum class RecoveryAction {
    RollBack, // write the tables back as they were before the cut-off save
    Discard,  // keep the volume as the cut-off save left it; drop the journal
};

enum class RecoveryResult {
    Done,      // rolled back or discarded; report says what was done
    NoJournal, // no unfinished save of this volume; report says so (and names any journal of
               // another volume that was at the same path, which is left alone)
    Failed,    // report says why, and what the user can do; the journal is kept
};

// The journal of the volume at devicePath (a device or image file), in journalFolder (empty:
// the default folder), found by the volume's identity wherever the volume was saved. The
// volume is opened for exclusive use, so it must not be open elsewhere, in this process
// either. A roll-back puts back only the tables that hold nothing but their original bytes or
// the bytes the save wrote; a table that changed after the cut-off is left alone, named in the
// report, and the journal is then kept (Failed). A damaged, empty or unreadable journal is
// never applied: it is kept (Failed) until Discard drops it, which it always can.
RecoveryResult RecoverVolume(const std::string& devicePath, const std::string& journalFolder,
                             RecoveryAction action, std::string& report);

// True when the volume at devicePath has a pending journal (read-only look; false when the
// device cannot be read). file receives the journal's path.
bool HasPendingJournal(const std::string& devicePath, const std::string& journalFolder,
                       std::string* file = nullptr);

// Every journal in journalFolder (empty: the default folder), read. False (error says why)
// when the folder may not be used; a folder that is not there holds none.
bool ListJournals(const std::string& journalFolder, std::vector<PendingJournal>& journals,
                  std::string& error);
