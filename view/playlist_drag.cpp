/*
 * Lets the user reorder playlist tracks by dragging entry-list rows, then renames the tracks so
 * their numbers follow the new order. An event filter on the list's viewport sees presses, moves
 * and releases. OnPress records the press; a move beyond the start-drag distance calls Start;
 * further moves call Move, which shifts the selected rows in the model and renumbers their labels;
 * the release calls Drop. Drop turns the rows marked Renumber into renames, checks them for
 * clashes, applies them as one undo step, sorts the folder and saves it when auto-save is on.
 */
#include "view/playlist_drag.h"

#include "app/settings.h"
#include "engine/directory.h"
#include "engine/track_numbering.h"
#include "platform/ui_services.h"
#include "view/ravelin_view.h"
#include "view/short_name_commands.h"
#include "view/volume_access.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>

namespace {

// Pixels the list scrolls at each move of a pointer above or below it.
constexpr int kScrollStep = 8;

bool InsideBlock(EntryKind kind, int row, const RowBlocks& blocks) {
    // The blocks sit back to back: with 3 folders and 5 files, folders first puts folders in rows
    // 0–2 and files in 3–7, while files first puts files in 0–4 and folders in 5–7.
    const int firstFolder = blocks.foldersFirst ? 0 : blocks.files;
    const int firstFile = blocks.foldersFirst ? blocks.folders : 0;
    switch (kind) {
    case EntryKind::Folder:
        return row >= firstFolder && row < firstFolder + blocks.folders;
    case EntryKind::File:
        return row >= firstFile && row < firstFile + blocks.files;
    default:
        return true;
    }
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "\n    " + name;
    }
    return text;
}

} // namespace

bool CanMoveRows(const std::vector<ListRow>& rows, const std::vector<int>& dragRows, int d,
                 const RowBlocks& blocks) {
    const int count = static_cast<int>(rows.size());
    for (int r : dragRows) {
        // Each dragged row must land inside the list and, unless folders are mixed, inside the
        // block of its own kind; one failing row stops the whole move.
        const int target = r + d;
        if (r < 0 || r >= count || target < 0 || target >= count) {
            return false;
        }
        if (!blocks.mixed && !InsideBlock(rows[r].entry->kind, target, blocks)) {
            return false;
        }
    }
    return true;
}

PlaylistDrag::PlaylistDrag(CRavelinView& view) : QObject(&view), view(view) {
    view.entryList->viewport()->installEventFilter(this);
}

void PlaylistDrag::Start(int row) {
    if (!VolumeIsOpen(view.GetDocument()) || !PlaylistModeActive(view.GetDocument()) || row < 0) {
        return;
    }
    const QModelIndexList selected = view.entryList->selectionModel()->selectedRows();
    Directory* folder = view.SelectedFolder();
    if (selected.isEmpty() || !folder) {
        return;
    }
    // The block sizes count only entries flagged PlaylistItem, which are the ones given rows in
    // playlist mode.
    dragFiles = 0;
    dragFolders = 0;
    for (const auto& child : folder->children) {
        if (child->HasFlag(DirEntry::PlaylistItem)) {
            dragFolders += child->kind == EntryKind::Folder;
            dragFiles += child->kind == EntryKind::File;
        }
    }
    dragRows.clear();
    for (const QModelIndex& index : selected) {
        dragRows.push_back(index.row());
    }
    // Sorted ascending, as MoveRows erases from the back and reinserts from the front.
    std::sort(dragRows.begin(), dragRows.end());
    dragPos = row;
    dragging = true;
    moved = false;
}

void PlaylistDrag::Move(const QPoint& point) {
    if (!dragging) {
        return;
    }
    QTreeView* list = view.entryList;
    const QWidget* viewport = list->viewport();
    // The row under the pointer, wherever it is left or right of the list; none above or
    // below it (the view would name the rows scrolled out of sight there).
    const bool outside = point.y() < 0 || point.y() >= viewport->height();
    const int hit = outside ? -1 : list->indexAt(QPoint(viewport->width() / 2, point.y())).row();
    // d is the distance from the position the rows were last moved to; a pointer above or below
    // the list gives hit -1.
    const int d = hit - dragPos;
    if (d == 0) {
        return;
    }
    if (hit < 0) {
        // A pointer inside the viewport but below the last row also gives hit -1; direction is
        // then 0 and nothing scrolls.
        const int direction = point.y() < 0 ? -1 : point.y() >= viewport->height() ? 1 : 0;
        QScrollBar* bar = list->verticalScrollBar();
        const bool perItem = list->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
        // Whole rows: one per move (a row is taller than the step).
        bar->setValue(bar->value() + direction * (perItem ? 1 : kScrollStep));
        return;
    }
    const RowBlocks blocks{dragFolders, dragFiles, Settings::FoldersFirst(),
                           Settings::FoldersMixed()};
    if (!CanMoveRows(view.EntryModel()->Rows(), dragRows, d, blocks)) {
        return; // dragPos stays: a later position within reach moves the whole distance
    }
    // Updates are off while the model is rebuilt and renumbered, so the list repaints once.
    list->setUpdatesEnabled(false);
    dragPos += d;
    MoveRows(d);
    Renumber();
    list->setUpdatesEnabled(true);
    moved = true;
}

void PlaylistDrag::MoveRows(int d) {
    EntryListModel* model = view.EntryModel();
    std::vector<ListRow> rows = model->Rows();
    std::vector<ListRow> taken;
    for (int r : dragRows) {
        taken.push_back(rows[r]);
    }
    for (auto r = dragRows.rbegin(); r != dragRows.rend(); ++r) {
        // Erased from the highest row down, so each erase leaves the indexes still to erase valid.
        rows.erase(rows.begin() + *r);
    }
    // In ascending order of the old rows, each at its new row.
    for (size_t i = 0; i < taken.size(); ++i) {
        // With rows 2 and 3 moved by d = 2 in [a b c d e f], the erase leaves [a b e f]; c then
        // goes to 4 and d to 5, giving [a b e f c d].
        rows.insert(rows.begin() + dragRows[i] + d, taken[i]);
    }
    model->Rearrange(std::move(rows));
    QItemSelection selection;
    for (int& r : dragRows) {
        r += d;
        selection.select(model->index(r, 0), model->index(r, model->columnCount() - 1));
    }
    QItemSelectionModel* selectionModel = view.entryList->selectionModel();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    selectionModel->setCurrentIndex(model->index(dragPos, 0), QItemSelectionModel::NoUpdate);
}

void PlaylistDrag::Renumber() {
    EntryListModel* model = view.EntryModel();
    const int count = model->rowCount();
    const bool ascending = Settings::Ascending();
    for (int j = 0; j < count; ++j) {
        DirEntry* entry = model->EntryAt(j);
        if (!entry->HasFlag(DirEntry::PlaylistItem)) {
            continue;
        }
        // Numbers follow row position: ascending, row 0 gets 1; descending with 10 rows, row 0
        // gets 10. Rows outside the playlist keep their labels.
        const auto number = static_cast<uint32_t>(ascending ? j + 1 : count - j);
        // Only rows whose label changes are marked Renumber, so Drop renames just those entries.
        if (model->Label(j) != EntryListModel::NumberLabel(number)) {
            model->SetNumber(j, number);
            entry->flags |= DirEntry::Renumber;
        }
    }
}

void PlaylistDrag::ClearRenumberMarks() {
    for (const ListRow& row : view.EntryModel()->Rows()) {
        row.entry->flags &= static_cast<uint8_t>(~DirEntry::Renumber);
    }
}

void PlaylistDrag::Drop() {
    if (!dragging) {
        return;
    }
    // The drag ends here before any check, so a later move does not continue it.
    dragging = false;
    dragRows.clear();
    Directory* folder = view.SelectedFolder();
    if (!PlaylistModeActive(view.GetDocument()) || !folder) {
        // Without playlist mode or a folder, only the marks are cleared and nothing is renamed.
        ClearRenumberMarks();
        return;
    }
    if (!moved) {
        return; // nothing moved: the folder keeps its order and nothing is written
    }
    const std::vector<ListRow>& rows = view.EntryModel()->Rows();
    const int count = static_cast<int>(rows.size());
    const bool ascending = Settings::Ascending();
    std::vector<TrackRename> renames;
    for (int i = 0; i < count; ++i) {
        if (rows[i].entry->HasFlag(DirEntry::Renumber)) {
            renames.push_back(
                {rows[i].entry, static_cast<uint32_t>(ascending ? i : count - i - 1)});
        }
    }
    ClearRenumberMarks();
    // Any clash stops every rename, and the list is refilled from the folder, which drops the
    // dragged order on screen.
    const std::string clash = FindTrackNameClash(*folder, renames);
    if (!clash.empty()) {
        view.FillList(folder);
        GetUiServices().ShowMessage(
            "The tracks were not renumbered: " + clash +
                "\n\nNothing was changed. Rename that entry first (or move it out of this "
                "folder), then drag again.",
            MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    // The renames and the sort after them are one step for Undo.
    const UndoStep step(view.History(), {folder});
    const std::vector<std::string> failed = RenameTracks(*folder, renames);
    view.SortFolder(true);
    if (!failed.empty()) {
        GetUiServices().ShowMessage(
            "These entries could not be given their numbered short names and keep their "
            "old ones (the list places them by those):" +
                JoinNames(failed),
            MessageIcon::Warning, MessageButtons::Ok);
    }
    if (Settings::AutoSave()) {
        view.SaveFolder(true);
    }
}

bool PlaylistDrag::OnPress(const QPoint& point, Qt::KeyboardModifiers modifiers) {
    QTreeView* list = view.entryList;
    pressed = true;
    pressPoint = point;
    // pressRow is -1 for a press below the last row, and Start then returns without dragging.
    pressRow = list->indexAt(point).row();
    // A plain press on a selected row keeps the selection, so several rows can be dragged;
    // the list gets the click at the release when no drag followed.
    pressKept = pressRow >= 0 && modifiers == Qt::NoModifier &&
                list->selectionModel()->isRowSelected(pressRow, QModelIndex());
    if (pressKept) {
        list->setFocus(Qt::MouseFocusReason);
    }
    return pressKept;
}

bool PlaylistDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view.entryList->viewport()) {
        return false;
    }
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint point = mouse->position().toPoint();
    const bool playlist =
        PlaylistModeActive(view.GetDocument()) && VolumeIsOpen(view.GetDocument());
    switch (type) {
    case QEvent::MouseButtonPress:
        // Only a left press in playlist mode with an open volume is considered, and it is consumed
        // only when OnPress keeps a selected row.
        return mouse->button() == Qt::LeftButton && playlist && OnPress(point, mouse->modifiers());
    case QEvent::MouseMove:
        if (!dragging && pressed && playlist &&
            (point - pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            pressed = false;
            Start(pressRow);
        }
        if (dragging) {
            Move(point);
            return true;
        }
        // While a kept press has not become a drag, moves are swallowed too, so the list does not
        // change its selection.
        return pressKept;
    default: // release
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        pressed = false;
        if (dragging) {
            Drop();
            return true;
        }
        if (std::exchange(pressKept, false)) {
            // No drag: the click the list did not get.
            const QModelIndex index = view.EntryModel()->index(pressRow, 0);
            view.entryList->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
        return false;
    }
}
