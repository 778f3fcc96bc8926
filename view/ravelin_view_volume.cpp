// The view's Open and Close commands, the folder tree, the entry list and its counts line.
#include "view/ravelin_view.h"

#include "app/qt_message_sink.h"
#include "app/settings.h"
#include "app/tool_dialogs.h"
#include "engine/directory.h"
#include "engine/drive.h"
#include "look/dialog_look_of.h"
#include "platform/ui_services.h"
#include "resources/strings.h"
#include "tasks/drive_sel_dlg.h"
#include "tasks/task.h"
#include "tasks/volume_list.h"
#include "view/debug_text_loader.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/list_rows.h"
#include "view/short_name_commands.h"
#include "view/volume_access.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>

#include <sys/stat.h>

#include <utility>

namespace {

// The suffix for the counts line: empty only for exactly one, so zero reads as plural ("0 files").
const char* Plural(uint32_t count) {
    return count == 1 ? "" : "s";
}

// True only when stat succeeds and the path names a regular file, so a block device or a missing
// path gives false; this is what tells an image file from a device.
bool IsRegularFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

void CRavelinView::OnDiskOpen() {
    CDriveSelDlg dialog(DialogLookOf(colorTheme), DriveSelPlacementFromSettings(), taskManager,
                        TaskDoneSink(), TaskFailedSink(), this);
    dialog.chosenRoot = Settings::LastDiskLetter();
    const int answer = dialog.exec();
    KeepDriveSelSize(dialog);
    // A task started from the dialog is remembered even when the dialog is cancelled, so its
    // progress shows in the status line; only an accepted dialog with a chosen root goes on to
    // open a volume.
    if (dialog.startedTask) {
        RememberTask(dialog.startedTask->id, dialog.startedTask->name, dialog.startedTask->backup);
    }
    if (answer != QDialog::Accepted || dialog.chosenRoot.empty()) {
        return;
    }
    OpenChosenDisk(dialog.chosenRoot);
}

// Returns true only when the volume opened and has a root folder; a call made during another open
// is only queued and returns false.
bool CRavelinView::OpenChosenDisk(const std::string& chosenDiskText) {
    if (opening) {
        // Asked for while another open lets events through: that one finishes first.
        pendingOpen = chosenDiskText;
        return false;
    }
    // Cancel in the Save / Discard / Cancel question, or a failed save, leaves the open volume as
    // it is.
    if (!SaveOrDiscardChanges()) {
        return false;
    }
    // The old volume is closed before the new one is tried, so a failed open leaves no volume
    // open.
    ClosePanes();
    Settings::SetLastDiskLetter(chosenDiskText);
    // The open runs on this thread (the document reports its progress synchronously, and the
    // progress bar repaints at each step); a big volume takes a few tenths of a second.
    opening = true;
    bool opened = false;
    {
        WaitCursor wait;
        opened = OpenVolume(document, chosenDiskText);
    }
    opening = false;
    // Only the last request made during the open is kept, and it runs from the event loop after
    // this call returns, so opens never nest; it runs even when this open failed.
    if (!pendingOpen.empty()) {
        QTimer::singleShot(0, this,
                           [this, next = std::exchange(pendingOpen, {})] { OpenChosenDisk(next); });
    }
    if (!opened) {
        GetUiServices().ShowMessage(OpenFailureText(chosenDiskText), MessageIcon::Error,
                                    MessageButtons::Ok);
        return false;
    }
    const std::string path = DevicePathOf(chosenDiskText);
    // Only image files go into the recent list; a device path fails the regular-file test.
    if (IsRegularFile(path)) {
        Settings::AddRecentImage(path);
    }
    Directory* root = RootFolder(document);
    if (!root) {
        return false;
    }
    UpdateShortNameCommands(*this);
    if (DebugVisible(document)) {
        ShowDebugText(root);
    }
    // As after a recursive save, the whole tree from the root down is recorded before any mark or
    // title is shown.
    unsaved.Record(root, true);
    UpdateTitle();
    treeItems->InsertTreeItems(*root, nullptr, nullptr);
    QTreeWidgetItem* rootItem = treeItems->ItemOf(root);
    // The top folders show at once; selecting the root fills the list.
    rootItem->setExpanded(true);
    folderTree->setCurrentItem(rootItem);
    return true;
}

// Adds hints to the document's error text: with /dev/sdb1 mounted on /media/usb it adds an unmount
// hint naming "umount /media/usb", and a permission error adds a hint that depends on whether the
// path is an image file or a device.
std::string CRavelinView::OpenFailureText(const std::string& chosenDiskText) const {
    const std::string cause = VolumeErrorText(document);
    std::string text = FormatString(IDS_OPEN_ERROR, cause.c_str());
    const std::string path = DevicePathOf(chosenDiskText);
    const std::string mountPoint = MountPointOf(path);
    if (!mountPoint.empty()) {
        text += "\n\n" + path + " is mounted on " + mountPoint +
                ". Unmount it first (for example: umount " + mountPoint + "), then open it again.";
    }
    if (cause.find("Permission denied") != std::string::npos) {
        text += IsRegularFile(path)
                    ? "\n\nRun Ravelin as a user who may read and write this file."
                    : "\n\nRun Ravelin as a user who may open the device, for example a member "
                      "of the \"disk\" group.";
    }
    return text;
}

void CRavelinView::OnDiskClose() {
    if (SaveOrDiscardChanges()) {
        ClosePanes();
    }
}

void CRavelinView::OnDiskReload() {
    if (!VolumeIsOpen(document)) {
        return;
    }
    // A copy: closing the volume empties the document's own text.
    const std::string diskText = document.DiskText();
    // A reload goes through the same Save / Discard / Cancel question as any open, so unsaved
    // orders can be written first.
    OpenChosenDisk(diskText);
}

// Drops the unsaved record and the undo history along with the panes; OnDiskClose and
// OpenChosenDisk ask the Save / Discard / Cancel question before calling this.
void CRavelinView::ClosePanes() {
    unsaved.Clear();
    undo.Clear();
    // The panes let go of the folders and entries before the volume frees them.
    debugLoader->Clear();
    treeItems->Clear();
    entryModel->Clear();
    statusText->clear();
    CloseVolume(document);
    UpdateShortNameCommands(*this);
    UpdateTitle();
}

// Marks from start down, then the title, whose star depends on the whole tree.
void CRavelinView::RefreshUnsavedMarks(Directory* start) {
    unsaved.MarkTree(*treeItems, start);
    UpdateTitle();
}

void CRavelinView::OnUndo() {
    ShowRestoredFolders(undo.Undo());
}

void CRavelinView::OnRedo() {
    ShowRestoredFolders(undo.Redo());
}

// Rebuilds the tree items of each folder that undo or redo put back, and returns at once on an
// empty list or a closed volume.
void CRavelinView::ShowRestoredFolders(const std::vector<Directory*>& folders) {
    if (folders.empty() || !VolumeIsOpen(document)) {
        return;
    }
    // Read before the rebuild: the selected folder's item may be among the children deleted and
    // inserted again, and ItemOf then finds the new item.
    Directory* selected = SelectedFolder();
    for (Directory* folder : folders) {
        // The sub-folders' items in the order put back, with their names put back.
        treeItems->DeleteChildTreeItems(*folder);
        treeItems->InsertChildTreeItems(*folder);
    }
    if (QTreeWidgetItem* item = treeItems->ItemOf(selected)) {
        if (folderTree->currentItem() != item) {
            folderTree->setCurrentItem(item);
        }
    }
    // From the root, since the restored folders may lie anywhere in the tree; the list is refilled
    // because its rows are in the old order.
    RefreshUnsavedMarks(RootFolder(document));
    FillList(SelectedFolder());
}

// The device's file name, a dash and the application's title, then a star while any folder is
// unsaved; /dev/sdb1 gives "sdb1 — " before the title.
void CRavelinView::UpdateTitle() {
    QString title = QString::fromUtf8(LoadString(IDS_APP_TITLE));
    if (VolumeIsOpen(document)) {
        const QString name = QFileInfo(QString::fromStdString(document.DevicePath())).fileName();
        title = name + QString::fromUtf8(" \u2014 ") + title;
        if (!unsaved.UnsavedFolders(RootFolder(document)).empty()) {
            title += " *";
        }
    }
    // A view that is its own top-level window leaves the title alone.
    if (window() != this) {
        window()->setWindowTitle(title);
    }
}

void CRavelinView::OnTreeCurrentChanged(QTreeWidgetItem* current) {
    if (Directory* folder = FolderTreeItems::FolderOf(current)) {
        FillList(folder);
    }
}

// Only a folder fills the list; each count gets its own plural suffix, and the slot figure's
// suffix follows the used slots, so 1 of 16 slots takes none.
void CRavelinView::FillList(Directory* folder) {
    if (!folder || folder->kind != EntryKind::Folder) {
        return;
    }
    const bool playlist = PlaylistModeActive(document);
    std::vector<ListRow> rows;
    AddListRows(*folder, rows, playlist);
    entryModel->SetRows(std::move(rows), playlist);
    statusText->setText(QString::fromStdString(FormatString(
        IDS_LIST_COUNTS, folder->fileCount, Plural(folder->fileCount), folder->folderCount,
        Plural(folder->folderCount), folder->otherCount, Plural(folder->otherCount),
        folder->usedSlots, folder->slotCount, Plural(folder->usedSlots))));
    if (DebugVisible(document)) {
        ShowDebugText(folder);
    }
}

void CRavelinView::OnListDoubleClick(const QModelIndex& index) {
    // An invalid index or a row with no entry does nothing.
    DirEntry* entry = index.isValid() ? entryModel->EntryAt(index.row()) : nullptr;
    if (!entry) {
        return;
    }
    switch (entry->kind) {
    case EntryKind::File:
        Q_EMIT PropertiesRequested();
        break;
    case EntryKind::Folder:
        // A folder entry is opened by selecting its tree item, as a click in the tree would.
        if (QTreeWidgetItem* item = treeItems->ItemOf(static_cast<Directory*>(entry))) {
            folderTree->setCurrentItem(item);
        }
        break;
    // At the root's item, which has no parent item, this entry does nothing.
    case EntryKind::Dot:
        // Only the two-dot entry (..\) leads anywhere: one level up.
        if (entry->shortName.size() >= 3 && folderTree->currentItem() &&
            folderTree->currentItem()->parent()) {
            folderTree->setCurrentItem(folderTree->currentItem()->parent());
        }
        break;
    default:
        break;
    }
}
