// Opening FAT images through the disk selection dialog and showing them: the folder tree, the
// entry list and its counts line, double clicks, Close, failures, recent images, playlist mode
// and the debug panel. mkfs.fat and mtools make the volumes; mdir is the oracle of the lists.

#include "app/settings.h"
#include "engine/directory.h"
#include "resources/command_ids.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"
#include "tasks/drive_sel_dlg.h"
#include "tasks/task_test_support.h"
#include "view/entry_list_model.h"
#include "view/file_properties_dlg.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/list_rows.h"
#include "view_test_support.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

const char* const kAlbumFiles[] = {
    "03 - Third Song.mp3", "01 - First Song.mp3",  "Ünïcødé Straße.mp3",
    "日本語の歌.mp3",      "02 - second song.MP3", "Ελληνικά track.ogg",
};
const char kAlbum[] = "/Music/Rock Albums";

struct Volume {
    const char* name;
    FatFormat format;
};
const Volume kVolumes[] = {
    {"FAT12", {12, 1440, 512, 0, 0, 2, "FLOPPY"}},
    {"FAT16", {16, 32768, 512, 1, 512, 2, ""}},
    {"FAT32", {32, 65536, 512, 1, 0, 2, "MUSIC"}},
};

// A volume with nested folders, long and Unicode names and a deleted entry in the root.
bool MakeVolume(FatImage& image, const FatFormat& format) {
    if (!image.Format(format)) {
        return false;
    }
    bool ok = image.MakeDir("/Music") && image.MakeDir(kAlbum) &&
              image.MakeDir(std::string(kAlbum) + "/Live 1999") && image.MakeDir("/EMPTY") &&
              image.WriteFile("/Read Me.txt", "read me\n") &&
              image.WriteFile("/gone.mp3", "gone\n") && image.Delete("/gone.mp3");
    for (const char* name : kAlbumFiles) {
        ok = ok && image.WriteFile(std::string(kAlbum) + "/" + name, name);
    }
    return ok && image.WriteFile(std::string(kAlbum) + "/Live 1999/Encore.mp3", "encore\n");
}

// Opens a path through the dialog's "Open an image file..." choice and its file box.
void OpenThroughFileBox(CRavelinView* view, const std::string& path) {
    WhenShown<CDriveSelDlg>([path](CDriveSelDlg* dialog) {
        WhenShown<QFileDialog>([path](QFileDialog* box) {
            // Typed as a user would: the box lists its folder in the background, so a
            // selection made before the listing is there can be lost.
            box->selectNameFilter("All files (*)");
            box->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
            QMetaObject::invokeMethod(box, "accept");
        });
        Control<QPushButton>(dialog, CDriveSelDlg::kImageButtonId)->click();
    });
    view->OnDiskOpen();
}

// The long names the list shows for a folder (the dot entries and the volume label left out,
// as mdir -b does).
std::vector<std::string> ListedNames(const EntryListModel& model) {
    std::vector<std::string> names;
    for (const ListRow& row : model.Rows()) {
        if (row.entry->kind == EntryKind::Dot || row.entry->kind == EntryKind::Volume) {
            continue;
        }
        std::string name = row.entry->longName;
        if (row.entry->kind == EntryKind::Folder) {
            name.pop_back(); // the backslash
        }
        names.push_back(name);
    }
    return names;
}

// Labels of an item's children.
QStringList ChildLabels(const QTreeWidgetItem* item) {
    QStringList labels;
    for (int i = 0; i < item->childCount(); ++i) {
        labels << item->child(i)->text(0);
    }
    return labels;
}

int RowOf(const EntryListModel& model, const std::string& longName) {
    for (size_t i = 0; i < model.Rows().size(); ++i) {
        if (model.Rows()[i].entry->longName == longName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void DoubleClickRow(CRavelinView* view, int row) {
    QTreeView* list = view->entryList;
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    // The view lays out its rows lazily after a reset.
    list->doItemsLayout();
    const QPoint at = list->visualRect(index).center();
    DoubleClick(list->viewport(), at);
}

// Every pane of a closed volume is empty.
bool PanesEmpty(const CRavelinView* view) {
    return view->folderTree->topLevelItemCount() == 0 && view->EntryModel()->rowCount() == 0 &&
           view->statusText->text().isEmpty() && view->debugEdit->toPlainText().isEmpty();
}

// Slots of a long name: one short entry and one slot per 13 UTF-16 units.
uint32_t SlotsOf(const QString& longName) {
    return 1 + static_cast<uint32_t>((longName.size() + 12) / 13);
}

} // namespace

class OpenVolumeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { Settings::ResetToDefaults(); }

    void imagesShowTheirTreeListsAndCounts_data();
    void imagesShowTheirTreeListsAndCounts();
    void doubleClicksNavigate();
    void closeEmptiesEveryPane();
    void failedOpensShowTheCauseAndLeaveTheProgramUsable();
    void cancellingTheDialogKeepsTheOpenVolume();
    void recentImagesReopenWithOneDoubleClick();
    void playlistModeListsTracksWithFullCounts();
    void debugPanelShowsAnalysisAndDump();
    void aCutOffSaveIsRolledBackOrKeptAsTheUserChooses();
    void treeHooksFollowANewEntryOrder();

private:
    TempDir temp;
    std::map<std::string, std::string> images; // by volume name
};

void OpenVolumeTest::initTestCase() {
    if (!HaveFatTools()) {
        QSKIP("mkfs.fat, fsck.fat and mtools are needed");
    }
    for (const Volume& volume : kVolumes) {
        FatImage image(temp.File(std::string(volume.name) + ".img"));
        QVERIFY2(MakeVolume(image, volume.format), image.lastOutput.c_str());
        images[volume.name] = image.Path();
    }
}

void OpenVolumeTest::imagesShowTheirTreeListsAndCounts_data() {
    QTest::addColumn<QString>("volume");
    for (const Volume& volume : kVolumes) {
        QTest::newRow(volume.name) << QString(volume.name);
    }
}

void OpenVolumeTest::imagesShowTheirTreeListsAndCounts() {
    QFETCH(QString, volume);
    const std::string path = images[volume.toStdString()];
    ScriptedUi ui;
    ViewWindow w;
    OpenThroughFileBox(w.view, path);
    QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());
    QCOMPARE(Settings::LastDiskLetter(), path + "/");

    // The tree: the root labelled with the chosen disk text, the folders in table order.
    QCOMPARE(w.view->folderTree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w.view->folderTree->topLevelItem(0);
    QCOMPARE(root->text(0), QString::fromStdString(path + "/"));
    QCOMPARE(w.view->folderTree->currentItem(), root);
    FatImage image(path);
    std::vector<std::string> rootNames = image.ListNames("/");
    QStringList rootFolders;
    for (const std::string& name : rootNames) {
        if (name == "Music" || name == "EMPTY") {
            rootFolders << QString::fromStdString(name + "\\");
        }
    }
    QCOMPARE(ChildLabels(root), rootFolders);
    QTreeWidgetItem* music = root->child(rootFolders.indexOf("Music\\"));
    QCOMPARE(ChildLabels(music), QStringList{"Rock Albums\\"});
    QCOMPARE(ChildLabels(music->child(0)), QStringList{"Live 1999\\"});
    QCOMPARE(music->child(0)->child(0)->childCount(), 0);

    // The root's list is what mdir lists (the deleted file is not there).
    EntryListModel* model = w.view->EntryModel();
    QCOMPARE(ListedNames(*model), rootNames);
    QCOMPARE(RowOf(*model, "gone.mp3"), -1);

    // The album: mdir's order, images by kind, and the counts line.
    w.view->folderTree->setCurrentItem(music->child(0));
    QCOMPARE(ListedNames(*model), image.ListNames(kAlbum));
    const ListRow& first = model->Rows()[0];
    QCOMPARE(first.entry->kind, EntryKind::Dot);
    QCOMPARE(model->data(model->index(0, 0), Qt::DisplayRole).toString(), QString(".\\"));
    QCOMPARE(model->Rows()[RowOf(*model, "Live 1999\\")].image, uint8_t{kImageFolder});
    QCOMPARE(model->Rows()[RowOf(*model, "Ελληνικά track.ogg")].image, uint8_t{kImageSound});
    const int unicode = RowOf(*model, "日本語の歌.mp3");
    QVERIFY(unicode >= 0);
    QCOMPARE(model->data(model->index(unicode, 1), Qt::DisplayRole).toString(),
             QString("日本語の歌.mp3"));
    QCOMPARE(model->data(model->index(unicode, 2), Qt::DisplayRole).toString(), QString("File"));
    uint32_t used = 2 + SlotsOf("Live 1999");
    for (const char* name : kAlbumFiles) {
        used += SlotsOf(QString::fromUtf8(name));
    }
    const QString counts = w.view->statusText->text();
    QVERIFY2(counts.startsWith(QString("6 Files, 1 Folder, 2 Others, %1/").arg(used)),
             qPrintable(counts));
    QVERIFY2(counts.endsWith(" namespaces"), qPrintable(counts));
    const uint32_t slots = counts.section('/', 1).section(' ', 0, 0).toUInt();
    QVERIFY(slots >= used && slots % 16 == 0);

    // A text file has the blank page; the root holds one file.
    w.view->folderTree->setCurrentItem(root);
    QCOMPARE(model->Rows()[RowOf(*model, "Read Me.txt")].image, uint8_t{kImageBlank});
    QVERIFY2(w.view->statusText->text().startsWith("1 File, 2 Folders, "),
             qPrintable(w.view->statusText->text()));
}

void OpenVolumeTest::doubleClicksNavigate() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(images["FAT16"] + "/"));
    QTreeWidgetItem* root = w.view->folderTree->topLevelItem(0);
    EntryListModel* model = w.view->EntryModel();
    QSignalSpy properties(w.frame->CommandAction(ID_FILE_PROPERTIES), &QAction::triggered);

    // A folder row opens the folder.
    DoubleClickRow(w.view, RowOf(*model, "Music\\"));
    QCOMPARE(w.view->folderTree->currentItem()->text(0), QString("Music\\"));
    QVERIFY(RowOf(*model, "Rock Albums\\") >= 0);
    // The one-dot row changes nothing; the two-dot row goes up.
    const int oneDot = 0;
    QCOMPARE(model->Rows()[oneDot].entry->shortName, std::string(".\\"));
    DoubleClickRow(w.view, oneDot);
    QCOMPARE(w.view->folderTree->currentItem()->text(0), QString("Music\\"));
    DoubleClickRow(w.view, RowOf(*model, "..\\"));
    QCOMPARE(w.view->folderTree->currentItem(), root);
    // A file row asks for its properties and stays where it is.
    QCOMPARE(properties.count(), 0);
    QString shown;
    WhenShown<CFilePropertiesDlg>([&shown](CFilePropertiesDlg* dialog) {
        shown = dialog->longNameEdit->text();
        dialog->reject();
    });
    DoubleClickRow(w.view, RowOf(*model, "Read Me.txt"));
    QCOMPARE(properties.count(), 1);
    QCOMPARE(shown, QString("Read Me.txt"));
    QCOMPARE(w.view->folderTree->currentItem(), root);
    QVERIFY(ui.Texts().empty());
}

void OpenVolumeTest::closeEmptiesEveryPane() {
    ScriptedUi ui;
    ViewWindow w;
    w.frame->CommandAction(ID_DEBUG)->trigger();
    QVERIFY(w.view->OpenChosenDisk(images["FAT32"] + "/"));
    QVERIFY(!w.view->debugEdit->toPlainText().isEmpty());
    QVERIFY(!w.view->statusText->text().isEmpty());
    w.view->ToolbarAction(ID_DISK_CLOSE)->trigger();
    QVERIFY(PanesEmpty(w.view));
    QVERIFY(!w.document.IsOpen());
    // The panel stays on, and the next open fills it again.
    QVERIFY(w.frame->CommandAction(ID_DEBUG)->isChecked());
    w.frame->CommandAction(ID_DISK_OPEN); // the menu command exists
    QVERIFY(w.view->OpenChosenDisk(images["FAT12"] + "/"));
    QVERIFY(w.view->debugEdit->toPlainText().contains("--[ Raw directory content]--"));
    w.frame->CommandAction(ID_DISK_CLOSE)->trigger();
    QVERIFY(PanesEmpty(w.view));
}

void OpenVolumeTest::failedOpensShowTheCauseAndLeaveTheProgramUsable() {
    // A zeroed boot sector, a file that is no volume, a path that does not exist.
    const std::string damaged = temp.File("damaged.img");
    {
        std::ifstream in(images["FAT16"], std::ios::binary);
        std::ofstream out(damaged, std::ios::binary);
        out << in.rdbuf();
    }
    FatImage damage(damaged);
    const std::vector<uint8_t> zeros(512, 0);
    QVERIFY(damage.WriteBytes(0, zeros.data(), zeros.size()));
    const std::string text = temp.File("notes.img");
    std::ofstream(text) << "not a volume\n";
    struct Case {
        std::string path;
        const char* cause;
        bool fileBox; // chosen in the file box, else given as on the command line
    };
    const Case cases[] = {
        {damaged, "Unknown or unsupported file system.", true},
        {text, "Can't read boot sector.", true},
        {temp.File("missing.img"), "No such file or directory", false},
    };
    ScriptedUi ui;
    ViewWindow w;
    for (const Case& c : cases) {
        QVERIFY(w.view->OpenChosenDisk(images["FAT12"] + "/"));
        const size_t before = ui.Texts().size();
        if (c.fileBox) {
            OpenThroughFileBox(w.view, c.path);
        } else {
            QVERIFY(!w.view->OpenChosenDisk(c.path + "/"));
        }
        QCOMPARE(ui.Texts().size(), before + 1);
        const std::string message = ui.Texts().back();
        QVERIFY2(message.starts_with("Error while opening the disk.\n\nCause: ") &&
                     message.find(c.cause) != std::string::npos,
                 message.c_str());
        QVERIFY(PanesEmpty(w.view));
        QVERIFY(!w.document.IsOpen());
    }
    // Still usable: a good image opens.
    OpenThroughFileBox(w.view, images["FAT32"]);
    QCOMPARE(w.view->folderTree->topLevelItemCount(), 1);
    QVERIFY(w.view->EntryModel()->rowCount() > 0);
}

void OpenVolumeTest::cancellingTheDialogKeepsTheOpenVolume() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(images["FAT16"] + "/"));
    const QString counts = w.view->statusText->text();
    const int rows = w.view->EntryModel()->rowCount();
    WhenShown<CDriveSelDlg>([](CDriveSelDlg* dialog) { dialog->reject(); });
    w.view->ToolbarAction(ID_DISK_OPEN)->trigger();
    QVERIFY(w.document.IsOpen());
    QCOMPARE(w.view->statusText->text(), counts);
    QCOMPARE(w.view->EntryModel()->rowCount(), rows);
    QCOMPARE(Settings::LastDiskLetter(), images["FAT16"] + "/");
}

void OpenVolumeTest::recentImagesReopenWithOneDoubleClick() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(images["FAT12"] + "/"));
    QVERIFY(w.view->OpenChosenDisk(images["FAT32"] + "/"));
    QCOMPARE(Settings::RecentImages(),
             (std::vector<std::string>{images["FAT32"], images["FAT12"]}));
    w.view->OnDiskClose();
    QStringList shown;
    WhenShown<CDriveSelDlg>([&shown, this](CDriveSelDlg* dialog) {
        QVERIFY(QTest::qWaitFor([dialog] { return dialog->RefreshCount() > 0; }, 5000));
        QTreeWidget* tree = dialog->Tree();
        QTreeWidgetItem* group = tree->topLevelItem(0);
        QCOMPARE(group->text(0), QString("Recent images"));
        QVERIFY(group->font(0).bold());
        shown = ChildLabels(group);
        // The remembered choice is selected; double-click the other one.
        QVERIFY(tree->currentItem()->text(0).startsWith(QString::fromStdString(images["FAT32"])));
        QTreeWidgetItem* fat12 = group->child(1);
        tree->setCurrentItem(fat12);
        DoubleClick(tree->viewport(), tree->visualItemRect(fat12).center());
    });
    w.view->OnDiskOpen();
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].startsWith(QString::fromStdString(images["FAT32"] + " (")));
    QVERIFY(w.document.IsOpen());
    QCOMPARE(w.view->folderTree->topLevelItem(0)->text(0),
             QString::fromStdString(images["FAT12"] + "/"));
    QCOMPARE(Settings::RecentImages().front(), images["FAT12"]);
}

void OpenVolumeTest::playlistModeListsTracksWithFullCounts() {
    Settings::SetPlaylistMode(true);
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(images["FAT32"] + "/"));
    QTreeWidgetItem* album = w.view->folderTree->topLevelItem(0)->child(0)->child(0);
    if (album->text(0) != "Rock Albums\\") {
        album = w.view->folderTree->topLevelItem(0)->child(1)->child(0);
    }
    QCOMPARE(album->text(0), QString("Rock Albums\\"));
    w.view->folderTree->setCurrentItem(album);
    EntryListModel* model = w.view->EntryModel();
    // The six tracks and the sub-folder (with its long name); no dot entries.
    QCOMPARE(model->rowCount(), 7);
    for (const ListRow& row : model->Rows()) {
        QVERIFY(row.entry->HasFlag(DirEntry::PlaylistItem));
        const QString label =
            model->data(model->index(&row - &model->Rows()[0], 0), Qt::DisplayRole).toString();
        if (row.entry->kind == EntryKind::File) {
            // The short name before its last dot.
            QCOMPARE(label + "." + QString::fromStdString(row.entry->shortName).section('.', -1),
                     QString::fromStdString(row.entry->shortName));
        }
    }
    QVERIFY2(w.view->statusText->text().startsWith("6 Files, 1 Folder, 2 Others, "),
             qPrintable(w.view->statusText->text()));
    // A folder with no track: an empty list, the full counts line.
    w.view->folderTree->setCurrentItem(w.view->folderTree->topLevelItem(0));
    QCOMPARE(RowOf(*model, "Read Me.txt"), -1);
    QVERIFY(w.view->statusText->text().startsWith("1 File, 2 Folders, 1 Other, "));
}

void OpenVolumeTest::debugPanelShowsAnalysisAndDump() {
    ScriptedUi ui;
    ViewWindow w;
    QAction* debug = w.frame->CommandAction(ID_DEBUG);
    // On with no disk: empty, checked.
    debug->trigger();
    QVERIFY(debug->isChecked());
    QVERIFY(w.view->debugEdit->toPlainText().isEmpty());
    QVERIFY(w.view->hSplitter->isVisible());
    // The FAT16 root table holds 512 slots: 512 dump lines of 32 bytes.
    QVERIFY(w.view->OpenChosenDisk(images["FAT16"] + "/"));
    QVERIFY(QTest::qWaitFor([&] { return !w.view->DebugTextLoading(); }, 5000));
    QString text = w.view->debugEdit->toPlainText();
    QVERIFY(text.startsWith("--[ Volume Analysis ]--"));
    QVERIFY(text.contains("\n\n--[ Directory analysis ]--\n"));
    QStringList dump =
        text.section("--[ Raw directory content]--\n", 1).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(dump.size(), 512);
    QVERIFY(dump[0].startsWith("00000000: "));
    QVERIFY(dump[511].startsWith("00003FE0: "));
    // Off empties it; on again shows the folder selected at that moment.
    debug->trigger();
    QVERIFY(!debug->isChecked());
    QVERIFY(w.view->debugEdit->toPlainText().isEmpty());
    QVERIFY(!w.view->hSplitter->isVisible());
    w.view->folderTree->setCurrentItem(w.view->folderTree->topLevelItem(0)->child(0));
    QVERIFY(w.view->debugEdit->toPlainText().isEmpty());
    debug->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !w.view->DebugTextLoading(); }, 5000));
    text = w.view->debugEdit->toPlainText();
    dump = text.section("--[ Raw directory content]--\n", 1).split('\n', Qt::SkipEmptyParts);
    // A sub-folder of one 512-byte cluster: 16 slots.
    QCOMPARE(dump.size(), 16);
    QVERIFY(dump[0].contains(".          "));
}

void OpenVolumeTest::aCutOffSaveIsRolledBackOrKeptAsTheUserChooses() {
    if (!HaveTool("strace")) {
        QSKIP("strace is needed to cut a save off");
    }
    const std::string path = temp.File("cut-off.img");
    for (const int answer : {int(AnswerYes), int(AnswerNo)}) {
        std::filesystem::copy_file(images["FAT32"], path,
                                   std::filesystem::copy_options::overwrite_existing);
        FatImage image(path);
        const std::vector<uint8_t> original = image.Bytes();
        // ravelin-cli sort, killed at its first table write: its undo journal stays.
        RunCommand({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                    "inject=pwrite64:signal=KILL:when=1", RAVELIN_CLI_PATH, "sort", path, "-R"});
        QVERIFY(RunCommand({RAVELIN_CLI_PATH, "sort", path}).status != 0); // refused
        ScriptedUi ui({answer});
        ViewWindow w;
        QVERIFY(w.view->OpenChosenDisk(path + "/"));
        const std::vector<std::string> texts = ui.Texts();
        QCOMPARE(texts.size(), size_t{2});
        QVERIFY2(texts[0].find("was cut off before it finished") != std::string::npos,
                 texts[0].c_str());
        if (answer == AnswerYes) {
            QVERIFY2(texts[1].starts_with("Rolled back"), texts[1].c_str());
            QVERIFY(image.Bytes() == original);
        } else {
            QVERIFY2(texts[1].find("stays as that save left it") != std::string::npos,
                     texts[1].c_str());
        }
        QCOMPARE(image.Check().status, 0);
        QVERIFY(w.view->folderTree->topLevelItemCount() == 1);
        w.view->OnDiskClose();
        // Either way the volume is no longer held back: it sorts.
        QCOMPARE(RunCommand({RAVELIN_CLI_PATH, "sort", path}).status, 0);
    }
}

void OpenVolumeTest::treeHooksFollowANewEntryOrder() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(images["FAT32"] + "/"));
    FolderTreeItems& items = w.view->TreeItems();
    QTreeWidgetItem* rootItem = w.view->folderTree->topLevelItem(0);
    Directory* root = FolderTreeItems::FolderOf(rootItem);
    QVERIFY(root);
    const QStringList before = ChildLabels(rootItem);
    QCOMPARE(before.size(), 2);
    // As a sort does: the entries change order, the sub-folder items are made again.
    std::reverse(root->children.begin(), root->children.end());
    items.DeleteChildTreeItems(*root);
    QCOMPARE(rootItem->childCount(), 0);
    QVERIFY(items.InsertChildTreeItems(*root));
    QCOMPARE(ChildLabels(rootItem), (QStringList{before[1], before[0]}));
    QCOMPARE(w.view->folderTree->currentItem(), rootItem);
    // Every folder below still finds its own item, and each item its folder.
    for (QTreeWidgetItemIterator it(w.view->folderTree); *it; ++it) {
        QCOMPARE(items.ItemOf(FolderTreeItems::FolderOf(*it)), *it);
    }
    QTreeWidgetItem* music = rootItem->child(ChildLabels(rootItem).indexOf("Music\\"));
    QCOMPARE(ChildLabels(music->child(0)), QStringList{"Live 1999\\"});
    w.view->folderTree->setCurrentItem(music->child(0)->child(0));
    QVERIFY(RowOf(*w.view->EntryModel(), "Encore.mp3") >= 0);
}

QTEST_MAIN(OpenVolumeTest)
#include "open_volume_qtest.moc"
