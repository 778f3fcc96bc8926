// The main view: toolbar, folder tree, entry list, progress bar, status line and the optional
// debug text, separated by two draggable splitter bars; laid out in pixels on every resize.
#pragma once

#include "engine/view_hint.h"
#include "look/flat_splitter.h"
#include "view/undo_history.h"
#include "view/unsaved_changes.h"

#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_map>

class ColorTheme;
class DebugTextLoader;
class Directory;
class Drive;
class EntryCommands;
class EntryListModel;
class FlatHeaderCtrl;
class FolderTree;
class FolderTreeItems;
class MessageSink;
class OptionsMenus;
class PlaylistDrag;
class QAction;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QModelIndex;
class QToolBar;
class QTreeView;
class QTreeWidgetItem;
class QtMessageSink;
class TaskButtons;
class TaskManager;

// The top-left corner of a window of outer size placed at topLeft, moved as little as needed to
// keep it inside the available screen area; a window bigger than the area keeps its top-left
// corner (caption and menu) on it.
QPoint KeepOnScreen(const QRect& available, QPoint topLeft, QSize outer);
// The outer size a window is given on that area: at most the area, at least the minimum.
QSize FitOnScreen(const QRect& available, QSize outer, QSize minimum);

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

    // Open command: the disk selection dialog, then the chosen disk.
    void OnDiskOpen();
    // Closes any open volume, then opens the one named by a chosen disk text (a device or
    // image path followed by '/'), fills the tree and selects the root. On failure the cause
    // is shown (error 61222) and the panes stay empty.
    bool OpenChosenDisk(const std::string& chosenDiskText);
    // Close command: asks about unsaved folders, then empties every pane and closes the volume.
    void OnDiskClose();
    // Reads the open volume again from the disk (asking first about unsaved folders).
    void OnDiskReload();
    // Shows a folder's entries and its counts line (and its debug text when the panel is on).
    void FillList(Directory* folder);
    // Double click on a list row: properties of a file, into a folder, or one level up.
    void OnListDoubleClick(const QModelIndex& index);
    // Debug command: switches the panel; true when it is now on.
    bool OnDebug();
    // The panel's text for a folder: volume analysis, directory analysis, raw table dump.
    void ShowDebugText(Directory* folder);
    // True while a long debug text is still being put into the panel.
    bool DebugTextLoading() const;
    // The text of the 61222 box after a failed open of this chosen disk text.
    std::string OpenFailureText(const std::string& chosenDiskText) const;

    // Sort command (shortNamesOnly false) and the sort after a playlist drop: sorts the selected
    // folder in memory (recursively by "SortRecursive" unless shortNamesOnly) and redraws its
    // sub-folders' tree items and its rows.
    void SortFolder(bool shortNamesOnly);
    // Save command (afterDrop false) and the auto save after a drop: writes the selected folder's
    // table (and by "SaveRecursive", unless afterDrop, those below it). False when nothing was
    // written; the cause has been shown.
    bool SaveFolder(bool afterDrop);
    // Playlist mode command: switches the mode, the first column and the list.
    void OnPlaylistMode();
    // Extensions command: the playlist extensions dialog, then the list again.
    void OnPlaylistExtensions();
    // Before the volume goes (Close, Open, exit): when folders are unsaved, asks Save / Discard
    // / Cancel. True when the volume may go (nothing unsaved, saved, or discarded).
    bool SaveOrDiscardChanges();
    UnsavedChanges& Unsaved() { return unsaved; }
    // What Undo and Redo put back: the in-memory changes, until their folders are saved.
    UndoHistory& History() { return undo; }
    void OnUndo();
    void OnRedo();
    // Marks the tree items of start and every folder below it that are unsaved, and the
    // window's title.
    void RefreshUnsavedMarks(Directory* start);
    // The window's title: "card.img — Ravelin", with " *" while a folder is unsaved; "Ravelin"
    // without a volume.
    void UpdateTitle();
    // The Sort button's image: 2 for long names (always on exFAT), 3 for short names.
    void UpdateSortButtonImage();
    // The first column as playlist mode ("Nb.", 80 pixels) or not ("Short Name ", 122) shows
    // it; nothing changes when it already is.
    void ShowFirstColumn(bool playlist);
    OptionsMenus* Options() const { return optionsMenus; }
    PlaylistDrag* Drag() const { return playlistDrag; }

    EntryListModel* EntryModel() const { return entryModel; }
    FolderTreeItems& TreeItems() const { return *treeItems; }
    // Where the sector tasks started from the disk dialog report their end: a normal end
    // (done or aborted) and a failure.
    MessageSink* TaskDoneSink() const;
    MessageSink* TaskFailedSink() const;
    // The last task outcome shown in the status line (empty when none).
    const QString& LastTaskOutcome() const { return lastTaskOutcome; }

    // Panes, in the order of their creation.
    QLabel* statusText = nullptr;
    // While background tasks run: the first one's text and its progress, at the right of the
    // status line.
    QLabel* taskText = nullptr;
    QProgressBar* taskBar = nullptr;
    QFrame* toolbarFrame = nullptr;
    QProgressBar* progressBar = nullptr;
    QPlainTextEdit* debugEdit = nullptr;
    QTreeView* entryList = nullptr;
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
    // The context menu, Remove LFN, label renames and the Properties command.
    EntryCommands* entryCommands = nullptr;
    // Set once the one-time set-up has finished (the frame records moves only from then on).
    bool viewReady = false;

Q_SIGNALS:
    // A double click on a file asks for the Properties command.
    void PropertiesRequested();
    // A volume was opened or closed: the commands that need one follow.
    void VolumeOpenChanged(bool open);
    // After every change, save, undo or redo: whether Undo and Redo have anything to do.
    void UndoChanged(bool canUndo, bool canRedo);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreatePanes();
    // Empties every pane and closes the volume, without a question.
    void ClosePanes();
    // The Sort, Save and Playlist buttons and their drop-down menus.
    void ConnectFolderCommands();
    void BuildImageLists();
    void CreateSplitters();
    void InsertColumns();
    void CreateToolbar();
    void RestoreWindowPlacement();
    void SetProgressColour(uint32_t colour);
    // The task manager's activity reports go to OnTasksActivity (until this view goes).
    void ListenForTaskActivity();
    // The sinks of WM_DISK_TASK_ENDED (made with the panes).
    void ListenForTaskEnds();
    void OnTasksActivity(uintptr_t idle, intptr_t count);
    void OnTreeCurrentChanged(QTreeWidgetItem* current);
    // While a volume opens: the other events of the window, every 30 ms.
    void KeepWindowAlive();
    void OnDiskTaskEnded(uintptr_t taskId, intptr_t result, bool failed);
    void RememberTask(uint16_t id, const std::string& name, bool backup);
    // After Undo or Redo: the tree, the marks and the list show the folders put back.
    void ShowRestoredFolders(const std::vector<Directory*>& folders);
    // The status line's task text and bar follow the tasks started here (polled while any
    // runs); they hide when none is left.
    void ShowRunningTasks();
    // A notification through the desktop (notify-send) when the window is not the active one.
    void NotifyDesktop(const QString& text);

    Drive& document;
    const ColorTheme& colorTheme;
    TaskManager& taskManager;
    QtMessageSink* activitySink = nullptr;
    uint32_t progressColour = 0;
    EntryListModel* entryModel = nullptr;
    std::unique_ptr<FolderTreeItems> treeItems;
    QtMessageSink* taskDoneSink = nullptr;
    QtMessageSink* taskFailedSink = nullptr;
    DebugTextLoader* debugLoader = nullptr;
    // Set while a volume is being opened: a second open (from another start) waits its turn
    // in pendingOpen.
    bool opening = false;
    std::string pendingOpen;
    QElapsedTimer eventClock;
    // Names of the sector tasks started from here, by task id.
    struct TaskName {
        std::string name;
        bool backup;
    };
    std::unordered_map<uint16_t, TaskName> taskNames;
    QTimer* taskPoll = nullptr;
    QString lastTaskOutcome;
    UnsavedChanges unsaved;
    UndoHistory undo;
    OptionsMenus* optionsMenus = nullptr;
    PlaylistDrag* playlistDrag = nullptr;
};
