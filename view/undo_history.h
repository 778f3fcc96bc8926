// Undo and Redo of the changes that are still only in memory: a sort, a drag, a rename,
// Remove LFN, a properties change. Each step keeps, for every folder it touches, what the
// folder was before: the order of its entries, each entry's slots and flags, and the table's
// bytes. A save makes the saved folders' history go (what is on the disk is no longer "in
// memory only"), and so do a close and an open.
#pragma once

#include "engine/slot_run.h"

#include <cstdint>
#include <functional>
#include <vector>

class DirEntry;
class Directory;

class UndoHistory {
public:
    // A folder as it stands now.
    struct FolderState {
        Directory* folder = nullptr;
        std::vector<DirEntry*> order;
        std::vector<SlotRun> slots;
        std::vector<uint8_t> flags;
        std::vector<uint8_t> table;
        const uint8_t* tableData = nullptr; // where the slots point: a rebuilt table moves
        uint32_t usedSlots = 0;
    };
    using Step = std::vector<FolderState>;

    // Called whenever CanUndo or CanRedo may have changed.
    std::function<void()> changed;

    // Records the folders before a change; a new change makes the redo list go. Calls that
    // nest inside an open step (Begin without End) add their folders to it.
    void Begin(const std::vector<Directory*>& folders);
    // Ends the step begun last; a step whose folders came out unchanged is dropped.
    void End();

    bool CanUndo() const { return !undoSteps.empty(); }
    bool CanRedo() const { return !redoSteps.empty(); }
    // Puts the folders of the last step back as they were; returns them (empty when there was
    // nothing to undo).
    std::vector<Directory*> Undo();
    std::vector<Directory*> Redo();

    // The folders were saved: their history goes.
    void Forget(const std::vector<Directory*>& folders);
    void Clear();

    static FolderState Capture(Directory& folder);
    // False when the folder's table is no longer the recorded one (it was rebuilt, so the
    // recorded slots would point nowhere): then nothing is changed.
    static bool Restore(const FolderState& state);
    static bool SameAs(const FolderState& state, const Directory& folder);

private:
    std::vector<Directory*> Apply(std::vector<Step>& from, std::vector<Step>& to);
    void Changed() const {
        if (changed)
            changed();
    }

    std::vector<Step> undoSteps;
    std::vector<Step> redoSteps;
    Step open;
    int depth = 0;
};

// Begins a step for its lifetime.
class UndoStep {
public:
    UndoStep(UndoHistory& history, const std::vector<Directory*>& folders) : history(history) {
        history.Begin(folders);
    }
    ~UndoStep() { history.End(); }
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

private:
    UndoHistory& history;
};
