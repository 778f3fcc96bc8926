/*
 * Builds the main window around one CRavelinView. The menu bar is made from a static table, and
 * each command's QAction carries its id in a "commandId" property; CommandAction finds actions by
 * that id, which lets SetView wire them to the view. The view reports whether a volume is open and
 * whether undo and redo are possible, and the frame enables the matching actions. Window events
 * keep the minimum outer size, record the position, accept dropped image files and ask the view
 * before closing. The message sink delivers the results of an update check to OnUpdateDone and
 * OnUpdateFailed.
 */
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
#include "view/volume_access.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QResizeEvent>
#include <QTimer>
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
    // An image file dropped onto the window opens.
    setAcceptDrops(true);
    // The sink's callback dispatches by message id. lParam carries the latest version or the error
    // value, and the wParam value is not used.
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
    // A null view clears the central widget and makes no connections.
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
    // The check mark follows what OnDebug returns, not Qt's own toggle, so the view decides the
    // state.
    connect(debug, &QAction::triggered, view,
            [this, debug] { debug->setChecked(view->OnDebug()); });
    // A request from the view triggers the menu action, so both routes reach OnProperties through
    // the one action connection below.
    connect(view, &CRavelinView::PropertiesRequested, CommandAction(ID_FILE_PROPERTIES),
            &QAction::trigger);
    connect(CommandAction(ID_FILE_PROPERTIES), &QAction::triggered, view->entryCommands,
            &EntryCommands::OnProperties);
    connect(CommandAction(ID_DISK_RELOAD), &QAction::triggered, view, &CRavelinView::OnDiskReload);
    connect(view, &CRavelinView::VolumeOpenChanged, this, &CMainFrame::OnVolumeOpenChanged);
    // Brings the volume commands in line with the view as it is now; later changes arrive through
    // VolumeOpenChanged.
    OnVolumeOpenChanged(VolumeIsOpen(view->GetDocument()));
    connect(CommandAction(ID_EDIT_UNDO), &QAction::triggered, view, &CRavelinView::OnUndo);
    connect(CommandAction(ID_EDIT_REDO), &QAction::triggered, view, &CRavelinView::OnRedo);
    connect(view, &CRavelinView::UndoChanged, this, [this](bool canUndo, bool canRedo) {
        CommandAction(ID_EDIT_UNDO)->setEnabled(canUndo);
        CommandAction(ID_EDIT_REDO)->setEnabled(canRedo);
    });
    // Undo and Redo start disabled until the view's first UndoChanged.
    CommandAction(ID_EDIT_UNDO)->setEnabled(false);
    CommandAction(ID_EDIT_REDO)->setEnabled(false);
}

void CMainFrame::OnVolumeOpenChanged(bool open) {
    for (const int command :
         {ID_FILE_PROPERTIES, ID_DISK_CLOSE, ID_DISK_RELOAD, ID_FOLDER_SORT, ID_FOLDER_SAVE}) {
        CommandAction(command)->setEnabled(open);
    }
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
    // Top-level menus in bar order, each with its items. ID_FILE_RECENT becomes a submenu rather
    // than a plain action.
    const Menu menus[] = {
        {MenuText::kFile,
         {{ID_FILE_PROPERTIES, MenuText::kProperties},
          {ID_FILE_RECENT, MenuText::kRecentImages},
          {0, nullptr},
          {ID_APP_EXIT, MenuText::kQuit}}},
        {MenuText::kEdit, {{ID_EDIT_UNDO, MenuText::kUndo}, {ID_EDIT_REDO, MenuText::kRedo}}},
        {MenuText::kDisk,
         {{ID_DISK_OPEN, MenuText::kOpen},
          {ID_DISK_CLOSE, MenuText::kClose},
          {ID_DISK_RELOAD, MenuText::kReload}}},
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
            QAction* action = nullptr;
            if (item.command == ID_FILE_RECENT) {
                recentMenu = popup->addMenu(QString::fromUtf8(item.text));
                action = recentMenu->menuAction();
                // The submenu is refilled each time it opens, so a change to the recent list shows
                // without rebuilding the menu.
                connect(recentMenu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentImages);
            } else {
                action = popup->addAction(QString::fromUtf8(item.text));
            }
            // This property is how CommandAction finds the action later.
            action->setProperty("commandId", item.command);
            action->setShortcut(QKeySequence(QString::fromUtf8(ShortcutOf(item.command))));
        }
    }
    // Filled once now as well, so the submenu already has an entry before it is first opened.
    FillRecentImages();
    connect(CommandAction(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
    connect(CommandAction(ID_APP_ABOUT), &QAction::triggered, this, &CMainFrame::AboutRequested);
    connect(CommandAction(ID_UPDATES), &QAction::triggered, this, &CMainFrame::UpdatesRequested);
}

void CMainFrame::FillRecentImages() {
    recentMenu->clear();
    int number = 0;
    for (const std::string& path : Settings::RecentImages()) {
        ++number;
        // "&1 /home/you/card.img": the number is the item's mnemonic.
        QString text = QString::fromStdString(path);
        // A literal & is doubled so Qt shows it rather than taking it as a mnemonic: "a&b.img"
        // shows as a&b.img.
        text.replace('&', "&&");
        QAction* item = recentMenu->addAction(QString("&%1 %2").arg(number).arg(text));
        // Numbering starts at 1, so the first image gets ID_FILE_RECENT + 1 and never the
        // submenu's own id.
        item->setProperty("commandId", ID_FILE_RECENT + number);
        connect(item, &QAction::triggered, this, [this, path] { OpenImage(path); });
    }
    // With no recent images, a single disabled entry says so, and the submenu is never empty.
    if (number == 0) {
        recentMenu->addAction(QString::fromUtf8(MenuText::kNoRecentImages))->setEnabled(false);
    }
}

void CMainFrame::OpenImage(const std::string& path) {
    if (view) {
        view->OpenChosenDisk(path + "/");
    }
}

QAction* CMainFrame::CommandAction(int commandId) const {
    // Looks one level down only. The Recent Images submenu's own action is found in File, but the
    // numbered image items inside it are not.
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
    // A minimized or maximized window is not at its normal place, so its position is not recorded.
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
    // Example: a minimum of 600x400, with outer minus inner of 16x38, gives a Qt minimum of
    // 584x362. Before a frame exists, both borders are 0 and the Qt minimum is the full 600x400.
    const int borderW = std::max(0, outer.width() - width());
    const int borderH = std::max(0, outer.height() - height());
    const QSize wanted(std::max(0, minimum.width - borderW), std::max(0, minimum.height - borderH));
    // Set only on a change, since every move and every resize comes through here.
    if (minimumSize() != wanted) {
        setMinimumSize(wanted);
    }
}

QString CMainFrame::DroppedImage(const QMimeData* data) {
    // Exactly one URL naming a local file. Two files, a web address or a folder all give an empty
    // string.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls()[0].isLocalFile()) {
        return {};
    }
    const QString path = data->urls()[0].toLocalFile();
    return QFileInfo(path).isFile() ? path : QString();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Without a view the drag is not accepted, so no drop follows.
    if (view && !DroppedImage(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QString path = DroppedImage(event->mimeData());
    if (!view || path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    // The open may ask questions: after the drop has ended, so the source is not kept waiting.
    QTimer::singleShot(0, this, [this, path] { OpenImage(path.toStdString()); });
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Unsaved folders are saved or given up first; Cancel keeps the window.
    if (CheckTasksBeforeClose(taskManager, true) && (!view || view->SaveOrDiscardChanges())) {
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
        return QString("http://%1/software/file/Ravelin/").arg(QString::fromStdString(host));
    }
    return {};
}

void CMainFrame::OnUpdateDone(intptr_t lParam) {
    const uint32_t latest = static_cast<uint32_t>(lParam);
    // Nothing is shown in this case.
    if (latest == 0) {
        return;
    }
    const uint32_t running = GetProgramVersion();
    // Both versions are split the same way, with the high 16 bits as major and the low 16 as
    // minor: 0x00010002 gives "1" and "2".
    const std::string text = FormatInserts(
        LoadString(IDS_NEW_VERSION), {std::to_string(static_cast<uint16_t>(running >> 16)),
                                      std::to_string(static_cast<uint16_t>(running & 0xFFFF)),
                                      std::to_string(static_cast<uint16_t>(latest >> 16)),
                                      std::to_string(static_cast<uint16_t>(latest & 0xFFFF))});
    // The page opens only on Yes, and only when DownloadPageUrl found an address.
    if (GetUiServices().ShowMessage(text, MessageIcon::Information, MessageButtons::YesNo) ==
        AnswerYes) {
        const QString url = DownloadPageUrl();
        if (!url.isEmpty()) {
            QDesktopServices::openUrl(QUrl(url));
        }
    }
}

void CMainFrame::OnUpdateFailed(intptr_t lParam) {
    const int32_t error = static_cast<int32_t>(lParam);
    const uint32_t bits = static_cast<uint32_t>(error);
    std::string text;
    // With the HTTP-status flag set, the remaining bits are the status: the flag plus 404 reports
    // 404, with "?" as its text.
    if (bits & kUpdateErrorHttpStatus) {
        text =
            FormatString(IDS_UPDATE_FAILED, static_cast<int>(bits & ~kUpdateErrorHttpStatus), "?");
    } else {
        // The network library's text for its error code.
        text = FormatString(IDS_UPDATE_FAILED, error, UpdateErrorText(error).c_str());
    }
    GetUiServices().ShowMessage(text, MessageIcon::Warning, MessageButtons::Ok);
}
