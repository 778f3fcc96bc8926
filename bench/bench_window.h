// The main window with its view as the desktop program sets it up, for the view benchmarks.
#pragma once

#include "app/main_frame.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "tasks/task.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/ravelin_view.h"

#include <QApplication>
#include <QElapsedTimer>

#include <string>

struct BenchWindow {
    Drive document;
    ColorTheme theme;
    TaskManager tasks;
    CMainFrame frame{tasks};
    CRavelinView* view = nullptr;

    BenchWindow() {
        view = new CRavelinView(document, theme, tasks);
        frame.SetView(view);
        view->OnInitialUpdate();
        frame.show();
        QApplication::processEvents();
    }

    // The tree item of a folder of the root by its long name; null when there is none.
    QTreeWidgetItem* TopFolderItem(const std::string& name) const {
        QTreeWidgetItem* root = view->folderTree->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == QString::fromStdString(name + "\\")) {
                return root->child(i);
            }
        }
        return nullptr;
    }
};

inline double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}
