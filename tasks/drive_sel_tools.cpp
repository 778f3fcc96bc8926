// The disk tools of the disk selection dialog (menu 145): first-sector backup and restore,
// and sector-range backup and restore as background tasks.
#include "tasks/drive_sel_dlg.h"

#include "platform/ui_services.h"
#include "resources/strings.h"
#include "tasks/disk_backup.h"
#include "tasks/drive_backup_dlg.h"
#include "tasks/mbr_tools.h"
#include "tasks/task.h"

#include <QFileDialog>
#include <QMenu>
#include <QTreeWidget>

namespace {

// Qt file-dialog filter: two entries separated by ";;", the first listing only .dmp files and the
// second every file.
const char kDumpFilter[] = "Dump files (*.dmp);;All files (*.*)";

} // namespace

// Delegates to the free DeviceText, so every question that names this drive formats its path,
// model and size the same way.
std::string DriveItem::DeviceText() const {
    return ::DeviceText(devicePath, model, sizeBytes);
}

// Builds the menu from a table in which an entry with command 0 and no text stands for a
// separator. Each action stores its command in the "commandId" property, which OnContextMenu reads
// back once the menu closes. Only Restore MBR depends on the row: it is disabled unless the item
// is a whole disk.
void CDriveSelDlg::BuildDiskMenu(QMenu& menu, const DriveItem& item) {
    const struct {
        int command;
        const char* text;
    } entries[] = {
        {kBackupMbr, "&Backup MBR..."},
        {kRestoreMbr, "&Restore MBR..."},
        {0, nullptr},
        {kBackupSectors, "Backup Sectors..."},
        {kRestoreSectors, "Restore Sectors..."},
    };
    for (const auto& entry : entries) {
        if (entry.command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf8(entry.text));
        action->setProperty("commandId", entry.command);
        action->setEnabled(entry.command != kRestoreMbr || item.isDisk);
    }
}

// Clicks on empty space and on group rows open no menu.
void CDriveSelDlg::OnContextMenu(const QPoint& position) {
    DriveItem* item = ItemOf(tree->itemAt(position));
    if (!item || item->isGroup) {
        return;
    }
    // A non-disk item with no known sector size is given 512 bytes. The value is written into the
    // tree's item, so later menus see it too.
    if (!item->isDisk && item->bytesPerSector == 0) {
        item->bytesPerSector = 512;
    }
    // A missing sector count is derived from the byte size, e.g. 1,048,576 bytes / 512 = 2048
    // sectors; with no sector size the count stays 0.
    if (item->sectorCount == 0 && item->bytesPerSector != 0) {
        item->sectorCount = item->sizeBytes / item->bytesPerSector;
    }
    // The row the tools act on is the one highlighted behind the menu and its questions.
    tree->setCurrentItem(item->treeItem);
    // The menu runs its own event loop, in which a refresh may replace the items.
    const DriveItem chosenItem = *item;
    activateWindow();
    QMenu menu(this);
    BuildDiskMenu(menu, chosenItem);
    // exec blocks until the menu closes; a null action means it was dismissed and no tool runs.
    QAction* chosen = menu.exec(tree->viewport()->mapToGlobal(position));
    if (chosen) {
        RunDiskTool(chosen->property("commandId").toInt(), chosenItem);
    }
}

// Returns the chosen path, or an empty string when the box is cancelled or nothing was selected;
// callers treat empty as a cancel. Save mode accepts a new name, open mode only an existing file,
// and a name typed without an extension gets ".dmp".
std::string CDriveSelDlg::ChooseDumpFile(bool save) {
    QFileDialog box(this, QString(), QString(), kDumpFilter);
    box.setObjectName("dumpFileBox");
    box.setDefaultSuffix("dmp");
    box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) {
        return {};
    }
    return box.selectedFiles().first().toStdString();
}

void CDriveSelDlg::RunDiskTool(int command, DriveItem item) {
    switch (command) {
    case kBackupMbr:
    case kRestoreMbr: {
        // Restore MBR is checked against isDisk again, because the menu only disables the action.
        if (command == kRestoreMbr && !item.isDisk) {
            return;
        }
        const std::string dump = ChooseDumpFile(command == kBackupMbr);
        if (dump.empty()) {
            return;
        }
        const MbrOutcome outcome =
            command == kBackupMbr
                ? BackupMbr(item.devicePath, item.bytesPerSector, dump)
                : RestoreMbr(item.devicePath, item.DeviceText(), item.bytesPerSector, dump);
        // The MBR tools run synchronously. An empty outcome text, which RestoreMbr returns when
        // the user answers No, shows nothing.
        if (!outcome.text.empty()) {
            GetUiServices().ShowMessage(outcome.text, outcome.icon, MessageButtons::Ok);
        }
        break;
    }
    case kBackupSectors:
    case kRestoreSectors:
        StartSectorTask(command == kBackupSectors, item);
        break;
    default:
        break;
    }
}

// Sizes below 512, including an unknown 0, are refused before any dialog opens. The range dialog
// starts at the whole device, sectors [0, sectorCount) with the end exclusive.
void CDriveSelDlg::StartSectorTask(bool backup, const DriveItem& item) {
    if (item.bytesPerSector < 512) {
        GetUiServices().ShowMessage("The sector size of this disk is not known: its sectors "
                                    "cannot be saved or restored.",
                                    MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    CDriveBackupDlg range(look, this);
    range.restore = !backup;
    range.bytesPerSector = item.bytesPerSector;
    range.startSector = 0;
    range.endSector = static_cast<int64_t>(item.sectorCount);
    range.deviceSectors = item.sectorCount;
    if (range.exec() != QDialog::Accepted) {
        return;
    }
    const int64_t start = range.startSector;
    const int64_t end = range.endSector;
    // A negative start, or a start past the end, ends the tool silently; start equal to end passes
    // as an empty range.
    if (start < 0 || start > end) {
        return;
    }
    // Only a restore asks first, with a warning naming the device, range and dump; a backup starts
    // without a question.
    if (!backup &&
        GetUiServices().ShowMessage(SectorRestoreQuestion(item.DeviceText(), item.bytesPerSector,
                                                          start, end, range.filePath),
                                    MessageIcon::Warning, MessageButtons::YesNo) != AnswerYes) {
        return;
    }
    // -1 waits without limit for the manager's lock; kNoTaskId means no id is free.
    const uint16_t id = taskManager.NextFreeId(-1);
    if (id == kNoTaskId) {
        return;
    }
    // Whole disks are named by device path and other items by their name; the same name goes to
    // the task and to startedTask.
    const std::string name = item.isDisk ? item.devicePath : item.name;
    auto* task = new DiskBackup(backup, item.devicePath, name, range.filePath,
                                static_cast<int>(item.bytesPerSector), start, end);
    // Both targets post the same message number. A target is passed only when its sink is set; a
    // null target removes any earlier target for this id.
    const TaskTarget done{taskDone, WM_DISK_TASK_ENDED};
    const TaskTarget failed{taskFailed, WM_DISK_TASK_ENDED};
    bool added = false;
    {
        // The wait cursor shows while AddTask waits up to 60000 ms for the lock, and goes away
        // when the block closes.
        WaitCursor wait;
        added = taskManager.AddTask(id, task, taskDone ? &done : nullptr,
                                    taskFailed ? &failed : nullptr, nullptr, 60000, true);
    }
    if (!added) {
        // AddTask takes ownership only on success, so a refused task is deleted here.
        delete task;
        GetUiServices().ShowMessage(backup ? "Failed to create backup task."
                                           : "Failed to create restore task.",
                                    MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    // Records the started task, then closes the dialog through reject.
    startedTask = StartedTask{id, name, backup};
    reject();
}
