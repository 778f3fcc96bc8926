#include "view/ravelin_view.h"

#include "app/qt_message_sink.h"
#include "app/settings.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "look/flat_header_ctrl.h"
#include "look/icons.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "tasks/task.h"
#include "view/debug_text_loader.h"
#include "view/entry_commands.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/short_name_commands.h"
#include "view/task_buttons.h"
#include "view/volume_access.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace {

constexpr uint32_t kBarColour = 0xCC6600; // 0x00BBGGRR
constexpr uint32_t kLineColour = 0xCC6600;
constexpr int kProgressRange = 128;
constexpr QSize kToolbarSize(285, 24);

QColor FromColorRef(uint32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// Places a widget on left, top, right, bottom (right and bottom exclusive); an inverted
// rectangle becomes an empty one.
void Place(QWidget* widget, int left, int top, int right, int bottom) {
    widget->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// The toolbar's buttons, in order; command 0 is a separator.
struct ToolbarButton {
    int command;
    int image; // -1: chosen by the sort method
    bool dropDown;
    bool enabled;
};
constexpr ToolbarButton kToolbarButtons[] = {
    {ID_DISK_OPEN, 0, false, true},
    {ID_DISK_CLOSE, 1, false, true},
    {0, 0, false, false},
    {ID_FOLDER_SORT, -1, true, true},
    {ID_FOLDER_SAVE, 4, true, true},
    {0, 0, false, false},
    {ID_PLAYLIST_MODE, 5, true, true},
    {0, 0, false, false},
    {ID_TASKS_RESUME, 6, true, false},
    {ID_TASKS_SUSPEND, 7, true, false},
    {ID_TASKS_ABORT, 8, true, true},
};

} // namespace

QPoint KeepOnScreen(const QRect& available, QPoint topLeft, QSize outer) {
    const int right =
        std::max(available.left(), available.left() + available.width() - outer.width());
    const int bottom =
        std::max(available.top(), available.top() + available.height() - outer.height());
    return {std::clamp(topLeft.x(), available.left(), right),
            std::clamp(topLeft.y(), available.top(), bottom)};
}

QSize FitOnScreen(const QRect& available, QSize outer, QSize minimum) {
    return outer.boundedTo(available.size()).expandedTo(minimum);
}

CRavelinView::CRavelinView(Drive& document, const ColorTheme& theme, TaskManager& taskManager,
                           QWidget* parent)
    : QWidget(parent), document(document), colorTheme(theme), taskManager(taskManager) {
    setObjectName("ravelinView");
    CreatePanes();
    ListenForTaskEnds();
    undo.changed = [this] { Q_EMIT UndoChanged(undo.CanUndo(), undo.CanRedo()); };
    document.AddObserver(this);
}

CRavelinView::~CRavelinView() {
    // The panes outlive this object's members for a moment: they must not call back.
    folderTree->disconnect(this);
    entryList->disconnect(this);
    taskManager.RemoveAll(-1);
    // The activity sink goes with this view: the worker must not post to it any more.
    taskManager.SetNotifyTarget(nullptr, -1);
    document.RemoveObserver(this);
}

// The panes of the form: they exist from construction, the rest comes with the set-up.
void CRavelinView::CreatePanes() {
    statusText = new QLabel(this);
    statusText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusText->setProperty("controlId", IDC_STATUS_TEXT);
    taskText = new QLabel(this);
    taskText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    taskText->setObjectName("taskText");
    taskText->hide();
    taskBar = new QProgressBar(this);
    taskBar->setObjectName("taskBar");
    taskBar->setRange(0, 10000);
    taskBar->setFormat("%p%");
    taskBar->setFocusPolicy(Qt::NoFocus);
    taskBar->hide();

    toolbarFrame = new QFrame(this);
    toolbarFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    toolbarFrame->setStyleSheet("QFrame { color: gray; }");
    toolbarFrame->setProperty("controlId", IDC_TOOLBAR_FRAME);

    progressBar = new QProgressBar(this);
    progressBar->setTextVisible(false);
    progressBar->setFocusPolicy(Qt::NoFocus);
    progressBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    progressBar->setProperty("controlId", IDC_PROGRESS);

    debugEdit = new QPlainTextEdit(this);
    debugEdit->setReadOnly(true);
    debugEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    debugEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    debugEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    debugEdit->setProperty("controlId", IDC_DEBUG_EDIT);
    debugLoader = new DebugTextLoader(*debugEdit, this);

    entryList = new QTreeView(this);
    entryModel = new EntryListModel(entryList);
    entryList->setModel(entryModel);
    entryList->setRootIsDecorated(false);
    entryList->setItemsExpandable(false);
    entryList->setUniformRowHeights(true);
    entryList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    entryList->setEditTriggers(QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    entryList->setProperty("controlId", IDC_ENTRY_LIST);

    folderTree = new FolderTree(this);
    folderTree->setHeaderHidden(true);
    folderTree->setRootIsDecorated(true);
    folderTree->setAllColumnsShowFocus(true);
    folderTree->setDragEnabled(false);
    folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    folderTree->setProperty("controlId", IDC_FOLDER_TREE);
    treeItems = std::make_unique<FolderTreeItems>(*folderTree);
    connect(folderTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnTreeCurrentChanged(current); });
    connect(entryList, &QAbstractItemView::doubleClicked, this, &CRavelinView::OnListDoubleClick);
    entryCommands = new EntryCommands(*this, colorTheme);
    // A rename, Remove LFN or Properties change leaves the folder unsaved until the next Save.
    connect(entryCommands, &EntryCommands::FolderChanged, this,
            [this](Directory* folder) { RefreshUnsavedMarks(folder); });

    for (QFrame* edge : {static_cast<QFrame*>(debugEdit), static_cast<QFrame*>(entryList),
                         static_cast<QFrame*>(folderTree)}) {
        edge->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
}

bool CRavelinView::ControlsReady() const {
    return toolbar != nullptr;
}

void CRavelinView::OnInitialUpdate() {
    if (viewReady) {
        return;
    }
    // 1. Tooltips come from the actions' tool tips (step 10).
    // 2. The debug text's font.
    debugFont = QFont("Lucida Console");
    debugFont.setStyleHint(QFont::Monospace);
    debugFont.setPixelSize(10);
    debugFont.setWeight(QFont::Normal);
    debugEdit->setFont(debugFont);
    // 3. Images.
    BuildImageLists();
    // 4. The tree's lines and images.
    folderTree->SetLineColour(FromColorRef(kLineColour));
    folderTree->setIconSize(QSize(16, 16));
    treeItems->SetImages(treeImages);
    // 5. Splitters.
    CreateSplitters();
    // 6. The list: full-row selection, movable header columns, icons.
    entryList->setAllColumnsShowFocus(true);
    entryList->setIconSize(QSize(16, 16));
    entryModel->SetImages(listImages);
    // 8. The flat header replaces the list's own (before the columns, which it then holds).
    headerCtrl = new FlatHeaderCtrl(colorTheme, entryList);
    entryList->setHeader(headerCtrl);
    headerCtrl->setSectionsMovable(true);
    headerCtrl->setSectionsClickable(false);
    headerCtrl->setStretchLastSection(false);
    headerCtrl->setMinimumSectionSize(1);
    // 7. Columns.
    InsertColumns();
    // 9. Scroll bars: the vertical one always shown.
    entryList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    entryList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // 10. Toolbar.
    CreateToolbar();
    taskButtons = new TaskButtons(*this, taskManager, colorTheme.menuFont);
    taskButtons->Attach(toolbar);
    ConnectFolderCommands();
    UpdateShortNameCommands(*this);
    // 11. Progress bar.
    progressBar->setRange(0, kProgressRange);
    SetProgressColour(kBarColour);
    // 12. Window placement.
    RestoreWindowPlacement();
    // 13. Activity reports of the task manager.
    ListenForTaskActivity();
    viewReady = true;
    LayoutPanes();
}

void CRavelinView::CreateSplitters() {
    hSplitter = new FlatSplitter;
    hSplitter->Create("hSplitter", 0, QRect(), this, IDC_HSPLITTER);
    vSplitter = new FlatSplitter;
    vSplitter->Create("vSplitter", kSplitterVertical, QRect(), this, IDC_VSPLITTER);
    connect(hSplitter, &FlatSplitter::Clicked, this, &CRavelinView::OnSplitterClick);
    connect(vSplitter, &FlatSplitter::Clicked, this, &CRavelinView::OnSplitterClick);
}

void CRavelinView::ListenForTaskActivity() {
    activitySink = new QtMessageSink(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == WM_TASKS_ACTIVITY) {
                OnTasksActivity(wParam, lParam);
            }
        },
        this);
    const TaskTarget target{activitySink, WM_TASKS_ACTIVITY};
    taskManager.SetNotifyTarget(&target, -1);
}

void CRavelinView::BuildImageLists() {
    auto build = [](std::initializer_list<int> ids) {
        QList<QIcon> icons;
        for (int id : ids) {
            const QImage image = LoadIconImage(id, QSize(16, 16));
            if (image.isNull()) {
                // A missing icon leaves the whole list out of use.
                return QList<QIcon>();
            }
            icons.append(QIcon(QPixmap::fromImage(image)));
        }
        return icons;
    };
    treeImages = build({IDI_DIAMOND, IDI_DIAMOND_GREEN});
    listImages = build({IDI_BLANK_PAGE, IDI_DIAMOND, IDI_DIAMOND_GREEN, IDI_SOUND_PAGE});
    toolbarImages = LoadImageStrip(IDB_TOOLBAR, 16);
    if (toolbarImages.size() != 9) {
        toolbarImages.clear();
    }
}

void CRavelinView::InsertColumns() {
    const bool playlist = Settings::PlaylistMode();
    entryModel->SetHeaders(
        {QString::fromUtf8(LoadString(playlist ? IDS_COLUMN_NUMBER : IDS_COLUMN_SHORT_NAME)),
         QString::fromUtf8(LoadString(IDS_COLUMN_LONG_NAME)),
         QString::fromUtf8(LoadString(IDS_COLUMN_TYPE))});
    entryList->setColumnWidth(0, playlist ? 80 : 122);
    entryList->setColumnWidth(1, playlist ? 260 : 228);
    entryList->setColumnWidth(2, 54);
}

void CRavelinView::CreateToolbar() {
    toolbar = new QToolBar(this);
    toolbar->setObjectName("toolbar");
    toolbar->setProperty("controlId", IDC_TOOLBAR);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The buttons take the focus with Tab; the focused one is framed in the highlight colour.
    toolbar->setStyleSheet(
        "QToolBar { border: none; background: transparent; spacing: 0px; padding: 0px; }"
        "QToolButton:focus { border: 1px dotted palette(highlight); }");
    if (toolbar->layout()) {
        toolbar->layout()->setContentsMargins(0, 0, 0, 0);
        toolbar->layout()->setSpacing(0);
    }
    toolbar->setGeometry(QRect(QPoint(0, 0), kToolbarSize));
    for (const ToolbarButton& button : kToolbarButtons) {
        if (button.command == 0) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = toolbar->addAction(QString());
        action->setProperty("commandId", button.command);
        action->setToolTip(
            CommandToolTip(button.command, QString::fromUtf8(LoadString(button.command))));
        action->setEnabled(button.enabled);
        int image = button.image;
        if (image < 0) {
            image = Settings::SortMethod() ? 2 : 3;
        }
        if (image < toolbarImages.size()) {
            action->setIcon(toolbarImages[image]);
        }
        if (button.command == ID_DISK_OPEN) {
            connect(action, &QAction::triggered, this, &CRavelinView::OnDiskOpen);
        } else if (button.command == ID_DISK_CLOSE) {
            connect(action, &QAction::triggered, this, &CRavelinView::OnDiskClose);
        }
        if (QWidget* widget = toolbar->widgetForAction(action)) {
            widget->setFocusPolicy(Qt::TabFocus);
        }
        if (button.dropDown) {
            // The menus are filled by their commands when they open.
            auto* menu = new QMenu(toolbar);
            menu->setProperty("commandId", button.command);
            action->setMenu(menu);
            if (auto* tool = qobject_cast<QToolButton*>(toolbar->widgetForAction(action))) {
                tool->setPopupMode(QToolButton::MenuButtonPopup);
            }
        }
    }
    toolbar->show();
}

QAction* CRavelinView::ToolbarAction(int commandId) const {
    if (!toolbar) {
        return nullptr;
    }
    for (QAction* action : toolbar->actions()) {
        if (action->property("commandId").toInt() == commandId) {
            return action;
        }
    }
    return nullptr;
}

void CRavelinView::RestoreWindowPlacement() {
    QWidget* frame = window();
    if (frame == this) {
        return;
    }
    // 1. Let the frame lay itself out, so the view has its size inside it.
    frame->ensurePolished();
    if (frame->layout()) {
        frame->layout()->activate();
    }
    // 2. What the frame adds around the view: its own widgets (menu bar) and, once the window
    // system has decorated it, its border and caption.
    const int clientExtraW = frame->width() - width();
    const int clientExtraH = frame->height() - height();
    const int extraW = frame->frameGeometry().width() - width();
    const int extraH = frame->frameGeometry().height() - height();
    // 3. Centre when no position is stored.
    SizePair size = Settings::MainSize();
    const PointPair position = Settings::MainPosition();
    // A stored size larger than the screen (a smaller screen now, a scale factor) is cut to
    // the screen's free area, so the caption and the status line stay in reach.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const SizePair minimum = Settings::MainMinimumSize();
        const QSize outer =
            FitOnScreen(screen->availableGeometry(), {size.width + extraW, size.height + extraH},
                        {minimum.width, minimum.height});
        size = {outer.width() - extraW, outer.height() - extraH};
    }
    int left = position.x;
    int top = position.y;
    if (position.x < 0 || position.y < 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 0, 0);
        left = desktop.width() / 2 - (size.width + extraW) / 2;
        top = desktop.height() / 2 - (size.height + extraH) / 2;
    }
    // A window bigger than the screen (a small screen, a scale factor) or a position stored on
    // a screen that is gone would put the caption and the menu out of reach.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint corner = KeepOnScreen(screen->availableGeometry(), {left, top},
                                           {size.width + extraW, size.height + extraH});
        left = corner.x();
        top = corner.y();
    }
    // 4. Move and size the frame so the view's client area is the stored size.
    frame->move(left, top);
    frame->resize(size.width + clientExtraW, size.height + clientExtraH);
    if (frame->layout()) {
        frame->layout()->activate();
    }
    frame->update();
}

void CRavelinView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!ControlsReady()) {
        return;
    }
    const Qt::WindowStates state = window()->windowState();
    const int w = event->size().width();
    const int h = event->size().height();
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized)) && w != kUnstoredWidth &&
        h != kUnstoredHeight) {
        Settings::SetMainSize({w, h});
    }
    LayoutPanes();
}

void CRavelinView::LayoutPanes() {
    if (!ControlsReady()) {
        return;
    }
    const int W = width();
    const int H = height();
    const int TW = toolbar->width();
    const int TH = toolbar->height();
    const bool D = DebugVisible(document);

    if (splitX == -1) {
        splitX = TW + 6;
    }
    if (splitY == -1) {
        splitY = H - 21;
    }
    if (splitY > H - 21) {
        splitY = H - 21;
    }
    const int X = splitX;
    const int Y = splitY;
    const int B = D ? Y - 1 : H - 21;

    Place(toolbarFrame, 1, 0, X - 1, TH + 4);
    Place(toolbar, 4, 3, 4 + TW, 3 + TH);
    Place(folderTree, 1, TH + 5, X - 1, B);
    Place(progressBar, X + 3, 0, W - 1, 9);

    // Column 1 fills what the list leaves free.
    const int listWidth = (W - 1) - (X + 3);
    const int scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, entryList);
    const int free =
        listWidth - scrollBarWidth - 4 - entryList->columnWidth(0) - entryList->columnWidth(2);
    if (free > 60) {
        entryList->setColumnWidth(1, free);
    }
    Place(entryList, X + 3, 10, W - 1, B);
    Place(vSplitter, X, 0, X + 2, B);
    Place(hSplitter, 1, Y, W - 1, D ? Y + 2 : Y);
    Place(debugEdit, 1, Y + 3, W - 1, D ? H - 21 : Y + 3);
    if (taskText->isVisibleTo(this)) {
        // A running task takes the right half of the status line: its text, then its bar.
        constexpr int kBarWidth = 100;
        Place(statusText, 1, H - 18, W / 2, H - 1);
        Place(taskText, W / 2 + 2, H - 18, W - 3 - kBarWidth, H - 1);
        Place(taskBar, W - 1 - kBarWidth, H - 18, W - 1, H - 1);
    } else {
        Place(statusText, 1, H - 18, W - 1, H - 1);
    }
    hSplitter->setVisible(D);
}

void CRavelinView::OnSplitterClick(const SplitterClick& click) {
    const int W = width();
    const int H = height();
    if (click.controlId == IDC_VSPLITTER) {
        splitX = click.point.x() < 292 ? 292 : std::min(click.point.x(), W - 3);
    } else if (click.controlId == IDC_HSPLITTER) {
        splitY = click.point.y() < 30 ? 30 : std::min(click.point.y(), H - 21);
    } else {
        return;
    }
    LayoutPanes();
}

Directory* CRavelinView::SelectedFolder() const {
    return folderTree ? FolderTreeItems::FolderOf(folderTree->currentItem()) : nullptr;
}

void CRavelinView::SetProgressColour(uint32_t colour) {
    progressColour = colour & 0xFFFFFF;
    QPalette palette = progressBar->palette();
    palette.setColor(QPalette::Highlight, FromColorRef(progressColour));
    progressBar->setPalette(palette);
}

void CRavelinView::OnUpdate(ViewHint hint, uint32_t value) {
    if (!progressBar) {
        return;
    }
    switch (hint) {
    case ViewHint::ResetProgress:
        SetProgressColour(kBarColour);
        progressBar->setValue(0);
        break;
    case ViewHint::SetProgress:
        // The bar holds a position inside its range, like the native control.
        progressBar->setValue(static_cast<int>(std::min<uint32_t>(value, kProgressRange)));
        break;
    case ViewHint::SetProgressColour:
        SetProgressColour(value);
        break;
    default:
        return;
    }
    // The document works synchronously on this thread: show the new state now.
    if (progressBar->isVisible()) {
        progressBar->repaint();
    }
    if (opening) {
        KeepWindowAlive();
    }
}

void CRavelinView::KeepWindowAlive() {
    // A big volume takes a few tenths of a second to open: let the window repaint and the
    // other events (not the user's input) through now and then. The panes are empty while
    // the volume opens, and a second open waits for this one (OpenChosenDisk).
    constexpr qint64 kEventIntervalMs = 30;
    if (!eventClock.isValid() || eventClock.elapsed() >= kEventIntervalMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        eventClock.restart();
    }
}

void CRavelinView::OnTasksActivity(uintptr_t idle, intptr_t count) {
    taskButtons->UpdateStates(idle == 1, static_cast<int32_t>(count));
}
