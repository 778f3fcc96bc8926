// The Sort and Save commands on mkfs.fat + mtools images: mdir lists the new order (checked
// against the ordering rules written in tests/support), fsck.fat -n stays clean and no byte
// outside the directory tables changes; the options menus; the unsaved folders' marks and the
// Save / Discard / Cancel question.

#include "app/ini_file.h"
#include "app/playlist_exts_dlg.h"
#include "app/settings.h"
#include "app/sort_settings.h"
#include "engine/directory.h"
#include "look/flat_button.h"
#include "resources/command_ids.h"
#include "resources/option_commands.h"
#include "support/engine_helpers.h"
#include "support/fat_image.h"
#include "support/order_oracle.h"
#include "support/temp_dir.h"
#include "tasks/task_test_support.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view/folder_tree_items.h"
#include "view/options_menus.h"
#include "view/task_buttons.h"
#include "view_test_support.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>

namespace {

// The names mix upper and lower case, begin with an underscore or a letter, and are written in no
// sorted order. Gone.mp3 is deleted once it has been written.
const char* const kAlbumFiles[] = {"b song.mp3", "A song.mp3", "zeta.mp3",
                                   "_intro.mp3", "c song.mp3", "Gone.mp3"};
const char* const kSubFiles[] = {"y track.mp3", "X track.mp3", "w track.mp3"};

// /Album: files and two folders in no order, a deleted entry; /Album/sub a; /Other.
bool MakeVolume(FatImage& image) {
    // Only these fields are set; the rest keep FatFormat's defaults.
    FatFormat format;
    format.fatBits = 16;
    format.sizeKiB = 16384;
    format.sectorsPerCluster = 1;
    if (!image.Format(format)) {
        return false;
    }
    // A file and two folders are created before the rest, so the order in the directory differs
    // from every sorted order that is tested.
    bool ok = image.MakeDir("/Album") && image.WriteFile("/Album/m song.mp3", "m") &&
              image.MakeDir("/Album/Sub B") && image.MakeDir("/Album/sub a") &&
              image.MakeDir("/Other");
    for (const char* name : kAlbumFiles) {
        ok = ok && image.WriteFile(std::string("/Album/") + name, name);
    }
    for (const char* name : kSubFiles) {
        ok = ok && image.WriteFile(std::string("/Album/sub a/") + name, name);
    }
    // Gone.mp3 is deleted last, so its slot stays in /Album's table as a deleted entry among the
    // live ones.
    return ok && image.WriteFile("/Other/2.mp3", "2") && image.WriteFile("/Other/1.mp3", "1") &&
           image.Delete("/Album/Gone.mp3");
}

// Matches the label exactly. Folder labels end in a backslash and get " *" when unsaved, so
// "Album\\" no longer matches a marked folder.
QTreeWidgetItem* ChildItem(QTreeWidgetItem* parent, const QString& label) {
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == label) {
            return parent->child(i);
        }
    }
    return nullptr;
}

QStringList ChildLabels(const QTreeWidgetItem* item) {
    QStringList labels;
    for (int i = 0; i < item->childCount(); ++i) {
        labels << item->child(i)->text(0);
    }
    return labels;
}

// Every adjacent pair of the folder's mdir listing is in the rules' order.
bool ListedInOrder(const std::string& image, const std::string& folder, const Rules& rules,
                   std::string& listing) {
    // Order comes from the ordering rules in tests/support; a positive result means the two
    // neighbours are out of order.
    const std::vector<Listed> entries = MdirListing(image, folder);
    listing = Describe(entries);
    for (size_t i = 1; i < entries.size(); ++i) {
        if (Order(entries[i - 1], entries[i], rules) > 0) {
            return false;
        }
    }
    // More than two entries are required, so an empty or nearly empty listing cannot pass without
    // being checked.
    return entries.size() > 2;
}

// Short names in mdir's listing order, used to show that a folder's order did not change.
std::vector<std::string> ShortNames(const std::string& image, const std::string& folder) {
    std::vector<std::string> names;
    for (const Listed& entry : MdirListing(image, folder)) {
        names.push_back(entry.shortName);
    }
    return names;
}

// findChildren searches recursively, so items in submenus are found too; it returns null when no
// item carries the command.
QAction* MenuItem(QMenu& menu, int command) {
    for (QAction* action : menu.findChildren<QAction*>()) {
        if (action->property("commandId").toInt() == command) {
            return action;
        }
    }
    return nullptr;
}

// The value of a key of section "Order" as the settings would write it; empty when absent.
std::string OrderKey(const std::string& key) {
    IniFile ini;
    SaveExtraSortSettings(ini);
    return ini.Get("Order", key).value_or("");
}

} // namespace

class SortSaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Builds the image once for the whole class. Each test copies it, so no test sees another
    // test's changes.
    void initTestCase();
    void init() {
        // Settings go back to their defaults and the comparators are chosen again from them, so
        // every row starts from the same order.
        Settings::ResetToDefaults();
        SelectComparators();
    }

    void sortAndSaveWriteTheOrderOfTheOptions_data();
    void sortAndSaveWriteTheOrderOfTheOptions();
    void saveWithoutSubdirectoriesWritesOnlyTheFolder();
    void unsavedFoldersAreAskedAboutBeforeTheVolumeGoes_data();
    void unsavedFoldersAreAskedAboutBeforeTheVolumeGoes();
    void optionItemsSetTheirSettingsAndMarks();
    void orderItemsSetTheirSettingsAndMarks_data();
    void orderItemsSetTheirSettingsAndMarks();
    void naturalNumbersThroughTheMenuSortAndSaveTracks();
    void anUnknownCollationLocaleRefusesTheSort();
    void theArrowOpensTheMenuWithOrWithoutAVolume();
    void playlistModeSwitchesTheFirstColumn();

private:
    // A fresh copy of the volume, opened in w with /Album selected.
    QTreeWidgetItem* OpenAlbum(ViewWindow& w, const std::string& name);
    // Holds the pristine image and each test's copy until the test object is destroyed.
    TempDir temp;
    std::string pristine;
    // Byte ranges of the directory tables in the pristine image. Since every copy has the same
    // layout, a change outside these ranges means bytes beyond the directory tables were written.
    std::vector<ByteRange> tableRanges;
};

void SortSaveTest::initTestCase() {
    if (!HaveFatTools()) {
        QSKIP("mkfs.fat, fsck.fat and mtools are needed");
    }
    FatImage image(temp.File("pristine.img"));
    QVERIFY2(MakeVolume(image), image.lastOutput.c_str());
    pristine = image.Path();
    Drive drive;
    QVERIFY(OpenImage(drive, pristine));
    tableRanges = DirectoryTableRanges(drive);
}

QTreeWidgetItem* SortSaveTest::OpenAlbum(ViewWindow& w, const std::string& name) {
    const std::string path = temp.File(name);
    // Overwriting lets every data row reuse the same file name with a fresh copy.
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    if (!w.view->OpenChosenDisk(path + "/")) {
        return nullptr;
    }
    // Top-level item 0 is the volume; /Album is looked up under it by its label.
    QTreeWidgetItem* album = ChildItem(w.view->folderTree->topLevelItem(0), "Album\\");
    w.view->folderTree->setCurrentItem(album);
    return album;
}

void SortSaveTest::sortAndSaveWriteTheOrderOfTheOptions_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("placement");
    QTest::newRow("long, ascending, folders first")
        << int(ID_SORT_LONG_NAMES) << int(ID_ORDER_ASCENDING) << int(ID_FOLDERS_BEFORE);
    QTest::newRow("long, descending, folders after")
        << int(ID_SORT_LONG_NAMES) << int(ID_ORDER_DESCENDING) << int(ID_FOLDERS_AFTER);
    QTest::newRow("short, ascending, mixed")
        << int(ID_SORT_SHORT_NAMES) << int(ID_ORDER_ASCENDING) << int(ID_FOLDERS_MIXED);
    QTest::newRow("short, descending, folders first")
        << int(ID_SORT_SHORT_NAMES) << int(ID_ORDER_DESCENDING) << int(ID_FOLDERS_BEFORE);
}

void SortSaveTest::sortAndSaveWriteTheOrderOfTheOptions() {
    QFETCH(int, key);
    QFETCH(int, order);
    QFETCH(int, placement);
    ScriptedUi ui;
    ViewWindow w;
    QTreeWidgetItem* album = OpenAlbum(w, "options.img");
    QVERIFY(album);
    const std::string path = temp.File("options.img");
    const std::vector<std::string> otherBefore = ShortNames(path, "/Other");
    const std::vector<uint8_t> before = FatImage(path).Bytes();
    // The key, the order and the placement, then both recursive toggles, which are off by default,
    // so that sort and save also reach /Album/sub a.
    for (int command :
         {key, order, placement, int(ID_SORT_SUBDIRECTORIES), int(ID_SAVE_SUBDIRECTORIES)}) {
        w.view->Options()->Apply(command);
    }
    // The oracle's rules are built from the same choices; any placement other than mixed or after
    // maps to "first".
    const Rules rules{key == ID_SORT_LONG_NAMES, order == ID_ORDER_ASCENDING,
                      placement == ID_FOLDERS_MIXED   ? "mixed"
                      : placement == ID_FOLDERS_AFTER ? "last"
                                                      : "first"};

    w.view->ToolbarAction(ID_FOLDER_SORT)->trigger();
    // The tree shows the sub-folders in the new order; the folder stays selected and is marked.
    QCOMPARE(w.view->folderTree->currentItem(), album);
    QCOMPARE(album->text(0), QString("Album\\ *"));
    QVERIFY(album->font(0).italic());
    // "sub a" comes before "Sub B" in ascending order and after it in descending order, so the
    // first child shows the direction.
    QVERIFY(ChildLabels(album).first().startsWith(rules.ascending ? "sub a" : "Sub B"));
    QVERIFY(FatImage(path).Bytes() == before); // a sort writes nothing

    w.view->ToolbarAction(ID_FOLDER_SAVE)->trigger();
    // The save shows no message; if it did, the message text becomes the failure text.
    QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());
    QCOMPARE(album->text(0), QString("Album\\"));
    QVERIFY(!album->font(0).italic());
    // Closing after a full save asks nothing, because no folder is left marked.
    w.view->OnDiskClose();
    QVERIFY(ui.Texts().empty()); // nothing is left unsaved

    FatImage image(path);
    std::string listing;
    QVERIFY2(ListedInOrder(path, "/Album", rules, listing), listing.c_str());
    QVERIFY2(ListedInOrder(path, "/Album/sub a", rules, listing), listing.c_str());
    // /Other was neither selected nor below /Album, so its order is unchanged.
    QCOMPARE(ShortNames(path, "/Other"), otherBefore);
    const CommandResult check = image.Check();
    QVERIFY2(check.status == 0, check.output.c_str());
    // Every byte that changed lies within the directory tables.
    const auto outside = ChangedOutside(DifferingRanges(before, image.Bytes()), tableRanges);
    QVERIFY2(outside.empty(), DescribeRanges(outside).c_str());
    // A file moved between slots still reads back with its own contents.
    QCOMPARE(image.ReadFile("/Album/sub a/X track.mp3"), std::string("X track.mp3"));
}

void SortSaveTest::saveWithoutSubdirectoriesWritesOnlyTheFolder() {
    ScriptedUi ui({AnswerNo}); // Discard at the close
    ViewWindow w;
    QTreeWidgetItem* album = OpenAlbum(w, "flat.img");
    QVERIFY(album);
    const std::string path = temp.File("flat.img");
    const std::vector<std::string> subBefore = ShortNames(path, "/Album/sub a");
    // Sorting reaches sub a through the recursive setting, while saving stays non-recursive by
    // default, so only /Album is written.
    Settings::SetSortRecursive(true);
    w.view->SortFolder(false);
    QVERIFY(w.view->SaveFolder(false));
    // The sorted sub-folder stays unsaved: marked, and said so.
    QCOMPARE(ui.Texts().size(), size_t{1});
    QVERIFY2(ui.Texts()[0].find("1 sorted sub-folder below it is not saved") != std::string::npos,
             ui.Texts()[0].c_str());
    QCOMPARE(album->text(0), QString("Album\\"));
    // The sorted but unsaved sub-folder keeps its " *" mark after the parent is saved.
    QCOMPARE(ChildItem(album, "sub a\\ *") != nullptr, true);
    w.view->OnDiskClose();
    QCOMPARE(ui.Texts().size(), size_t{2}); // the question at the close, answered Discard
    // The close question names the folder that is still unsaved, and the scripted answer discards
    // it.
    QVERIFY2(ui.Texts()[1].find("sub a") != std::string::npos, ui.Texts()[1].c_str());

    std::string listing;
    // Short names, ascending, folders first: the default rules after init.
    QVERIFY2(ListedInOrder(path, "/Album", {false, true, "first"}, listing), listing.c_str());
    // The discard leaves sub a's order on disk as it was.
    QCOMPARE(ShortNames(path, "/Album/sub a"), subBefore);
    QCOMPARE(FatImage(path).Check().status, 0);
}

void SortSaveTest::unsavedFoldersAreAskedAboutBeforeTheVolumeGoes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("byExit");
    QTest::newRow("Close, Discard") << int(AnswerNo) << false;
    QTest::newRow("Close, Cancel") << int(AnswerCancel) << false;
    QTest::newRow("Close, Save") << int(AnswerYes) << false;
    QTest::newRow("exit, Cancel") << int(AnswerCancel) << true;
}

// byExit closes through the frame; only the Cancel row uses it, since a cancelled exit must keep
// the frame open.
void SortSaveTest::unsavedFoldersAreAskedAboutBeforeTheVolumeGoes() {
    QFETCH(int, answer);
    QFETCH(bool, byExit);
    ScriptedUi ui({answer});
    ViewWindow w;
    QVERIFY(OpenAlbum(w, "unsaved.img"));
    const std::string path = temp.File("unsaved.img");
    const std::vector<uint8_t> before = FatImage(path).Bytes();
    w.view->SortFolder(false);
    if (byExit) {
        // With Cancel answered, the frame refuses to close and close() returns false.
        QVERIFY(!w.frame->close());
    } else {
        w.view->OnDiskClose();
    }
    QCOMPARE(ui.Texts().size(), size_t{1});
    QVERIFY2(ui.Texts()[0].find("1 folder of") != std::string::npos, ui.Texts()[0].c_str());
    // Cancel keeps the volume in the tree; Discard and Save both close it.
    QCOMPARE(w.view->folderTree->topLevelItemCount(), answer == AnswerCancel ? 1 : 0);
    if (answer == AnswerYes) {
        std::string listing;
        QVERIFY2(ListedInOrder(path, "/Album", {false, true, "first"}, listing), listing.c_str());
        QCOMPARE(FatImage(path).Check().status, 0);
    } else {
        // Covers Discard and Cancel: the image stays byte-for-byte as it was before the sort.
        QVERIFY(FatImage(path).Bytes() == before);
    }
    if (answer == AnswerCancel) {
        // A second scripted answer, Discard, so that the volume kept by Cancel closes and the tree
        // ends empty.
        ScriptedUi discard({AnswerNo});
        w.view->OnDiskClose();
        QCOMPARE(w.view->folderTree->topLevelItemCount(), 0);
    }
}

void SortSaveTest::optionItemsSetTheirSettingsAndMarks() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(OpenAlbum(w, "menus.img"));
    OptionsMenus* options = w.view->Options();
    // A fresh menu is filled each time, so the marks follow the current settings. The pair is
    // (checked, enabled), or (false, false) when the item is missing.
    auto checked = [](int button, int command) {
        QMenu menu;
        OptionsMenus::Fill(&menu, button);
        for (QAction* action : menu.findChildren<QAction*>()) {
            if (action->property("commandId").toInt() == command) {
                return std::make_pair(action->isChecked(), action->isEnabled());
            }
        }
        return std::make_pair(false, false);
    };
    QAction* sort = w.view->ToolbarAction(ID_FOLDER_SORT);
    // True when the Sort button's icon is the given toolbar image, compared pixel by pixel at
    // 16x16.
    const auto image = [&](int index) {
        return sort->icon().pixmap(16, 16).toImage() ==
               w.view->toolbarImages[index].pixmap(16, 16).toImage();
    };
    // The key: setting, radio mark and the Sort button's image at once.
    options->Apply(ID_SORT_LONG_NAMES);
    QVERIFY(Settings::SortMethod());
    QVERIFY(checked(ID_FOLDER_SORT, ID_SORT_LONG_NAMES).first);
    QVERIFY(!checked(ID_FOLDER_SORT, ID_SORT_SHORT_NAMES).first);
    QVERIFY(image(2));
    options->Apply(ID_SORT_SHORT_NAMES);
    QVERIFY(!Settings::SortMethod());
    QVERIFY(image(3));
    options->Apply(ID_ORDER_DESCENDING);
    QVERIFY(!Settings::Ascending());
    QVERIFY(checked(ID_FOLDER_SORT, ID_ORDER_DESCENDING).first);
    QCOMPARE(CurrentSortOptions().ascending, false); // the comparators follow at once
    // Folder placement: "Mixed" keeps its mark whatever the folders-after flag says, and
    // "Before" clears both.
    options->Apply(ID_FOLDERS_AFTER);
    // "After" clears both the folders-first and the mixed settings.
    QVERIFY(!Settings::FoldersFirst() && !Settings::FoldersMixed());
    options->Apply(ID_FOLDERS_MIXED);
    QVERIFY(Settings::FoldersMixed() && !Settings::FoldersFirst());
    QVERIFY(checked(ID_FOLDER_SORT, ID_FOLDERS_MIXED).first);
    QVERIFY(!checked(ID_FOLDER_SORT, ID_FOLDERS_AFTER).first);
    options->Apply(ID_FOLDERS_BEFORE);
    QVERIFY(Settings::FoldersFirst() && !Settings::FoldersMixed());
    QVERIFY(checked(ID_FOLDER_SORT, ID_FOLDERS_BEFORE).first);
    // The toggles.
    options->Apply(ID_SORT_SUBDIRECTORIES);
    QVERIFY(Settings::SortRecursive() && checked(ID_FOLDER_SORT, ID_SORT_SUBDIRECTORIES).first);
    options->Apply(ID_SAVE_SUBDIRECTORIES);
    QVERIFY(Settings::SaveRecursive() && checked(ID_FOLDER_SAVE, ID_SAVE_SUBDIRECTORIES).first);
    // A second toggle turns the setting back off.
    options->Apply(ID_SAVE_SUBDIRECTORIES);
    QVERIFY(!Settings::SaveRecursive());
    // Auto Save is greyed outside playlist mode; Update SFN is always greyed and shows its
    // setting.
    QCOMPARE(checked(ID_PLAYLIST_MODE, ID_PLAYLIST_AUTO_SAVE).second, false);
    // Applied while the item is greyed outside playlist mode, the command leaves AutoSave off.
    options->Apply(ID_PLAYLIST_AUTO_SAVE);
    QVERIFY(!Settings::AutoSave());
    options->Apply(ID_PLAYLIST_MODE);
    QVERIFY(Settings::PlaylistMode() && checked(ID_PLAYLIST_MODE, ID_PLAYLIST_MODE).first);
    QCOMPARE(checked(ID_PLAYLIST_MODE, ID_PLAYLIST_AUTO_SAVE).second, true);
    options->Apply(ID_PLAYLIST_AUTO_SAVE);
    QVERIFY(Settings::AutoSave() && checked(ID_PLAYLIST_MODE, ID_PLAYLIST_AUTO_SAVE).first);
    // The item shows the setting as checked while staying disabled.
    Settings::SetPlaylistGenSFN(true);
    QCOMPARE(checked(ID_PLAYLIST_MODE, ID_PLAYLIST_UPDATE_SFN), std::make_pair(true, false));
}

void SortSaveTest::orderItemsSetTheirSettingsAndMarks_data() {
    // The checked and unchecked columns name the menu items whose marks are checked; 0 means the
    // row checks no item on that side.
    QTest::addColumn<int>("before"); // chosen first (0: none)
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // empty: the key is not written (its default)
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("unchecked");
    QTest::newRow("by date") << 0 << int(ID_SORT_BY_DATE) << "SortKey"
                             << "date" << int(ID_SORT_BY_DATE) << int(ID_SORT_BY_NAME);
    QTest::newRow("by size") << 0 << int(ID_SORT_BY_SIZE) << "SortKey"
                             << "size" << int(ID_SORT_BY_SIZE) << int(ID_SORT_BY_NAME);
    QTest::newRow("random") << int(ID_SORT_BY_SIZE) << int(ID_SORT_BY_RANDOM) << "SortKey"
                            << "random" << int(ID_SORT_BY_RANDOM) << int(ID_SORT_BY_SIZE);
    QTest::newRow("by name again") << int(ID_SORT_BY_DATE) << int(ID_SORT_BY_NAME) << "SortKey"
                                   << "" << int(ID_SORT_BY_NAME) << int(ID_SORT_BY_DATE);
    QTest::newRow("natural on") << 0 << int(ID_ORDER_NATURAL) << "NaturalOrder"
                                << "1" << int(ID_ORDER_NATURAL) << 0;
    QTest::newRow("natural off") << int(ID_ORDER_NATURAL) << int(ID_ORDER_NATURAL) << "NaturalOrder"
                                 << "" << 0 << int(ID_ORDER_NATURAL);
    QTest::newRow("leading words on")
        << 0 << int(ID_ORDER_IGNORE_LEADING_WORDS) << "IgnoreLeadingWords"
        << "1" << int(ID_ORDER_IGNORE_LEADING_WORDS) << 0;
    QTest::newRow("leading words off") << int(ID_ORDER_IGNORE_LEADING_WORDS)
                                       << int(ID_ORDER_IGNORE_LEADING_WORDS) << "IgnoreLeadingWords"
                                       << "" << 0 << int(ID_ORDER_IGNORE_LEADING_WORDS);
    QTest::newRow("locale on") << 0 << int(ID_ORDER_LOCALE_COLLATION) << "Collation"
                               << "locale" << int(ID_ORDER_LOCALE_COLLATION) << 0;
    QTest::newRow("locale off") << int(ID_ORDER_LOCALE_COLLATION) << int(ID_ORDER_LOCALE_COLLATION)
                                << "Collation"
                                << "" << 0 << int(ID_ORDER_LOCALE_COLLATION);
}

void SortSaveTest::orderItemsSetTheirSettingsAndMarks() {
    QFETCH(int, before);
    QFETCH(int, command);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, checked);
    QFETCH(int, unchecked);
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(OpenAlbum(w, "order-items.img"));
    // The classic long or short setting, read now so the row can show that the command leaves it
    // alone.
    const bool longNames = Settings::SortMethod();
    if (before) {
        w.view->Options()->Apply(before);
    }
    w.view->Options()->Apply(command);
    // An empty expected value means the key was not written and is at its default.
    QCOMPARE(QString::fromStdString(OrderKey(key.toStdString())), value);
    QMenu menu;
    OptionsMenus::Fill(&menu, ID_FOLDER_SORT, &w.view->GetDocument());
    if (checked) {
        QVERIFY(MenuItem(menu, checked)->isChecked());
    }
    if (unchecked) {
        QVERIFY(!MenuItem(menu, unchecked)->isChecked());
    }
    // The classic items are untouched.
    QCOMPARE(Settings::SortMethod(), longNames);
    QCOMPARE(MenuItem(menu, ID_SORT_LONG_NAMES)->isChecked(), longNames);
    QVERIFY(ui.Texts().empty());
}

// "Track 1".."Track 12" written out of order; natural numbers chosen in the shown menu, then
// Sort and Save from the toolbar.
void SortSaveTest::naturalNumbersThroughTheMenuSortAndSaveTracks() {
    ScriptedUi ui;
    FatImage image(temp.File("tracks.img"));
    FatFormat format;
    format.fatBits = 12;
    format.sizeKiB = 2048;
    QVERIFY2(image.Format(format) && image.MakeDir("/Tracks"), image.lastOutput.c_str());
    // In plain character order, 10, 11 and 12 would sort right after 1; only natural order gives 1
    // to 12.
    for (int n : {7, 12, 1, 10, 3, 11, 2, 9, 5, 8, 4, 6}) {
        const std::string name = "Track " + std::to_string(n) + ".mp3";
        QVERIFY2(image.WriteFile("/Tracks/" + name, name), image.lastOutput.c_str());
    }
    std::vector<ByteRange> tables;
    {
        Drive drive;
        QVERIFY(OpenImage(drive, image.Path()));
        tables = DirectoryTableRanges(drive);
    }
    const std::vector<uint8_t> before = image.Bytes();
    // Settings changed after init, so the comparators are chosen again for long names.
    Settings::SetSortMethod(true);
    SelectComparators();

    ViewWindow w;
    QVERIFY(w.view->OpenChosenDisk(image.Path() + "/"));
    QTreeWidgetItem* tracks = ChildItem(w.view->folderTree->topLevelItem(0), "Tracks\\");
    QVERIFY(tracks);
    w.view->folderTree->setCurrentItem(tracks);
    auto* button = qobject_cast<QToolButton*>(
        w.view->toolbar->widgetForAction(w.view->ToolbarAction(ID_FOLDER_SORT)));
    QVERIFY(button);
    // Armed before the press, because the menu runs in its own event loop. The click on "Natural
    // numbers" both applies the option and closes the menu, which lets the press return.
    WhenShown<QMenu>([](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->property("commandId").toInt() == ID_ORDER_NATURAL) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            }
        }
    });
    // A press on the arrow opens the options menu instead of running Sort.
    QTest::mousePress(button, Qt::LeftButton, {}, DropDownArrowRect(*button).center());
    QVERIFY(GetExtraSortSettings().natural);

    w.view->ToolbarAction(ID_FOLDER_SORT)->trigger();
    w.view->ToolbarAction(ID_FOLDER_SAVE)->trigger();
    w.view->OnDiskClose();
    QVERIFY2(ui.Texts().empty(), ui.Texts().empty() ? "" : ui.Texts()[0].c_str());

    QStringList listed;
    for (const Listed& entry : MdirListing(image.Path(), "/Tracks")) {
        // Only files are compared; the folder's dot entries are left out of the list.
        if (entry.kind == Kind::File) {
            listed << QString::fromStdString(entry.longName);
        }
    }
    QStringList expected;
    for (int n = 1; n <= 12; ++n) {
        expected << QString("Track %1.mp3").arg(n);
    }
    QCOMPARE(listed, expected);
    const CommandResult check = image.Check();
    QVERIFY2(check.status == 0, check.output.c_str());
    const auto outside = ChangedOutside(DifferingRanges(before, image.Bytes()), tables);
    QVERIFY2(outside.empty(), DescribeRanges(outside).c_str());
    // The contents stay with the right name after the slots were reordered.
    QCOMPARE(image.ReadFile("/Tracks/Track 10.mp3"), std::string("Track 10.mp3"));
}

// "CollationLocale" is typed into the INI file by hand: a name ICU does not know is said, and
// the folder stays as it is rather than sorted in another order.
void SortSaveTest::anUnknownCollationLocaleRefusesTheSort() {
    ScriptedUi ui;
    ViewWindow w;
    QTreeWidgetItem* album = OpenAlbum(w, "locale.img");
    QVERIFY(album);
    ExtraSortSettings extra;
    extra.collation = NameCollation::Locale;
    // A name that ICU does not know.
    extra.locale = "xx_YY";
    SetExtraSortSettings(extra);
    w.view->ToolbarAction(ID_FOLDER_SORT)->trigger();
    // Exactly one message, naming the rejected locale.
    QCOMPARE(ui.Texts().size(), size_t{1});
    QVERIFY2(ui.Texts()[0].find("xx_YY") != std::string::npos, ui.Texts()[0].c_str());
    QCOMPARE(album->text(0), QString("Album\\")); // not sorted, so nothing unsaved
}

void SortSaveTest::theArrowOpensTheMenuWithOrWithoutAVolume() {
    ScriptedUi ui;
    ViewWindow w;
    auto* button = qobject_cast<QToolButton*>(
        w.view->toolbar->widgetForAction(w.view->ToolbarAction(ID_FOLDER_SORT)));
    QVERIFY(button);
    // The arrow's centre, used for both presses below.
    const QPoint arrow = DropDownArrowRect(*button).center();
    // Without a volume the options can be set too: the menu opens.
    bool openedWithoutVolume = false;
    WhenShown<QMenu>([&openedWithoutVolume](QMenu* menu) {
        openedWithoutVolume = !menu->actions().isEmpty();
        // Closing the menu ends its event loop, so the press returns.
        menu->close();
    });
    QTest::mousePress(button, Qt::LeftButton, {}, arrow);
    QVERIFY(openedWithoutVolume);
    // No popup is left open before the volume is opened.
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(OpenAlbum(w, "arrow.img"));
    QString shownItems;
    WhenShown<QMenu>([&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            shownItems += action->text() + "|";
        }
        for (QAction* action : menu->actions()) {
            if (action->property("commandId").toInt() == ID_SORT_LONG_NAMES) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            }
        }
    });
    QTest::mousePress(button, Qt::LeftButton, {}, arrow);
    // Menu texts keep their & mnemonics. An empty text between two bars is a separator, so "||"
    // marks a separator between items.
    QVERIFY2(shownItems.startsWith("&Short Name Sort|&Long Name Sort||&Order|&Directories||"
                                   "S&ubdirectories"),
             qPrintable(shownItems));
    // The orders beyond names follow the classic items.
    QVERIFY2(shownItems.endsWith("S&ubdirectories||Sort &by|&Natural numbers|"
                                 "&Ignore leading words (The, A, An)|Accent-&aware (locale)|"),
             qPrintable(shownItems));
    // The click on "Long Name Sort" inside the menu set the long-name setting.
    QVERIFY(Settings::SortMethod());
}

void SortSaveTest::playlistModeSwitchesTheFirstColumn() {
    ScriptedUi ui;
    ViewWindow w;
    QVERIFY(OpenAlbum(w, "columns.img"));
    EntryListModel* model = w.view->EntryModel();
    // Rows shown outside playlist mode, dot entries included.
    const int shown = model->rowCount();
    w.view->ToolbarAction(ID_PLAYLIST_MODE)->trigger();
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Nb."));
    QCOMPARE(w.view->entryList->columnWidth(0), 80);
    // Only the tracks and folders with long names: no dot entries.
    QVERIFY(model->rowCount() < shown);
    for (const ListRow& row : model->Rows()) {
        QVERIFY(row.entry->kind == EntryKind::File || row.entry->kind == EntryKind::Folder);
    }
    // The Extensions command fills the list again when its dialog ends with OK: without any
    // extension only the two folders are left.
    WhenShown<CPlaylistExtsDlg>([](CPlaylistExtsDlg* dialog) {
        dialog->list->clear();
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    });
    w.view->OnPlaylistExtensions();
    // Clearing the list and pressing OK stores an empty set of extensions.
    QVERIFY(Settings::RecognizedExtensions().empty());
    // With no extension recognized, no file is shown and only the two folders, Sub B and sub a,
    // are left.
    QCOMPARE(model->rowCount(), 2);
    w.view->ToolbarAction(ID_PLAYLIST_MODE)->trigger();
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("Short Name "));
    QCOMPARE(w.view->entryList->columnWidth(0), 122);
    // Leaving playlist mode brings back the first column and the full set of rows.
    QCOMPARE(model->rowCount(), shown);
}

QTEST_MAIN(SortSaveTest)
#include "sort_save_qtest.moc"
