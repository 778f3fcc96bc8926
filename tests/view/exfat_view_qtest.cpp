// An exFAT volume in the desktop program, made by mkfs.exfat and filled through exfat-fuse: the
// tree, the entry list and the debug panel show it; the commands that need short names are
// greyed or refused with the reason, and come back with a FAT volume or none; Sort and Save
// through the toolbar write a table that fsck.exfat accepts and exfat-fuse lists in the new
// order, changing no byte outside the directory tables; the properties show the times with
// their 10-ms parts and UTC offsets, read-only.

#include "app/settings.h"
#include "app/sort_settings.h"
#include "engine/directory.h"
#include "look/flat_button.h"
#include "resources/command_ids.h"
#include "resources/option_commands.h"
#include "support/exfat_image.h"
#include "support/temp_dir.h"
#include "tasks/task_test_support.h"
#include "view/entry_commands.h"
#include "view/entry_list_model.h"
#include "view/file_properties_dlg.h"
#include "view/folder_tree.h"
#include "view/options_menus.h"
#include "view/playlist_drag.h"
#include "view/short_name_commands.h"
#include "view/tri_state_check_box.h"
#include "view/volume_access.h"
#include "view_test_support.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The files of /Music/Mixed, created in this order, and a folder among them.
const char* const kMixedFiles[] = {"delta.mp3", "Alpha.mp3", "charlie.mp3", "Bravo.mp3"};

// The exFAT image's timestamps are written in a zone of UTC+05:30 (a POSIX TZ needs no
// zone files), so the offsets are not those of the machine.
class ZoneWhileAlive {
public:
    explicit ZoneWhileAlive(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved = old;
            hadZone = true;
        }
        setenv("TZ", zone, 1);
    }
    ~ZoneWhileAlive() {
        if (hadZone)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::string saved;
    bool hadZone = false;
};

QTreeWidgetItem* ChildItem(QTreeWidgetItem* parent, const QString& label) {
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == label) {
            return parent->child(i);
        }
    }
    return nullptr;
}

int RowOf(const CRavelinView& view, const std::string& longName) {
    const auto& rows = view.EntryModel()->Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].entry->longName == longName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void SelectRow(CRavelinView& view, int row) {
    view.entryList->setCurrentIndex(view.EntryModel()->index(row, 0));
}

QAction* MenuItem(QMenu& menu, int command) {
    for (QAction* action : menu.findChildren<QAction*>()) {
        if (action->property("commandId").toInt() == command) {
            return action;
        }
    }
    return nullptr;
}

std::vector<uint8_t> ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class ExfatViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() {
        Settings::ResetToDefaults();
        SelectComparators();
    }
    void treeListAndDebugPanelShowTheVolume();
    void shortNameCommandsAreGreyedOnExfatOnly();
    void sortAndSaveThroughTheToolbar_data();
    void sortAndSaveThroughTheToolbar();
    void propertiesShowTheTimesReadOnly();

private:
    // A fresh copy of the volume.
    std::string Copy(const std::string& name);
    TempDir temp;
    std::string image;
    std::string fatImage;
};

void ExfatViewTest::initTestCase() {
    if (!HaveExfatTools() || !HaveFatTools()) {
        QSKIP("mkfs.exfat, fsck.exfat, exfat-fuse, losetup, root and mkfs.fat are needed");
    }
    image = temp.File("card.img");
    ExfatImage volume(image);
    QVERIFY2(volume.Format(8192, 4, "CARD"), volume.lastOutput.c_str());
    std::filesystem::create_directory(temp.File("mnt"));
    ZoneWhileAlive zone("XYZ-5:30");
    ExfatMount mount(image, temp.File("mnt"), false);
    QVERIFY2(mount.Mounted(), mount.Reason().c_str());
    std::filesystem::create_directories(mount.HostPath("Music/Album"));
    for (const char* file : {"Music/Album/b.mp3", "Music/Album/Ä.mp3", "read me.txt"}) {
        std::ofstream(mount.HostPath(file)) << file;
    }
    std::filesystem::create_directories(mount.HostPath("Music/Mixed"));
    for (const char* file : kMixedFiles) {
        std::ofstream(mount.HostPath(std::string("Music/Mixed/") + file)) << file;
    }
    std::filesystem::create_directories(mount.HostPath("Music/Mixed/echo"));
    // An odd second: exFAT keeps it in the 10-ms field.
    const CommandResult touched =
        RunCommand({"touch", "-d", "2024-03-05 10:15:31", mount.HostPath("read me.txt")});
    QVERIFY2(touched.status == 0, touched.output.c_str());

    fatImage = temp.File("stick.img");
    FatImage fat(fatImage);
    FatFormat format;
    format.fatBits = 12;
    format.sizeKiB = 4096;
    QVERIFY2(fat.Format(format) && fat.WriteFile("/My Track.mp3", "t"), fat.lastOutput.c_str());
}

std::string ExfatViewTest::Copy(const std::string& name) {
    const std::string path = temp.File(name);
    std::filesystem::copy_file(image, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

void ExfatViewTest::treeListAndDebugPanelShowTheVolume() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(image + "/"));
    QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());
    QTreeWidgetItem* root = w.view->folderTree->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->childCount(), 1);
    QCOMPARE(root->child(0)->text(0), QString("Music\\"));
    // The root lists its label, bitmap and up-case entries first, then its folder and file.
    QStringList names;
    for (const ListRow& row : w.view->EntryModel()->Rows()) {
        names << QString::fromStdString(row.entry->longName);
    }
    QCOMPARE(names, (QStringList{"CARD", "[allocation bitmap]", "[up-case table]", "Music\\",
                                 "read me.txt"}));

    w.view->folderTree->setCurrentItem(ChildItem(root->child(0), "Album\\"));
    QCOMPARE(w.view->EntryModel()->rowCount(), 2);

    QAction* debug = w.frame->CommandAction(ID_DEBUG);
    debug->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !w.view->DebugTextLoading(); }, 5000));
    const QString text = w.view->debugEdit->toPlainText();
    QVERIFY2(text.contains("File System: exFAT") && text.contains("Volume Name: CARD"),
             qPrintable(text.left(400)));
    QVERIFY(text.contains("--[ Raw directory content]--"));
}

void ExfatViewTest::shortNameCommandsAreGreyedOnExfatOnly() {
    // Stored from an earlier FAT volume: a short-name sort and playlist mode.
    Settings::SetSortMethod(false);
    Settings::SetPlaylistMode(true);
    SelectComparators();
    ScriptedUi ui;
    ViewWindow w;
    CRavelinView& view = *w.view;
    QAction* playlist = view.ToolbarAction(ID_PLAYLIST_MODE);
    QAction* sort = view.ToolbarAction(ID_FOLDER_SORT);
    auto sortImage = [&] {
        for (int image : {2, 3}) {
            if (sort->icon().cacheKey() == view.toolbarImages[image].cacheKey()) {
                return image;
            }
        }
        return -1;
    };
    auto firstColumn = [&] {
        return view.EntryModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    // Normal state: a FAT volume, or none.
    auto expectNormal = [&] {
        QVERIFY(playlist->isEnabled());
        QVERIFY(!playlist->toolTip().contains("exFAT"));
        QCOMPARE(sortImage(), 3);
        QCOMPARE(firstColumn(), QString("Nb."));
        QMenu menu;
        OptionsMenus::Fill(&menu, ID_FOLDER_SORT, &view.GetDocument());
        QVERIFY(MenuItem(menu, ID_SORT_SHORT_NAMES)->isEnabled());
        QVERIFY(MenuItem(menu, ID_SORT_SHORT_NAMES)->isChecked());
    };
    expectNormal();

    QVERIFY(view.OpenChosenDisk(image + "/"));
    QVERIFY(playlist && !playlist->isEnabled());
    QVERIFY(playlist->toolTip().contains(ExfatText::kNoPlaylistMode));
    QVERIFY(sort->toolTip().contains(ExfatText::kNoShortNameSort));
    // The stored short-name sort sorts by long names here, and the button and menu say so.
    QCOMPARE(sortImage(), 2);
    QMenu sortMenu;
    OptionsMenus::Fill(&sortMenu, ID_FOLDER_SORT, &view.GetDocument());
    QAction* shortItem = MenuItem(sortMenu, ID_SORT_SHORT_NAMES);
    QVERIFY(!shortItem->isEnabled() && !shortItem->isChecked());
    QCOMPARE(shortItem->toolTip(), QString(ExfatText::kNoShortNameSort));
    QVERIFY(MenuItem(sortMenu, ID_SORT_LONG_NAMES)->isChecked());
    // The orders beyond names work on long names and stay usable.
    QVERIFY(MenuItem(sortMenu, ID_ORDER_NATURAL)->isEnabled());
    QVERIFY(MenuItem(sortMenu, ID_SORT_BY_DATE)->isEnabled());
    QMenu playlistMenu;
    OptionsMenus::Fill(&playlistMenu, ID_PLAYLIST_MODE, &view.GetDocument());
    QVERIFY(!MenuItem(playlistMenu, ID_PLAYLIST_MODE)->isEnabled());
    QVERIFY(!MenuItem(playlistMenu, ID_PLAYLIST_MODE)->isChecked());
    QVERIFY(!MenuItem(playlistMenu, ID_PLAYLIST_AUTO_SAVE)->isEnabled());
    // The list is not in playlist mode: every file is listed, under "Short Name ".
    QCOMPARE(firstColumn(), QString("Short Name "));
    const int file = RowOf(view, "read me.txt");
    QVERIFY(file >= 0);

    // Reached all the same (the menu's command, a key), each says why and changes nothing.
    SelectRow(view, file);
    DirEntry* entry = view.EntryModel()->EntryAt(file);
    const size_t slots = entry->SlotCount();
    view.entryCommands->OnRemoveLongNames();
    QTest::keyClick(view.entryList, Qt::Key_F2);
    view.Options()->Apply(ID_PLAYLIST_MODE);
    view.Options()->Apply(ID_SORT_SHORT_NAMES);
    QStringList shown;
    for (const std::string& text : ui.Texts()) {
        shown << QString::fromStdString(text);
    }
    QCOMPARE(shown, (QStringList{ExfatText::kNoRemoveLfn, ExfatText::kNoRename,
                                 ExfatText::kNoPlaylistMode, ExfatText::kNoShortNameSort}));
    QCOMPARE(entry->SlotCount(), slots);
    QVERIFY(!view.entryCommands->CanEditLabel(file));
    QVERIFY(!view.entryList->findChild<QLineEdit*>("shortNameEditor"));
    view.Drag()->Start(file);
    QVERIFY(!view.Drag()->Dragging());
    QVERIFY(Settings::PlaylistMode() && !Settings::SortMethod()); // kept for FAT volumes
    QVERIFY(view.Unsaved().UnsavedFolders(RootFolder(view.GetDocument())).empty());

    view.OnDiskClose();
    expectNormal();
    QVERIFY(view.OpenChosenDisk(fatImage + "/"));
    expectNormal();
    QCOMPARE(view.EntryModel()->rowCount(), 1); // the one track, listed in playlist mode
}

void ExfatViewTest::sortAndSaveThroughTheToolbar_data() {
    QTest::addColumn<bool>("storedShortSort");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("long names, ascending")
        << false << int(ID_ORDER_ASCENDING)
        << QStringList{"echo", "Alpha.mp3", "Bravo.mp3", "charlie.mp3", "delta.mp3"};
    // A short-name sort stored from a FAT volume sorts by long names here.
    QTest::newRow("stored short-name sort, descending")
        << true << int(ID_ORDER_DESCENDING)
        << QStringList{"echo", "delta.mp3", "charlie.mp3", "Bravo.mp3", "Alpha.mp3"};
}

void ExfatViewTest::sortAndSaveThroughTheToolbar() {
    QFETCH(bool, storedShortSort);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    const std::string path = Copy("sorted.img");
    const std::vector<uint8_t> before = ReadImage(path);
    const ExfatScan scan = ScanExfat(before);
    QVERIFY2(scan.ok, scan.problem.c_str());
    {
        ScriptedUi ui;
        ViewWindow w;
        QVERIFY(w.view->OpenChosenDisk(path + "/"));
        Settings::SetSortMethod(!storedShortSort);
        for (int command : {order, int(ID_FOLDERS_BEFORE)}) {
            w.view->Options()->Apply(command);
        }
        QTreeWidgetItem* music = ChildItem(w.view->folderTree->topLevelItem(0), "Music\\");
        QTreeWidgetItem* mixed = ChildItem(music, "Mixed\\");
        QVERIFY(mixed);
        w.view->folderTree->setCurrentItem(mixed);
        w.view->ToolbarAction(ID_FOLDER_SORT)->trigger();
        QCOMPARE(mixed->text(0), QString("Mixed\\ *"));
        QVERIFY(ReadImage(path) == before); // a sort writes nothing
        w.view->ToolbarAction(ID_FOLDER_SAVE)->trigger();
        QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());
        QCOMPARE(mixed->text(0), QString("Mixed\\"));
        w.view->OnDiskClose();
    }
    const CommandResult check = ExfatImage(path).Check();
    QVERIFY2(check.status == 0, check.output.c_str());
    const std::vector<ByteRange> changed = DifferingRanges(before, ReadImage(path));
    QVERIFY(!changed.empty());
    QVERIFY2(RangesInside(changed, scan.AllClusters()), DescribeRanges(changed).c_str());
    std::filesystem::create_directories(temp.File("look"));
    ExfatMount mount(path, temp.File("look"), true);
    QVERIFY2(mount.Mounted(), mount.Reason().c_str());
    QStringList listed;
    for (const std::string& name : mount.List("Music/Mixed")) {
        listed << QString::fromStdString(name);
    }
    QCOMPARE(listed, expected);
}

void ExfatViewTest::propertiesShowTheTimesReadOnly() {
    const std::string path = Copy("props.img");
    const std::vector<uint8_t> before = ReadImage(path);
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(path + "/"));
    SelectRow(*w.view, RowOf(*w.view, "read me.txt"));
    bool seen = false;
    WhenShown<CFilePropertiesDlg>([&](CFilePropertiesDlg* dialog) {
        seen = true;
        QCOMPARE(dialog->modifiedDateEdit->date(), QDate(2024, 3, 5));
        QCOMPARE(dialog->modifiedTimeEdit->text(), QString("10:15:31.000"));
        QCOMPARE(dialog->modifiedUtcEdit->text(), QString("UTC+05:30"));
        QCOMPARE(dialog->createdUtcEdit->text(), QString("UTC+05:30"));
        QVERIFY(dialog->modifiedTimeEdit->isReadOnly() && dialog->createdDateEdit->isReadOnly());
        QVERIFY(!dialog->readOnlyCheck->isEnabled() && !dialog->modifiedDateButton->isEnabled());
        QVERIFY(!dialog->shortNameEdit->isEnabled());
        QVERIFY(dialog->exfatNote->isVisible() && dialog->exfatNote->text().contains("read-only"));
        // Whatever reaches the record (here: a click on a disabled box does nothing), OK
        // applies nothing.
        dialog->result.readOnly = TriState::On;
        dialog->okButton->click();
    });
    w.frame->CommandAction(ID_FILE_PROPERTIES)->trigger();
    QVERIFY(seen);
    QVERIFY(w.view->Unsaved().UnsavedFolders(RootFolder(w.view->GetDocument())).empty());
    w.view->ToolbarAction(ID_FOLDER_SAVE)->trigger();
    w.view->OnDiskClose();
    QVERIFY(ReadImage(path) == before);
    QVERIFY(ui.Texts().empty());
}

QTEST_MAIN(ExfatViewTest)
#include "exfat_view_qtest.moc"
