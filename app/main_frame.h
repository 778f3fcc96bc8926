// The main window: the menu, the one view, the minimum size, the recorded position and the
// outcome of an update check.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <string>

class CRavelinView;
class MessageSink;
class QMenu;
class QMimeData;
class QtMessageSink;
class TaskManager;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(TaskManager& taskManager, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Makes the view the window's content (the frame owns it).
    void SetView(CRavelinView* view);
    CRavelinView* View() const { return view; }

    // The menu's action of a command id; null when the menu has none.
    QAction* CommandAction(int commandId) const;

    // Where the task worker posts WM_UPDATE_DONE, WM_UPDATE_FAILED and WM_DISK_TASK_ENDED.
    MessageSink* Sink() const;

    // lParam of WM_UPDATE_DONE: the latest version (major << 16 | minor), 0 for none.
    void OnUpdateDone(intptr_t lParam);
    // lParam of WM_UPDATE_FAILED: the check's error value.
    void OnUpdateFailed(intptr_t lParam);

    // The address shown to get a newer version: the "DownloadPage" setting, else the update
    // server's download folder; empty when neither is known.
    static QString DownloadPageUrl();

Q_SIGNALS:
    void AboutRequested();
    void UpdatesRequested();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateMenus();
    // Greys the menu commands that need a volume while none is open.
    void OnVolumeOpenChanged(bool open);
    // File > Recent Images: the images opened last, newest first.
    void FillRecentImages();
    void OpenImage(const std::string& path);
    // The one regular file a drag carries; empty when it carries anything else.
    static QString DroppedImage(const QMimeData* data);
    // Keeps the window's outer size at least Settings::MainMinimumSize().
    void ApplyMinimumTrackingSize();

    TaskManager& taskManager;
    CRavelinView* view = nullptr;
    QtMessageSink* sink = nullptr;
    QMenu* recentMenu = nullptr;
};
