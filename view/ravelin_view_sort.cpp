// The view's Sort and Save commands, playlist mode, the Extensions command, and what keeps
// unsaved orders from being lost: the tree's marks and the Save / Discard / Cancel question.
#include "view/ravelin_view.h"

#include "app/playlist_exts_dlg.h"
#include "app/settings.h"
#include "app/sort_settings.h"
#include "engine/drive.h"
#include "engine/folder_walk.h"
#include "engine/keyed_order.h"
#include "look/dialog_look_of.h"
#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/list_rows.h"
#include "view/options_menus.h"
#include "view/playlist_drag.h"
#include "view/short_name_commands.h"
#include "view/table_saves.h"
#include "view/volume_access.h"

#include <QAction>
#include <QTreeView>

namespace {

const char* Plural(size_t count) {
    return count == 1 ? "" : "s";
}

// The folder's path for messages: the chosen disk text, then the long names from the root down
// ("/dev/sdb1/MUSIC\ROCK\").
std::string FolderName(const Directory& folder, const std::string& diskText) {
    std::string path;
    for (const Directory* up = &folder; up && !up->HasFlag(DirEntry::Root); up = up->parent) {
        path.insert(0, up->longName.empty() ? up->shortName : up->longName);
    }
    return diskText + path;
}

} // namespace

void CRavelinView::ConnectFolderCommands() {
    connect(ToolbarAction(ID_FOLDER_SORT), &QAction::triggered, this,
            [this] { SortFolder(false); });
    connect(ToolbarAction(ID_FOLDER_SAVE), &QAction::triggered, this,
            [this] { SaveFolder(false); });
    connect(ToolbarAction(ID_PLAYLIST_MODE), &QAction::triggered, this,
            &CRavelinView::OnPlaylistMode);
    optionsMenus = new OptionsMenus(*this);
    optionsMenus->Attach(toolbar);
    playlistDrag = new PlaylistDrag(*this);
}

void CRavelinView::UpdateSortButtonImage() {
    const int image = LongNameSortActive(document) ? 2 : 3;
    QAction* sort = ToolbarAction(ID_FOLDER_SORT);
    if (sort && image < toolbarImages.size()) {
        sort->setIcon(toolbarImages[image]);
    }
}

void CRavelinView::SortFolder(bool shortNamesOnly) {
    Directory* folder = SelectedFolder();
    if (!VolumeIsOpen(document) || !folder) {
        return;
    }
    const SortOptions options = CurrentSortOptions();
    // A collation locale set in the settings that ICU does not know would sort in another
    // order than asked: say so and leave the folder as it is. (A short-names-only sort, after a
    // drag, uses no collation.)
    std::string problem;
    if (!shortNamesOnly && !CheckSortOptions(options, problem)) {
        GetUiServices().ShowMessage(problem, MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    WaitCursor wait;
    const UndoStep step(undo, CollectFolders(folder, options.sortRecursive && !shortNamesOnly));
    folder->Sort(options, shortNamesOnly);
    // The sub-folders' items again in the new order; the folder's own item stays selected.
    treeItems->DeleteChildTreeItems(*folder);
    treeItems->InsertChildTreeItems(*folder);
    RefreshUnsavedMarks(folder);
    // The rows again from the model: one reset, however many entries (the counts and the
    // debug text stay: a sort changes no count).
    const bool playlist = PlaylistModeActive(document);
    std::vector<ListRow> rows;
    AddListRows(*folder, rows, playlist);
    entryModel->SetRows(std::move(rows), playlist);
}

bool CRavelinView::SaveFolder(bool afterDrop) {
    Directory* folder = SelectedFolder();
    if (!VolumeIsOpen(document) || !folder) {
        return false;
    }
    const bool recursive = Settings::SaveRecursive() && !afterDrop;
    std::string error;
    bool saved = false;
    {
        WaitCursor wait;
        saved = SaveFolderTables(document, folder, recursive, error);
    }
    // Saved, or rebuilt for a save that failed: either way the recorded states are gone.
    if (VolumeIsOpen(document)) {
        undo.Forget(CollectFolders(folder, recursive));
    }
    if (!saved) {
        if (!VolumeIsOpen(document)) {
            // A failed recursive save closed the volume: its folders are gone.
            ClosePanes();
        } else {
            RefreshUnsavedMarks(folder);
        }
        GetUiServices().ShowMessage(error, MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    unsaved.Record(folder, recursive);
    RefreshUnsavedMarks(folder);
    if (!recursive && !afterDrop) {
        const size_t left = unsaved.UnsavedFolders(folder, true).size();
        if (left > 0) {
            GetUiServices().ShowMessage(
                FormatText("\"%s\" was saved. %zu sorted sub-folder%s below it %s not saved: "
                           "\"Subdirectories\" is off in the Save button's menu. Turn it on and "
                           "save again to write %s too.",
                           FolderName(*folder, document.DiskText()).c_str(), left, Plural(left),
                           left == 1 ? "is" : "are", left == 1 ? "it" : "them"),
                MessageIcon::Information, MessageButtons::Ok);
        }
    }
    return true;
}

void CRavelinView::OnPlaylistMode() {
    if (!VolumeHasShortNames(document)) {
        GetUiServices().ShowMessage(ExfatText::kNoPlaylistMode, MessageIcon::Information,
                                    MessageButtons::Ok);
        return;
    }
    const bool playlist = !Settings::PlaylistMode();
    Settings::SetPlaylistMode(playlist);
    ShowFirstColumn(playlist);
    if (Directory* folder = SelectedFolder()) {
        FillList(folder);
    }
}

void CRavelinView::ShowFirstColumn(bool playlist) {
    QStringList titles;
    for (int column = 0; column < entryModel->columnCount(); ++column) {
        titles << entryModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    const QString title =
        QString::fromUtf8(LoadString(playlist ? IDS_COLUMN_NUMBER : IDS_COLUMN_SHORT_NAME));
    if (titles.isEmpty() || titles[0] == title) {
        return;
    }
    titles[0] = title;
    entryModel->SetHeaders(titles);
    entryList->setColumnWidth(0, playlist ? 80 : 122);
    LayoutPanes();
}

void CRavelinView::OnPlaylistExtensions() {
    CPlaylistExtsDlg dialog(colorTheme, DialogLookOf(colorTheme).smallIcon, this);
    if (dialog.exec() == QDialog::Accepted && VolumeIsOpen(document) &&
        PlaylistModeActive(document)) {
        FillList(SelectedFolder());
    }
}

bool CRavelinView::SaveOrDiscardChanges() {
    Directory* root = RootFolder(document);
    const std::vector<Directory*> folders = unsaved.UnsavedFolders(root);
    if (folders.empty()) {
        return true;
    }
    std::string names;
    const size_t shown = std::min<size_t>(folders.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
        names += "\n    " + FolderName(*folders[i], document.DiskText());
    }
    if (shown < folders.size()) {
        names += FormatText("\n    and %zu more", folders.size() - shown);
    }
    const std::string question = FormatText(
        "%zu folder%s of %s %s sorted but not saved:%s\n\nSave %s now?\n\nSave: write %s to "
        "the disk.\nDiscard: leave the disk as it is; the new order is lost.\nCancel: keep the "
        "volume open.",
        folders.size(), Plural(folders.size()), document.DiskText().c_str(),
        folders.size() == 1 ? "is" : "are", names.c_str(), folders.size() == 1 ? "it" : "them",
        folders.size() == 1 ? "its table" : "their tables");
    switch (GetUiServices().ShowMessage(question, MessageIcon::Question,
                                        MessageButtons::SaveDiscardCancel)) {
    case AnswerYes: {
        std::string error;
        bool saved = false;
        {
            WaitCursor wait;
            saved = SaveTablesOf(document, folders, error);
        }
        undo.Forget(folders);
        if (!saved) {
            GetUiServices().ShowMessage(error, MessageIcon::Error, MessageButtons::Ok);
            return false;
        }
        unsaved.Record(folders);
        RefreshUnsavedMarks(root);
        return true;
    }
    case AnswerNo:
        return true;
    default:
        return false;
    }
}
