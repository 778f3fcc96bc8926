// The disk tools of the disk selection dialog: first-sector backup and restore on loop devices
// with 512- and 4096-byte sectors, the refusals (short dump, unknown sector size, a dump that
// is the device), the partition table re-read after a restore, a failed backup that leaves the
// earlier dump alone, the menu, and a sector backup and restore through the sector range dialog
// and a task, with the outcome in the status line.

#include "../view/view_test_support.h"
#include "../view/when_shown.h"
#include "app/settings.h"
#include "engine/drive.h"
#include "look/dialog_look_of.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"
#include "tasks/drive_backup_dlg.h"
#include "tasks/drive_sel_dlg.h"
#include "tasks/mbr_tools.h"
#include "tasks/task_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProgressBar>

#include <fstream>
#include <random>

namespace {

std::vector<uint8_t> RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t FileCount(const std::string& folder) {
    size_t count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

// An MBR whose table holds a FAT32 partition of 2,048 sectors for each start sector given.
std::vector<uint8_t> MbrWithPartitions(std::initializer_list<uint32_t> starts) {
    std::vector<uint8_t> mbr(512);
    size_t slot = 446;
    for (uint32_t start : starts) {
        mbr[slot + 4] = 0x0C;
        for (int b = 0; b < 4; ++b) {
            mbr[slot + 8 + b] = static_cast<uint8_t>(start >> (8 * b));
            mbr[slot + 12 + b] = static_cast<uint8_t>(2048u >> (8 * b));
        }
        slot += 16;
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

// The partitions the kernel knows of a disk, from sysfs (loop0p1 ...).
size_t KernelPartitions(const std::string& devicePath) {
    const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
    size_t count = 0;
    if (DIR* dir = opendir(("/sys/block/" + name).c_str())) {
        while (dirent* entry = readdir(dir)) {
            count += std::string(entry->d_name).starts_with(name + "p");
        }
        closedir(dir);
    }
    return count;
}

} // namespace

class DiskToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Settings::ResetToDefaults(); }
    void mbrBackupAndRestoreOnLoopDevices_data();
    void mbrBackupAndRestoreOnLoopDevices();
    void restoredMbrTableIsReadByTheKernel();
    void restoreRefusesShortDumpsAndUnknownSectorSizes();
    void failedBackupLeavesTheEarlierDump();
    void restoreMbrIsOfferedOnDisksOnly();
    void diskToolsMenuHighlightsItsRow();
    void sectorRangeDialogKeepsTheRangeInOrder();
    void sectorBackupAndRestoreRunAsTasks();
    void runningTaskShowsInTheStatusLineAndNotifiesAtTheEnd();
};

void DiskToolsTest::mbrBackupAndRestoreOnLoopDevices_data() {
    QTest::addColumn<uint32_t>("sectorSize");
    QTest::newRow("512") << 512u;
    QTest::newRow("4096") << 4096u;
}

void DiskToolsTest::mbrBackupAndRestoreOnLoopDevices() {
    QFETCH(uint32_t, sectorSize);
    TempDir temp;
    const std::string image = temp.File("disk.img");
    const std::vector<uint8_t> original = RandomBytes(1 << 20, sectorSize);
    WriteFile(image, original);
    const std::string dump = temp.File("mbr.dmp");
    {
        LoopDevice loop(image, sectorSize);
        if (loop.path.empty()) {
            QSKIP(loop.reason.c_str());
        }
        ScriptedUi ui({AnswerNo, AnswerYes});
        const MbrOutcome backup = BackupMbr(loop.path, sectorSize, dump);
        QVERIFY2(backup.done, backup.text.c_str());
        QCOMPARE(backup.text, std::string("MBR backup done."));
        QCOMPARE(ReadFile(dump), Slice(original, 0, 512));
        // A changed dump goes back over the first 512 bytes, after a Yes.
        std::vector<uint8_t> changed = RandomBytes(512, 99);
        WriteFile(dump, changed);
        const MbrOutcome no = RestoreMbr(loop.path, "the test disk", sectorSize, dump);
        QVERIFY(!no.done && no.text.empty());
        const MbrOutcome yes = RestoreMbr(loop.path, "the test disk", sectorSize, dump);
        QVERIFY2(yes.done, yes.text.c_str());
        QVERIFY(yes.text.starts_with("MBR restoration done."));
        QCOMPARE(ui.Texts().size(), size_t{2});
        // The question names the device and the dump.
        for (const std::string& text : ui.Texts()) {
            QVERIFY2(text.starts_with("WARNING: This will overwrite the first 512 bytes "
                                      "(sector 0) of\r\nthe test disk,") &&
                         text.ends_with("with the first 512 bytes of " + dump + "?"),
                     text.c_str());
        }
    }
    const std::vector<uint8_t> after = ReadFile(image);
    QCOMPARE(Slice(after, 0, 512), ReadFile(dump));
    // The rest of a 4096-byte first sector, and everything after it, is as it was.
    QCOMPARE(Slice(after, 512, after.size() - 512), Slice(original, 512, original.size() - 512));
}

void DiskToolsTest::restoredMbrTableIsReadByTheKernel() {
    TempDir temp;
    const std::string image = temp.File("disk.img");
    std::vector<uint8_t> disk(size_t{8} << 20);
    const std::vector<uint8_t> two = MbrWithPartitions({2048, 4096});
    std::copy(two.begin(), two.end(), disk.begin());
    WriteFile(image, disk);
    const std::string dump = temp.File("mbr.dmp");
    WriteFile(dump, MbrWithPartitions({2048}));

    LoopDevice loop(image, 512, false, true);
    if (loop.path.empty()) {
        QSKIP(loop.reason.c_str());
    }
    if (KernelPartitions(loop.path) != 2) {
        QSKIP("the kernel does not scan the partitions of loop devices here");
    }
    ScriptedUi ui({AnswerYes});
    const MbrOutcome restored = RestoreMbr(loop.path, loop.path, 512, dump);
    QVERIFY2(restored.done, restored.text.c_str());
    QCOMPARE(restored.text, LoadString(IDS_MBR_RESTORE_DONE));
    // Without the re-read the kernel would still show the second partition. (Where the kernel
    // leaves partition scanning to user space, the re-read drops both and adds none.)
    QVERIFY2(KernelPartitions(loop.path) < 2, "the kernel still has the old table");
}

void DiskToolsTest::restoreRefusesShortDumpsAndUnknownSectorSizes() {
    TempDir temp;
    const std::string image = temp.File("disk.img");
    const std::vector<uint8_t> original = RandomBytes(64 * 1024, 7);
    WriteFile(image, original);
    const std::string shortDump = temp.File("short.dmp");
    WriteFile(shortDump, RandomBytes(100, 8));
    ScriptedUi ui({AnswerYes});
    const MbrOutcome shortOne = RestoreMbr(image, image, 512, shortDump);
    QVERIFY(!shortOne.done);
    QCOMPARE(shortOne.text, std::string("The backup file holds fewer than 512 bytes, nothing was "
                                        "written."));
    const MbrOutcome unknown = RestoreMbr(image, image, 0, temp.File("any.dmp"));
    QVERIFY(!unknown.done &&
            unknown.text.find("sector size of this disk is not known") != std::string::npos);
    QVERIFY(!BackupMbr(image, 0, temp.File("any.dmp")).done);
    // No question was asked and nothing was written.
    QVERIFY(ui.Texts().empty());
    QCOMPARE(ReadFile(image), original);
}

void DiskToolsTest::failedBackupLeavesTheEarlierDump() {
    TempDir temp;
    const std::string dump = temp.File("mbr.dmp");
    const std::vector<uint8_t> earlier = RandomBytes(512, 3);
    WriteFile(dump, earlier);
    // An empty device cannot give its first sector.
    const std::string empty = temp.File("empty.img");
    WriteFile(empty, {});
    const MbrOutcome failed = BackupMbr(empty, 512, dump);
    QVERIFY(!failed.done);
    QVERIFY2(failed.text.starts_with("Can't read the first sector of the disk"),
             failed.text.c_str());
    QVERIFY(!BackupMbr(temp.File("missing.img"), 512, dump).done);
    // A dump that would replace the device itself is refused.
    const std::string image = temp.File("disk.img");
    const std::vector<uint8_t> disk = RandomBytes(4096, 4);
    WriteFile(image, disk);
    const MbrOutcome self = BackupMbr(image, 512, image);
    QVERIFY(!self.done);
    QCOMPARE(ReadFile(image), disk);
    QCOMPARE(ReadFile(dump), earlier);
    // No temporary file is left behind.
    QCOMPARE(FileCount(temp.Path()), size_t{3});
}

void DiskToolsTest::restoreMbrIsOfferedOnDisksOnly() {
    for (const bool isDisk : {true, false}) {
        DriveItem item;
        item.isDisk = isDisk;
        QMenu menu;
        CDriveSelDlg::BuildDiskMenu(menu, item);
        QStringList texts;
        for (QAction* action : menu.actions()) {
            texts << action->text();
            const int command = action->property("commandId").toInt();
            QCOMPARE(action->isEnabled(), command != CDriveSelDlg::kRestoreMbr || isDisk);
        }
        QCOMPARE(texts, (QStringList{"&Backup MBR...", "&Restore MBR...", "", "Backup Sectors...",
                                     "Restore Sectors..."}));
    }
}

void DiskToolsTest::diskToolsMenuHighlightsItsRow() {
    TempDir temp;
    const std::string first = temp.File("first.img");
    const std::string second = temp.File("second.img");
    WriteFile(first, RandomBytes(4096, 1));
    WriteFile(second, RandomBytes(4096, 2));
    ColorTheme theme;
    TaskManager tasks;
    CDriveSelDlg dialog(DialogLookOf(theme), {QSize(160, 128), QSize(400, 300), {second, first}},
                        tasks, nullptr, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return dialog.RefreshCount() > 0; }, 5000));
    QTreeWidget* tree = dialog.Tree();
    QTreeWidgetItem* heading = tree->topLevelItem(0);
    tree->setCurrentItem(heading->child(0));
    QTreeWidgetItem* target = heading->child(1);
    QTreeWidgetItem* highlighted = nullptr;
    WhenShown([] { return QApplication::activePopupWidget(); },
              [&](QWidget* menu) {
                  highlighted = tree->currentItem();
                  static_cast<QMenu*>(menu)->close();
              });
    const QPoint at = tree->visualItemRect(target).center();
    Q_EMIT tree->customContextMenuRequested(at);
    QCOMPARE(highlighted, target);
    QCOMPARE(dialog.ItemOf(target)->name, first);
}

void DiskToolsTest::sectorRangeDialogKeepsTheRangeInOrder() {
    ScriptedUi ui;
    ColorTheme theme;
    CDriveBackupDlg dialog(DialogLookOf(theme));
    dialog.restore = false;
    dialog.bytesPerSector = 512;
    dialog.endSector = 1000;
    dialog.deviceSectors = 1000;
    dialog.InitDialog();
    auto* start = Control<QLineEdit>(&dialog, CDriveBackupDlg::kStartEdit);
    auto* end = Control<QLineEdit>(&dialog, CDriveBackupDlg::kEndEdit);
    auto* total = Control<QLineEdit>(&dialog, CDriveBackupDlg::kTotalEdit);
    QCOMPARE(dialog.windowTitle(), QString("Sector backup"));
    QCOMPARE(total->text(), QString("512000 byte(s)"));
    // A start beyond the end drags the end along.
    start->setText("1200");
    QCOMPARE(dialog.endSector, 1200);
    QCOMPARE(end->text(), QString("1200"));
    QCOMPARE(total->text(), QString("0 byte(s)"));
    // OK with an empty range or no file does nothing.
    dialog.OnOk();
    QCOMPARE(dialog.result(), 0);
    // A cleared start changes nothing.
    start->clear();
    QCOMPARE(dialog.startSector, 1200);
    // An end below the start pulls the start down.
    end->setText("3");
    QCOMPARE(dialog.startSector, 3);
    QCOMPARE(start->text(), QString("3"));
    end->setText("1300");
    QCOMPARE(total->text(), QString("664064 byte(s)"));
    // A range beyond the device is refused with a message.
    Control<QLineEdit>(&dialog, CDriveBackupDlg::kFileEdit)->setText("/tmp/x.dmp");
    dialog.OnOk();
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(ui.Texts().size(), size_t{1});
    QVERIFY(ui.Texts()[0].find("beyond the end of the disk, which has 1000 sectors") !=
            std::string::npos);
    // A number too long for 64 bits is no number; a huge range cannot overflow the total.
    end->setText("99999999999999999999");
    QCOMPARE(dialog.endSector, 1300);
    dialog.bytesPerSector = 4096;
    end->setText("9223372036854775807");
    QCOMPARE(total->text(), QString("too large"));
    end->setText("1000");
    dialog.OnOk();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.filePath, std::string("/tmp/x.dmp"));
    QCOMPARE(dialog.startSector, 3);
    QCOMPARE(dialog.endSector, 1000);
}

void DiskToolsTest::sectorBackupAndRestoreRunAsTasks() {
    TempDir temp;
    const std::string image = temp.File("card.img");
    const std::vector<uint8_t> original = RandomBytes(256 * 512, 11);
    WriteFile(image, original);
    Settings::AddRecentImage(image);
    // The first restore is answered No, the others Yes.
    ScriptedUi ui({AnswerNo, AnswerYes, AnswerYes});
    ViewWindow w;
    // Runs a sector tool on the image through the disk dialog and the sector range dialog.
    auto run = [&](int command, const std::string& dump, int first, int last) {
        WhenShown<CDriveSelDlg>([&, command](CDriveSelDlg* dialog) {
            QVERIFY(QTest::qWaitFor([dialog] { return dialog->RefreshCount() > 0; }, 5000));
            QTreeWidgetItem* node = dialog->Tree()->topLevelItem(0)->child(0);
            WhenShown<CDriveBackupDlg>([&](CDriveBackupDlg* range) {
                Control<QLineEdit>(range, CDriveBackupDlg::kFileEdit)
                    ->setText(QString::fromStdString(dump));
                Control<QLineEdit>(range, CDriveBackupDlg::kStartEdit)
                    ->setText(QString::number(first));
                Control<QLineEdit>(range, CDriveBackupDlg::kEndEdit)
                    ->setText(QString::number(last));
                Control<QPushButton>(range, IDC_OK)->click();
            });
            dialog->RunDiskTool(command, *dialog->ItemOf(node));
        });
        w.view->OnDiskOpen();
    };
    const std::string dump = temp.File("sectors.dmp");
    run(CDriveSelDlg::kBackupSectors, dump, 10, 110);
    const QString done = QString("[ Backup ] %1: done").arg(QString::fromStdString(image));
    QVERIFY(QTest::qWaitFor([&] { return w.view->statusText->text() == done; }, 20000));
    QCOMPARE(ReadFile(dump), Slice(original, 10 * 512, 100 * 512));
    QVERIFY(ui.Texts().empty());
    // The image changes. A restore asks first, naming the image, its size and the range; No
    // writes nothing and starts no task.
    const std::vector<uint8_t> changed = RandomBytes(256 * 512, 12);
    WriteFile(image, changed);
    run(CDriveSelDlg::kRestoreSectors, dump, 10, 110);
    QVERIFY(QTest::qWaitFor([&] { return ui.Texts().size() == 1; }, 5000));
    QCOMPARE(QString::fromStdString(ui.Texts()[0]),
             "WARNING: This will overwrite sectors 10 to 109 (50 KB) of\n" +
                 QString::fromStdString(image) + " (128 KB)\nwith the content of " +
                 QString::fromStdString(dump) +
                 ".\n\nWhat these sectors hold now is lost. Are you sure you "
                 "want to restore them?");
    QTest::qWait(200);
    QCOMPARE(w.view->statusText->text(), done);
    QCOMPARE(ReadFile(image), changed);
    // Yes puts the sectors back byte for byte.
    run(CDriveSelDlg::kRestoreSectors, dump, 10, 110);
    const QString restored = QString("[ Restore ] %1: done").arg(QString::fromStdString(image));
    QVERIFY(QTest::qWaitFor([&] { return w.view->statusText->text() == restored; }, 20000));
    QCOMPARE(Slice(ReadFile(image), 10 * 512, 100 * 512), Slice(original, 10 * 512, 100 * 512));
    QCOMPARE(w.view->LastTaskOutcome(), restored);
    // A dump that cannot be read makes the task fail, and the status line says so.
    run(CDriveSelDlg::kRestoreSectors, temp.File("missing.dmp"), 0, 1);
    const QString failed = QString("[ Restore ] %1: failed").arg(QString::fromStdString(image));
    QVERIFY(QTest::qWaitFor([&] { return w.view->statusText->text() == failed; }, 20000));
}

void DiskToolsTest::runningTaskShowsInTheStatusLineAndNotifiesAtTheEnd() {
    TempDir temp;
    const std::string image = temp.File("card.img");
    WriteFile(image, RandomBytes(64 * 512, 5));
    Settings::AddRecentImage(image);
    // The desktop's notification client, standing in: it writes what it was given.
    const std::string bin = temp.File("bin");
    mkdir(bin.c_str(), 0700);
    const std::string notified = temp.File("notified.txt");
    {
        std::ofstream client(bin + "/notify-send");
        client << "#!/bin/sh\nprintf '%s|' \"$@\" > " << notified << ".part && mv " << notified
               << ".part " << notified << "\n";
    }
    chmod((bin + "/notify-send").c_str(), 0700);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin) + ":" + path);
    // The test holds the image locked: the backup waits for it.
    const int held = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    ScriptedUi ui;
    ViewWindow w;
    WhenShown<CDriveSelDlg>([&](CDriveSelDlg* dialog) {
        QVERIFY(QTest::qWaitFor([dialog] { return dialog->RefreshCount() > 0; }, 5000));
        QTreeWidgetItem* node = dialog->Tree()->topLevelItem(0)->child(0);
        WhenShown<CDriveBackupDlg>([&](CDriveBackupDlg* range) {
            Control<QLineEdit>(range, CDriveBackupDlg::kFileEdit)
                ->setText(QString::fromStdString(temp.File("sectors.dmp")));
            Control<QPushButton>(range, IDC_OK)->click();
        });
        dialog->RunDiskTool(CDriveSelDlg::kBackupSectors, *dialog->ItemOf(node));
    });
    w.view->OnDiskOpen();
    auto* text = w.view->findChild<QLabel*>("taskText");
    auto* bar = w.view->findChild<QProgressBar*>("taskBar");
    QVERIFY(text && bar);
    QVERIFY(QTest::qWaitFor([&] { return text->isVisible() && bar->isVisible(); }, 5000));
    const QString waiting =
        "[ Backup ] " + QString::fromStdString(image) + " - Waiting for disk lock";
    QVERIFY(QTest::qWaitFor([&] { return text->text() == waiting; }, 5000));
    QCOMPARE(bar->value(), 0);
    // The counts part of the status line makes room for it.
    QVERIFY(w.view->statusText->geometry().right() < text->geometry().left());
    QVERIFY(text->geometry().right() < bar->geometry().left());
    ::close(held);
    const QString done = QString("[ Backup ] %1: done").arg(QString::fromStdString(image));
    QVERIFY(QTest::qWaitFor([&] { return w.view->statusText->text() == done; }, 20000));
    QVERIFY(!text->isVisible() && !bar->isVisible());
    QCOMPARE(w.view->statusText->geometry().right(), w.view->width() - 2);
    // The window was not the active one: the desktop was told.
    QVERIFY(
        QTest::qWaitFor([&] { return QFileInfo::exists(QString::fromStdString(notified)); }, 5000));
    std::ifstream in(notified);
    const std::string args((std::istreambuf_iterator<char>(in)), {});
    QCOMPARE(QString::fromStdString(args),
             "--app-name=Ravelin|--icon=ravelin|Ravelin|" + done + "|");
    qputenv("PATH", path);
}

QTEST_MAIN(DiskToolsTest)
#include "disk_tools_qtest.moc"
