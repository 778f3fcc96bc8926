// The commands on the entries of the shown folder, driven through the real main window on
// mkfs.fat images: renaming by editing a row's label, Remove LFN and the Properties command
// from the context menu, the main menu and a double click. The changed table is saved through
// the engine's save path as the Save command does, then checked with mdir, mattrib and
// fsck.fat -n, and every byte outside the directory tables is compared.

#include "app/settings.h"
#include "engine/directory.h"
#include "look/flat_button.h"
#include "resources/command_ids.h"
#include "resources/entry_menu.h"
#include "support/engine_helpers.h"
#include "support/slot_bytes.h"
#include "support/temp_dir.h"
#include "tasks/task_test_support.h"
#include "view/entry_commands.h"
#include "view/entry_list_model.h"
#include "view/file_properties_dlg.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/tri_state_check_box.h"
#include "view_test_support.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <optional>

namespace {

constexpr char kTrackData[] = "track data";

// A FAT-16 volume with a label, files with and without long names, and a folder.
struct Fixture {
    TempDir temp;
    FatImage image{temp.File("entries.img")};
    ScriptedUi ui;
    std::unique_ptr<ViewWindow> w;
    std::vector<uint8_t> before; // the image as made

    bool Make() {
        if (!image.Format({16, 8192, 512, 1, 512, 2, "TUNES"}) ||
            !image.WriteFile("/Read Me.txt", "read me") ||
            !image.WriteFile("/My Track.mp3", kTrackData) ||
            !image.WriteFile("/Other Song.mp3", "other") || !image.WriteFile("/B.BIN", "bbbb") ||
            !image.MakeDir("/MUSIC") || !image.WriteFile("/MUSIC/A.MP3", "aaaa"))
            return false;
        before = image.Bytes();
        w = std::make_unique<ViewWindow>();
        return w->view->OpenChosenDisk(image.Path() + "/");
    }
    Drive& drive() { return w->document; }
    Directory* Root() { return drive().Root(); }
    EntryListModel& Model() { return *w->view->EntryModel(); }
    QTreeView* List() { return w->view->entryList; }
    int Row(const std::string& shortName) {
        for (size_t i = 0; i < Model().Rows().size(); ++i)
            if (Model().Rows()[i].entry->shortName == shortName)
                return static_cast<int>(i);
        return -1;
    }
    QString Text(int row, int column) {
        return Model().data(Model().index(row, column), Qt::DisplayRole).toString();
    }
    // Selects the rows of these short names (the first becomes the current row).
    void Select(std::initializer_list<std::string> shortNames) {
        List()->selectionModel()->clearSelection();
        bool first = true;
        for (const std::string& name : shortNames) {
            const QModelIndex index = Model().index(Row(name), 0);
            const auto mode = QItemSelectionModel::Select | QItemSelectionModel::Rows;
            if (first)
                List()->selectionModel()->setCurrentIndex(index, mode);
            else
                List()->selectionModel()->select(index, mode);
            first = false;
        }
    }
    void ShowFolder(Directory* folder) {
        w->view->folderTree->setCurrentItem(w->view->TreeItems().ItemOf(folder));
    }
    // What the Save command does with the shown folder: repack, then the journalled save.
    bool Save(Directory* folder) {
        return folder->RebuildTable(false) && drive().SaveDirectory(folder);
    }
    // Closes the volume, then: fsck is clean and only directory tables changed on the image.
    void CheckDisk() {
        const std::vector<ByteRange> tables = DirectoryTableRanges(drive());
        w->view->OnDiskClose();
        const CommandResult fsck = image.Check();
        QVERIFY2(fsck.status == 0, fsck.output.c_str());
        const std::vector<ByteRange> changed = DifferingRanges(before, image.Bytes());
        QVERIFY2(RangesInside(changed, tables), DescribeRanges(changed).c_str());
        QCOMPARE(image.ReadFile("/MYTRAC~1.MP3"), std::string(kTrackData));
    }
    // The line of mdir's listing of the root that shows this long or short name.
    std::string ListingLine(const std::string& name) {
        const CommandResult listing = RunCommand({"mdir", "-a", "-i", image.Path(), "::/"});
        const size_t at = listing.output.find(name);
        if (at == std::string::npos)
            return {};
        const size_t begin = listing.output.rfind('\n', at) + 1;
        return listing.output.substr(begin, listing.output.find('\n', at) - begin);
    }
    // Opens the context menu at the current row and clicks the item of command (0: closes it);
    // records the items as "text|enabled".
    QStringList ContextMenu(int command) {
        QStringList items;
        WhenShown<QMenu>([&items, command](QMenu* menu) {
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                items << action->text() + (action->isEnabled() ? "|on" : "|off");
                if (command && action->property("commandId").toInt() == command)
                    chosen = action;
            }
            // A click on a greyed item leaves the menu open, as it does for the user.
            if (chosen && chosen->isEnabled())
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        const QPoint at = List()->visualRect(List()->currentIndex()).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(List()->viewport(), &event);
        return items;
    }
    // Starts editing the current row's label with F2; the editor, or null when refused.
    QLineEdit* BeginEdit() {
        QTest::keyClick(List(), Qt::Key_F2);
        return List()->viewport()->findChild<QLineEdit*>("shortNameEditor");
    }
};

} // namespace

class EntryCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        Settings::ResetToDefaults();
        if (!HaveFatTools())
            QSKIP("mkfs.fat, fsck.fat and mtools are needed");
    }

    void labelEditRenames_data();
    void labelEditRenames();
    void labelEditIsRefusedWhereNamesAreNotEditable_data();
    void labelEditIsRefusedWhereNamesAreNotEditable();
    void removeLfnFromTheContextMenu();
    void contextMenuItemsFollowPlaylistMode_data();
    void contextMenuItemsFollowPlaylistMode();
    void propertiesFromEachRouteApplyToTheSelectedRow_data();
    void propertiesFromEachRouteApplyToTheSelectedRow();
    void propertiesOfSeveralRowsSetAnAttributeOnEach();
};

void EntryCommandsTest::labelEditRenames_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("typed"); // a null string: Escape
    QTest::addColumn<QString>("label"); // the row's label afterwards
    QTest::addColumn<QString>("message");
    QTest::newRow("file") << "README~1.TXT"
                          << "notes.txt"
                          << "NOTES.TXT"
                          << "";
    QTest::newRow("folder") << "MUSIC\\"
                            << "songs"
                            << "SONGS\\"
                            << "";
    QTest::newRow("sigma first: 0xE5 kept as 0x05") << "B.BIN"
                                                    << "σong.mp3"
                                                    << "σONG.MP3"
                                                    << "";
    QTest::newRow("backslash") << "MUSIC\\"
                               << "SONGS\\"
                               << "MUSIC\\"
                               << "not a valid short name";
    QTest::newRow("forbidden character") << "B.BIN"
                                         << "a*b.bin"
                                         << "B.BIN"
                                         << "not a valid short name";
    QTest::newRow("second dot") << "B.BIN"
                                << "a.b.c"
                                << "B.BIN"
                                << "not a valid short name";
    QTest::newRow("taken by a sibling") << "README~1.TXT"
                                        << "b.bin"
                                        << "README~1.TXT"
                                        << "already has the short name";
    QTest::newRow("emptied") << "B.BIN"
                             << ""
                             << "B.BIN"
                             << "cannot be empty";
    QTest::newRow("unchanged") << "MUSIC\\"
                               << "MUSIC\\"
                               << "MUSIC\\"
                               << "";
    QTest::newRow("cancelled") << "B.BIN" << QString() << "B.BIN"
                               << "";
}

void EntryCommandsTest::labelEditRenames() {
    QFETCH(QString, row);
    QFETCH(QString, typed);
    QFETCH(QString, label);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.Make());
    DirEntry* entry = f.Model().EntryAt(f.Row(row.toStdString()));
    QVERIFY(entry);
    const bool hadLongName = entry->HasFlag(DirEntry::HasLongName);
    const std::string longName = entry->longName;
    const std::vector<uint8_t> table = f.Root()->table;
    f.Select({row.toStdString()});
    QLineEdit* editor = f.BeginEdit();
    QVERIFY(editor);
    QCOMPARE(editor->text(), row);
    if (typed.isNull()) {
        QTest::keyClicks(editor, "x");
        QTest::keyClick(editor, Qt::Key_Escape);
    } else {
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        // Qt Test types Latin-1 only: the sigma is put in as an input method would.
        if (typed.toLatin1() == typed.toUtf8())
            QTest::keyClicks(editor, typed);
        else
            editor->insert(typed);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    QTest::qWait(20); // the rename runs once the editor has closed
    const int shown = f.Row(label.toStdString());
    QVERIFY(shown >= 0);
    QCOMPARE(f.Text(shown, 0), label);
    QCOMPARE(f.Model().EntryAt(shown), entry);
    if (hadLongName)
        QCOMPARE(entry->longName, longName); // the long name is kept
    if (entry->kind == EntryKind::Folder)    // and the tree shows a folder's new name
        QCOMPARE(f.w->view->TreeItems().ItemOf(static_cast<Directory*>(entry))->text(0), label);
    if (message.isEmpty()) {
        QVERIFY(f.ui.Texts().empty());
    } else {
        QCOMPARE(f.ui.Texts().size(), size_t(1));
        QVERIFY2(f.ui.Texts()[0].find(message.toStdString()) != std::string::npos,
                 f.ui.Texts()[0].c_str());
    }
    if (label == row) {
        QCOMPARE(f.Root()->table, table); // a refusal changes nothing
        return;
    }

    QVERIFY(f.Save(f.Root()));
    f.CheckDisk();
    if (label.startsWith(QString::fromUtf8("σ"))) {
        // 0xE5 would mark the slot deleted: the name starts with 0x05 on disk, and reads back
        // as the same name.
        Drive again;
        QVERIFY(OpenImage(again, f.image.Path()));
        const DirEntry* renamed =
            again.Root()->FindByShortName(reinterpret_cast<const uint8_t*>("\x05ONG    MP3"));
        QVERIFY(renamed);
        QCOMPARE(QString::fromStdString(renamed->shortName), label);
        return;
    }
    // mdir shows the new short name beside the long name that was kept.
    const QString base = label.section('.', 0, 0).remove('\\');
    const std::string line = f.ListingLine(hadLongName ? longName : base.toStdString());
    QVERIFY2(QString::fromStdString(line).startsWith(base.leftJustified(8, ' ')), line.c_str());
}

void EntryCommandsTest::labelEditIsRefusedWhereNamesAreNotEditable_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("playlist");
    QTest::newRow("dot entry") << "MUSIC\\"
                               << ".\\" << false;
    QTest::newRow("two-dot entry") << "MUSIC\\"
                                   << "..\\" << false;
    QTest::newRow("volume label") << ""
                                  << "TUNES" << false;
    QTest::newRow("playlist mode") << ""
                                   << "MYTRAC~1.MP3" << true;
}

void EntryCommandsTest::labelEditIsRefusedWhereNamesAreNotEditable() {
    QFETCH(QString, folder);
    QFETCH(QString, row);
    QFETCH(bool, playlist);
    Fixture f;
    QVERIFY(f.Make());
    Directory* shown = f.Root();
    for (auto& child : f.Root()->children)
        if (QString::fromStdString(child->shortName) == folder)
            shown = static_cast<Directory*>(child.get());
    Settings::SetPlaylistMode(playlist);
    f.ShowFolder(shown);
    f.w->view->FillList(shown);
    QVERIFY(f.Row(row.toStdString()) >= 0);
    const std::vector<uint8_t> table = shown->table;
    f.Select({row.toStdString()});
    QVERIFY(!f.BeginEdit());
    // Nor does a rename reach it by another way.
    QVERIFY(!f.w->view->entryCommands->RenameFromLabel(f.Model().EntryAt(f.Row(row.toStdString())),
                                                       "OTHER"));
    QCOMPARE(shown->table, table);
}

void EntryCommandsTest::removeLfnFromTheContextMenu() {
    Fixture f;
    QVERIFY(f.Make());
    DirEntry* track = f.Model().EntryAt(f.Row("MYTRAC~1.MP3"));
    DirEntry* readMe = f.Model().EntryAt(f.Row("README~1.TXT"));
    QVERIFY(track && readMe);
    const uint32_t usedBefore = f.Root()->usedSlots;
    const uint32_t removed = track->SlotCount() - 1 + readMe->SlotCount() - 1;
    QVERIFY(removed >= 2);
    // B.BIN has no long name: selecting it as well changes nothing for it.
    f.Select({"MYTRAC~1.MP3", "README~1.TXT", "B.BIN"});
    f.ContextMenu(ID_REMOVE_LFN);

    QCOMPARE(f.Root()->usedSlots, usedBefore - removed);
    QVERIFY2(f.w->view->statusText->text().endsWith(
                 QString(" %1/%2 namespaces").arg(usedBefore - removed).arg(f.Root()->slotCount)),
             qPrintable(f.w->view->statusText->text()));
    for (const char* name : {"MYTRAC~1.MP3", "README~1.TXT", "B.BIN"}) {
        const int row = f.Row(name);
        QCOMPARE(f.Text(row, 0), QString(name));
        QCOMPARE(f.Text(row, 1), QString(name));
    }

    // The folder is marked unsaved in the tree until the Save command writes it.
    QTreeWidgetItem* rootItem = f.w->view->TreeItems().ItemOf(f.Root());
    QVERIFY(rootItem && rootItem->font(0).italic());
    f.w->view->ToolbarAction(ID_FOLDER_SAVE)->trigger();
    QVERIFY(!rootItem->font(0).italic());
    f.CheckDisk();
    const std::vector<std::string> names = f.image.ListNames("/");
    for (const char* gone : {"My Track.mp3", "Read Me.txt"})
        QVERIFY(std::find(names.begin(), names.end(), gone) == names.end());
    for (const char* kept : {"MYTRAC~1.MP3", "README~1.TXT", "Other Song.mp3", "B.BIN", "MUSIC"})
        QVERIFY2(std::find(names.begin(), names.end(), kept) != names.end(), kept);
    QCOMPARE(f.image.ReadFile("/MYTRAC~1.MP3"), std::string(kTrackData));
}

void EntryCommandsTest::contextMenuItemsFollowPlaylistMode_data() {
    QTest::addColumn<bool>("playlist");
    QTest::addColumn<QString>("removeState");
    QTest::newRow("normal") << false << "on";
    QTest::newRow("playlist mode") << true << "off";
}

void EntryCommandsTest::contextMenuItemsFollowPlaylistMode() {
    QFETCH(bool, playlist);
    QFETCH(QString, removeState);
    Fixture f;
    QVERIFY(f.Make());
    Settings::SetPlaylistMode(playlist);
    f.w->view->FillList(f.Root());
    f.Select({"MYTRAC~1.MP3"});
    const QStringList items = f.ContextMenu(0);
    QCOMPARE(items, (QStringList{"&Remove LFN|" + removeState, "|on", QString("&Properties|on")}));
    // The command itself leaves the long names alone in playlist mode.
    const uint32_t used = f.Root()->usedSlots;
    const uint32_t longSlots = f.Model().EntryAt(f.Row("MYTRAC~1.MP3"))->SlotCount() - 1;
    QVERIFY(longSlots > 0);
    f.w->view->entryCommands->OnRemoveLongNames();
    QCOMPARE(f.Root()->usedSlots, playlist ? used : used - longSlots);

    // Without a selected row both commands do nothing.
    f.w->view->FillList(f.Root());
    f.List()->selectionModel()->clearSelection();
    const std::vector<uint8_t> table = f.Root()->table;
    bool dialogShown = false;
    WhenShown<CFilePropertiesDlg>(
        [&dialogShown](CFilePropertiesDlg* dlg) {
            dialogShown = true;
            dlg->reject();
        },
        200);
    f.ContextMenu(ID_ENTRY_PROPERTIES);
    QTest::qWait(300); // the watch for a dialog ends while dialogShown lives
    QVERIFY(!dialogShown);
    f.ContextMenu(ID_REMOVE_LFN);
    QCOMPARE(f.Root()->table, table);
}

void EntryCommandsTest::propertiesFromEachRouteApplyToTheSelectedRow_data() {
    QTest::addColumn<QString>("route");
    QTest::newRow("main menu") << "menu";
    QTest::newRow("context menu") << "context";
    QTest::newRow("double click on a file") << "double";
}

void EntryCommandsTest::propertiesFromEachRouteApplyToTheSelectedRow() {
    QFETCH(QString, route);
    Fixture f;
    QVERIFY(f.Make());
    f.Select({"B.BIN"});
    DirEntry* entry = f.Model().EntryAt(f.Row("B.BIN"));
    const SlotBytes before = SlotOf(*entry);
    std::optional<QString> shownName;
    WhenShown<CFilePropertiesDlg>([&shownName](CFilePropertiesDlg* dlg) {
        shownName = dlg->shortNameEdit->text();
        // The base typed over, the extension kept: D.BIN.
        dlg->shortNameEdit->setSelection(0, 1);
        QTest::keyClicks(dlg->shortNameEdit, "d");
        QTest::mouseClick(dlg->hiddenCheck, Qt::LeftButton);
        QTest::mouseClick(dlg->okButton, Qt::LeftButton);
    });
    if (route == "menu") {
        f.w->frame->CommandAction(ID_FILE_PROPERTIES)->trigger();
    } else if (route == "context") {
        f.ContextMenu(ID_ENTRY_PROPERTIES);
    } else {
        DoubleClick(f.List()->viewport(), f.List()->visualRect(f.List()->currentIndex()).center());
    }
    QVERIFY(QTest::qWaitFor([&] { return shownName.has_value(); }, 5000));
    QCOMPARE(*shownName, QString("B.BIN"));
    // The row shows the new name at once; the list is not refilled.
    QCOMPARE(f.Text(f.Row("D.BIN"), 0), QString("D.BIN"));
    QCOMPARE(ChangedBytes(before, SlotOf(*entry)), (std::vector<int>{0, 11}));
    QVERIFY(f.ui.Texts().empty());

    QVERIFY(f.Save(f.Root()));
    f.CheckDisk();
    QVERIFY2(f.ListingLine("D        BIN").size() > 0, "D.BIN is not listed");
    const CommandResult attributes = RunCommand({"mattrib", "-i", f.image.Path(), "::/D.BIN"});
    QVERIFY2(attributes.output.find('H') != std::string::npos, attributes.output.c_str());
    QCOMPARE(f.image.ReadFile("/D.BIN"), std::string("bbbb"));
}

void EntryCommandsTest::propertiesOfSeveralRowsSetAnAttributeOnEach() {
    Fixture f;
    QVERIFY(f.Make());
    f.Select({"MYTRAC~1.MP3", "B.BIN", "README~1.TXT"});
    std::optional<bool> nameEditable;
    WhenShown<CFilePropertiesDlg>([&nameEditable](CFilePropertiesDlg* dlg) {
        nameEditable = dlg->shortNameEdit->isEnabled();
        QTest::mouseClick(dlg->readOnlyCheck, Qt::LeftButton);
        QTest::mouseClick(dlg->okButton, Qt::LeftButton);
    });
    f.w->frame->CommandAction(ID_FILE_PROPERTIES)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return nameEditable.has_value(); }, 5000));
    QVERIFY(!*nameEditable);

    QVERIFY(f.Save(f.Root()));
    f.CheckDisk();
    for (const char* file : {"/My Track.mp3", "/B.BIN", "/Read Me.txt", "/Other Song.mp3"}) {
        const CommandResult attributes =
            RunCommand({"mattrib", "-i", f.image.Path(), std::string("::") + file});
        const bool readOnly = attributes.output.find('R') != std::string::npos;
        QVERIFY2(readOnly == (std::string(file) != "/Other Song.mp3"), attributes.output.c_str());
    }
}

QTEST_MAIN(EntryCommandsTest)
#include "entry_commands_qtest.moc"
