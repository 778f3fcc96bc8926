#include "app/main_frame.h"

#include "app/qt_message_sink.h"
#include "app/settings.h"
#include "engine/utilities.h"
#include "look/icons.h"
#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "tasks/close_check.h"
#include "tasks/task.h"
#include "tasks/updater.h"
#include "view/entry_commands.h"
#include "view/ravelin_view.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenuBar>
#include <QResizeEvent>
#include <QUrl>

#include <algorithm>

CMainFrame::CMainFrame(TaskManager& taskManager, QWidget* parent)
    : QMainWindow(parent), taskManager(taskManager) {
    // The window's class name: a second start looks for the running instance by it.
    setObjectName("Ravelin");
    setWindowTitle(QString::fromUtf8(LoadString(IDS_APP_TITLE)));
    setWindowIcon(QIcon(IconPath(IDI_RAVELIN)));
    ApplyMinimumTrackingSize();
    CreateMenus();
    sink = new QtMessageSink(
        [this](uint32_t message, uintptr_t, intptr_t lParam) {
            if (message == WM_UPDATE_DONE) {
                OnUpdateDone(lParam);
            } else if (message == WM_UPDATE_FAILED) {
                OnUpdateFailed(lParam);
            }
            // WM_DISK_TASK_ENDED: nothing to do.
        },
        this);
}

CMainFrame::~CMainFrame() {
    // The view goes first (it uses the frame's task manager as well).
    delete view;
    view = nullptr;
    // The sink goes with this frame and the update check posts to it: no task may outlive it.
    // (The view has removed every task already when there was one.)
    taskManager.RemoveAll(-1);
}

void CMainFrame::SetView(CRavelinView* newView) {
    view = newView;
    setCentralWidget(view);
    if (!view) {
        return;
    }
    connect(CommandAction(ID_DISK_OPEN), &QAction::triggered, view, &CRavelinView::OnDiskOpen);
    connect(CommandAction(ID_DISK_CLOSE), &QAction::triggered, view, &CRavelinView::OnDiskClose);
    connect(CommandAction(ID_FOLDER_SORT), &QAction::triggered, view,
            [this] { view->SortFolder(false); });
    connect(CommandAction(ID_FOLDER_SAVE), &QAction::triggered, view,
            [this] { view->SaveFolder(false); });
    QAction* debug = CommandAction(ID_DEBUG);
    debug->setCheckable(true);
    debug->setChecked(false);
    connect(debug, &QAction::triggered, view,
            [this, debug] { debug->setChecked(view->OnDebug()); });
    connect(view, &CRavelinView::PropertiesRequested, CommandAction(ID_FILE_PROPERTIES),
            &QAction::trigger);
    connect(CommandAction(ID_FILE_PROPERTIES), &QAction::triggered, view->entryCommands,
            &EntryCommands::OnProperties);
}

void CMainFrame::CreateMenus() {
    struct Item {
        int command; // 0: separator
        const char* text;
    };
    struct Menu {
        const char* title;
        std::initializer_list<Item> items;
    };
    const Menu menus[] = {
        {MenuText::kFile,
         {{ID_FILE_PROPERTIES, MenuText::kProperties},
          {0, nullptr},
          {ID_APP_EXIT, MenuText::kQuit}}},
        {MenuText::kDisk, {{ID_DISK_OPEN, MenuText::kOpen}, {ID_DISK_CLOSE, MenuText::kClose}}},
        {MenuText::kFolder, {{ID_FOLDER_SORT, MenuText::kSort}, {ID_FOLDER_SAVE, MenuText::kSave}}},
        {MenuText::kDisplay, {{ID_DEBUG, MenuText::kDebug}}},
        {MenuText::kHelp,
         {{ID_UPDATES, MenuText::kUpdates}, {0, nullptr}, {ID_APP_ABOUT, MenuText::kAbout}}},
    };
    for (const Menu& menu : menus) {
        QMenu* popup = menuBar()->addMenu(QString::fromUtf8(menu.title));
        for (const Item& item : menu.items) {
            if (item.command == 0) {
                popup->addSeparator();
                continue;
            }
            QAction* action = popup->addAction(QString::fromUtf8(item.text));
            action->setProperty("commandId", item.command);
        }
    }
    connect(CommandAction(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
    connect(CommandAction(ID_APP_ABOUT), &QAction::triggered, this, &CMainFrame::AboutRequested);
    connect(CommandAction(ID_UPDATES), &QAction::triggered, this, &CMainFrame::UpdatesRequested);
}

QAction* CMainFrame::CommandAction(int commandId) const {
    for (QAction* top : menuBar()->actions()) {
        if (!top->menu()) {
            continue;
        }
        for (QAction* action : top->menu()->actions()) {
            if (action->property("commandId").toInt() == commandId) {
                return action;
            }
        }
    }
    return nullptr;
}

MessageSink* CMainFrame::Sink() const {
    return sink;
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    ApplyMinimumTrackingSize();
    // A hidden window is being created or placed: Qt hands it the moves made meanwhile only
    // when it is shown, and those are not the user's.
    if (!view || !view->viewReady || !isVisible()) {
        return;
    }
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return;
    }
    // The outer top-left corner, in the terms move() takes it back at the next start.
    Settings::SetMainPosition({pos().x(), pos().y()});
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyMinimumTrackingSize();
}

void CMainFrame::ApplyMinimumTrackingSize() {
    // The minimum is the window's outer size; Qt's minimum size leaves out the border and
    // caption that the window system adds (known once the window is shown).
    const SizePair minimum = Settings::MainMinimumSize();
    const QRect outer = frameGeometry();
    const int borderW = std::max(0, outer.width() - width());
    const int borderH = std::max(0, outer.height() - height());
    const QSize wanted(std::max(0, minimum.width - borderW), std::max(0, minimum.height - borderH));
    if (minimumSize() != wanted) {
        setMinimumSize(wanted);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Unsaved folders are saved or given up first; Cancel keeps the window.
    if (CheckTasksBeforeClose(taskManager, true) && (!view || view->SaveOrDiscardChanges())) {
        if (view) {
            view->CloseForExit();
        }
        event->accept();
    } else {
        event->ignore();
    }
}

QString CMainFrame::DownloadPageUrl() {
    const std::string page = Settings::DownloadPage();
    if (!page.empty()) {
        return QString::fromStdString(page);
    }
    const std::string host = Settings::UpdateHost();
    if (!host.empty()) {
        const std::string server = UpdateServerAddress(host);
        if (!server.empty()) {
            return QString::fromStdString(server + "/software/file/Ravelin/");
        }
    }
    return {};
}

void CMainFrame::OnUpdateDone(intptr_t lParam) {
    const uint32_t latest = static_cast<uint32_t>(lParam);
    if (latest == 0) {
        return;
    }
    const uint32_t running = GetProgramVersion();
    const std::string text = FormatInserts(
        LoadString(IDS_NEW_VERSION), {std::to_string(static_cast<uint16_t>(running >> 16)),
                                      std::to_string(static_cast<uint16_t>(running & 0xFFFF)),
                                      std::to_string(static_cast<uint16_t>(latest >> 16)),
                                      std::to_string(static_cast<uint16_t>(latest & 0xFFFF))});
    if (GetUiServices().ShowMessage(text, MessageIcon::Information, MessageButtons::YesNo) ==
        AnswerYes) {
        const QString url = DownloadPageUrl();
        if (!url.isEmpty()) {
            QDesktopServices::openUrl(QUrl(url));
        }
    }
}

void CMainFrame::OnUpdateFailed(intptr_t lParam) {
    const std::string cause = UpdateErrorText(static_cast<int32_t>(lParam));
    GetUiServices().ShowMessage(FormatString(IDS_UPDATE_FAILED, cause.c_str()),
                                MessageIcon::Warning, MessageButtons::Ok);
}
