/*
 * Keeps undo and redo as stacks of steps, each step a list of folder snapshots taken by Capture.
 * Begin and End may nest. Only the outermost Begin clears the open step, and each Begin adds
 * snapshots of folders not yet in it; only the outermost End keeps the step, and only if some
 * folder changed. Undo and Redo go through Apply, which snapshots the folders as they are now,
 * restores the popped step and pushes the new snapshots onto the other stack. End, a non-empty
 * Apply, Forget and Clear each call the changed callback.
 */
#include "view/undo_history.h"

#include "engine/directory.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

UndoHistory::FolderState UndoHistory::Capture(Directory& folder) {
    FolderState state;
    state.folder = &folder;
    state.order.reserve(folder.children.size());
    state.slots.reserve(folder.children.size());
    state.flags.reserve(folder.children.size());
    for (const std::unique_ptr<DirEntry>& child : folder.children) {
        state.order.push_back(child.get());
        state.slots.push_back(child->slots);
        state.flags.push_back(child->flags);
    }
    // The bytes are copied, while tableData keeps the buffer's address so Restore can detect a
    // rebuilt table.
    state.table = folder.table;
    state.tableData = folder.table.data();
    state.usedSlots = folder.usedSlots;
    return state;
}

// Compares entry identity and order, the size and first element of each entry's slots, its flags
// and the table bytes; usedSlots is not compared.
bool UndoHistory::SameAs(const FolderState& state, const Directory& folder) {
    if (state.order.size() != folder.children.size() || state.table != folder.table) {
        return false;
    }
    for (size_t i = 0; i < state.order.size(); ++i) {
        const DirEntry* child = folder.children[i].get();
        if (child != state.order[i] || child->slots.size() != state.slots[i].size() ||
            child->slots[0] != state.slots[i][0] || child->flags != state.flags[i]) {
            return false;
        }
    }
    return true;
}

bool UndoHistory::Restore(const FolderState& state) {
    Directory& folder = *state.folder;
    // Every entry points into the table: it must keep its place and size.
    if (folder.table.size() != state.table.size() || folder.table.data() != state.tableData ||
        folder.children.size() != state.order.size()) {
        return false;
    }
    // Maps each current entry to its position, so the recorded order can be rebuilt by lookup.
    std::unordered_map<const DirEntry*, size_t> place;
    for (size_t i = 0; i < folder.children.size(); ++i) {
        place.emplace(folder.children[i].get(), i);
    }
    // Only the recorded entries can be put back (the in-memory changes never add or drop one).
    if (!std::all_of(state.order.begin(), state.order.end(),
                     [&place](const DirEntry* entry) { return place.contains(entry); })) {
        return false;
    }
    // Example: recorded order B, A with current order A, B gives place {A:0, B:1}, so position 0
    // receives owned[1] (B) and position 1 receives owned[0] (A).
    std::vector<std::unique_ptr<DirEntry>> owned;
    owned.swap(folder.children);
    folder.children.resize(owned.size());
    for (size_t i = 0; i < state.order.size(); ++i) {
        folder.children[i] = std::move(owned[place[state.order[i]]]);
    }
    // Copied in place rather than assigned, so the buffer the slots point into stays where it is;
    // the sizes were checked equal above.
    std::copy(state.table.begin(), state.table.end(), folder.table.begin());
    for (size_t i = 0; i < state.order.size(); ++i) {
        DirEntry& entry = *folder.children[i];
        entry.slots = state.slots[i];
        entry.flags = state.flags[i];
        // Runs after the table bytes and slots are back, so it reads the restored state.
        entry.AssembleNames();
    }
    folder.usedSlots = state.usedSlots;
    return true;
}

void UndoHistory::Begin(const std::vector<Directory*>& folders) {
    // depth counts open Begins; at the first one, any leftover open step is cleared.
    if (depth++ == 0) {
        open.clear();
    }
    for (Directory* folder : folders) {
        const bool known = std::any_of(open.begin(), open.end(), [folder](const FolderState& s) {
            return s.folder == folder;
        });
        // Null folders and folders already in the step are skipped, so a folder keeps its earliest
        // snapshot: the state before the whole nested change.
        if (folder && !known) {
            open.push_back(Capture(*folder));
        }
    }
}

void UndoHistory::End() {
    // An End without a Begin does nothing; inner Ends only lower depth.
    if (depth == 0 || --depth > 0) {
        return;
    }
    // Folders left as captured are dropped; if none changed, no step is kept and the redo list
    // survives.
    std::erase_if(open, [](const FolderState& state) { return SameAs(state, *state.folder); });
    if (!open.empty()) {
        undoSteps.push_back(std::move(open));
        redoSteps.clear();
    }
    open.clear();
    Changed();
}

std::vector<Directory*> UndoHistory::Apply(std::vector<Step>& from, std::vector<Step>& to) {
    std::vector<Directory*> folders;
    if (from.empty()) {
        return folders;
    }
    Step step = std::move(from.back());
    from.pop_back();
    Step now;
    // Every folder is captured before any is restored. A refused restore still consumes the step
    // and still pushes a snapshot, but its folder is left out of the returned list.
    for (const FolderState& state : step) {
        now.push_back(Capture(*state.folder));
    }
    for (const FolderState& state : step) {
        if (Restore(state)) {
            folders.push_back(state.folder);
        }
    }
    to.push_back(std::move(now));
    Changed();
    return folders;
}

std::vector<Directory*> UndoHistory::Undo() {
    return Apply(undoSteps, redoSteps);
}

std::vector<Directory*> UndoHistory::Redo() {
    return Apply(redoSteps, undoSteps);
}

void UndoHistory::Forget(const std::vector<Directory*>& folders) {
    auto saved = [&folders](const FolderState& state) {
        return std::find(folders.begin(), folders.end(), state.folder) != folders.end();
    };
    std::erase_if(open, saved);
    // The folders are removed from every step, and a step left with no folder is dropped, so
    // CanUndo and CanRedo reflect real history.
    for (std::vector<Step>* steps : {&undoSteps, &redoSteps}) {
        for (Step& step : *steps) {
            std::erase_if(step, saved);
        }
        std::erase_if(*steps, [](const Step& step) { return step.empty(); });
    }
    Changed();
}

void UndoHistory::Clear() {
    undoSteps.clear();
    redoSteps.clear();
    open.clear();
    depth = 0;
    Changed();
}
