// Times the desktop program's Sort and Save on a big folder: SortFolder (the sort, the tree's
// marks and the list filled again from the model, then painted) and SaveFolder (rebuild,
// journal, write, read-back), alternating descending and ascending long-name sorts so that
// every run moves every entry. The image is written: give it a copy.
// Usage: view_sort_bench IMAGE FOLDER-NAME (offscreen: QT_QPA_PLATFORM=offscreen).

#include "app/settings.h"
#include "app/sort_settings.h"
#include "bench_window.h"
#include "engine/directory.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "platform/ui_services.h"
#include "tasks/task.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/playlist_drag.h"
#include "view/ravelin_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

// Message boxes would wait for a user: print them instead.
class PrintedUi : public UiServices {
public:
    int ShowMessage(const std::string& text, MessageIcon, MessageButtons) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        ++messages;
        return AnswerOk;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    int messages = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE FOLDER-NAME\n", argv[0]);
        return 2;
    }
    PrintedUi ui;
    SetUiServices(&ui);
    Settings::ResetToDefaults();
    Settings::SetSortMethod(true);
    BenchWindow window;
    CRavelinView* view = window.view;
    if (!view->OpenChosenDisk(std::string(argv[1]) + "/")) {
        return 1;
    }
    if (QTreeWidgetItem* item = window.TopFolderItem(argv[2])) {
        view->folderTree->setCurrentItem(item);
    }
    Directory* big = view->SelectedFolder();
    if (!big || big->HasFlag(DirEntry::Root)) {
        std::fprintf(stderr, "no folder %s in the root\n", argv[2]);
        return 1;
    }
    // Start from ascending order (unmeasured), so that every run below moves every entry.
    Settings::SetAscending(true);
    SelectComparators();
    view->SortFolder(false);
    if (view->Unsaved().IsUnsaved(*big) && !view->SaveFolder(false)) {
        return 1;
    }
    const int runs = 5;
    double sortBest = 1e12, sortWorst = 0, saveBest = 1e12, saveWorst = 0, markBest = 1e12;
    for (int i = 0; i < runs; ++i) {
        Settings::SetAscending(i % 2 == 1); // descending first
        SelectComparators();
        QElapsedTimer timer;
        timer.start();
        view->SortFolder(false);
        view->entryList->viewport()->repaint();
        const double sort = Ms(timer);
        sortBest = std::min(sortBest, sort);
        sortWorst = std::max(sortWorst, sort);
        if (!view->Unsaved().IsUnsaved(*big)) {
            std::fprintf(stderr, "the sort moved nothing\n");
            return 1;
        }
        timer.restart();
        if (!view->SaveFolder(false)) {
            return 1;
        }
        const double save = Ms(timer);
        saveBest = std::min(saveBest, save);
        saveWorst = std::max(saveWorst, save);
        // A saved folder is compared whole: entries, slot counts and table bytes.
        timer.restart();
        if (view->Unsaved().IsUnsaved(*big)) {
            std::fprintf(stderr, "saved, but still unsaved\n");
            return 1;
        }
        markBest = std::min(markBest, Ms(timer));
    }
    // The engine's sort alone, ending in the saved (descending) order.
    double engineBest = 1e12;
    for (int i = 0; i < 4; ++i) {
        Settings::SetAscending(i % 2 == 0);
        SelectComparators();
        QElapsedTimer timer;
        timer.start();
        big->Sort(CurrentSortOptions());
        engineBest = std::min(engineBest, Ms(timer));
    }
    std::printf("SortFolder of %zu entries, list painted: %.1f-%.1f ms (best-worst of %d)\n",
                big->children.size(), sortBest, sortWorst, runs);
    std::printf("  of which the engine's Directory::Sort: %.1f ms (best of 4)\n", engineBest);
    std::printf("telling that the saved folder is not unsaved (a whole comparison): %.2f ms\n",
                markBest);
    std::printf("SaveFolder of its table (%u slots, journal and read-back): %.1f-%.1f ms "
                "(best-worst of %d)\n",
                big->slotCount, saveBest, saveWorst, runs);
    // A drag in playlist mode: the first move renumbers every row; the drop renames them all,
    // sorts by short name and (Auto Save) writes the table.
    view->OnPlaylistMode();
    Settings::SetAutoSave(true);
    QTreeView* list = view->entryList;
    list->selectionModel()->select(view->EntryModel()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->doItemsLayout();
    const QPoint second = list->visualRect(view->EntryModel()->index(1, 0)).center();
    QElapsedTimer timer;
    timer.start();
    view->Drag()->Start(0);
    view->Drag()->Move(second);
    list->viewport()->repaint();
    const double move = Ms(timer);
    timer.restart();
    view->Drag()->Drop();
    list->viewport()->repaint();
    const double drop = Ms(timer);
    std::printf("playlist drag of row 1 to row 2 of %d rows: the move (every row renumbered) "
                "%.1f ms, the drop (renames, sort, save) %.1f ms\n",
                view->EntryModel()->rowCount(), move, drop);
    view->OnDiskClose();
    return ui.messages == 0 ? 0 : 1;
}
