// Times what the desktop program does with a big folder: opening the volume, filling the entry
// list with the folder (FillList) against the same fill of a bare model holding the same
// strings, and the debug panel's text for the folder.
// Usage: view_fill_bench IMAGE FOLDER-NAME (offscreen: QT_QPA_PLATFORM=offscreen).

#include "app/main_frame.h"
#include "app/settings.h"
#include "bench_window.h"
#include "engine/directory.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "tasks/task.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/list_rows.h"
#include "view/ravelin_view.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>

#include <array>
#include <cstdio>
#include <vector>

namespace {

// The least a model can do: three ready strings per row.
class BareModel : public QAbstractTableModel {
public:
    void Set(std::vector<std::array<QString, 3>> newRows) {
        beginResetModel();
        rows = std::move(newRows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? QVariant(rows[index.row()][index.column()]) : QVariant();
    }

private:
    std::vector<std::array<QString, 3>> rows;
};

// Best of a few runs of fill, each followed by a paint of the list.
template <typename Fill> double BestOf(int runs, QTreeView* list, Fill fill) {
    double best = 1e12;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fill();
        list->viewport()->repaint();
        best = std::min(best, Ms(timer));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE FOLDER-NAME\n", argv[0]);
        return 2;
    }
    Settings::ResetToDefaults();
    BenchWindow window;
    CRavelinView* view = window.view;

    QElapsedTimer timer;
    // The engine's part alone: the same open without a view.
    timer.start();
    {
        Drive bare;
        if (!bare.OpenDisk(argv[1], std::string(argv[1]) + "/", DriveAccess::ReadOnly)) {
            return 1;
        }
    }
    const double engineOpen = Ms(timer);
    // The longest time the window's events waited during the open, seen by a 5 ms timer.
    QTimer ticker;
    ticker.setInterval(5);
    QElapsedTimer sinceTick;
    double longestWait = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestWait = std::max(longestWait, Ms(sinceTick));
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    timer.restart();
    if (!view->OpenChosenDisk(std::string(argv[1]) + "/")) {
        return 1;
    }
    const double open = Ms(timer);
    longestWait = std::max(longestWait, Ms(sinceTick));
    ticker.stop();
    QTreeWidgetItem* bigItem = window.TopFolderItem(argv[2]);
    if (!bigItem) {
        std::fprintf(stderr, "no folder %s in the root\n", argv[2]);
        return 1;
    }
    Directory* big = FolderTreeItems::FolderOf(bigItem);
    const int runs = 5;
    const double fill = BestOf(runs, view->entryList, [&] { view->FillList(big); });
    const int rows = view->EntryModel()->rowCount();

    std::vector<std::array<QString, 3>> strings;
    for (const auto& child : big->children) {
        strings.push_back({QString::fromStdString(child->shortName),
                           QString::fromStdString(child->longName),
                           QString::fromUtf8(child->GetTypeText())});
    }
    QElapsedTimer rowsTimer;
    rowsTimer.start();
    std::vector<ListRow> rowsOnly;
    AddListRows(*big, rowsOnly, false);
    const double rowsMs = Ms(rowsTimer);
    // The entry model's part: its reset with the rows ready, and a paint of the list alone.
    const double modelOnly = BestOf(runs, view->entryList, [&] {
        std::vector<ListRow> copy = rowsOnly;
        view->EntryModel()->SetRows(std::move(copy), false);
    });
    const double paintOnly = BestOf(runs, view->entryList, [] {});
    // The bare list stands in the entry list's place in the same window, with its column widths:
    // a window of its own is never exposed offscreen, and a list that is not exposed paints
    // nothing (its model is never asked for a string).
    QTreeView bareList(view->entryList->parentWidget());
    BareModel bare;
    bareList.setModel(&bare);
    bareList.setUniformRowHeights(true);
    bareList.setRootIsDecorated(false);
    bareList.setGeometry(view->entryList->geometry());
    bareList.show();
    bareList.raise();
    for (int column = 0; column < 3; ++column) {
        bareList.setColumnWidth(column, view->entryList->columnWidth(column));
    }
    const double bareFill = BestOf(runs, &bareList, [&] { bare.Set(strings); });
    // The same, with the copy of the strings out of the entries that such a model needs.
    const double bareCopyFill = BestOf(runs, &bareList, [&] {
        std::vector<std::array<QString, 3>> copied;
        copied.reserve(big->children.size());
        for (const auto& child : big->children) {
            copied.push_back({QString::fromStdString(child->shortName),
                              QString::fromStdString(child->longName),
                              QString::fromUtf8(child->GetTypeText())});
        }
        bare.Set(std::move(copied));
    });

    timer.restart();
    const size_t analysisLength = big->GetDirectoryAnalysis().size();
    const double analysis = Ms(timer);
    // The debug text: the call itself, then the event loop's turns that add the rest.
    double debugCall = 1e12, longestTurn = 0, debugTotal = 1e12;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer total;
        total.start();
        timer.restart();
        view->ShowDebugText(big);
        view->debugEdit->viewport()->repaint();
        debugCall = std::min(debugCall, Ms(timer));
        while (view->DebugTextLoading()) {
            timer.restart();
            QApplication::processEvents();
            longestTurn = std::max(longestTurn, Ms(timer));
        }
        debugTotal = std::min(debugTotal, Ms(total));
    }
    std::printf("open (with tree and root list): %.1f ms; the engine's open and close alone: "
                "%.1f ms; the longest wait of the window's events meanwhile: %.1f ms\n",
                open, engineOpen, longestWait);
    std::printf("FillList of %d entries: %.2f ms (best of %d)\n", rows, fill, runs);
    std::printf("  of which the rows (AddListRows): %.2f ms\n", rowsMs);
    std::printf("  the entry model's reset with the rows ready, list painted: %.2f ms; a paint "
                "alone: %.2f ms\n",
                modelOnly, paintOnly);
    std::printf("bare model fill, same strings ready: %.2f ms (best of %d)\n", bareFill, runs);
    std::printf("bare model fill, strings copied from the entries: %.2f ms (best of %d)\n",
                bareCopyFill, runs);
    std::printf("debug text of %u slots (%lld characters): the call %.1f ms, the longest "
                "event-loop turn after it %.1f ms, all in place after %.1f ms (best of %d)\n",
                big->slotCount,
                static_cast<long long>(view->debugEdit->document()->characterCount()), debugCall,
                longestTurn, debugTotal, runs);
    std::printf("  of which the directory analysis (%zu characters): %.1f ms\n", analysisLength,
                analysis);
    return 0;
}
