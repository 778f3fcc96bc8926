// What a desktop user expects of the main window, driven through the real window on mkfs.fat
// images: the keyboard shortcuts reach their commands, an image dropped onto the window and
// one chosen from File > Recent Images open, without a volume only the commands that need one
// are greyed while the options stay reachable, and Tab reaches every control.

#include "../view/view_test_support.h"
#include "../view/when_shown.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "engine/directory.h"
#include "resources/command_ids.h"
#include "resources/option_commands.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"
#include "tasks/drive_sel_dlg.h"
#include "tasks/task_test_support.h"
#include "view/entry_commands.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/options_menus.h"
#include "view/ravelin_view.h"

#include <QAction>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

namespace {

// A small FAT-16 image with a folder, and the main window as at start-up.
struct Fixture {
    TempDir temp;
    FatImage image{temp.File("card.img")};
    ScriptedUi ui;
    ViewWindow w;

    bool Make() {
        const bool made =
            image.Format(
                {.fatBits = 16, .sizeKiB = 8192, .sectorsPerCluster = 1, .label = "CARD"}) &&
            image.WriteFile("/Read Me.txt", "r") && image.MakeDir("/Album One") &&
            image.WriteFile("/Album One/Track.mp3", "t");
        if (!made)
            qWarning("%s", image.lastOutput.c_str());
        return made;
    }
    QAction* Menu(int command) { return w.frame->CommandAction(command); }
    QToolButton* Button(int command) {
        return qobject_cast<QToolButton*>(
            w.view->toolbar->widgetForAction(w.view->ToolbarAction(command)));
    }
    bool Activate() {
        w.frame->activateWindow();
        return QTest::qWaitForWindowActive(w.frame.get());
    }
};

// Presses the drop-down arrow of a toolbar button; returns the texts of the menu that opened
// (empty when none did) after choosing the item with text pick (or closing it).
QStringList DropDown(QToolButton* button, const QString& pick = {}) {
    QStringList seen;
    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [&seen, pick](QWidget* window) {
                  auto* menu = static_cast<QMenu*>(window);
                  QAction* chosen = nullptr;
                  for (QAction* a : menu->actions()) {
                      seen << a->text();
                      if (a->text() == pick)
                          chosen = a;
                  }
                  if (chosen)
                      QTest::mouseClick(menu, Qt::LeftButton, {},
                                        menu->actionGeometry(chosen).center());
                  else
                      menu->close();
              });
    QTest::mousePress(button, Qt::LeftButton, {},
                      QPoint(button->width() - 4, button->height() / 2));
    QTest::qWait(50);
    return seen;
}

// Each mnemonic of a menu (and of its submenus, each on its own) is used once.
void CheckMnemonics(const QMenu& menu) {
    QMap<QChar, QString> seen;
    for (QAction* action : menu.actions()) {
        if (action->menu())
            CheckMnemonics(*action->menu());
        const QString text = action->text();
        const qsizetype at = text.indexOf(QRegularExpression("&[^&]"));
        if (at < 0)
            continue;
        const QChar key = text[at + 1].toLower();
        QVERIFY2(!seen.contains(key), qPrintable(seen[key] + " and " + text));
        seen[key] = text;
    }
}

} // namespace

class WindowHabitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Settings::ResetToDefaults(); }
    void withoutAVolumeOnlyVolumeCommandsAreGreyed();
    void shortcutsReachTheirCommands();
    void droppedAndRecentImagesOpen();
    void tabReachesEveryControl();
    void optionMenusHaveUniqueMnemonics();
    void playlistFindsLongExtensionsByTheLongName();
    void undoAndRedoPutInMemoryChangesBack();
};

void WindowHabitsTest::withoutAVolumeOnlyVolumeCommandsAreGreyed() {
    Fixture f;
    QVERIFY(f.Make());
    for (const int command : {ID_DISK_CLOSE, ID_FOLDER_SORT, ID_FOLDER_SAVE}) {
        QVERIFY2(!f.w.view->ToolbarAction(command)->isEnabled(),
                 qPrintable(QString::number(command)));
        QVERIFY(!f.Menu(command)->isEnabled());
    }
    QVERIFY(!f.Menu(ID_FILE_PROPERTIES)->isEnabled());
    QVERIFY(!f.Menu(ID_DISK_RELOAD)->isEnabled());
    QVERIFY(f.w.view->ToolbarAction(ID_DISK_OPEN)->isEnabled());
    QVERIFY(f.w.view->ToolbarAction(ID_PLAYLIST_MODE)->isEnabled());
    // No task waits for Resume.
    QVERIFY(!f.w.view->ToolbarAction(ID_TASKS_RESUME)->isEnabled());
    // The options menus open and their choices are kept for the next volume.
    const QStringList sortItems = DropDown(f.Button(ID_FOLDER_SORT), "&Long Name Sort");
    QVERIFY2(sortItems.contains("&Long Name Sort"), qPrintable(sortItems.join('|')));
    QVERIFY(Settings::SortMethod());
    QVERIFY(DropDown(f.Button(ID_FOLDER_SAVE), "S&ubdirectories").contains("S&ubdirectories"));
    QVERIFY(Settings::SaveRecursive());
    QVERIFY(DropDown(f.Button(ID_PLAYLIST_MODE), "&Playlist Mode").contains("&Playlist Mode"));
    QVERIFY(Settings::PlaylistMode());
    // The Playlist button itself switches the mode back.
    f.w.view->ToolbarAction(ID_PLAYLIST_MODE)->trigger();
    QVERIFY(!Settings::PlaylistMode());
    // With a volume open the commands come back, and go again when it closes.
    QVERIFY(f.w.view->OpenChosenDisk(f.image.Path() + "/"));
    for (const int command :
         {ID_DISK_CLOSE, ID_FOLDER_SORT, ID_FOLDER_SAVE, ID_FILE_PROPERTIES, ID_DISK_RELOAD}) {
        QVERIFY(f.Menu(command)->isEnabled());
    }
    QVERIFY(f.w.view->ToolbarAction(ID_FOLDER_SORT)->isEnabled());
    f.w.view->OnDiskClose();
    QVERIFY(!f.Menu(ID_FOLDER_SAVE)->isEnabled());
    QVERIFY(!f.w.view->ToolbarAction(ID_FOLDER_SAVE)->isEnabled());
}

void WindowHabitsTest::shortcutsReachTheirCommands() {
    Fixture f;
    QVERIFY(f.Make());
    QVERIFY(f.Activate());
    // Ctrl+O shows the disk dialog.
    bool dialogShown = false;
    WhenShown<CDriveSelDlg>([&dialogShown](CDriveSelDlg* dialog) {
        dialogShown = true;
        dialog->reject();
    });
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+O"));
    QVERIFY(dialogShown);
    QVERIFY(f.w.view->OpenChosenDisk(f.image.Path() + "/"));
    QVERIFY(f.Activate());
    // Ctrl+T sorts, Ctrl+S saves (the tree's mark comes and goes), F5 reads the volume again,
    // Ctrl+W closes it; the toolbar's tooltips name the shortcuts.
    QCOMPARE(f.w.view->ToolbarAction(ID_FOLDER_SORT)->toolTip(),
             QString("Sort current folder (Ctrl+T)"));
    QVERIFY(f.w.view->ToolbarAction(ID_FOLDER_SAVE)->toolTip().endsWith("(Ctrl+S)"));
    Settings::SetFoldersMixed(true);
    Settings::SetAscending(false);
    // The title names the volume and says when something is unsaved.
    const QString title = QString::fromUtf8("card.img \u2014 Ravelin");
    QCOMPARE(f.w.frame->windowTitle(), title);
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+T"));
    QTreeWidgetItem* root = f.w.view->folderTree->topLevelItem(0);
    QVERIFY2(root->text(0).endsWith(" *"), qPrintable(root->text(0)));
    QCOMPARE(f.w.frame->windowTitle(), title + " *");
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+S"));
    QVERIFY2(!f.w.view->folderTree->topLevelItem(0)->text(0).endsWith(" *"),
             qPrintable(f.w.view->folderTree->topLevelItem(0)->text(0)));
    QCOMPARE(f.w.frame->windowTitle(), title);
    QVERIFY(f.ui.Texts().empty());
    // F5 reads the volume again: after asking about an unsaved sort (Discard here), the tree
    // shows the order on the disk.
    f.w.view->Options()->Apply(ID_ORDER_DESCENDING);
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+T"));
    QCOMPARE(f.w.frame->windowTitle(), title + " *");
    {
        ScriptedUi discard({AnswerNo});
        QTest::keySequence(f.w.frame.get(), QKeySequence("F5"));
        QCOMPARE(discard.Texts().size(), size_t(1));
        QVERIFY(discard.Texts()[0].find("sorted but not saved") != std::string::npos);
    }
    QVERIFY(f.w.document.IsOpen());
    QCOMPARE(f.w.frame->windowTitle(), title);
    QCOMPARE(f.w.document.Root()->children.back()->longName, std::string("Read Me.txt"));
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+W"));
    QVERIFY(!f.w.document.IsOpen());
    QCOMPARE(f.w.frame->windowTitle(), QString("Ravelin"));
    const CommandResult fsck = f.image.Check();
    QVERIFY2(fsck.status == 0, fsck.output.c_str());
    // Ctrl+Q closes the window.
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+Q"));
    QVERIFY(!f.w.frame->isVisible());
}

void WindowHabitsTest::droppedAndRecentImagesOpen() {
    Fixture f;
    QVERIFY(f.Make());
    // A drop of one image file is accepted and opens it; a folder is refused.
    auto drag = [&](const QString& path, QEvent::Type type) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = f.w.frame->rect().center();
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.w.frame.get(), &event);
            return event.isAccepted();
        }
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.w.frame.get(), &event);
        return event.isAccepted();
    };
    QVERIFY(!drag(QString::fromStdString(f.temp.Path()), QEvent::DragEnter));
    QVERIFY(drag(QString::fromStdString(f.image.Path()), QEvent::DragEnter));
    QVERIFY(drag(QString::fromStdString(f.image.Path()), QEvent::Drop));
    QVERIFY(QTest::qWaitFor([&] { return f.w.document.IsOpen(); }, 5000));
    QCOMPARE(f.w.document.DevicePath(), f.image.Path());
    // The image is now the first recent one, and File > Recent Images opens it again.
    f.w.view->OnDiskClose();
    QMenu* recent = f.Menu(ID_FILE_RECENT)->menu();
    QVERIFY(recent);
    Q_EMIT recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(recent->actions()[0]->text(), "&1 " + QString::fromStdString(f.image.Path()));
    recent->actions()[0]->trigger();
    QVERIFY(f.w.document.IsOpen());
    // Without recent images the menu says so.
    f.w.view->OnDiskClose();
    Settings::ResetToDefaults();
    Q_EMIT recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 1);
    QVERIFY(!recent->actions()[0]->isEnabled());
}

void WindowHabitsTest::tabReachesEveryControl() {
    Fixture f;
    QVERIFY(f.Make());
    QVERIFY(f.w.view->OpenChosenDisk(f.image.Path() + "/"));
    QVERIFY(f.Activate());
    // Every enabled toolbar button, the tree and the list take the focus in turn.
    QList<QWidget*> wanted{f.w.view->folderTree, f.w.view->entryList};
    for (QAction* action : f.w.view->toolbar->actions()) {
        if (!action->isSeparator() && action->isEnabled())
            wanted << f.w.view->toolbar->widgetForAction(action);
    }
    f.w.view->folderTree->setFocus();
    QList<QWidget*> reached;
    for (int i = 0; i < 20 && reached.size() < wanted.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && wanted.contains(focus) && !reached.contains(focus))
            reached << focus;
        QTest::keyClick(focus ? focus : f.w.frame.get(), Qt::Key_Tab);
    }
    for (QWidget* widget : wanted) {
        QVERIFY2(reached.contains(widget),
                 qPrintable(widget->metaObject()->className() + QString(" ") + widget->toolTip()));
    }
}

void WindowHabitsTest::optionMenusHaveUniqueMnemonics() {
    for (const int command : {ID_FOLDER_SORT, ID_FOLDER_SAVE, ID_PLAYLIST_MODE}) {
        QMenu menu;
        OptionsMenus::Fill(&menu, command);
        QVERIFY(!menu.actions().isEmpty());
        CheckMnemonics(menu);
    }
}

void WindowHabitsTest::playlistFindsLongExtensionsByTheLongName() {
    Fixture f;
    QVERIFY(f.Make());
    QVERIFY(f.image.WriteFile("/Album One/Song.flac", "f") &&
            f.image.WriteFile("/Album One/Voice.opus", "o") &&
            f.image.WriteFile("/Album One/notes.txt", "n"));
    // A new user's list holds the common formats; a short name keeps three letters of them.
    Settings::SetPlaylistMode(true);
    QVERIFY(Settings::IsRecognizedExtension(".flac") && Settings::IsRecognizedExtension(".opus") &&
            Settings::IsRecognizedExtension(".m4a") && Settings::IsRecognizedExtension(".wav"));
    QVERIFY(f.w.view->OpenChosenDisk(f.image.Path() + "/"));
    QTreeWidgetItem* album = f.w.view->folderTree->topLevelItem(0)->child(0);
    QVERIFY(album);
    f.w.view->folderTree->setCurrentItem(album);
    QStringList shown;
    for (const ListRow& row : f.w.view->EntryModel()->Rows())
        shown << QString::fromStdString(row.entry->longName);
    shown.sort();
    QCOMPARE(shown, (QStringList{"Song.flac", "Track.mp3", "Voice.opus"}));
}

void WindowHabitsTest::undoAndRedoPutInMemoryChangesBack() {
    Fixture f;
    QVERIFY(f.Make());
    QVERIFY(f.image.WriteFile("/Zebra.mp3", "z") && f.image.WriteFile("/apple.mp3", "a"));
    QVERIFY(f.w.view->OpenChosenDisk(f.image.Path() + "/"));
    QVERIFY(f.Activate());
    Directory* root = f.w.document.Root();
    auto names = [root] {
        QStringList shown;
        for (const auto& child : root->children)
            shown << QString::fromStdString(child->shortName + "|" + child->longName);
        return shown;
    };
    const QStringList original = names();
    const std::vector<uint8_t> table = root->table;
    QAction* undo = f.Menu(ID_EDIT_UNDO);
    QAction* redo = f.Menu(ID_EDIT_REDO);
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    // A sort, then Remove LFN on one row.
    f.w.view->Options()->Apply(ID_FOLDERS_MIXED);
    f.w.view->Options()->Apply(ID_ORDER_DESCENDING);
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+T"));
    const QStringList sorted = names();
    QVERIFY(sorted != original);
    QVERIFY(undo->isEnabled());
    const auto& rows = f.w.view->EntryModel()->Rows();
    int zebra = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].entry->longName == "Zebra.mp3")
            zebra = static_cast<int>(i);
    QVERIFY(zebra >= 0);
    f.w.view->entryList->selectionModel()->setCurrentIndex(f.w.view->EntryModel()->index(zebra, 0),
                                                           QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    f.w.view->entryCommands->OnRemoveLongNames();
    const QStringList withoutLfn = names();
    QVERIFY(!withoutLfn.join(',').contains("Zebra.mp3"));
    // Undo takes them back one at a time, Redo puts them again.
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+Z"));
    QCOMPARE(names(), sorted);
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+Z"));
    QCOMPARE(names(), original);
    QCOMPARE(root->table, table);
    QVERIFY(!undo->isEnabled() && redo->isEnabled());
    QVERIFY(!f.w.frame->windowTitle().endsWith(" *"));
    QVERIFY(f.w.view->Unsaved().UnsavedFolders(root).empty());
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+Shift+Z"));
    QCOMPARE(names(), sorted);
    QVERIFY(f.w.frame->windowTitle().endsWith(" *"));
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+Shift+Z"));
    QCOMPARE(names(), withoutLfn);
    QVERIFY(!redo->isEnabled());
    // Once saved, the changes are on the disk and no longer undone.
    QTest::keySequence(f.w.frame.get(), QKeySequence("Ctrl+S"));
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    QVERIFY(f.ui.Texts().empty());
    f.w.view->OnDiskClose();
    const CommandResult fsck = f.image.Check();
    QVERIFY2(fsck.status == 0, fsck.output.c_str());
    const std::vector<std::string> listed = f.image.ListNames("/");
    QVERIFY(std::find(listed.begin(), listed.end(), "Zebra.mp3") == listed.end());
}

QTEST_MAIN(WindowHabitsTest)
#include "window_habits_qtest.moc"
