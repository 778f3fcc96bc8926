// An exFAT volume in the desktop program: the tree, the entry list and the debug panel show
// it, made by mkfs.exfat and filled through exfat-fuse.

#include "app/settings.h"
#include "engine/directory.h"
#include "resources/command_ids.h"
#include "support/exfat_image.h"
#include "support/temp_dir.h"
#include "tasks/task_test_support.h"
#include "view/entry_list_model.h"
#include "view/folder_tree.h"
#include "view_test_support.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

class ExfatViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init() { Settings::ResetToDefaults(); }
    void treeListAndDebugPanelShowTheVolume();

private:
    TempDir temp;
    std::string image;
};

void ExfatViewTest::initTestCase() {
    if (!HaveExfatTools()) {
        QSKIP("mkfs.exfat, fsck.exfat, exfat-fuse, losetup and root are needed");
    }
    image = temp.File("card.img");
    ExfatImage volume(image);
    QVERIFY2(volume.Format(8192, 4, "CARD"), volume.lastOutput.c_str());
    std::filesystem::create_directory(temp.File("mnt"));
    ExfatMount mount(image, temp.File("mnt"), false);
    QVERIFY2(mount.Mounted(), mount.Reason().c_str());
    std::filesystem::create_directories(mount.HostPath("Music/Album"));
    for (const char* file : {"Music/Album/b.mp3", "Music/Album/Ä.mp3", "read me.txt"}) {
        std::ofstream(mount.HostPath(file)) << file;
    }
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

    w.view->folderTree->setCurrentItem(root->child(0)->child(0));
    QCOMPARE(w.view->EntryModel()->rowCount(), 2);

    QAction* debug = w.frame->CommandAction(ID_DEBUG);
    debug->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !w.view->DebugTextLoading(); }, 5000));
    const QString text = w.view->debugEdit->toPlainText();
    QVERIFY2(text.contains("File System: exFAT") && text.contains("Volume Name: CARD"),
             qPrintable(text.left(400)));
    QVERIFY(text.contains("--[ Raw directory content]--"));
}

QTEST_MAIN(ExfatViewTest)
#include "exfat_view_qtest.moc"
