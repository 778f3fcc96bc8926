// A user who may not open the device opens it in the window through UDisks2 (polkit allowing
// that user by a rule), sorts it and saves it. Opening a mounted volume in the window: the question
// names the volume, its device and its mount point; No leaves it mounted, Yes unmounts it through
// the real UDisks2, and closing it mounts it again or says why that failed. The volume is an exFAT
// image on a loop device, mounted through exfat-fuse (this kernel mounts neither vfat nor exfat
// itself).

#include "platform/udisks.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"
#include "support/udisks_services.h"
#include "tasks/task_test_support.h"
#include "view/folder_tree.h"
#include "view_test_support.h"

#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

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
    // Run twice: as root it makes the volume and runs this same function again as the user;
    // as the user (RAVELIN_TEST_DEVICE set) it opens, sorts and saves through the window.
    void userOpensSortsAndSavesThroughUdisks() {
        if (const char* device = std::getenv("RAVELIN_TEST_DEVICE")) {
            ViewWindow w;
            ScriptedUi ui;
            const bool opened = w.view->OpenChosenDisk(std::string(device) + "/");
            QVERIFY2(opened, ui.Texts().empty() ? "" : ui.Texts().back().c_str());
            w.view->SortFolder(false);
            QVERIFY2(w.view->SaveFolder(false),
                     ui.Texts().empty() ? "" : ui.Texts().back().c_str());
            w.view->OnDiskClose();
            return;
        }
        if (geteuid() != 0)
            QSKIP("needs root (loop devices, services, test users)");
        if (!HaveTool("losetup") || !HaveFatTools())
            QSKIP("losetup, mkfs.fat and mtools are needed");
        UdisksServices& services = SharedUdisksServices();
        if (!services.running)
            QSKIP(services.reason.c_str());
        TempDir dir;
        QCOMPARE(chmod(dir.Path().c_str(), 0755), 0); // the user may read the image (its lock)
        FatImage image(dir.File("user.img"));
        QVERIFY2(image.Format({.fatBits = 16, .sizeKiB = 32768, .label = "USERSTICK"}),
                 image.lastOutput.c_str());
        for (const char* name : {"/Charlie.mp3", "/alpha.mp3", "/Bravo.mp3"})
            QVERIFY(image.WriteFile(name, name));
        std::string device;
        {
            LoopDevice loop(image.Path());
            QVERIFY2(!loop.path.empty(), loop.reason.c_str());
            QVERIFY(WaitForUdisksObject(loop.path));
            QCOMPARE(chmod(loop.path.c_str(), 0600), 0); // only through UDisks2
            char self[PATH_MAX] = {};
            QVERIFY(readlink("/proc/self/exe", self, sizeof self - 1) > 0);
            const CommandResult run =
                RunAsUser(services.allowedUser, {self, "userOpensSortsAndSavesThroughUdisks"},
                          {"RAVELIN_TEST_DEVICE=" + loop.path, "QT_QPA_PLATFORM=offscreen"});
            QVERIFY2(run.status == 0, run.output.c_str());
        }
        QCOMPARE(image.Check().status, 0);
        std::vector<std::string> names = image.ListNames("/");
        for (std::string& name : names)
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        QCOMPARE(names, (std::vector<std::string>{"alpha.mp3", "bravo.mp3", "charlie.mp3"}));
        QCOMPARE(image.ReadFile("/Bravo.mp3"), std::string("/Bravo.mp3"));
    }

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
