// Dragging rows in playlist mode on mkfs.fat + mtools images: the numbers shown while rows
// move, the folder and file blocks, several rows at once, and what the drop leaves on the disk
// (numbered short names in table order, fsck.fat clean), including a drop refused because a
// new name is already taken by an entry the list does not show.

#include "app/settings.h"
#include "app/sort_settings.h"
#include "engine/directory.h"
#include "support/engine_helpers.h"
#include "support/fat_image.h"
#include "support/order_oracle.h"
#include "support/temp_dir.h"
#include "tasks/task_test_support.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/playlist_drag.h"
#include "view_test_support.h"

#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>

namespace {

struct Folder {
    const char* path;
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

const Folder kFolders[] = {
    {"/Three", {}, {"First Song.mp3", "Second Song.mp3", "Third Song.mp3"}},
    {"/Five", {}, {"Song A.mp3", "Song B.mp3", "Song C.mp3", "Song D.mp3", "Song E.mp3"}},
    {"/Blocks",
     {"Folder A", "Folder B"},
     {"Track 01.mp3", "Track 02.mp3", "Track 03.mp3", "Track 04.mp3", "Track 05.mp3",
      "Track 06.mp3", "Track 07.mp3", "Track 08.mp3", "Track 09.mp3", "Track 10.mp3"}},
    // 00000003.MP3 has no long name, so playlist mode does not list it.
    {"/Clash", {}, {"Alpha Song.mp3", "Beta Song.mp3", "Gamma Song.mp3", "00000003.MP3"}},
    // Track B's short extension becomes "M+3" (MakeOddName), which no new 8.3 name may hold.
    {"/Odd", {}, {"Track A.mp3", "Track B.mp3", "Track C.mp3"}},
};

// Gives TRACKB~1.MP3 the extension M+3 and its long-name slot the new checksum.
bool MakeOddName(FatImage& image) {
    std::vector<uint8_t> bytes = image.Bytes();
    const std::string name = "TRACKB~1MP3";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    if (at == bytes.end() || at - bytes.begin() < 32) {
        return false;
    }
    const auto offset = static_cast<uint64_t>(at - bytes.begin());
    uint8_t renamed[11];
    std::copy_n(reinterpret_cast<const uint8_t*>("TRACKB~1M+3"), 11, renamed);
    const uint8_t checksum = LfnChecksum(renamed);
    return image.WriteBytes(offset, renamed, 11) &&
           image.WriteBytes(offset - 32 + 13, &checksum, 1);
}

bool MakeVolume(FatImage& image) {
    FatFormat format;
    format.fatBits = 16;
    format.sizeKiB = 16384;
    format.sectorsPerCluster = 1;
    bool ok = image.Format(format);
    for (const Folder& folder : kFolders) {
        ok = ok && image.MakeDir(folder.path);
        for (const std::string& sub : folder.folders) {
            ok = ok && image.MakeDir(std::string(folder.path) + "/" + sub);
        }
        for (const std::string& file : folder.files) {
            ok = ok && image.WriteFile(std::string(folder.path) + "/" + file, file);
        }
    }
    return ok;
}

std::vector<std::string> LongNames(const EntryListModel& model) {
    std::vector<std::string> names;
    for (const ListRow& row : model.Rows()) {
        names.push_back(row.entry->longName);
    }
    return names;
}

QStringList Labels(const EntryListModel& model) {
    QStringList labels;
    for (int row = 0; row < model.rowCount(); ++row) {
        labels << model.Label(row);
    }
    return labels;
}

// The short and long names mdir lists, in table order, dot entries left out.
std::vector<std::pair<std::string, std::string>> Listing(const std::string& image,
                                                         const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const Listed& entry : MdirListing(image, folder)) {
        if (entry.kind != Kind::Dot) {
            names.emplace_back(entry.shortName, entry.longName);
        }
    }
    return names;
}

} // namespace

class PlaylistDragTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void draggingTheThirdTrackFirstNumbersAndSavesAll();
    void descendingNumbersCountDown();
    void rowsStayInTheirBlocksUnlessMixed();
    void nonAdjacentRowsMoveTogetherOrWait();
    void aTakenShortNameRefusesTheDrop();
    void playlistFlagsFollowTheRowsShown();
    void anEntryThatCannotBeRenumberedIsReported();
    void aPointerAboveOrBelowScrollsARowPerMove();
    void nothingIsDraggedBesideTheRowsOrOutsidePlaylistMode();

private:
    // A fresh copy of the volume in playlist mode, opened in w with folder selected.
    std::string OpenFolder(ViewWindow& w, const std::string& folder);
    QPoint RowPoint(ViewWindow& w, int row) const;
    void Select(ViewWindow& w, std::initializer_list<int> rows) const;
    TempDir temp;
    std::string pristine;
    int copies = 0;
};

void PlaylistDragTest::initTestCase() {
    if (!HaveFatTools()) {
        QSKIP("mkfs.fat, fsck.fat and mtools are needed");
    }
    FatImage image(temp.File("pristine.img"));
    QVERIFY2(MakeVolume(image), image.lastOutput.c_str());
    QVERIFY(MakeOddName(image));
    pristine = image.Path();
}

void PlaylistDragTest::init() {
    Settings::ResetToDefaults();
    Settings::SetPlaylistMode(true);
    SelectComparators();
}

std::string PlaylistDragTest::OpenFolder(ViewWindow& w, const std::string& folder) {
    const std::string path = temp.File("copy" + std::to_string(++copies) + ".img");
    std::filesystem::copy_file(pristine, path);
    w.SetViewSize(700, 500);
    if (!w.view->OpenChosenDisk(path + "/")) {
        return {};
    }
    QTreeWidgetItem* root = w.view->folderTree->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i) {
        if ("/" + root->child(i)->text(0).chopped(1).toStdString() == folder) {
            w.view->folderTree->setCurrentItem(root->child(i));
        }
    }
    w.view->entryList->doItemsLayout();
    return path;
}

QPoint PlaylistDragTest::RowPoint(ViewWindow& w, int row) const {
    return w.view->entryList->visualRect(w.view->EntryModel()->index(row, 0)).center();
}

void PlaylistDragTest::Select(ViewWindow& w, std::initializer_list<int> rows) const {
    QItemSelectionModel* selection = w.view->entryList->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        selection->select(w.view->EntryModel()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void PlaylistDragTest::draggingTheThirdTrackFirstNumbersAndSavesAll() {
    ScriptedUi ui;
    ViewWindow w;
    Settings::SetAutoSave(true);
    const std::string path = OpenFolder(w, "/Three");
    QVERIFY(!path.empty());
    const std::vector<uint8_t> before = FatImage(path).Bytes();
    EntryListModel* model = w.view->EntryModel();
    QCOMPARE(model->rowCount(), 3);
    QWidget* viewport = w.view->entryList->viewport();

    // The mouse: press on the third row, move to the first, release.
    QTest::mousePress(viewport, Qt::LeftButton, {}, RowPoint(w, 2));
    QTest::mouseMove(viewport, RowPoint(w, 0));
    QVERIFY(w.view->Drag()->Dragging());
    QCOMPARE(LongNames(*model),
             (std::vector<std::string>{"Third Song.mp3", "First Song.mp3", "Second Song.mp3"}));
    QCOMPARE(Labels(*model), (QStringList{"00000001", "00000002", "00000003"}));
    QVERIFY(FatImage(path).Bytes() == before); // nothing is written before the drop
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowPoint(w, 0));
    QVERIFY(!w.view->Drag()->Dragging());
    QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());

    QCOMPARE(Labels(*model), (QStringList{"00000001", "00000002", "00000003"}));
    using Names = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(Listing(path, "/Three"), (Names{{"00000001.MP3", "Third Song.mp3"},
                                             {"00000002.MP3", "First Song.mp3"},
                                             {"00000003.MP3", "Second Song.mp3"}}));
    FatImage image(path);
    const CommandResult check = image.Check();
    QVERIFY2(check.status == 0, check.output.c_str());
    Drive drive;
    QVERIFY(OpenImage(drive, pristine));
    const auto outside =
        ChangedOutside(DifferingRanges(before, image.Bytes()), DirectoryTableRanges(drive));
    QVERIFY2(outside.empty(), DescribeRanges(outside).c_str());
    QCOMPARE(image.ReadFile("/Three/Third Song.mp3"), std::string("Third Song.mp3"));
    // Saved: no mark in the tree.
    QVERIFY(!w.view->folderTree->currentItem()->text(0).endsWith("*"));

    // A second drag hands the numbered names round among the same tracks: each new name is
    // the old name of another renamed track, which is no clash.
    Select(w, {0});
    w.view->Drag()->Start(0);
    w.view->Drag()->Move(RowPoint(w, 2));
    w.view->Drag()->Drop();
    QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());
    QCOMPARE(Listing(path, "/Three"), (Names{{"00000001.MP3", "First Song.mp3"},
                                             {"00000002.MP3", "Second Song.mp3"},
                                             {"00000003.MP3", "Third Song.mp3"}}));
    QCOMPARE(FatImage(path).Check().status, 0);
}

void PlaylistDragTest::descendingNumbersCountDown() {
    ScriptedUi ui;
    ViewWindow w;
    Settings::SetAutoSave(true);
    Settings::SetAscending(false);
    SelectComparators();
    const std::string path = OpenFolder(w, "/Five");
    EntryListModel* model = w.view->EntryModel();
    Select(w, {0});
    PlaylistDrag* drag = w.view->Drag();
    drag->Start(0);
    drag->Move(RowPoint(w, 1));
    QCOMPARE(Labels(*model),
             (QStringList{"00000005", "00000004", "00000003", "00000002", "00000001"}));
    drag->Drop();
    QVERIFY(ui.Texts().empty());
    using Names = std::vector<std::pair<std::string, std::string>>;
    QCOMPARE(Listing(path, "/Five"), (Names{{"00000005.MP3", "Song B.mp3"},
                                            {"00000004.MP3", "Song A.mp3"},
                                            {"00000003.MP3", "Song C.mp3"},
                                            {"00000002.MP3", "Song D.mp3"},
                                            {"00000001.MP3", "Song E.mp3"}}));
    QCOMPARE(FatImage(path).Check().status, 0);
}

void PlaylistDragTest::rowsStayInTheirBlocksUnlessMixed() {
    ScriptedUi ui;
    ViewWindow w;
    const std::string path = OpenFolder(w, "/Blocks");
    const std::vector<uint8_t> before = FatImage(path).Bytes();
    EntryListModel* model = w.view->EntryModel();
    QCOMPARE(model->rowCount(), 12);
    QCOMPARE(model->EntryAt(1)->longName, std::string("Folder B\\"));
    PlaylistDrag* drag = w.view->Drag();
    const std::vector<std::string> start = LongNames(*model);

    // A file cannot go into the folder rows, nor a folder below them.
    struct Case {
        int row, to;
        bool mixed, moves;
    };
    const Case cases[] = {{2, 0, false, false}, {2, 1, false, false}, {1, 5, false, false},
                          {1, 0, false, true},  {2, 4, false, true},  {2, 0, true, true},
                          {1, 5, true, true}};
    for (const Case& c : cases) {
        w.view->FillList(w.view->SelectedFolder());
        Settings::SetFoldersMixed(c.mixed);
        Select(w, {c.row});
        const std::string moving = model->EntryAt(c.row)->longName;
        drag->Start(c.row);
        drag->Move(RowPoint(w, c.to));
        QCOMPARE(model->EntryAt(c.to)->longName == moving, c.moves);
        QCOMPARE(drag->DragPos(), c.moves ? c.to : c.row);
        // No drop: the list is filled again from the folder, which no move changed.
        w.view->FillList(w.view->SelectedFolder());
        QCOMPARE(LongNames(*model), start);
    }
    // A drop without Auto Save: in memory only, and the folder is marked unsaved.
    Settings::SetFoldersMixed(false);
    Select(w, {2});
    drag->Start(2);
    drag->Move(RowPoint(w, 11));
    drag->Drop();
    QCOMPARE(model->EntryAt(11)->longName, std::string("Track 01.mp3"));
    QVERIFY(w.view->folderTree->currentItem()->text(0).endsWith(" *"));
    QVERIFY(FatImage(path).Bytes() == before);
    QVERIFY(ui.Texts().empty());
}

void PlaylistDragTest::nonAdjacentRowsMoveTogetherOrWait() {
    ScriptedUi ui;
    ViewWindow w;
    OpenFolder(w, "/Blocks");
    EntryListModel* model = w.view->EntryModel();
    const std::string first = model->EntryAt(3)->longName;
    const std::string second = model->EntryAt(6)->longName;
    Select(w, {3, 6});
    PlaylistDrag* drag = w.view->Drag();
    // A press on a selected row keeps both rows selected for the drag.
    QWidget* viewport = w.view->entryList->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, RowPoint(w, 3));
    QTest::mouseMove(viewport, RowPoint(w, 5));
    QCOMPARE(drag->DragRows(), (std::vector<int>{5, 8}));
    QCOMPARE(model->EntryAt(5)->longName, first);
    QCOMPARE(model->EntryAt(8)->longName, second);
    // Row 12 would be past the end: the whole move waits...
    drag->Move(RowPoint(w, 9));
    QCOMPARE(drag->DragRows(), (std::vector<int>{5, 8}));
    // ...until a position within reach, which moves the whole distance at once.
    drag->Move(RowPoint(w, 8));
    QCOMPARE(drag->DragRows(), (std::vector<int>{8, 11}));
    QCOMPARE(model->EntryAt(11)->longName, second);
    const QModelIndexList selected = w.view->entryList->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 2);
    QCOMPARE(w.view->entryList->currentIndex().row(), 8);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowPoint(w, 8));
    // Sorted by the new short names: the two stand where they were dropped.
    QCOMPARE(model->EntryAt(8)->longName, first);
    QCOMPARE(model->EntryAt(11)->longName, second);
    QCOMPARE(model->Label(11), QString("00000012"));
    // A click on a selected row without a drag selects that row alone.
    Select(w, {3, 6});
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(w, 6));
    QCOMPARE(w.view->entryList->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(w.view->entryList->currentIndex().row(), 6);
    QVERIFY(!drag->Dragging());
}

void PlaylistDragTest::aTakenShortNameRefusesTheDrop() {
    ScriptedUi ui;
    ViewWindow w;
    Settings::SetAutoSave(true);
    const std::string path = OpenFolder(w, "/Clash");
    const std::vector<uint8_t> before = FatImage(path).Bytes();
    EntryListModel* model = w.view->EntryModel();
    QCOMPARE(model->rowCount(), 3); // 00000003.MP3 is not listed
    const std::vector<std::string> start = LongNames(*model);
    const QStringList labels = Labels(*model);
    Select(w, {0});
    PlaylistDrag* drag = w.view->Drag();
    drag->Start(0);
    drag->Move(RowPoint(w, 2)); // Alpha Song would become 00000003.MP3
    drag->Drop();
    QCOMPARE(ui.Texts().size(), size_t{1});
    const std::string text = ui.Texts()[0];
    QVERIFY2(text.find("00000003.MP3") != std::string::npos &&
                 text.find("Alpha Song.mp3") != std::string::npos,
             text.c_str());
    // Nothing changed: not the list, not the names in memory, not the disk.
    QCOMPARE(LongNames(*model), start);
    QCOMPARE(Labels(*model), labels);
    QVERIFY(!w.view->folderTree->currentItem()->text(0).endsWith("*"));
    QVERIFY(FatImage(path).Bytes() == before);
}

void PlaylistDragTest::playlistFlagsFollowTheRowsShown() {
    ScriptedUi ui;
    ViewWindow w;
    OpenFolder(w, "/Blocks");
    Directory* folder = w.view->SelectedFolder();
    auto flagged = [folder] {
        int count = 0;
        for (const auto& child : folder->children) {
            count += child->HasFlag(DirEntry::PlaylistItem);
        }
        return count;
    };
    QCOMPARE(flagged(), 12);
    // Without mp3 among the extensions only the folders are listed, and only they count.
    Settings::SetRecognizedExtensions({"ogg"});
    w.view->FillList(folder);
    QCOMPARE(w.view->EntryModel()->rowCount(), 2);
    QCOMPARE(flagged(), 2);
}

void PlaylistDragTest::anEntryThatCannotBeRenumberedIsReported() {
    ScriptedUi ui;
    ViewWindow w;
    Settings::SetRecognizedExtensions({"mp3", "m+3"});
    OpenFolder(w, "/Odd");
    EntryListModel* model = w.view->EntryModel();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->EntryAt(1)->shortName, std::string("TRACKB~1.M+3"));
    Select(w, {2});
    PlaylistDrag* drag = w.view->Drag();
    drag->Start(2);
    drag->Move(RowPoint(w, 0));
    drag->Drop();
    QCOMPARE(ui.Texts().size(), size_t{1});
    QVERIFY2(ui.Texts()[0].find("Track B.mp3") != std::string::npos, ui.Texts()[0].c_str());
    // The others got their numbers; Track B kept its name and stands by it.
    std::vector<std::string> names;
    for (const ListRow& row : model->Rows()) {
        names.push_back(row.entry->shortName);
    }
    QCOMPARE(names, (std::vector<std::string>{"00000001.MP3", "00000002.MP3", "TRACKB~1.M+3"}));
}

void PlaylistDragTest::aPointerAboveOrBelowScrollsARowPerMove() {
    ScriptedUi ui;
    ViewWindow w;
    OpenFolder(w, "/Blocks");
    QTreeView* list = w.view->entryList;
    list->resize(list->width(), 90); // a few rows show: the list scrolls
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 2);
    bar->setValue(2);
    Select(w, {4});
    PlaylistDrag* drag = w.view->Drag();
    drag->Start(4);
    drag->Move(QPoint(list->viewport()->width() / 2, -5));
    QCOMPARE(bar->value(), 1);
    QTest::qWait(50); // no timer: holding still does not scroll
    QCOMPARE(bar->value(), 1);
    drag->Move(QPoint(-40, -6)); // beside the list counts too
    QCOMPARE(bar->value(), 0);
    drag->Move(QPoint(10, list->viewport()->height() + 5));
    QCOMPARE(bar->value(), 1);
    QCOMPARE(drag->DragRows(), std::vector<int>{4}); // scrolling moved no row
}

void PlaylistDragTest::nothingIsDraggedBesideTheRowsOrOutsidePlaylistMode() {
    ScriptedUi ui;
    ViewWindow w;
    OpenFolder(w, "/Three");
    EntryListModel* model = w.view->EntryModel();
    const std::vector<std::string> start = LongNames(*model);
    QWidget* viewport = w.view->entryList->viewport();
    auto dragFrom = [&](QPoint from) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, RowPoint(w, 0));
        const bool dragging = w.view->Drag()->Dragging();
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowPoint(w, 0));
        return dragging;
    };
    Select(w, {2});
    QVERIFY(!dragFrom(QPoint(20, viewport->height() - 5))); // below the last row
    Settings::SetPlaylistMode(false);
    w.view->FillList(w.view->SelectedFolder());
    const std::vector<std::string> all = LongNames(*model);
    QVERIFY(!dragFrom(RowPoint(w, 4)));
    QCOMPARE(LongNames(*model), all);
    Settings::SetPlaylistMode(true);
    w.view->FillList(w.view->SelectedFolder());
    QCOMPARE(LongNames(*model), start);
    QVERIFY(ui.Texts().empty());
}

QTEST_MAIN(PlaylistDragTest)
#include "playlist_drag_qtest.moc"
