// ravelin-cli as a user who is neither root nor in the disk group, through the real UDisks2 and
// polkit: it lists and sorts a loop device polkit lets it open, says why when polkit does not
// (and writes nothing), and with --unmount unmounts a mounted exFAT volume, sorts it and
// mounts it again, reporting how that went.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/exfat_image.h"
#include "support/fat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"
#include "support/udisks_services.h"

namespace {

const std::vector<std::string> kShuffled = {"Kilo.mp3", "alpha.mp3", "Echo.mp3", "delta.mp3",
                                            "Bravo.mp3"};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string x = a, y = b;
        for (char& c : x)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : y)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return x < y;
    });
    return names;
}

class CliUdisksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop devices, services, test users)";
        if (!HaveTool("losetup") || !HaveFatTools())
            GTEST_SKIP() << "losetup, mkfs.fat, fsck.fat and mtools are needed";
        services = &SharedUdisksServices();
        if (!services->running)
            GTEST_SKIP() << services->reason;
        // The users run the program from the build tree and read nothing else of ours.
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    }

    // A FAT16 volume whose root holds kShuffled in that order, on a loop device UDisks2 knows.
    std::string FatLoop(FatImage& image) {
        FatFormat format;
        format.fatBits = 16;
        format.sizeKiB = 16384;
        format.label = "STICK";
        if (!image.Format(format))
            return {};
        for (const std::string& name : kShuffled)
            if (!image.WriteFile("/" + name, "content of " + name))
                return {};
        loop = std::make_unique<LoopDevice>(image.Path());
        if (loop->path.empty() || !WaitForUdisksObject(loop->path))
            return {};
        return loop->path;
    }

    CommandResult Cli(const std::string& user, std::vector<std::string> args,
                      const std::vector<std::string>& environment = {}) {
        args.insert(args.begin(), RAVELIN_CLI_PATH);
        return RunAsUser(user, args, environment);
    }

    UdisksServices* services = nullptr;
    TempDir dir;
    std::unique_ptr<LoopDevice> loop;
};

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

TEST_F(CliUdisksTest, ListsAndSortsWhatPolkitAllows) {
    FatImage image(dir.File("stick.img"));
    const std::string device = FatLoop(image);
    ASSERT_FALSE(device.empty()) << image.lastOutput << (loop ? loop->reason : "");

    const CommandResult list = Cli(services->allowedUser, {"list", device});
    ASSERT_EQ(list.status, 0) << list.output;
    for (const std::string& name : kShuffled)
        EXPECT_NE(list.output.find(name), std::string::npos) << list.output;

    const CommandResult sort = Cli(services->allowedUser, {"sort", device});
    ASSERT_EQ(sort.status, 0) << sort.output;
    EXPECT_NE(sort.output.find("1 folder written"), std::string::npos) << sort.output;
    loop.reset(); // everything written reaches the image
    EXPECT_EQ(image.Check().status, 0) << image.Check().output;
    EXPECT_EQ(image.ListNames("/"), Sorted(kShuffled));
}

// polkit's no, a password nobody may be asked for, and no system bus at all: each is said as
// what it is, with the way forward, and the image keeps every byte.
TEST_F(CliUdisksTest, RefusalsWriteNothing) {
    FatImage image(dir.File("refused.img"));
    const std::string device = FatLoop(image);
    ASSERT_FALSE(device.empty()) << image.lastOutput;
    const std::vector<char> before = FileBytes(image.Path());

    struct Case {
        const char* name;
        std::string user;
        std::vector<std::string> environment;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"polkit says no", services->deniedUser, {}, {"polkit", "does not allow"}},
        {"no one to ask for the password", services->askingUser, {}, {"polkit", "password"}},
        {"no system bus",
         services->allowedUser,
         {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/ravelin-bus"},
         {"Permission denied", "root", "disk group", "UDisks2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult sort = Cli(c.user, {"sort", device}, c.environment);
        EXPECT_EQ(sort.status, 1) << sort.output;
        for (const std::string& words : c.says)
            EXPECT_NE(sort.output.find(words), std::string::npos) << sort.output;
    }
    loop.reset();
    EXPECT_TRUE(FileBytes(image.Path()) == before);
}

// An exFAT stick mounted through FUSE, as a desktop might have it: refused as it is, with the
// way out named; with --unmount (given the mount point, as a user would) unmounted through
// UDisks2, sorted and mounted again, or the failure to mount it again reported (this kernel
// may have no exfat).
TEST_F(CliUdisksTest, UnmountSortAndMountAgain) {
    if (!HaveExfatTools())
        GTEST_SKIP() << "mkfs.exfat, fsck.exfat and exfat-fuse are needed";
    ExfatImage image(dir.File("exfat.img"));
    ASSERT_TRUE(image.Format(8192, 4, "CARD")) << image.lastOutput;
    loop = std::make_unique<LoopDevice>(image.Path());
    ASSERT_FALSE(loop->path.empty()) << loop->reason;
    ASSERT_TRUE(WaitForUdisksObject(loop->path));
    const std::string folder = dir.File("card");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Mount mount(loop->path, "exfat-fuse", folder);
    ASSERT_TRUE(mount.mounted) << mount.reason;
    for (const std::string& name : kShuffled)
        std::ofstream(folder + "/" + name) << "content of " << name;
    RunCommand({"sync"});

    for (const std::string& path : {loop->path, folder}) {
        const CommandResult refused = Cli(services->allowedUser, {"sort", path});
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find(folder), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find("--unmount"), std::string::npos) << refused.output;
    }

    const CommandResult sort = Cli(services->allowedUser, {"sort", folder, "--unmount"});
    ASSERT_EQ(sort.status, 0) << sort.output;
    EXPECT_NE(sort.output.find("unmounted " + loop->path + " from " + folder), std::string::npos)
        << sort.output;
    EXPECT_NE(sort.output.find("1 folder written"), std::string::npos) << sort.output;
    // Mounted again (where UDisks2 chose), or why not: never silent.
    const bool mountedAgain =
        sort.output.find("mounted " + loop->path + " again at ") != std::string::npos;
    const bool reported =
        sort.output.find("could not mount " + loop->path + " again: ") != std::string::npos;
    EXPECT_TRUE(mountedAgain || reported) << sort.output;
    EXPECT_EQ(image.Check().status, 0) << image.Check().output;
    if (mountedAgain)
        RunCommand({"umount", loop->path});
    loop.reset();
    const std::string check = dir.File("check");
    ASSERT_EQ(mkdir(check.c_str(), 0755), 0);
    ExfatMount reread(image.Path(), check, true);
    ASSERT_TRUE(reread.Mounted()) << reread.Reason();
    EXPECT_EQ(reread.List(""), Sorted(kShuffled));
}

} // namespace
