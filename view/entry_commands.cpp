/*
 * Carries out the entry commands of the view's list, reading the selection through the list's
 * model and changing entries in memory. Each changing command first checks that a volume is open
 * and the shown state still allows it, makes an UndoStep on the view's history for the folders it
 * may touch, changes the entries, refreshes the list or tree item, and emits FolderChanged only
 * when something changed. Label edits reach the rename through a zero-delay timer, so the rename
 * runs after the editor has closed.
 */
#include "view/entry_commands.h"

#include "engine/directory.h"
#include "engine/drive.h"
#include "engine/file_properties.h"
#include "look/icons.h"
#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "resources/entry_menu.h"
#include "view/entry_context_menu.h"
#include "view/entry_list_model.h"
#include "view/folder_tree_items.h"
#include "view/properties_command.h"
#include "view/ravelin_view.h"
#include "view/short_name_commands.h"
#include "view/short_name_delegate.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidgetItem>

#include <algorithm>

EntryCommands::EntryCommands(CRavelinView& view, const ColorTheme& theme)
    : QObject(&view), view(view), theme(theme) {
    QTreeView* list = view.entryList;
    // The list asks for its own menu, and the requested point is mapped from viewport to screen
    // coordinates before OnContextMenu runs it.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& at) { OnContextMenu(list->viewport()->mapToGlobal(at)); });
    // Column 0's delegate asks CanEditLabel before opening an editor and hands the finished edit
    // to OnLabelEdited.
    list->setItemDelegateForColumn(
        0, new ShortNameDelegate([this](int row) { return CanEditLabel(row); },
                                 [this](int row, const QString& before, const QString& typed) {
                                     OnLabelEdited(row, before, typed);
                                 },
                                 this));
    // The filter lets F2 on a volume without short names be answered with a message.
    list->installEventFilter(this);
}

bool EntryCommands::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the key, so the list never starts a label edit. Every other event
    // goes on to the list unchanged.
    if (watched == view.entryList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 && VolumeOpen() &&
        !VolumeHasShortNames(view.GetDocument())) {
        GetUiServices().ShowMessage(ExfatText::kNoRename, MessageIcon::Information,
                                    MessageButtons::Ok);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool EntryCommands::VolumeOpen() const {
    return view.GetDocument().IsOpen();
}

std::vector<DirEntry*> EntryCommands::SelectedEntries() const {
    std::vector<DirEntry*> entries;
    const QItemSelectionModel* selection = view.entryList->selectionModel();
    if (!selection)
        return entries;
    std::vector<int> rows;
    for (const QModelIndex& index : selection->selectedRows())
        rows.push_back(index.row());
    // selectedRows comes in selection order; sorting the row numbers gives list order. Rows with
    // no entry in the model are skipped.
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        if (DirEntry* entry = view.EntryModel()->EntryAt(row))
            entries.push_back(entry);
    return entries;
}

bool EntryCommands::ListShows(const DirEntry* entry) const {
    const auto& rows = view.EntryModel()->Rows();
    // A null entry is never shown. Otherwise the entry must be the pointer of one of the model's
    // current rows.
    return entry && std::any_of(rows.begin(), rows.end(),
                                [entry](const ListRow& row) { return row.entry == entry; });
}

void EntryCommands::RelabelTreeItem(const DirEntry* entry) {
    // Only folders have a tree item. A folder that the tree does not hold is left as it is.
    if (entry->kind != EntryKind::Folder)
        return;
    const auto* folder = static_cast<const Directory*>(entry);
    if (QTreeWidgetItem* item = view.TreeItems().ItemOf(folder))
        item->setText(0, FolderTreeItems::Label(*folder));
}

void EntryCommands::OnContextMenu(const QPoint& screenPos) {
    if (!VolumeOpen())
        return;
    // An id of 0, which is what a dismissed menu returns, falls to the default case and does
    // nothing.
    switch (RunEntryContextMenu(&view, screenPos, PlaylistModeActive(view.GetDocument()),
                                VolumeHasShortNames(view.GetDocument()))) {
    case ID_REMOVE_LFN:
        OnRemoveLongNames();
        break;
    case ID_ENTRY_PROPERTIES:
        OnProperties();
        break;
    default:
        break;
    }
}

void EntryCommands::OnRemoveLongNames() {
    Directory* folder = view.SelectedFolder();
    if (!VolumeOpen() || !folder || PlaylistModeActive(view.GetDocument()))
        return;
    if (!VolumeHasShortNames(view.GetDocument())) {
        GetUiServices().ShowMessage(ExfatText::kNoRemoveLfn, MessageIcon::Information,
                                    MessageButtons::Ok);
        return;
    }
    bool changed = false;
    // The step is made before any entry changes and lasts until the method returns, covering only
    // the selected folder.
    const UndoStep step(view.History(), {folder});
    for (DirEntry* entry : SelectedEntries()) {
        // Entries of another folder are skipped, and so are entries with a single slot, which have
        // no long name to remove.
        if (entry->parent != folder || entry->SlotCount() < 2)
            continue;
        if (folder->RemoveLongName(entry)) {
            entry->AssembleNames();
            RelabelTreeItem(entry);
            changed = true;
        }
    }
    // The list is refilled even when nothing was removed; only a real change is reported.
    view.FillList(folder);
    if (changed)
        Q_EMIT FolderChanged(folder);
}

void EntryCommands::OnProperties() {
    if (!VolumeOpen())
        return;
    const std::vector<DirEntry*> entries = SelectedEntries();
    if (entries.empty())
        return;
    // The entries' own folder, and a folder entry's own table (its dot entries may follow).
    std::vector<Directory*> touched{entries.front()->parent};
    // Only the first entry's parent is added, together with each selected folder's own table, so
    // the undo step also covers a folder's dot entries.
    for (DirEntry* entry : entries)
        if (entry->kind == EntryKind::Folder)
            touched.push_back(static_cast<Directory*>(entry));
    const UndoStep step(view.History(), touched);
    const ApplyOutcome outcome =
        RunFileProperties(&view, view.GetDocument(), entries, theme, QIcon(IconPath(IDI_RAVELIN)));
    // The dialog reports the entries it changed. With none, nothing is redrawn and no signal is
    // sent.
    if (outcome.changed.empty())
        return;
    // The rows read their texts from the entries: a redraw shows a new short name.
    view.entryList->viewport()->update();
    for (const DirEntry* entry : outcome.changed)
        RelabelTreeItem(entry);
    // The signal names the parent of the first changed entry only.
    Q_EMIT FolderChanged(outcome.changed.front()->parent);
}

bool EntryCommands::CanEditLabel(int row) const {
    if (!VolumeOpen() || PlaylistModeActive(view.GetDocument()) ||
        !VolumeHasShortNames(view.GetDocument()))
        return false;
    // Dot entries, the volume label and rows without an entry refuse editing.
    const DirEntry* entry = view.EntryModel()->EntryAt(row);
    return entry && (entry->kind == EntryKind::File || entry->kind == EntryKind::Folder);
}

void EntryCommands::OnLabelEdited(int row, const QString& before, const QString& typed) {
    DirEntry* entry = view.EntryModel()->EntryAt(row);
    // An unchanged text or a row with no entry starts no rename.
    if (!entry || typed == before)
        return;
    // The rename refills the list and may show a message: both wait until the editor has
    // closed and the list is done with the row.
    QTimer::singleShot(0, this, [this, entry, typed] { RenameFromLabel(entry, typed); });
}

bool EntryCommands::RenameFromLabel(DirEntry* entry, const QString& typed) {
    Directory* folder = view.SelectedFolder();
    // The entry pointer captured by the deferred call is checked against the current list and the
    // selected folder, since a refill or a folder change may have happened since the edit.
    if (!VolumeOpen() || !folder || PlaylistModeActive(view.GetDocument()) || !ListShows(entry) ||
        entry->parent != folder)
        return false;
    if (!VolumeHasShortNames(view.GetDocument())) {
        GetUiServices().ShowMessage(ExfatText::kNoRename, MessageIcon::Information,
                                    MessageButtons::Ok);
        return false;
    }
    const std::string text = typed.toStdString();
    // The undo step exists before RenameShortName changes the entry, whether or not the rename
    // succeeds.
    const UndoStep step(view.History(), {folder});
    const RenameResult result = RenameShortName(*entry, text);
    if (result == RenameResult::Renamed) {
        RelabelTreeItem(entry);
        view.FillList(folder);
        Q_EMIT FolderChanged(folder);
        return true;
    }
    const std::string refusal = RenameRefusalText(result, text);
    // A refused rename with an empty refusal text shows no message.
    if (!refusal.empty())
        GetUiServices().ShowMessage(refusal, MessageIcon::Warning, MessageButtons::Ok);
    return false;
}
