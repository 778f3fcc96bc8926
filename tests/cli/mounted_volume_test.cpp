// Mounted volumes as root: every mount of a device counts, whatever the file system (a FUSE
// mount by fusefat names neither the device nor the image in mountinfo), for the device and
// for the image behind a loop device; the refusal is one line that names the mount point and
// --unmount. Where UDisks2 is absent, --unmount unmounts with umount2 and mounts again with
// mountinfo's source, type and options, and says how that went.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/exfat_image.h"
#include "support/fat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"

namespace {

const char kNoBus[] = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/ravelin-bus";

CommandResult Cli(const std::vector<std::string>& args) {
    // No system bus: these tests are about the machine's own mounts, not UDisks2.
    std::vector<std::string> argv{"env", kNoBus, RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// A FUSE mount by a program that is not mount(8)'s helper; unmounted when it goes away.
class FuseMount {
public:
    FuseMount(const std::vector<std::string>& argv, std::string folder) : folder(folder) {
        const CommandResult r = RunCommand(argv);
        mounted = r.status == 0;
        reason = r.output;
    }
    ~FuseMount() {
        if (mounted)
            RunCommand({"umount", folder});
    }
    bool mounted = false;
    std::string reason, folder;
};

bool HaveFusefat() {
    return geteuid() == 0 && HaveTool("fusefat") && HaveTool("losetup") && HaveFatTools() &&
           access("/dev/fuse", R_OK | W_OK) == 0;
}

TEST(MountedVolumeTest, FuseMountedFatIsRefusedByDeviceAndImage) {
    if (!HaveFusefat())
        GTEST_SKIP() << "needs root, fusefat, losetup, mkfs.fat and mtools";
    TempDir dir;
    FatImage image(dir.File("fuse.img"));
    ASSERT_TRUE(image.Format({.fatBits = 12, .sizeKiB = 4096})) << image.lastOutput;
    for (const char* name : {"b.mp3", "a.mp3"})
        ASSERT_TRUE(image.WriteFile(std::string("/") + name, name));
    const std::vector<char> before = FileBytes(image.Path());
    const std::string folder = dir.File("mnt");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);

    {
        LoopDevice loop(image.Path());
        ASSERT_FALSE(loop.path.empty()) << loop.reason;
        FuseMount mount({"fusefat", "-o", "rw+", loop.path, folder}, folder);
        ASSERT_TRUE(mount.mounted) << mount.reason;
        for (const std::string& path : {loop.path, image.Path()}) {
            SCOPED_TRACE(path);
            const CommandResult sort = Cli({"sort", path});
            EXPECT_EQ(sort.status, 1) << sort.output;
            EXPECT_EQ(sort.output, "ravelin-cli: " + path + " is mounted at " + folder +
                                       ": add --unmount (it is mounted again after), or "
                                       "unmount it first\n");
        }
    }
    {
        // Served straight from the image file, no loop device at all.
        FuseMount mount({"fusefat", "-o", "rw+", image.Path(), folder}, folder);
        ASSERT_TRUE(mount.mounted) << mount.reason;
        const CommandResult sort = Cli({"sort", image.Path()});
        EXPECT_EQ(sort.status, 1) << sort.output;
        EXPECT_NE(sort.output.find("is mounted at " + folder), std::string::npos) << sort.output;
    }
    EXPECT_TRUE(FileBytes(image.Path()) == before);
}

TEST(MountedVolumeTest, WithoutUdisksRootUnmountsAndMountsAgain) {
    if (!HaveExfatTools())
        GTEST_SKIP() << "mkfs.exfat, fsck.exfat, exfat-fuse, losetup and root are needed";
    TempDir dir;
    ExfatImage image(dir.File("card.img"));
    ASSERT_TRUE(image.Format(4096, 4, "CARD")) << image.lastOutput;
    LoopDevice loop(image.Path());
    ASSERT_FALSE(loop.path.empty()) << loop.reason;
    const std::string folder = dir.File("mnt");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Mount mount(loop.path, "exfat-fuse", folder);
    ASSERT_TRUE(mount.mounted) << mount.reason;
    for (const char* name : {"b.mp3", "a.mp3"})
        std::ofstream(folder + "/" + name) << name;
    RunCommand({"sync"});

    const CommandResult sort = Cli({"sort", loop.path, "--unmount"});
    ASSERT_EQ(sort.status, 0) << sort.output;
    EXPECT_NE(sort.output.find("ravelin-cli: unmounted " + loop.path + " from " + folder + "\n"),
              std::string::npos)
        << sort.output;
    EXPECT_NE(sort.output.find("1 folder written"), std::string::npos) << sort.output;
    // Mounted again with mountinfo's type (fuseblk), or the kernel's reason why not.
    const bool again = sort.output.find("ravelin-cli: mounted " + loop.path + " again at " +
                                        folder + "\n") != std::string::npos;
    const bool reported = sort.output.find("ravelin-cli: could not mount " + loop.path +
                                           " again: ") != std::string::npos;
    EXPECT_TRUE(again || reported) << sort.output;
    if (!again)
        mount.mounted = false;
    EXPECT_EQ(image.Check().status, 0) << image.Check().output;
}

} // namespace
