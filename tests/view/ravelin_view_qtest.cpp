// The main view inside a real main frame: set-up, the pixel layout, splitters, size
// persistence and the progress bar's reactions to the document's hints.

#include "app/main_frame.h"
#include "app/settings.h"
#include "engine/directory.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "look/flat_header_ctrl.h"
#include "resources/command_ids.h"
#include "tasks/task.h"
#include "view/folder_tree.h"
#include "view/ravelin_view.h"
#include "view_window.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

namespace {

using Window = ViewWindow;

// Takes exclusive right and bottom edges, the way the layout table writes them. For example,
// Rect(1, 0, 290, 28) is a rectangle at (1, 0) that is 289 by 28 pixels.
QRect Rect(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

class RavelinViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts from default settings, so a size or position stored by one test cannot move
    // the window in the next.
    void init() { Settings::ResetToDefaults(); }

    void firstStartCentresTheFrameAtTheDefaultSize();
    void panesFollowTheLayoutTable();
    void debugPanelTakesTheSpaceBelowTheHorizontalBar();
    void verticalBarDragsAreClamped();
    void horizontalBarDragsAreClamped();
    void longNameColumnFillsTheListUnlessTooNarrow();
    void sizeIsStoredExceptInSpecialStates();
    void storedPlacementIsRestored();
    void progressBarFollowsHints_data();
    void progressBarFollowsHints();
    void toolbarButtonsTooltipsAndStates();
    void columnsDependOnPlaylistMode();
    void selectedFolderComesFromTheTreeItem();
    void panesAreLeftAloneBeforeTheSetUp();
    void windowStaysOnScreen();
    void defaultSizeShowsTheDebugPanel();
};

void RavelinViewTest::firstStartCentresTheFrameAtTheDefaultSize() {
    Window w;
    // The frame geometry is only final once the window system has exposed the window.
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    // The default size, cut to the screen's free area (the test screen may be smaller).
    const QSize extra = w.frame->frameGeometry().size() - w.view->size();
    const QSize available = w.frame->screen()->availableGeometry().size();
    const QSize fitted = QSize(900, 560).boundedTo(available - extra);
    // The width may differ by up to 4 pixels after fitting, while the height must be exactly 560.
    QVERIFY2(std::abs(w.view->width() - fitted.width()) <= 4 && w.view->height() == 560,
             qPrintable(QString("%1x%2").arg(w.view->width()).arg(w.view->height())));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = w.frame->frameGeometry();
    // Centred, give or take what the window system adds around the frame once shown.
    QVERIFY2(std::abs(outer.center().x() - screen.width() / 2) <= 4,
             qPrintable(QString("%1 vs %2").arg(outer.center().x()).arg(screen.width() / 2)));
    QVERIFY(std::abs(outer.center().y() - screen.height() / 2) <= 4);
    QCOMPARE(w.frame->windowTitle(), QString("Ravelin"));
    // Toolbar width 285 and height 24; the vertical bar sits at x 291, which the layout table
    // below builds on.
    QCOMPARE(w.view->toolbar->size(), QSize(285, 24));
    QCOMPARE(w.view->splitX, 291);
    // Without the debug panel the horizontal bar stays hidden.
    QVERIFY(!w.view->hSplitter->isVisible());
    QVERIFY(w.view->viewReady);
}

void RavelinViewTest::panesFollowTheLayoutTable() {
    Window w;
    QVERIFY(w.SetViewSize(680, 420));
    CRavelinView& v = *w.view;
    // TW 285, TH 24, X 291, no debug panel: B = H - 21 = 399.
    QCOMPARE(v.toolbarFrame->geometry(), Rect(1, 0, 290, 28));
    QCOMPARE(v.toolbar->geometry(), Rect(4, 3, 289, 27));
    QCOMPARE(v.folderTree->geometry(), Rect(1, 29, 290, 399));
    QCOMPARE(v.progressBar->geometry(), Rect(294, 0, 679, 9));
    QCOMPARE(v.entryList->geometry(), Rect(294, 10, 679, 399));
    QCOMPARE(v.vSplitter->geometry(), Rect(291, 0, 293, 399));
    QCOMPARE(v.statusText->geometry(), Rect(1, 402, 679, 419));
    QCOMPARE(v.debugEdit->geometry().height(), 0);
    QVERIFY(!v.hSplitter->isVisible());

    // A larger size keeps the same rules: B = 600 - 21 = 579, and the right edges follow W - 1 =
    // 899.
    QVERIFY(w.SetViewSize(900, 600));
    QCOMPARE(v.folderTree->geometry(), Rect(1, 29, 290, 579));
    QCOMPARE(v.entryList->geometry(), Rect(294, 10, 899, 579));
    QCOMPARE(v.progressBar->geometry(), Rect(294, 0, 899, 9));
    QCOMPARE(v.statusText->geometry(), Rect(1, 582, 899, 599));
    QCOMPARE(v.vSplitter->geometry(), Rect(291, 0, 293, 579));
}

void RavelinViewTest::debugPanelTakesTheSpaceBelowTheHorizontalBar() {
    Window w;
    QVERIFY(w.SetViewSize(680, 420));
    CRavelinView& v = *w.view;
    // The flag is set after the first layout at 680x420, so the bar's y comes from that layout,
    // 420 - 21 = 399.
    w.document.debugVisible = true;
    QVERIFY(w.SetViewSize(900, 600));
    // The bar stays where the first layout put it (y 399); the panes end one pixel above it.
    QCOMPARE(v.splitY, 399);
    // The bar is 2 pixels high, from 399 to 401. The debug edit runs from the bar's bottom + 1 to
    // H - 21, which is 579.
    QCOMPARE(v.hSplitter->geometry(), Rect(1, 399, 899, 401));
    QVERIFY(v.hSplitter->isVisible());
    QCOMPARE(v.debugEdit->geometry(), Rect(1, 402, 899, 579));
    QCOMPARE(v.folderTree->geometry(), Rect(1, 29, 290, 398));
    QCOMPARE(v.entryList->geometry(), Rect(294, 10, 899, 398));
    QCOMPARE(v.vSplitter->geometry(), Rect(291, 0, 293, 398));
    // The status line is still at H - 18 to H - 1, below the debug panel.
    QCOMPARE(v.statusText->geometry(), Rect(1, 582, 899, 599));
}

void RavelinViewTest::verticalBarDragsAreClamped() {
    Window w;
    QVERIFY(w.SetViewSize(680, 420));
    FlatSplitter* bar = w.view->vSplitter;
    struct Drag {
        int toX;
        int expected;
    };
    // Targets outside the range are clamped: 100 rises to the minimum 292, and 2000 falls to 677,
    // which is W - 3. Dragging exactly to 292 or 677 keeps those values, which shows the bounds
    // are inclusive.
    const Drag drags[] = {{100, 292}, {400, 400}, {2000, 677}, {292, 292}, {677, 677}};
    for (const Drag& drag : drags) {
        // The press lands inside the 2-pixel bar. The end is given in the bar's own coordinates,
        // so the target x in view coordinates minus the bar's current x gives the right drop
        // point.
        const QPoint start(1, 50);
        const QPoint end(drag.toX - bar->x(), 50);
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        QTest::mouseMove(bar, end);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
        QCOMPARE(w.view->splitX, drag.expected);
        QCOMPARE(bar->x(), drag.expected);
        // The list always starts 3 pixels right of the bar.
        QCOMPARE(w.view->entryList->x(), drag.expected + 3);
    }
}

void RavelinViewTest::horizontalBarDragsAreClamped() {
    Window w;
    w.document.debugVisible = true;
    QVERIFY(w.SetViewSize(680, 420));
    // An explicit layout pass after the flag was set, so the horizontal bar is shown before it is
    // dragged.
    w.view->LayoutPanes();
    FlatSplitter* bar = w.view->hSplitter;
    QVERIFY(bar->isVisible());
    struct Drag {
        int toY;
        int expected;
    };
    // 10 rises to the minimum 30 and 1000 falls to H - 21 = 399; 200 lies within range and is
    // kept.
    const Drag drags[] = {{10, 30}, {200, 200}, {1000, 399}};
    for (const Drag& drag : drags) {
        const QPoint end(40, drag.toY - bar->y());
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 1));
        QTest::mouseMove(bar, end);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
        QCOMPARE(w.view->splitY, drag.expected);
        // The debug edit starts 3 pixels below the bar.
        QCOMPARE(w.view->debugEdit->y(), drag.expected + 3);
    }
    // A window shrunk below the bar brings it back to H - 21.
    w.view->OnSplitterClick({bar, IDC_HSPLITTER, -2, QPoint(0, 380)});
    QCOMPARE(w.view->splitY, 380);
    QVERIFY(w.SetViewSize(680, 300));
    // 380 lies below the new limit of 300 - 21 = 279, so the bar is pulled back up to that limit.
    QCOMPARE(w.view->splitY, 279);
}

void RavelinViewTest::longNameColumnFillsTheListUnlessTooNarrow() {
    Window w;
    QVERIFY(w.SetViewSize(680, 420));
    QTreeView* list = w.view->entryList;
    // The scroll bar's width is read from the style, so the expected column widths do not depend
    // on the theme.
    const int scrollBar = w.view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    // List width (W - 1) - (X + 3) = 385.
    QCOMPARE(list->columnWidth(1), 385 - scrollBar - 4 - 122 - 54);
    QVERIFY(w.SetViewSize(800, 420));
    // At a width of 800 the list spans 799 - 294 = 505 pixels.
    const int wide = 505 - scrollBar - 4 - 122 - 54;
    QCOMPARE(list->columnWidth(1), wide);
    // A bar far right leaves 60 pixels or less: the column keeps its width.
    w.view->OnSplitterClick({w.view->vSplitter, IDC_VSPLITTER, -2, QPoint(560, 10)});
    QCOMPARE(w.view->entryList->x(), 563);
    QCOMPARE(list->columnWidth(1), wide);
}

void RavelinViewTest::sizeIsStoredExceptInSpecialStates() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    // SetViewSize stores the size it reached as the main size.
    QVERIFY(w.SetViewSize(700, 450));
    QCOMPARE(Settings::MainSize().width, 700);
    QCOMPARE(Settings::MainSize().height, 450);

    // The two sizes the view has when the frame is at its minimum are not stored.
    w.view->resize(528, 300);
    QCOMPARE(Settings::MainSize().width, 700);
    w.view->resize(600, 206);
    QCOMPARE(Settings::MainSize().height, 450);
    // An ordinary size is stored in both dimensions.
    w.view->resize(600, 300);
    QCOMPARE(Settings::MainSize().width, 600);
    QCOMPARE(Settings::MainSize().height, 300);

    // While the frame is maximized or minimized, resizes are not stored. The short waits let the
    // state change reach the frame before the view is resized.
    w.frame->showMaximized();
    QTest::qWait(50);
    w.view->resize(900, 500);
    QCOMPARE(Settings::MainSize().width, 600);
    w.frame->showMinimized();
    QTest::qWait(50);
    w.view->resize(610, 310);
    QCOMPARE(Settings::MainSize().width, 600);
    QCOMPARE(Settings::MainSize().height, 300);
}

void RavelinViewTest::storedPlacementIsRestored() {
    // Written before the window is built, because the frame reads the stored placement when it
    // starts.
    Settings::SetMainPosition({40, 30});
    Settings::SetMainSize({600, 300});
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    QCOMPARE(w.view->size(), QSize(600, 300));
    QCOMPARE(w.frame->pos(), QPoint(40, 30));
    // Moves are recorded from now on, as the frame's outer corner.
    w.frame->move(70, 90);
    // QTRY_COMPARE keeps polling because the move reaches the settings only when the move event is
    // delivered.
    QTRY_COMPARE(Settings::MainPosition().x, w.frame->pos().x());
    QCOMPARE(Settings::MainPosition().y, w.frame->pos().y());
}

void RavelinViewTest::progressBarFollowsHints_data() {
    QTest::addColumn<uint32_t>("hint");
    QTest::addColumn<uint32_t>("value");
    QTest::addColumn<int>("position");
    QTest::addColumn<uint32_t>("colour");
    // Starting from position 50 in 0x123456.
    QTest::newRow("102 resets") << 102u << 99u << 0 << 0xCC6600u;
    QTest::newRow("104 moves") << 104u << 77u << 77 << 0x123456u;
    QTest::newRow("104 full") << 104u << 128u << 128 << 0x123456u;
    // Values above the range are clamped to the maximum, 128.
    QTest::newRow("104 beyond the range") << 104u << 500u << 128 << 0x123456u;
    // Changing the colour leaves the value at 50; hints that are not handled leave both unchanged.
    QTest::newRow("105 colours") << 105u << 0x758426u << 50 << 0x758426u;
    QTest::newRow("0 is ignored") << 0u << 7u << 50 << 0x123456u;
    QTest::newRow("103 is ignored") << 103u << 7u << 50 << 0x123456u;
    QTest::newRow("106 is ignored") << 106u << 7u << 50 << 0x123456u;
}

void RavelinViewTest::progressBarFollowsHints() {
    QFETCH(uint32_t, hint);
    QFETCH(uint32_t, value);
    QFETCH(int, position);
    QFETCH(uint32_t, colour);
    Window w;
    // The colour and the value are set first, so every row starts from position 50 in 0x123456.
    w.document.UpdateAllViews(ViewHint::SetProgressColour, 0x123456);
    w.document.UpdateAllViews(ViewHint::SetProgress, 50);
    QCOMPARE(w.view->progressBar->value(), 50);
    QCOMPARE(w.view->progressBar->maximum(), 128);
    w.document.UpdateAllViews(static_cast<ViewHint>(hint), value);
    QCOMPARE(w.view->progressBar->value(), position);
    QCOMPARE(w.view->ProgressColour(), colour);
    const QColor shown = w.view->progressBar->palette().color(QPalette::Highlight);
    // The colour is kept with red in the low byte, so 0x123456 is shown as red 0x56, green 0x34
    // and blue 0x12 in the palette's highlight.
    QCOMPARE(shown, QColor(colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16));
}

void RavelinViewTest::toolbarButtonsTooltipsAndStates() {
    // Set before the window is built, so the Sort button starts with the image for long names.
    Settings::SetSortMethod(true);
    Window w;
    struct Button {
        int command;
        const char* tip;
        bool dropDown;
        bool enabled;
    };
    const Button buttons[] = {
        // Without a volume, Close, Sort and Save are greyed; without a waiting task, Resume.
        {ID_DISK_OPEN, "Open a disk (Ctrl+O)", false, true},
        {ID_DISK_CLOSE, "Close the disk (Ctrl+W)", false, false},
        {ID_FOLDER_SORT, "Sort current folder (Ctrl+T)", true, false},
        {ID_FOLDER_SAVE, "Save current folder (Ctrl+S)", true, false},
        {ID_PLAYLIST_MODE, "Playlist", true, true},
        {ID_TASKS_RESUME, "Resumes all tasks\n [Menu] List of suspended tasks, click to resume one",
         true, false},
        {ID_TASKS_SUSPEND, "Suspend all tasks\n [Menu] List of active tasks, click to suspend one",
         true, false},
        {ID_TASKS_ABORT, "Abort all tasks\n [Menu] List of tasks, click to abort one", true, true},
    };
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    const QList<QAction*> actions = w.view->toolbar->actions();
    // Eight buttons and three separators, placed at positions 2, 5 and 7.
    QCOMPARE(actions.size(), 11);
    const int separators[] = {2, 5, 7};
    for (int i : separators)
        QVERIFY(actions[i]->isSeparator());
    int index = 0;
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        // index counts only the buttons, so it walks the table in toolbar order with the
        // separators skipped.
        const Button& b = buttons[index++];
        QCOMPARE(action->property("commandId").toInt(), b.command);
        QCOMPARE(action->toolTip(), QString(b.tip));
        QCOMPARE(action->isEnabled(), b.enabled);
        QVERIFY(!action->icon().isNull());
        auto* tool = qobject_cast<QToolButton*>(w.view->toolbar->widgetForAction(action));
        QVERIFY(tool);
        // Buttons with a drop-down use MenuButtonPopup, where the arrow opens a menu and the body
        // runs the command.
        QCOMPARE(tool->popupMode() == QToolButton::MenuButtonPopup, b.dropDown);
        // Every button fits in the 285-pixel toolbar at the full image size: none is moved
        // to an overflow menu or squeezed.
        QVERIFY(tool->isVisible());
        QVERIFY(w.view->toolbar->rect().contains(tool->geometry()));
        QVERIFY(tool->height() >= 20);
    }
    // Sorting by long names shows image 2, by short names image 3.
    const QImage longImage = w.view->ToolbarAction(ID_FOLDER_SORT)->icon().pixmap(16, 16).toImage();
    QCOMPARE(longImage, w.view->toolbarImages[2].pixmap(16, 16).toImage());
    QVERIFY(longImage != w.view->toolbarImages[3].pixmap(16, 16).toImage());
    QCOMPARE(w.view->toolbarImages.size(), 9);
    QCOMPARE(w.view->treeImages.size(), 2);
    QCOMPARE(w.view->listImages.size(), 4);
    QCOMPARE(w.view->folderTree->LineColour(), QColor(0x00, 0x66, 0xCC));
}

void RavelinViewTest::columnsDependOnPlaylistMode() {
    struct Case {
        bool playlist;
        const char* first;
        int firstWidth;
    };
    // Outside playlist mode the first column is headed "Short Name " (with a trailing space) and
    // is 122 wide; in playlist mode it is "Nb." and 80 wide.
    const Case cases[] = {{false, "Short Name ", 122}, {true, "Nb.", 80}};
    for (const Case& c : cases) {
        Settings::SetPlaylistMode(c.playlist);
        // A new window for each case, because the columns are set up when the window is built,
        // from the mode stored in the settings.
        Window w;
        QTreeView* list = w.view->entryList;
        const QAbstractItemModel* model = list->model();
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString(c.first));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Long Name"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("Type"));
        QCOMPARE(list->columnWidth(0), c.firstWidth);
        QCOMPARE(list->columnWidth(2), 54);
        QVERIFY(qobject_cast<FlatHeaderCtrl*>(list->header()));
        // Clicking a header does nothing, while the columns can still be dragged into another
        // order.
        QVERIFY(!list->header()->sectionsClickable());
        QVERIFY(list->header()->sectionsMovable());
        QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
}

void RavelinViewTest::selectedFolderComesFromTheTreeItem() {
    Window w;
    QCOMPARE(w.view->SelectedFolder(), nullptr);
    // A real Directory on the stack. Its address is stored in the item as a quintptr under
    // kFolderRole, and SelectedFolder reads it back.
    Directory real;
    Directory* folder = &real;
    auto* withFolder = new QTreeWidgetItem(w.view->folderTree, {"MUSIC"});
    withFolder->setData(0, CRavelinView::kFolderRole,
                        QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
    // An item with no folder role, for which SelectedFolder returns null.
    auto* without = new QTreeWidgetItem(w.view->folderTree, {"none"});
    w.view->folderTree->setCurrentItem(withFolder);
    QCOMPARE(w.view->SelectedFolder(), folder);
    w.view->folderTree->setCurrentItem(without);
    QCOMPARE(w.view->SelectedFolder(), nullptr);
}

void RavelinViewTest::panesAreLeftAloneBeforeTheSetUp() {
    Drive document;
    ColorTheme theme;
    TaskManager tasks;
    // A view built on its own, without a frame, whose controls have not been set up.
    CRavelinView view(document, theme, tasks);
    QVERIFY(!view.ControlsReady());
    const QRect before = view.entryList->geometry();
    view.resize(700, 500);
    view.LayoutPanes();
    // Before the set-up, LayoutPanes leaves the geometry as it is and resizing stores nothing, so
    // the main size keeps its default width of 900.
    QCOMPARE(view.entryList->geometry(), before);
    QCOMPARE(Settings::MainSize().width, 900);
    // Hints still move the bar; nothing else happens.
    document.UpdateAllViews(ViewHint::SetProgress, 0);
}

QTEST_MAIN(RavelinViewTest)
#include "ravelin_view_qtest.moc"

void RavelinViewTest::windowStaysOnScreen() {
    struct Case {
        const char* name;
        QRect available;
        QPoint wanted;
        QSize outer;
        QPoint expected;
    };
    const Case cases[] = {
        // 1280 x 800 at scale factor 2: 640 x 400 logical pixels, the window centred on it
        // would start at (-40, -38).
        {"scaled small screen", {0, 0, 640, 400}, {-40, -38}, {720, 476}, {0, 0}},
        {"fits", {0, 0, 1920, 1080}, {600, 300}, {720, 476}, {600, 300}},
        {"stored beyond the right edge", {0, 0, 1920, 1080}, {5000, 100}, {720, 476}, {1200, 100}},
        {"below a panel", {0, 32, 1920, 1048}, {100, 0}, {720, 476}, {100, 32}},
        {"second screen", {1920, 0, 1280, 1024}, {1800, 2000}, {720, 476}, {1920, 548}},
    };
    for (const Case& c : cases) {
        QCOMPARE(KeepOnScreen(c.available, c.wanted, c.outer), c.expected);
    }
    // The size is cut to the free area, never below the minimum.
    const QSize minimum(536, 252);
    // Each dimension is cut to the free area (640x400) but stays at least the minimum. On 1366x736
    // the full 920x616 fits, and on 400x200 the minimum wins.
    QCOMPARE(FitOnScreen({0, 0, 640, 400}, {920, 616}, minimum), QSize(640, 400));
    QCOMPARE(FitOnScreen({0, 32, 1366, 736}, {920, 616}, minimum), QSize(920, 616));
    QCOMPARE(FitOnScreen({0, 0, 400, 200}, {920, 616}, minimum), minimum);
}

void RavelinViewTest::defaultSizeShowsTheDebugPanel() {
    // The default window fits a 1366 x 768 screen with its panel and caption.
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    // The outer frame, plus 40 pixels left for a panel, fits on a 1366x768 screen.
    QVERIFY(w.frame->frameGeometry().width() <= 1366);
    QVERIFY(w.frame->frameGeometry().height() + 40 <= 768);
    // Display > Debug: the panel gets room of its own at once.
    w.view->OnDebug();
    QVERIFY(w.view->debugEdit->isVisible());
    QVERIFY2(w.view->debugEdit->height() >= 120,
             qPrintable(QString::number(w.view->debugEdit->height())));
    QVERIFY(w.view->entryList->height() >= 120);
    QVERIFY(w.view->folderTree->height() >= 120);
    // Off and on again: the bar stays where it was.
    const int bar = w.view->splitY;
    // The first call hides the panel and the second shows it again; the bar's y is kept across the
    // two calls.
    w.view->OnDebug();
    w.view->OnDebug();
    QCOMPARE(w.view->splitY, bar);
}
