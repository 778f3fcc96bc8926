// The disk selection dialog against real block devices: a partitioned image attached as a loop
// device shows its two FAT partitions under one disk node; a mounted one names its mount
// point; attaching and detaching a device while the dialog is open updates the tree; OK and
// double clicks choose volumes, never disks. Skipped, with the reason, without loop devices.

#include "app/settings.h"
#include "app/tool_dialogs.h"
#include "engine/drive.h"
#include "engine/utilities.h"
#include "look/color_theme.h"
#include "look/dialog_look_of.h"
#include "resources/strings.h"
#include "support/fat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"
#include "tasks/drive_sel_dlg.h"
#include "tasks/mbr_tools.h"
#include "tasks/task.h"
#include "tasks/task_test_support.h"
#include "view/ravelin_view.h"

#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <memory>

namespace {

constexpr uint32_t kPartitionSectors = 65536; // 32 MiB
constexpr uint32_t kFirstLba = 2048;

void PutLe32(std::vector<char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// An 80 MiB disk image with an MBR and two 32 MiB FAT partitions labelled ALPHA and BETA.
bool MakePartitionedImage(const TempDir& temp, const std::string& path, std::string& why) {
    std::vector<char> mbr(512, 0);
    const char* labels[] = {"ALPHA", "BETA"};
    std::ofstream disk(path, std::ios::binary);
    for (int i = 0; i < 2; ++i) {
        const uint32_t start = kFirstLba + i * kPartitionSectors;
        const size_t entry = 446 + 16 * i;
        mbr[entry + 4] = 0x0E; // FAT16 with LBA
        PutLe32(mbr, entry + 8, start);
        PutLe32(mbr, entry + 12, kPartitionSectors);
        FatImage part(temp.File(std::string("part") + labels[i] + ".img"));
        if (!part.Format({16, kPartitionSectors / 2, 512, 0, 0, 2, labels[i]})) {
            why = part.lastOutput;
            return false;
        }
        const std::vector<uint8_t> bytes = part.Bytes();
        disk.seekp(static_cast<std::streamoff>(start) * 512);
        disk.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    disk.seekp(0);
    disk.write(mbr.data(), 512);
    disk.seekp(80LL * 1024 * 1024 - 1);
    disk.put(0);
    return static_cast<bool>(disk);
}

struct Dialog {
    ColorTheme theme;
    TaskManager tasks;
    CDriveSelDlg dialog{DialogLookOf(theme), DriveSelPlacementFromSettings(), tasks, nullptr,
                        nullptr};
};

// The node whose text starts with a device path followed by a blank or the end.
QTreeWidgetItem* NodeOf(QTreeWidget* tree, const std::string& device) {
    const QString path = QString::fromStdString(device);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QString text = (*it)->text(0);
        const qsizetype at = text.indexOf(path);
        if (at >= 0 && (text.size() == at + path.size() || text[at + path.size()] == ' ')) {
            return *it;
        }
    }
    return nullptr;
}

} // namespace

class DriveSelDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Settings::ResetToDefaults(); }
    void partitionsShowUnderOneDiskNode();
    void mountedVolumesNameTheirMountPoint();
    void okChoosesVolumesNotDisks();
    void treeFollowsDevicesComingAndGoing();
};

void DriveSelDlgTest::partitionsShowUnderOneDiskNode() {
    TempDir temp;
    std::string why;
    QVERIFY2(MakePartitionedImage(temp, temp.File("disk.img"), why), why.c_str());
    LoopDevice loop(temp.File("disk.img"), 512, false, true);
    if (loop.path.empty()) {
        QSKIP(loop.reason.c_str());
    }
    Dialog d;
    d.dialog.Refresh();
    QTreeWidget* tree = d.dialog.Tree();
    QTreeWidgetItem* first = NodeOf(tree, loop.path + "p1");
    QTreeWidgetItem* second = NodeOf(tree, loop.path + "p2");
    QVERIFY2(first && second, "both partitions are listed");
    QCOMPARE(first->parent(), second->parent());
    QTreeWidgetItem* diskNode = first->parent();
    QVERIFY(diskNode);
    QVERIFY(diskNode->font(0).bold());
    QVERIFY(diskNode->isExpanded());
    const DriveItem* disk = d.dialog.ItemOf(diskNode);
    QVERIFY(disk && disk->isDisk);
    QCOMPARE(disk->devicePath, loop.path);
    QCOMPARE(disk->bytesPerSector, 512u);
    QCOMPARE(disk->sizeBytes, 80ull * 1024 * 1024);
    QCOMPARE(disk->sectorCount, 80ull * 1024 * 2);
    QCOMPARE(diskNode->text(0),
             QString::fromStdString(FormatText("Disk%d (%s)", disk->number,
                                               FormatByteSize(80.0 * 1024 * 1024).c_str())));
    const uint64_t partBytes = uint64_t{kPartitionSectors} * 512;
    QCOMPARE(first->text(0), QString::fromStdString(VolumeNodeText("FAT16", loop.path + "p1",
                                                                   "ALPHA", partBytes, "")));
    QCOMPARE(second->text(0), QString::fromStdString(VolumeNodeText("FAT16", loop.path + "p2",
                                                                    "BETA", partBytes, "")));
    QCOMPARE(d.dialog.ItemOf(first)->number, 1);
    QCOMPARE(d.dialog.ItemOf(second)->number, 2);
    QCOMPARE(d.dialog.ItemOf(second)->sizeBytes, partBytes);
    // The whole disk carries no file system: it is no volume of its own.
    QCOMPARE(NodeOf(tree, loop.path), nullptr);
}

void DriveSelDlgTest::mountedVolumesNameTheirMountPoint() {
    TempDir temp;
    FatImage image(temp.File("stick.img"));
    QVERIFY2(image.Format({32, 65536, 512, 1, 0, 2, "STICK"}), image.lastOutput.c_str());
    auto loop = std::make_unique<LoopDevice>(image.Path());
    if (loop->path.empty()) {
        QSKIP(loop->reason.c_str());
    }
    const std::string folder = temp.File("mnt");
    QVERIFY(RunCommand({"mkdir", folder}).status == 0);
    auto mount = std::make_unique<Mount>(loop->path, "vfat", folder);
    if (!mount->mounted && HaveTool("mkfs.ext2")) {
        // A kernel without FAT support: the mount point shows the same for any file system.
        loop.reset();
        QVERIFY(RunCommand({"mkfs.ext2", "-q", "-F", "-L", "STICK", image.Path()}).status == 0);
        loop = std::make_unique<LoopDevice>(image.Path());
        mount = std::make_unique<Mount>(loop->path, "ext2", folder);
    }
    if (!mount->mounted) {
        QSKIP(mount->reason.c_str());
    }
    Dialog d;
    d.dialog.Refresh();
    QTreeWidgetItem* node = NodeOf(d.dialog.Tree(), loop->path);
    QVERIFY(node);
    QVERIFY2(node->text(0).endsWith(QString::fromStdString(" - mounted on " + folder)),
             qPrintable(node->text(0)));
    QCOMPARE(d.dialog.ItemOf(node)->mountPoint, folder);
    // Opening it fails with the cause and says where it is mounted.
    ScriptedUi ui;
    Drive document;
    TaskManager tasks;
    ColorTheme theme;
    CRavelinView view(document, theme, tasks);
    QVERIFY(!view.OpenChosenDisk(loop->path + "/"));
    QCOMPARE(ui.Texts().size(), size_t{1});
    const std::string text = ui.Texts()[0];
    QVERIFY2(text.starts_with("Error while opening the disk.\n\nCause: ") &&
                 text.find(loop->path + " is mounted on " + folder + ".") != std::string::npos,
             text.c_str());
    // Its first sector is not overwritten while it is mounted, and nothing is asked.
    const std::string dump = temp.File("mbr.dmp");
    std::ofstream(dump, std::ios::binary) << std::string(512, 'x');
    const std::vector<uint8_t> all = image.Bytes();
    const std::vector<uint8_t> before(all.begin(), all.begin() + 512);
    const MbrOutcome refused = RestoreMbr(loop->path, loop->path, 512, dump);
    QVERIFY(!refused.done);
    QVERIFY2(refused.text.starts_with("Can't get exclusive use of the disk"), refused.text.c_str());
    QCOMPARE(ui.Texts().size(), size_t{1});
    mount.reset();
    loop.reset();
    // (Mounting changes the file system's own fields, never the first sector.)
    const std::vector<uint8_t> after = image.Bytes();
    QVERIFY(std::equal(before.begin(), before.end(), after.begin()));
}

void DriveSelDlgTest::okChoosesVolumesNotDisks() {
    TempDir temp;
    std::string why;
    QVERIFY2(MakePartitionedImage(temp, temp.File("disk.img"), why), why.c_str());
    LoopDevice loop(temp.File("disk.img"), 512, false, true);
    if (loop.path.empty()) {
        QSKIP(loop.reason.c_str());
    }
    Dialog d;
    // The remembered volume is selected by the refresh.
    d.dialog.chosenRoot = loop.path + "p2/";
    d.dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return d.dialog.RefreshCount() > 0; }, 5000));
    QTreeWidget* tree = d.dialog.Tree();
    QTreeWidgetItem* second = NodeOf(tree, loop.path + "p2");
    QCOMPARE(tree->currentItem(), second);
    QCOMPARE(d.dialog.selectedItem, d.dialog.ItemOf(second));
    // OK on the disk node keeps the dialog open.
    tree->setCurrentItem(second->parent());
    d.dialog.OnOk();
    QVERIFY(d.dialog.isVisible());
    QCOMPARE(d.dialog.result(), 0);
    // A double click on a volume confirms it.
    QTreeWidgetItem* first = NodeOf(tree, loop.path + "p1");
    tree->setCurrentItem(first);
    const QPoint at = tree->visualItemRect(first).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(d.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(d.dialog.chosenRoot, loop.path + "p1/");
}

void DriveSelDlgTest::treeFollowsDevicesComingAndGoing() {
    TempDir temp;
    FatImage image(temp.File("plug.img"));
    QVERIFY2(image.Format({16, 16384, 512, 0, 0, 2, "PLUG"}), image.lastOutput.c_str());
    Dialog d;
    if (d.dialog.MonitorSource().isEmpty()) {
        QSKIP("no device monitor could be set up (no netlink socket)");
    }
    d.dialog.show();
    QVERIFY(QTest::qWaitFor([&] { return d.dialog.RefreshCount() > 0; }, 5000));
    auto loop = std::make_unique<LoopDevice>(image.Path());
    if (loop->path.empty()) {
        QSKIP(loop->reason.c_str());
    }
    const std::string device = loop->path;
    if (!QTest::qWaitFor([&] { return NodeOf(d.dialog.Tree(), device) != nullptr; }, 3000)) {
        QSKIP(qPrintable("no block device events reach this process (" + d.dialog.MonitorSource() +
                         " events)"));
    }
    const int refreshes = d.dialog.RefreshCount();
    loop.reset();
    QVERIFY(QTest::qWaitFor([&] { return NodeOf(d.dialog.Tree(), device) == nullptr; }, 3000));
    QVERIFY(d.dialog.RefreshCount() > refreshes);
}

QTEST_MAIN(DriveSelDlgTest)
#include "drive_sel_dlg_qtest.moc"
