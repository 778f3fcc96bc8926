// Opening a mounted volume in the window: the question names the volume, its device and its
// mount point; No leaves it mounted, Yes unmounts it through the real UDisks2, and closing it
// mounts it again or says why that failed. The volume is an exFAT image on a loop device,
// mounted through exfat-fuse (this kernel mounts neither vfat nor exfat itself).

#include "platform/udisks.h"
#include "support/exfat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"
#include "support/udisks_services.h"
#include "tasks/task_test_support.h"
#include "view/folder_tree.h"
#include "view_test_support.h"

#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> MountPoints(const std::string& device) {
    std::vector<std::string> points;
    UdisksMountPoints(device, points);
    return points;
}

} // namespace

class UnmountOpenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mountedVolumeIsUnmountedToOpenAndMountedAgainAtClose() {
        if (geteuid() != 0)
            QSKIP("needs root (loop devices, services)");
        if (!HaveTool("losetup") || !HaveExfatTools())
            QSKIP("losetup, mkfs.exfat, fsck.exfat and exfat-fuse are needed");
        UdisksServices& services = SharedUdisksServices();
        if (!services.running)
            QSKIP(services.reason.c_str());

        TempDir dir;
        ExfatImage image(dir.File("stick.img"));
        QVERIFY2(image.Format(4096, 4, "STICK"), image.lastOutput.c_str());
        LoopDevice loop(image.Path());
        QVERIFY2(!loop.path.empty(), loop.reason.c_str());
        QVERIFY(WaitForUdisksObject(loop.path));
        const std::string folder = dir.File("mnt");
        QCOMPARE(mkdir(folder.c_str(), 0755), 0);
        Mount mount(loop.path, "exfat-fuse", folder);
        QVERIFY2(mount.mounted, mount.reason.c_str());

        ViewWindow w;
        {
            // No: nothing is unmounted and nothing opens.
            ScriptedUi ui({AnswerNo});
            QVERIFY(!w.view->OpenChosenDisk(loop.path + "/"));
            QCOMPARE(ui.Texts().size(), size_t{1});
            const std::string question = ui.Texts()[0];
            QVERIFY2(question.find("STICK (" + loop.path + ") is mounted at " + folder +
                                   ". Unmount it and open it?") == 0,
                     question.c_str());
            QCOMPARE(MountPoints(loop.path).size(), size_t{1});
        }
        {
            // Yes: unmounted, opened, and mounted again (or a report why not) at Close.
            ScriptedUi ui({AnswerYes});
            QVERIFY(w.view->OpenChosenDisk(loop.path + "/"));
            QVERIFY(MountPoints(loop.path).empty());
            QVERIFY(w.view->folderTree->topLevelItemCount() == 1);
            w.view->OnDiskClose();
            const std::vector<std::string> texts = ui.Texts();
            const QString status = w.view->statusText->text();
            if (MountPoints(loop.path).empty()) {
                // This kernel cannot mount exFAT: the failure is shown, never silent.
                QCOMPARE(texts.size(), size_t{2});
                QVERIFY2(texts[1].find("Can't mount " + loop.path + " again: ") == 0,
                         texts[1].c_str());
                QVERIFY(status.startsWith("Can't mount"));
            } else {
                QVERIFY2(status.contains("is mounted again at"), qPrintable(status));
                UdisksUnmount(loop.path);
            }
        }
        {
            // A second Close does not mount anything again: only what this program unmounted.
            ScriptedUi ui;
            w.view->OnDiskClose();
            QVERIFY(ui.Texts().empty());
        }
        QCOMPARE(image.Check().status, 0);
    }
};

QTEST_MAIN(UnmountOpenTest)
#include "unmount_open_qtest.moc"
