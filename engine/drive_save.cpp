// Saving directory tables: every save is planned whole, checked, journalled, written table by
// table, flushed and read back from the device; a failure or a stop between two tables puts
// the tables already written back as they were.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "engine/drive.h"
#include "engine/exfat_entry_set.h"
#include "engine/folder_walk.h"
#include "engine/table_digest.h"
#include "engine/utilities.h"
#include "platform/signal_guard.h"
#include "platform/state_folder.h"
#include "resources/strings.h"

std::string Drive::JournalFolderPath() const {
    return journalFolder.empty() ? JournalFolder() : journalFolder;
}

std::string Drive::PendingJournalFile() const {
    return JournalFolderPath() + "/" +
           (pendingJournalName.empty() ? JournalNameFor(identity) : pendingJournalName);
}

void Drive::FindPendingJournal() {
    // A folder that is not there holds no journal; one that may not be used is said by the
    // first save, which needs it.
    PrivateFolder folder;
    pendingJournalName.clear();
    if (folder.Open(JournalFolderPath(), false))
        pendingJournalName = FindJournal(folder, devicePath, bootSector, identity);
    journalPending = !pendingJournalName.empty();
}

std::string Drive::JournalLabel() const {
    if (fsType == FsType::Exfat)
        return root ? ExfatVolumeLabel(*root) : std::string();
    const bool fat32 = fsType == FsType::Fat32;
    std::string label(
        reinterpret_cast<const char*>(bootSector) + (fat32 ? bpb::kLabel32 : bpb::kLabel16), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    return label;
}

std::string Drive::TableName(const Directory* folder) const {
    return folder->HasFlag(DirEntry::Root) ? diskText : folder->longName;
}

const uint8_t* Drive::StageTable(const TableWrite& write) {
    return write.folder->TableHead(write.Bytes(), scratch);
}

std::string Drive::SaveErrorText(const Directory* folder, const std::string& cause) const {
    if (folder->HasFlag(DirEntry::Root) && HasFixedRoot())
        return FormatString(IDS_CANT_SAVE_ROOT, cause.c_str());
    return FormatString(IDS_CANT_SAVE_DIR, folder->longName.c_str(), cause.c_str());
}

bool Drive::PlanTableWrite(Directory* folder, TableWrite& write) {
    write = TableWrite{};
    write.folder = folder;
    if (!IsOpen() || !folder || folder->kind != EntryKind::Folder)
        return false;
    if (folder->HasFlag(DirEntry::Root) && HasFixedRoot()) {
        const uint64_t bytes = uint64_t{geometry.rootDirSectors} * geometry.bytesPerSector;
        if (folder->TableBytes() < bytes) {
            lastError = EINVAL;
            errorText = FormatString(IDS_CANT_SAVE_ROOT, SystemText().c_str());
            return false;
        }
        write.extents.push_back({uint64_t{geometry.rootDirSector} * geometry.bytesPerSector,
                                 static_cast<uint32_t>(bytes)});
        return true;
    }
    auto fail = [&](const std::string& cause) {
        errorText = FormatString(IDS_CANT_SAVE_DIR, folder->longName.c_str(), cause.c_str());
        return false;
    };
    // A table that no longer fits its chain is refused and nothing is written.
    if (!TableFitsChain(*folder))
        return fail(FormatText("The table of %u entries no longer fits the %u cluster(s) of its "
                               "chain; nothing was written.",
                               folder->capacity, folder->chainLength));
    // Follow the whole chain before writing anything, so a chain that cannot be followed
    // leaves the table on disk as it was.
    std::vector<uint32_t> clusters;
    std::string cause;
    if (!DirectoryClusters(folder, clusters, cause) || clusters.size() != folder->chainLength) {
        if (fat.ReadFailed() && !cause.empty())
            return fail(cause);
        return fail("Its cluster chain no longer matches the loaded table.");
    }
    write.extents = ChainExtents(clusters);
    return true;
}

bool Drive::CheckVolumeForWriting() {
    if (fsType == FsType::Exfat)
        return CheckExfatForWriting();
    auto refuse = [this](const std::string& cause) {
        errorText = FormatText("The boot sector of %s does not match its FAT: %s Nothing was "
                               "written.",
                               diskText.c_str(), cause.c_str());
        return false;
    };
    const VolumeGeometry& g = geometry;
    if ((g.bytesPerSector & (g.bytesPerSector - 1)) ||
        (g.sectorsPerCluster & (g.sectorsPerCluster - 1)))
        return refuse(FormatText("%u bytes per sector and %u sectors per cluster are not both "
                                 "powers of two.",
                                 g.bytesPerSector, g.sectorsPerCluster));
    const uint32_t bits = fsType == FsType::Fat12 ? 12 : fsType == FsType::Fat16 ? 16 : 32;
    if (uint64_t{g.sectorsPerFat} * g.bytesPerSector * 8 / bits < uint64_t{g.clusterCount} + 2)
        return refuse(FormatText("a FAT of %u sectors cannot hold %u clusters.", g.sectorsPerFat,
                                 g.clusterCount));
    uint32_t first = 0;
    if (!fat.ReadEntry(0, first) || (first & 0xFF) != bootSector[bpb::kMedia])
        return refuse(FormatText("the FAT does not start with the media byte %02X.",
                                 bootSector[bpb::kMedia]));
    // Every copy of the FAT starts the same; a FAT count that is wrong shows here. The two
    // reserved entries (8 bytes at most) are left out: some systems keep a dirty flag there.
    std::vector<uint8_t> sector(g.bytesPerSector), copy(g.bytesPerSector);
    if (!ReadSectors(g.reservedSectors, 1, sector.data()))
        return refuse(SystemText());
    for (uint32_t n = 1; n < g.fatCount; ++n) {
        if (!ReadSectors(g.reservedSectors + n * g.sectorsPerFat, 1, copy.data()))
            return refuse(SystemText());
        if (!std::equal(copy.begin() + 8, copy.end(), sector.begin() + 8))
            return refuse(FormatText("FAT copy %u does not start as the first one.", n + 1));
    }
    return true;
}

bool Drive::JournalOriginals(std::vector<TableWrite>& writes, SaveJournal& journal) {
    auto refuse = [&](const std::string& text) {
        errorText = text;
        journal.Remove();
        return false;
    };
    if (journalSaves) {
        const std::string folder = JournalFolderPath();
        if (!journal.Begin(folder, devicePath, JournalLabel(), identity, geometry.bytesPerSector))
            return refuse(FormatText("Can't write the undo journal in %s: %s Nothing was written.",
                                     folder.c_str(), journal.ErrorText().c_str()));
    }
    std::vector<uint8_t> original; // one table at a time
    for (TableWrite& write : writes) {
        Directory* folder = write.folder;
        failedFolder = folder;
        if (!folder->TableProblem().empty())
            return refuse(SaveErrorText(folder, folder->TableProblem() + " Nothing was written."));
        // Only the part of the table that is not zero on the device or in memory can change.
        const uint64_t sector = geometry.bytesPerSector;
        const uint64_t length = std::max(folder->SavedBytes(), folder->table.size());
        write.Clip(std::min(write.Bytes(), (length + sector - 1) / sector * sector));
        if (!journalSaves)
            continue;
        // The bytes this write replaces, read from the device. They must be the table as it was
        // read or last saved: the volume is locked for this program alone, so anything else
        // means another program wrote to it meanwhile, and this save would undo that.
        original.resize(write.Bytes());
        if (!ReadExtents(write.extents, original.data()))
            return refuse(SaveErrorText(folder, SystemText() + ". Nothing was written."));
        if (!folder->HoldsSavedTable(original.data(), original.size()))
            return refuse(SaveErrorText(
                folder, "Its table on the device is no longer as it was read or last saved: "
                        "another program may have written to the volume. Nothing was written."));
        // The folder's name as a person knows it: without the trailing backslash that marks a
        // folder among the engine's names.
        std::string name = TableName(folder);
        if (name.size() > 1 && name.back() == '\\' && !folder->HasFlag(DirEntry::Root))
            name.pop_back();
        if (!journal.AddTable(name, write.extents, original.data(), StageTable(write)))
            return refuse(FormatText("Can't write the undo journal %s: %s Nothing was "
                                     "written.",
                                     journal.File().c_str(), journal.ErrorText().c_str()));
    }
    if (journalSaves && !journal.Seal())
        return refuse(FormatText("Can't write the undo journal %s: %s Nothing was written.",
                                 journal.File().c_str(), journal.ErrorText().c_str()));
    return true;
}

bool Drive::PutBack(const std::vector<TableWrite>& writes, size_t count, SaveJournal& journal,
                    std::string& cause) {
    // The original bytes are in the journal file, flushed before the first write. A save
    // without a journal (the benchmark's bare path) has nothing to put back.
    PendingJournal pending;
    if (!journalSaves) {
        cause = "the save kept no journal";
        return false;
    }
    if (!journal.ReadBack(pending) || pending.tables.size() < count) {
        cause = "the journal can't be read back: " + journal.ErrorText();
        return false;
    }
    SignalGuard guard;
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& original = pending.tables[i].original;
        if (original.size() != writes[i].Bytes()) {
            cause = "the journal does not match the save";
            return false;
        }
        if (!WriteExtents(writes[i].extents, original.data())) {
            cause = SystemText();
            return false;
        }
    }
    if (!deviceHandle.Flush()) {
        lastError = deviceHandle.LastError();
        cause = SystemText();
        return false;
    }
    // Read back like a save: a device that drops writes must not be called unchanged.
    std::vector<uint8_t> back;
    for (size_t i = 0; i < count; ++i) {
        back.resize(writes[i].Bytes());
        uint8_t* destination = back.data();
        for (const TableExtent& extent : writes[i].extents) {
            if (!deviceHandle.ReadUncached(extent.offset, destination, extent.length)) {
                lastError = deviceHandle.LastError();
                cause = "reading the tables back failed: " + SystemText();
                return false;
            }
            destination += extent.length;
        }
        if (back != pending.tables[i].original) {
            cause = FormatText("the table of \"%s\" does not read back as it was put back",
                               TableName(writes[i].folder).c_str());
            return false;
        }
    }
    return true;
}

bool Drive::VerifyWritten(const std::vector<TableWrite>& writes) {
    std::vector<uint8_t> back;
    for (const TableWrite& write : writes) {
        Directory* folder = write.folder;
        const uint8_t* staged = StageTable(write);
        back.resize(write.Bytes());
        uint64_t tableOffset = 0;
        for (const TableExtent& extent : write.extents) {
            uint8_t* destination = back.data() + tableOffset;
            if (!deviceHandle.ReadUncached(extent.offset, destination, extent.length)) {
                lastError = deviceHandle.LastError();
                errorText = FormatText("Can't read the table of \"%s\" back to check it: %s",
                                       TableName(folder).c_str(), SystemText().c_str());
                return false;
            }
            const auto mismatch =
                std::mismatch(destination, destination + extent.length, staged + tableOffset);
            if (mismatch.first != destination + extent.length) {
                const uint64_t at = static_cast<uint64_t>(mismatch.first - destination);
                failedFolder = folder;
                errorText = FormatText(
                    "The table of \"%s\" does not read back as it was written: the first "
                    "difference is at byte %llu of the device (byte %llu of the table). The "
                    "device may have dropped the write.",
                    TableName(folder).c_str(), static_cast<unsigned long long>(extent.offset + at),
                    static_cast<unsigned long long>(tableOffset + at));
                return false;
            }
            tableOffset += extent.length;
        }
    }
    return true;
}

bool Drive::WritePlanned(std::vector<TableWrite>& writes) {
    failedFolder = nullptr; // a refusal of the whole volume writes nothing and closes nothing
    if (journalPending) {
        errorText = FormatText("A save of %s was cut off before it finished, and its undo journal "
                               "is still there (%s). Roll that save back, or keep the volume as "
                               "it is, before saving again.",
                               diskText.c_str(), PendingJournalFile().c_str());
        return false;
    }
    if (readOnly) {
        lastError = EROFS;
        failedFolder = writes.front().folder;
        errorText = SaveErrorText(writes.front().folder, SystemText());
        return false;
    }
    if (!CheckVolumeForWriting())
        return false;
    SaveJournal journal;
    if (!JournalOriginals(writes, journal))
        return false;

    size_t written = 0;
    bool failed = false;
    // Each table's digest, taken as it is written (its bytes are then in the cache), for the
    // folders' record of what the device holds once the save has succeeded.
    std::vector<uint64_t> digests(writes.size());
    // Stop signals wait while the tables are written; one that arrives stops the save
    // between two tables, and what was written is put back. Each look for a waiting signal is
    // a system call, so it is made every few tables and once more after the last: a stop at
    // any point of the writes is seen.
    constexpr size_t kTablesBetweenSignalChecks = 32;
    SignalGuard guard;
    bool stopped = false;
    for (; written < writes.size(); ++written) {
        if ((stopRequested && stopRequested()) ||
            (written % kTablesBetweenSignalChecks == 0 && guard.StopPending())) {
            stopped = true;
            break;
        }
        Directory* folder = writes[written].folder;
        failedFolder = folder;
        const uint8_t* staged = StageTable(writes[written]);
        digests[written] = TableDigest(folder->table.data(), folder->table.size());
        if (!WriteExtents(writes[written].extents, staged)) {
            errorText = SaveErrorText(folder, SystemText().c_str());
            failed = true;
            ++written; // it may be written in part
            break;
        }
    }
    if (!failed && !stopped)
        stopped = guard.StopPending();
    if (stopped)
        errorText = written == writes.size()
                        ? "The save was stopped after its last table was written, before it "
                          "was checked."
                        : "The save was stopped before all its tables were written.";
    if (!failed && !stopped && !deviceHandle.Flush()) {
        lastError = deviceHandle.LastError();
        errorText = SaveErrorText(writes.back().folder, SystemText());
        failed = true;
    }
    if (failed || stopped)
        return UndoPartialSave(writes, written, journal);
    if (verifySaves && !VerifyWritten(writes)) {
        journalPending = journalSaves;
        pendingJournalName = journalSaves ? JournalNameFor(identity) : std::string();
        if (journalSaves)
            errorText += FormatText(" The undo journal %s is kept, so the save can be rolled "
                                    "back.",
                                    journal.File().c_str());
        return false;
    }
    for (size_t i = 0; i < writes.size(); ++i)
        writes[i].folder->MarkSaved(digests[i]);
    if (journalSaves && !journal.Remove()) {
        journalPending = true;
        pendingJournalName = JournalNameFor(identity);
        errorText = FormatText("The tables were saved, but the undo journal %s could not be "
                               "removed: %s",
                               journal.File().c_str(), journal.ErrorText().c_str());
        return false;
    }
    failedFolder = nullptr;
    return true;
}

bool Drive::UndoPartialSave(const std::vector<TableWrite>& writes, size_t written,
                            SaveJournal& journal) {
    // Put back what was written: the volume stays as it was before this save.
    const std::string cause = errorText; // the transfers below start with an empty text
    std::string failure;
    const bool restored = PutBack(writes, written, journal, failure);
    errorText = cause;
    if (restored && journal.Remove()) {
        errorText += " The tables already written were put back as they were and read back; the "
                     "volume is unchanged.";
        return false;
    }
    journalPending = journalSaves;
    pendingJournalName = journalSaves ? JournalNameFor(identity) : std::string();
    if (restored)
        errorText += FormatText(" The tables already written were put back as they were and read "
                                "back, but the undo journal %s could not be removed: %s",
                                journal.File().c_str(), journal.ErrorText().c_str());
    else
        errorText +=
            FormatText(" Putting the original tables back failed too (%s).", failure.c_str());
    if (journalSaves)
        errorText += FormatText(" The undo journal %s is kept: roll the save back with "
                                "`ravelin-cli recover %s` once the device works again.",
                                journal.File().c_str(), devicePath.c_str());
    return false;
}

bool Drive::SaveTables(const std::vector<Directory*>& folders) {
    if (folders.empty())
        return true;
    std::vector<TableWrite> writes(folders.size());
    for (size_t i = 0; i < folders.size(); ++i) {
        failedFolder = folders[i];
        if (!PlanTableWrite(folders[i], writes[i]))
            return false;
    }
    return WritePlanned(writes);
}

bool Drive::SaveRootDirectory() {
    if (!IsOpen() || !root)
        return false;
    return SaveTables({root.get()});
}

bool Drive::SaveDirectory(Directory* folder) {
    if (!IsOpen() || !folder || folder->kind != EntryKind::Folder)
        return false;
    return SaveTables({folder});
}

bool Drive::SaveDirectoryTree(Directory* folder) {
    if (!IsOpen() || !folder)
        return false;
    if (SaveTables(CollectFolders(folder, true)))
        return true;
    // A table below the root that cannot be written closes the volume (which keeps the
    // message unless the close itself fails); a root that cannot be written, or a refusal
    // of the whole volume, leaves it open.
    if (failedFolder && failedFolder != root.get())
        CloseDisk();
    return false;
}
