// The main view: toolbar, folder tree, entry list, progress bar, status line and the optional
// debug text, separated by two draggable splitter bars; laid out in pixels on every resize.
#pragma once

#include "engine/view_hint.h"
#include "look/flat_splitter.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QWidget>

class ColorTheme;
class Directory;
class Drive;
class FlatHeaderCtrl;
class FolderTree;
class QAction;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolBar;
class QTreeWidget;
class QtMessageSink;
class TaskButtons;
class TaskManager;

class CRavelinView : public QWidget, public DriveObserver {
    Q_OBJECT
public:
    // Tree items keep their folder (a Directory*) in this role of column 0.
    static constexpr int kFolderRole = Qt::UserRole;
    // Sizes that are never stored: those of the view when the frame is at its minimum.
    static constexpr int kUnstoredWidth = 528;
    static constexpr int kUnstoredHeight = 206;

    CRavelinView(Drive& document, const ColorTheme& theme, TaskManager& taskManager,
                 QWidget* parent = nullptr);
    ~CRavelinView() override;

    // The one-time set-up of the panes; later calls do nothing.
    void OnInitialUpdate();
    // Hints of the document: the progress bar follows them.
    void OnUpdate(ViewHint hint, uint32_t value) override;

    bool ControlsReady() const;
    void LayoutPanes();
    // The folder of the tree's current item; null when there is none.
    Directory* SelectedFolder() const;

    // Moves a splitter to a point in the view's coordinates (the splitters' click
    // notification), clamped, then lays the panes out.
    void OnSplitterClick(const SplitterClick& click);

    // The toolbar's action of a command; null for an unknown id.
    QAction* ToolbarAction(int commandId) const;
    // The progress bar's colour as 0x00BBGGRR.
    uint32_t ProgressColour() const { return progressColour; }

    Drive& GetDocument() const { return document; }

    // Panes, in the order of their creation.
    QLabel* statusText = nullptr;
    QFrame* toolbarFrame = nullptr;
    QProgressBar* progressBar = nullptr;
    QPlainTextEdit* debugEdit = nullptr;
    QTreeWidget* entryList = nullptr;
    FolderTree* folderTree = nullptr;
    QToolBar* toolbar = nullptr;
    QList<QIcon> treeImages;
    QList<QIcon> listImages;
    QList<QIcon> toolbarImages;
    FlatSplitter* hSplitter = nullptr;
    FlatSplitter* vSplitter = nullptr;
    int splitX = -1;
    int splitY = -1;
    QFont debugFont;
    FlatHeaderCtrl* headerCtrl = nullptr;
    // The resume, suspend and abort buttons with their task menus.
    TaskButtons* taskButtons = nullptr;
    // Set once the one-time set-up has finished (the frame records moves only from then on).
    bool viewReady = false;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreatePanes();
    void BuildImageLists();
    void CreateSplitters();
    void InsertColumns();
    void CreateToolbar();
    void RestoreWindowPlacement();
    void SetProgressColour(uint32_t colour);
    // The task manager's activity reports go to OnTasksActivity (until this view goes).
    void ListenForTaskActivity();
    void OnTasksActivity(uintptr_t idle, intptr_t count);

    Drive& document;
    const ColorTheme& colorTheme;
    TaskManager& taskManager;
    QtMessageSink* activitySink = nullptr;
    uint32_t progressColour = 0;
};
