#include "app/ravelin_app.h"

#include "app/about_dlg.h"
#include "app/main_frame.h"
#include "app/qt_ui_services.h"
#include "app/settings.h"
#include "app/tool_dialogs.h"
#include "app/update_schedule.h"
#include "engine/drive.h"
#include "look/icons.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "tasks/updater.h"
#include "tasks/updates_dlg.h"
#include "view/folder_tree.h"
#include "view/ravelin_view.h"

#include <QApplication>
#include <QLocalServer>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

CRavelinApp* theApp = nullptr;

// A new QApplication, unless one exists already (then null).
std::unique_ptr<QApplication> NewApplicationIfNone(int& argc, char** argv) {
    if (QCoreApplication::instance()) {
        return nullptr;
    }
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

// The theme is built with the object (after the application), from the colours of this moment.
CRavelinApp::CRavelinApp(int& argc, char** argv)
    : ownedApplication(NewApplicationIfNone(argc, argv)) {
    QCoreApplication::setApplicationName("Ravelin");
    QGuiApplication::setDesktopFileName("ravelin");
    InitResources();
    theApp = this;
}

CRavelinApp::~CRavelinApp() {
    // The windows go before the task manager and the theme they use.
    ReleaseWindows();
    if (uiServices) {
        SetUiServices(nullptr);
    }
    if (theApp == this) {
        theApp = nullptr;
    }
}

CRavelinApp* CRavelinApp::Instance() {
    return theApp;
}

CRavelinView* CRavelinApp::View() const {
    return frame ? frame->View() : nullptr;
}

int CRavelinApp::ClassifySystem(const std::string& sysname, const std::string& release,
                                unsigned& major, unsigned& minor, unsigned& build) {
    major = minor = build = 0;
    if (sysname != "Linux") {
        return OsUnknown;
    }
    if (std::sscanf(release.c_str(), "%u.%u.%u", &major, &minor, &build) < 2) {
        return OsUnknown;
    }
    // 2.6 brought what the device layer relies on (exclusive opens of block devices,
    // mountinfo, udev).
    return (major > 2 || (major == 2 && minor >= 6)) ? OsSupported : OsTooOld;
}

std::string CRavelinApp::RefusalText(int kind, unsigned major, unsigned minor, unsigned build) {
    if (kind == OsTooOld) {
        return FormatText("Sadly, your OS seems to be too old to run this program.\r\nYou will "
                          "need at least Windows 98 or NT4 to make it work.\r\nThe version "
                          "reported by your OS was: %u.%u build %u",
                          major, minor, build & 0xFFFF);
    }
    if (kind == OsUnknown) {
        return "This program didn't manage to guess under which OS you are running\r\nit and "
               "therefore will cease all activities now to avoid any potentially\r\nharmful or "
               "otherwise unexpected behaviour.";
    }
    return {};
}

void CRavelinApp::RaiseMainWindow() {
    if (!frame) {
        return;
    }
    // Minimise, hide, show and restore: brings it back from minimised or hidden.
    frame->showMinimized();
    frame->hide();
    frame->show();
    frame->showNormal();
    frame->raise();
    frame->activateWindow();
}

bool CRavelinApp::InitInstance(const StartOptions& options) {
    // 1. System check.
    if (options.checkSystem) {
        utsname name{};
        unsigned major = 0, minor = 0, build = 0;
        osKind = uname(&name) == 0 ? ClassifySystem(name.sysname, name.release, major, minor, build)
                                   : OsUnknown;
        if (osKind != OsSupported) {
            QMessageBox box(osKind == OsTooOld ? QMessageBox::Information : QMessageBox::Warning,
                            "Ravelin Error",
                            QString::fromStdString(RefusalText(osKind, major, minor, build))
                                .replace("\r\n", "\n"),
                            QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            return false;
        }
    } else {
        osKind = OsSupported;
    }
    // 2. Single instance (per user and display). A hand-over that fails starts a window of
    // its own.
    const QString instance =
        InstancePath(options.instanceName.isEmpty() ? InstanceName() : options.instanceName);
    if (!instance.isEmpty()) {
        const HandOver handOver = HandOverToRunningInstance(instance, options.openPath);
        if (handOver == HandOver::Done) {
            return false;
        }
        ListenForOtherStarts(instance, handOver == HandOver::NoneRunning);
    }
    // 4. INI path.
    iniPath = options.iniPath.empty() ? DefaultIniPath() : options.iniPath;
    Settings::SetIniPath(iniPath);
    // 6. Settings.
    Settings::LoadSettings();
    settingsLoaded = true;
    // 7. Small icon.
    smallIcon = QIcon(QPixmap::fromImage(LoadIconImage(IDI_RAVELIN, QSize(16, 16))));
    // Message boxes of the core are shown by Qt from now on.
    uiServices = std::make_unique<QtUiServices>();
    SetUiServices(uiServices.get());
    // 8-9. Document, frame and view.
    document = std::make_unique<Drive>();
    frame = std::make_unique<CMainFrame>(taskManager);
    auto* view = new CRavelinView(*document, colorTheme, taskManager);
    frame->SetView(view);
    connect(frame.get(), &CMainFrame::AboutRequested, this, &CRavelinApp::OnAppAbout);
    connect(frame.get(), &CMainFrame::UpdatesRequested, this, &CRavelinApp::OnUpdates);
    view->OnInitialUpdate();
    // 10. Show.
    frame->show();
    frame->repaint();
    // A device or image named on the command line, once the window is up.
    if (!options.openPath.empty()) {
        const std::string path = options.openPath;
        QTimer::singleShot(0, this, [this, path] {
            if (CRavelinView* view = View()) {
                view->OpenChosenDisk(path + "/");
            }
        });
    }
    // 11. Update check; without an update server there is nothing to ask.
    if (Settings::UpdateAllowed() && !Settings::UpdateHost().empty()) {
        CheckForUpdates(taskManager, frame->Sink(), false, UpdateScheduleFromSettings());
    }
    return true;
}

void CRavelinApp::ReleaseWindows() {
    // The frame, the view (which removes every task) and the document (which closes any open
    // volume).
    frame.reset();
    document.reset();
    instanceServer.reset();
}

int CRavelinApp::ExitInstance() {
    ReleaseWindows();
    smallIcon = QIcon();
    if (settingsLoaded) {
        Settings::SaveSettings();
    }
    if (uiServices) {
        SetUiServices(nullptr);
        uiServices.reset();
    }
    return 0;
}

int CRavelinApp::Run(const StartOptions& options) {
    int code = 0;
    if (InitInstance(options)) {
        // Quit and the close box close the frame; the loop ends with the last window.
        QApplication::setQuitOnLastWindowClosed(true);
        ScheduleScreenshot();
        code = QApplication::exec();
    }
    const int exitCode = ExitInstance();
    return code != 0 ? code : exitCode;
}

void CRavelinApp::ScheduleScreenshot() {
    // For the documentation: $RAVELIN_SCREENSHOT names a PNG file; the main window is drawn
    // into it once it has settled, then closed.
    const QString path = QString::fromLocal8Bit(qgetenv("RAVELIN_SCREENSHOT"));
    if (path.isEmpty() || !frame) {
        return;
    }
    // $RAVELIN_SCREENSHOT_FOLDER: the folder to show, as tree labels joined by '/'.
    const QStringList folder =
        QString::fromLocal8Bit(qgetenv("RAVELIN_SCREENSHOT_FOLDER")).split('/', Qt::SkipEmptyParts);
    QTimer::singleShot(1000, frame.get(), [this, folder] {
        CRavelinView* view = frame->View();
        QTreeWidgetItem* item = view ? view->folderTree->topLevelItem(0) : nullptr;
        for (const QString& label : folder) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; item && !next && i < item->childCount(); ++i) {
                if (item->child(i)->text(0).startsWith(label)) {
                    next = item->child(i);
                }
            }
            item = next;
        }
        if (item && !folder.isEmpty()) {
            view->folderTree->setCurrentItem(item);
        }
    });
    QTimer::singleShot(1500, frame.get(), [this, path] {
        frame->grab().save(path, "PNG");
        frame->close();
    });
}

void CRavelinApp::OnAppAbout() {
    AboutDlg dialog(colorTheme, smallIcon, nullptr);
    dialog.exec();
}

void CRavelinApp::OnUpdates() {
    MakeUpdatesDialog(colorTheme, smallIcon, taskManager, frame ? frame->Sink() : nullptr,
                      frame.get())
        ->exec();
}
