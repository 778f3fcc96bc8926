/*
 * Handles the undo journal of a cut-off save using only the raw device and the journal folder.
 * Each entry point opens the device and reads its size and first sector into a Volume to get its
 * identity. It then opens the journal folder (the default when none is given) and looks the
 * journal up by path, boot sector and identity. RecoverVolume then either drops the journal or,
 * after checking that it belongs to this volume and names only directory tables, writes the saved
 * tables back through RollBack. Every outcome is put into words in report.
 */
#include "engine/volume_recovery.h"

#include <cerrno>

#include "engine/fat_layout.h"
#include "engine/journal_extents.h"
#include "engine/utilities.h"
#include "platform/block_device.h"
#include "platform/state_folder.h"
#include "resources/strings.h"

namespace {

struct Volume {
    uint8_t boot[bpb::kBootSectorSize] = {};
    VolumeIdentity identity;
};

bool Identify(BlockDevice& device, Volume& volume) {
    uint64_t bytes = 0;
    // The size is part of the identity, so the same boot sector on a device of another size counts
    // as another volume.
    if (!device.GetSize(bytes) || !device.ReadAt(0, volume.boot, sizeof volume.boot))
        return false;
    volume.identity = IdentifyVolume(volume.boot, bytes);
    return true;
}

std::string Describe(const std::string& path, const VolumeIdentity& identity) {
    // The path as the journal records it, quoted, next to the serial and size a person recognises.
    return FormatText("%s (%s)", QuoteName(JournalPath(path)).c_str(), identity.Describe().c_str());
}

std::string FolderOr(const std::string& folder) {
    // An empty folder argument means the default folder from JournalFolder.
    return folder.empty() ? JournalFolder() : folder;
}

// True when a journal read under this volume's name really is this volume's.
bool BelongsTo(const PendingJournal& journal, const std::string& path, const Volume& volume) {
    // Version 1 journals match by path, serial and size, plus a hash of the whole unmasked boot
    // sector, so a dirty flag that differs now makes them not match.
    if (journal.version == 1)
        return journal.path == JournalPath(path) &&
               journal.identity.serial == volume.identity.serial &&
               journal.identity.bytes == volume.identity.bytes &&
               journal.identity.bootHash == Checksum64(volume.boot, sizeof volume.boot);
    // Later journals carry the masked identity, so they match wherever the volume is attached now.
    return journal.identity == volume.identity;
}

std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    // The separator comes before each name: one name stays bare, two give "a and b", three give
    // "a, b and c".
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + QuoteName(names[i]);
    return list;
}

std::string DiscardHint(const std::string& path) {
    return FormatText("`ravelin-cli recover %s --discard` drops it and keeps the volume as it is "
                      "now; folders the save had begun to write may then hold entries twice or "
                      "not at all, so check the volume afterwards (fsck.fat -n).",
                      path.c_str());
}

// What discarding the journal means, by what it is.
std::string DiscardReport(const PendingJournal& journal, const std::string& volume) {
    // Each journal state has its own account. Unreadable breaks out of the switch to the last
    // message.
    switch (journal.state) {
    case JournalState::Complete:
        return FormatText("The journal of the cut-off save of %s was dropped. The volume stays "
                          "as that save left it.",
                          volume.c_str());
    case JournalState::Incomplete:
        return FormatText("The journal of %s, cut off while it was being written (before any "
                          "table was touched), was dropped.",
                          volume.c_str());
    case JournalState::Damaged:
        return FormatText("The damaged journal %s of %s (%s) was dropped. The volume stays as "
                          "it is.",
                          journal.file.c_str(), volume.c_str(), journal.problem.c_str());
    case JournalState::Empty:
        return FormatText("The journal file %s of %s was empty or cut off within its header (a "
                          "save cut off right after it was made; it held no table) and was "
                          "removed.",
                          journal.file.c_str(), volume.c_str());
    case JournalState::Foreign:
        return FormatText("The file %s, which had the name of the journal of %s but is no "
                          "journal of this program, was removed.",
                          journal.file.c_str(), volume.c_str());
    case JournalState::Unreadable:
        break;
    }
    return FormatText("The file %s, at the name of the journal of %s, could not be read (%s) "
                      "and was removed.",
                      journal.file.c_str(), volume.c_str(), journal.problem.c_str());
}

RecoveryResult RollBack(BlockDevice& device, PrivateFolder& folder, const PendingJournal& journal,
                        const std::string& path, const std::string& volume, std::string& report) {
    std::string error;
    if (journal.state == JournalState::Incomplete) {
        std::string touched;
        // The journal lacks its closing record, so every table must still hold the bytes it kept.
        // If one doesn't, the save had already written and the file itself was cut short, so it is
        // not used.
        if (!UntouchedByJournal(device, journal, touched)) {
            report = FormatText("The journal %s of %s ends before its closing record, yet the "
                                "table of %s no longer holds the bytes it kept: the file was cut "
                                "short after the save began writing (a damaged file), so it "
                                "can't be used. Nothing was written; the journal is kept. %s",
                                journal.file.c_str(), volume.c_str(), QuoteName(touched).c_str(),
                                DiscardHint(path).c_str());
            return RecoveryResult::Failed;
        }
        // The device needs nothing restored here, so removing the journal is the whole recovery.
        if (!folder.Remove(journal.name)) {
            report = folder.ErrorText();
            return RecoveryResult::Failed;
        }
        report = FormatText("The save of %s was cut off while its journal was being written, "
                            "before any table was touched: the volume is as it was. The "
                            "incomplete journal was removed.",
                            volume.c_str());
        return RecoveryResult::Done;
    }
    std::string stray;
    // Every extent must be a directory table now, or one the saved tables name. An empty error
    // means the check ran and found stray; a filled one means it could not be made.
    if (!JournalExtentsAreDirectoryTables(device, journal, stray, error)) {
        if (error.empty())
            report = FormatText("The journal %s of %s names bytes for %s that are no directory "
                                "table of the volume now, nor one its saved tables name: it can't "
                                "be this volume's journal, so nothing was written and it is kept. "
                                "%s",
                                journal.file.c_str(), volume.c_str(), QuoteName(stray).c_str(),
                                DiscardHint(path).c_str());
        else
            report = FormatText("Can't check the journal %s against %s: %s. Nothing was written; "
                                "the journal is kept.",
                                journal.file.c_str(), volume.c_str(), error.c_str());
        return RecoveryResult::Failed;
    }
    RollBackOutcome outcome;
    // A failed write-back leaves the journal in place, so the roll-back can be run again.
    if (!RollBackJournal(device, journal, outcome, error)) {
        report = FormatText("Can't roll back the cut-off save of %s: %s The journal %s is kept; "
                            "run the roll-back again once the device works.",
                            volume.c_str(), error.c_str(), journal.file.c_str());
        return RecoveryResult::Failed;
    }
    // Tables put back and tables that already held their old bytes both count as back. The byte
    // figure is the sum of the journal's original bytes.
    const size_t back = outcome.restored.size() + outcome.unchanged.size();
    uint64_t bytes = 0;
    for (const JournalTable& table : journal.tables)
        bytes += table.original.size();
    // A table holding neither its old bytes nor the save's bytes is left alone. The journal is
    // kept so the user may still choose Discard.
    if (!outcome.changed.empty()) {
        report = FormatText(
            "The cut-off save of %s was rolled back only in part: %s changed after the save was "
            "cut off (%s neither the bytes from before the save nor those it wrote), so %s left "
            "as %s. The other %zu table%s %s as before the save; the volume's tables are each "
            "whole, old or new. The journal %s is kept. %s",
            volume.c_str(), NameList(outcome.changed).c_str(),
            outcome.changed.size() == 1 ? "it holds" : "they hold",
            outcome.changed.size() == 1 ? "it was" : "they were",
            outcome.changed.size() == 1 ? "it is" : "they are", back, back == 1 ? "" : "s",
            back == 1 ? "is" : "are", journal.file.c_str(), DiscardHint(path).c_str());
        return RecoveryResult::Failed;
    }
    // The tables are already written, yet removal failing still returns Failed, so the report says
    // the file remains.
    if (!folder.Remove(journal.name)) {
        report = FormatText("Rolled back the cut-off save of %s, but its journal could not be "
                            "removed: %s",
                            volume.c_str(), folder.ErrorText().c_str());
        return RecoveryResult::Failed;
    }
    report = FormatText("Rolled back the cut-off save of %s: %zu table%s (%llu bytes) %s as %s "
                        "before it.",
                        volume.c_str(), back, back == 1 ? "" : "s",
                        static_cast<unsigned long long>(bytes), back == 1 ? "is" : "are",
                        back == 1 ? "it was" : "they were");
    // Dismount is reached only after the tables were rewritten and the journal removed.
    device.Dismount();
    return RecoveryResult::Done;
}

} // namespace

bool HasPendingJournal(const std::string& devicePath, const std::string& journalFolder,
                       std::string* file) {
    BlockDevice device;
    Volume volume;
    // A read-only look without Lock. Any failure to open, read or find the journal returns false.
    if (!device.OpenReadOnly(devicePath) || !Identify(device, volume))
        return false;
    PrivateFolder folder;
    if (!folder.Open(FolderOr(journalFolder), false))
        return false;
    const std::string name = FindJournal(folder, devicePath, volume.boot, volume.identity);
    if (name.empty())
        return false;
    // The folder path and the journal name, joined by a slash.
    if (file)
        *file = folder.Path() + "/" + name;
    return true;
}

RecoveryResult RecoverVolume(const std::string& devicePath, const std::string& journalFolder,
                             RecoveryAction action, std::string& report) {
    BlockDevice device;
    Volume volume;
    // Roll-back needs the device writable, while Discard opens it read-only. Both lock it before
    // identifying it.
    if (!(action == RecoveryAction::RollBack ? device.Open(devicePath)
                                             : device.OpenReadOnly(devicePath)) ||
        !device.Lock() || !Identify(device, volume)) {
        report = FormatText("Can't open %s for exclusive use: %s.", devicePath.c_str(),
                            GetSystemErrorText(device.LastError()).c_str());
        return RecoveryResult::Failed;
    }
    const std::string described = Describe(devicePath, volume.identity);
    PrivateFolder folder;
    if (!folder.Open(FolderOr(journalFolder), false)) {
        // A journal folder that doesn't exist holds no journal, so this is NoJournal rather than
        // Failed.
        if (folder.Missing()) {
            report = FormatText("No unfinished save of %s: there is nothing to roll back.",
                                described.c_str());
            return RecoveryResult::NoJournal;
        }
        report = folder.ErrorText();
        return RecoveryResult::Failed;
    }
    const std::string name = FindJournal(folder, devicePath, volume.boot, volume.identity);
    if (name.empty()) {
        report = FormatText("No unfinished save of %s: there is nothing to roll back.",
                            described.c_str());
        // Journals at this path whose identity differs are only named, never applied.
        for (const std::string& other :
             ForeignJournals(folder, JournalPath(devicePath), volume.identity))
            report += FormatText("\nThe journal %s belongs to another volume that was at the same "
                                 "path; it was not applied.",
                                 other.c_str());
        return RecoveryResult::NoJournal;
    }
    const PendingJournal journal = ReadJournal(folder, name);
    // Discard removes the file in any state and skips BelongsTo, so it succeeds whenever the file
    // can be removed.
    if (action == RecoveryAction::Discard) {
        if (!folder.Remove(name)) {
            report = folder.ErrorText();
            return RecoveryResult::Failed;
        }
        report = DiscardReport(journal, described);
        return RecoveryResult::Done;
    }
    switch (journal.state) {
    case JournalState::Complete:
    case JournalState::Incomplete:
        // Only complete or incomplete journals are applied, and only once BelongsTo matches.
        if (!BelongsTo(journal, devicePath, volume)) {
            report = FormatText("The journal %s has the name of the journal of %s but names "
                                "another volume; nothing was written. %s",
                                journal.file.c_str(), described.c_str(),
                                DiscardHint(devicePath).c_str());
            return RecoveryResult::Failed;
        }
        return RollBack(device, folder, journal, devicePath, described, report);
    case JournalState::Damaged:
        report = FormatText("The journal %s of the cut-off save of %s is damaged: %s. It can't be "
                            "trusted to roll the save back, so nothing was written and it is "
                            "kept. %s",
                            journal.file.c_str(), described.c_str(), journal.problem.c_str(),
                            DiscardHint(devicePath).c_str());
        return RecoveryResult::Failed;
    case JournalState::Empty:
        report = FormatText("The journal %s of %s is empty or ends within its header: a save was "
                            "cut off right after making it, before it held any table, so there "
                            "is nothing to roll back. It is kept; `ravelin-cli recover %s "
                            "--discard` removes it.",
                            journal.file.c_str(), described.c_str(), devicePath.c_str());
        return RecoveryResult::Failed;
    case JournalState::Foreign:
        report = FormatText("The file %s has the name of the journal of %s but is no journal of "
                            "this program; nothing was written. `ravelin-cli recover %s "
                            "--discard` removes it.",
                            journal.file.c_str(), described.c_str(), devicePath.c_str());
        return RecoveryResult::Failed;
    case JournalState::Unreadable:
        break;
    }
    // Reached only for Unreadable.
    report = FormatText("The journal of %s can't be used: %s Nothing was written. `ravelin-cli "
                        "recover %s --discard` removes it.",
                        described.c_str(), journal.problem.c_str(), devicePath.c_str());
    return RecoveryResult::Failed;
}

bool ListJournals(const std::string& journalFolder, std::vector<PendingJournal>& journals,
                  std::string& error) {
    // Cleared first, so a failed open leaves an empty list.
    journals.clear();
    PrivateFolder folder;
    if (!folder.Open(FolderOr(journalFolder), false)) {
        error = folder.ErrorText();
        // A missing folder returns true with no journals, though error still holds the folder's
        // text. Any other failure returns false.
        return folder.Missing();
    }
    journals = ReadAllJournals(folder);
    return true;
}
