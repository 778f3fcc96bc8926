#include "engine/volume_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/fat_layout.h"
#include "engine/save_journal.h"
#include "engine/utilities.h"
#include "platform/block_device.h"
#include "platform/state_folder.h"
#include "resources/strings.h"

namespace {

bool Identify(BlockDevice& device, VolumeIdentity& identity) {
    uint8_t boot[bpb::kBootSectorSize];
    uint64_t bytes = 0;
    if (!device.GetSize(bytes) || !device.ReadAt(0, boot, sizeof boot))
        return false;
    identity = IdentifyVolume(boot, bytes);
    return true;
}

std::string Describe(const std::string& path, const VolumeIdentity& identity) {
    return FormatText("%s (%s)", JournalPath(path).c_str(), identity.Describe().c_str());
}

std::string FolderOr(const std::string& folder) {
    return folder.empty() ? JournalFolder() : folder;
}

} // namespace

bool HasPendingJournal(const std::string& devicePath, const std::string& journalFolder,
                       std::string* file) {
    BlockDevice device;
    VolumeIdentity identity;
    if (!device.OpenReadOnly(devicePath) || !Identify(device, identity))
        return false;
    const std::string journal =
        JournalFileFor(FolderOr(journalFolder), JournalPath(devicePath), identity);
    struct stat info {};
    if (stat(journal.c_str(), &info) != 0)
        return false;
    if (file)
        *file = journal;
    return true;
}

RecoveryResult RecoverVolume(const std::string& devicePath, const std::string& journalFolder,
                             RecoveryAction action, std::string& report) {
    const std::string folder = FolderOr(journalFolder);
    BlockDevice device;
    VolumeIdentity identity;
    if (!(action == RecoveryAction::RollBack ? device.Open(devicePath)
                                             : device.OpenReadOnly(devicePath)) ||
        !device.Lock() || !Identify(device, identity)) {
        report = FormatText("Can't open %s for exclusive use: %s", devicePath.c_str(),
                            GetSystemErrorText(device.LastError()).c_str());
        return RecoveryResult::Failed;
    }
    const std::string file = JournalFileFor(folder, JournalPath(devicePath), identity);
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
        report = FormatText("No unfinished save of %s: there is nothing to roll back.",
                            Describe(devicePath, identity).c_str());
        for (const std::string& other : ForeignJournals(folder, JournalPath(devicePath), identity))
            report += FormatText("\nThe journal %s belongs to another volume that was at the same "
                                 "path; it was not applied.",
                                 other.c_str());
        return RecoveryResult::NoJournal;
    }
    PendingJournal journal;
    std::string error;
    if (!ReadJournal(file, journal, error) || !(journal.identity == identity)) {
        report = FormatText("The journal %s cannot be used: %s", file.c_str(),
                            error.empty() ? "it names another volume." : error.c_str());
        return RecoveryResult::Failed;
    }
    if (action == RecoveryAction::Discard) {
        if (::unlink(file.c_str()) != 0) {
            report = FormatText("Can't remove the journal %s: %s", file.c_str(),
                                GetSystemErrorText(errno).c_str());
            return RecoveryResult::Failed;
        }
        SyncFolder(folder);
        report = FormatText("The journal of the cut-off save of %s was dropped. The volume stays "
                            "as that save left it.",
                            Describe(devicePath, identity).c_str());
        return RecoveryResult::Done;
    }
    if (!RollBackJournal(device, journal, error)) {
        report = FormatText("Can't roll back the cut-off save of %s: %s The journal %s is kept; "
                            "run the roll-back again once the device works.",
                            Describe(devicePath, identity).c_str(), error.c_str(), file.c_str());
        return RecoveryResult::Failed;
    }
    if (!journal.complete) {
        report = FormatText("The save of %s was cut off while its journal was being written, "
                            "before any table was touched: the volume is as it was. The "
                            "incomplete journal was removed.",
                            Describe(devicePath, identity).c_str());
        return RecoveryResult::Done;
    }
    size_t bytes = 0;
    for (const JournalTable& table : journal.tables)
        bytes += table.original.size();
    report = FormatText("Rolled back the cut-off save of %s: %zu table%s (%zu bytes) are as they "
                        "were before it.",
                        Describe(devicePath, identity).c_str(), journal.tables.size(),
                        journal.tables.size() == 1 ? "" : "s", bytes);
    device.Dismount();
    return RecoveryResult::Done;
}
