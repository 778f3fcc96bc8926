// The application object: owns the colour theme, the task manager, the INI path and the small
// icon; runs the start-up and shutdown sequences.
#pragma once

#include "look/color_theme.h"
#include "tasks/task.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

class CMainFrame;
class CRavelinView;
class Drive;
class QApplication;
class QLocalServer;
class QtUiServices;

// The result of the system check.
enum OsKind : int {
    OsUnknown = 0,   // not a system we know: refused
    OsSupported = 1, // Linux 2.6 or later
    OsTooOld = 3,    // refused
};

// What the start-up may be told instead of its defaults (tests, the screenshot tool).
struct StartOptions {
    std::string iniPath;  // empty: DefaultIniPath()
    QString instanceName; // empty: InstanceName()
    bool checkSystem = true;
    // A device or image to open once the window is shown; with another instance running,
    // that instance opens it.
    std::string openPath;
};

class CRavelinApp : public QObject {
    Q_OBJECT
public:
    // Creates the QApplication unless one exists already.
    CRavelinApp(int& argc, char** argv);
    ~CRavelinApp() override;

    // The one application object (null when none exists).
    static CRavelinApp* Instance();

    // The start-up sequence; false ends the program at once.
    bool InitInstance(const StartOptions& options = {});
    // The shutdown sequence; returns the exit code.
    int ExitInstance();
    // Start-up, the event loop while the main window is open, shutdown.
    int Run(const StartOptions& options = {});

    // Runs the About dialog modally.
    void OnAppAbout();
    // Runs the updates dialog modally.
    void OnUpdates();

    // Classifies a system from uname's sysname and release; fills the first three numbers of
    // the release (missing ones are 0).
    static int ClassifySystem(const std::string& sysname, const std::string& release,
                              unsigned& major, unsigned& minor, unsigned& build);
    // The refusal message of a system kind (empty for a supported one).
    static std::string RefusalText(int kind, unsigned major, unsigned minor, unsigned build);
    // The name under which the running instance listens: $RAVELIN_INSTANCE when set, else
    // InstanceNameFor the user's name and the display (or session) of this start.
    static QString InstanceName();
    // "Ravelin-USER-DISPLAY": a start on another display, session or seat is an instance of
    // its own. Characters beyond letters, digits and ".:-_" become '_'.
    static QString InstanceNameFor(const QString& user, const QString& display);
    // The folder of the single-instance socket: runtimeDir ($XDG_RUNTIME_DIR) when it is the
    // effective user's own folder of mode 0700 (not a link); otherwise tempDir + "/ravelin-UID",
    // made 0700 when missing and then checked the same way. Empty when neither is private: the
    // program then runs without the channel.
    static std::string InstanceFolder(const char* runtimeDir, const std::string& tempDir);
    // The socket's path for a name ('/' in it becomes '_'), in InstanceFolder of this
    // process's environment; empty without a private folder.
    static QString InstancePath(const QString& name);

    Drive* Document() const { return document.get(); }
    CMainFrame* Frame() const { return frame.get(); }
    CRavelinView* View() const;
    bool SettingsLoaded() const { return settingsLoaded; }

private:
    // First member: everything below may need the application.
    std::unique_ptr<QApplication> ownedApplication;

public:
    int osKind = OsUnknown;
    std::string iniPath;
    ColorTheme colorTheme;
    TaskManager taskManager;
    QIcon smallIcon;

private:
    // How a start fared with the instance already running.
    enum class HandOver {
        NoneRunning, // nothing listens at the path (or only a socket left behind)
        Done,        // the running instance, ours, took the request
        Failed,      // something listens there but is not ours, or did not take the request
    };
    // Asks a running instance of the same user to come to the front (and to open openPath when
    // given). Nothing is sent to a listener that belongs to another user.
    HandOver HandOverToRunningInstance(const QString& path, const std::string& openPath);
    // A request of another start, one line; true when it was understood.
    bool OnInstanceRequest(const QByteArray& line);
    // Listens at path; mayReplace: a socket of ours left there by an instance that ended
    // without removing it may be replaced.
    void ListenForOtherStarts(const QString& path, bool mayReplace);
    void RaiseMainWindow();
    // Destroys the frame (with its view), the document and the instance server, in that order.
    void ReleaseWindows();
    void ScheduleScreenshot();

    std::unique_ptr<QtUiServices> uiServices;
    std::unique_ptr<Drive> document;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<QLocalServer> instanceServer;
    bool settingsLoaded = false;
};
