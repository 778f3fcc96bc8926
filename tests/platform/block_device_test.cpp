// The device layer on image files and, when losetup works, on loop devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "engine/drive.h"
#include "platform/block_device.h"
#include "support/engine_helpers.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"

namespace {

// Byte k of the file is k*7 truncated to a byte. At offset 6*512 = 3072 that is 21504, and 21504
// mod 256 is 0, which is the value the transfer test expects at the start of sector 6.
void MakeFile(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7);
    out << bytes;
}

// Each path exists in a different way or not at all. Open must fail with that path's own errno and
// leave the device closed.
TEST(BlockDeviceImage, OpenRefusesWhatIsNotADeviceOrImage) {
    TempDir temp;
    // The FIFO is a path that exists but is neither a regular file nor a block device, which gives
    // the ENOTBLK case.
    ASSERT_EQ(mkfifo(temp.File("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {temp.File("missing"), ENOENT}, {temp.Path(), EISDIR}, {temp.File("fifo"), ENOTBLK}};
    for (const Case& c : cases) {
        BlockDevice device;
        EXPECT_FALSE(device.Open(c.path)) << c.path;
        EXPECT_EQ(device.LastError(), c.error) << c.path;
        EXPECT_FALSE(device.IsOpen());
    }
}

// The image is 8 sectors of 512 bytes. A plain image file reports a 512-byte sector size and has
// no partition info.
TEST(BlockDeviceImage, TransfersAreWholeAndNeverGrowTheImage) {
    TempDir temp;
    const std::string path = temp.File("disk.img");
    MakeFile(path, 8 * 512);
    BlockDevice device;
    ASSERT_TRUE(device.Open(path));
    uint32_t sectorSize = 0;
    ASSERT_TRUE(device.GetSectorSize(sectorSize));
    EXPECT_EQ(sectorSize, 512u);
    PartitionInfo info;
    EXPECT_FALSE(device.GetPartitionInfo(info));

    std::vector<uint8_t> buffer(1024);
    // Sectors 6 and 7 end exactly at byte 4096, the image's end, so this read succeeds.
    ASSERT_TRUE(device.ReadSectors(6, 2, 512, buffer.data()));
    EXPECT_EQ(buffer[0], static_cast<uint8_t>(6 * 512 * 7));
    // Sectors 7 and 8 would end at byte 4608, past the image's 4096 bytes. The read fails as a
    // whole with EIO and the matching write is refused, so the stat afterwards must still see 4096
    // bytes.
    EXPECT_FALSE(device.ReadSectors(7, 2, 512, buffer.data())); // ends past the end
    EXPECT_EQ(device.LastError(), EIO);
    EXPECT_FALSE(device.WriteSectors(7, 2, 512, buffer.data()));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8 * 512);
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    // Sectors 1 and 2 are written, then read back by byte offset 512 with ReadAt. This checks that
    // sector and byte addressing land on the same bytes.
    ASSERT_TRUE(device.WriteSectors(1, 2, 512, buffer.data()));
    std::vector<uint8_t> back(1024);
    ASSERT_TRUE(device.ReadAt(512, back.data(), back.size()));
    EXPECT_EQ(back, buffer);
}

// Two devices open the same image. The second device's Lock fails with EBUSY while the first holds
// the lock, and succeeds once the first has dismounted and unlocked.
TEST(BlockDeviceImage, LockIsExclusiveUntilUnlocked) {
    TempDir temp;
    const std::string path = temp.File("disk.img");
    MakeFile(path, 4096);
    BlockDevice first, second;
    ASSERT_TRUE(first.Open(path));
    ASSERT_TRUE(second.Open(path));
    ASSERT_TRUE(first.Lock());
    EXPECT_FALSE(second.Lock());
    EXPECT_EQ(second.LastError(), EBUSY);
    ASSERT_TRUE(first.Dismount());
    ASSERT_TRUE(first.Unlock());
    EXPECT_TRUE(second.Lock());
}

TEST(BlockDeviceLoop, SectorSizeLockAndOpen) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    if (!HaveTool("losetup"))
        GTEST_SKIP() << "losetup is not installed";
    // Each pass builds a fresh image and a loop device with that logical sector size, so
    // GetSectorSize must report 512, then 4096.
    for (uint32_t sectorSize : {512u, 4096u}) {
        TempDir temp;
        FatImage image(temp.File("loop.img"));
        ASSERT_TRUE(image.Format({32, 300000, sectorSize, 1, 0, 2, ""})) << image.lastOutput;
        ASSERT_TRUE(image.MakeDir("/Music"));
        LoopDevice loop(image.Path(), sectorSize);
        // An empty loop path means no loop device could be set up; the reason is passed on to the
        // skip.
        if (loop.path.empty())
            GTEST_SKIP() << loop.reason;

        BlockDevice device;
        ASSERT_TRUE(device.Open(loop.path)) << loop.path;
        EXPECT_TRUE(device.IsBlockDevice());
        uint32_t reported = 0;
        ASSERT_TRUE(device.GetSectorSize(reported));
        EXPECT_EQ(reported, sectorSize);

        // A second device holds the exclusive lock. Both a direct Lock and Drive::OpenDisk must
        // then fail; rfind at position 0 checks only that the error text begins with the lock
        // message.
        BlockDevice holder;
        ASSERT_TRUE(holder.Open(loop.path));
        ASSERT_TRUE(holder.Lock());
        EXPECT_FALSE(device.Lock()); // another O_EXCL holder
        EXPECT_EQ(device.LastError(), EBUSY);
        Drive busy;
        EXPECT_FALSE(busy.OpenDisk(loop.path, loop.path + "/"));
        EXPECT_EQ(
            busy.GetErrorText().rfind("Can't get exclusive lock on disk " + loop.path + "/.", 0),
            0u)
            << busy.GetErrorText();
        ASSERT_TRUE(holder.Unlock());

        // With the lock released, the drive opens the FAT32 volume and finds the single /Music
        // directory. It rewrites the root directory table and saves it; the image must then pass
        // its check with status 0.
        Drive drive;
        ASSERT_TRUE(drive.OpenDisk(loop.path, loop.path + "/")) << drive.GetErrorText();
        EXPECT_EQ(drive.GetFsType(), FsType::Fat32);
        EXPECT_EQ(drive.Geometry().bytesPerSector, sectorSize);
        ASSERT_EQ(drive.Root()->children.size(), 1u);
        EXPECT_EQ(drive.Root()->children[0]->longName, "Music\\");
        ASSERT_TRUE(drive.Root()->RebuildTable(true));
        EXPECT_TRUE(drive.SaveDirectoryTree(drive.Root())) << drive.GetErrorText();
        drive.CloseDisk();
        EXPECT_FALSE(drive.IsOpen());
        EXPECT_EQ(image.Check().status, 0) << image.Check().output;
    }
}

// Locking through the loop device excludes locking through its image, and the reverse, so both
// names are treated as one disk.
TEST(BlockDeviceLoop, ALoopDeviceAndItsImageAreLockedAsOne) {
    if (!HaveTool("losetup"))
        GTEST_SKIP() << "losetup is not installed";
    TempDir temp;
    const std::string image = temp.File("one.img");
    MakeFile(image, 64 * 1024);
    LoopDevice loop(image);
    if (loop.path.empty())
        GTEST_SKIP() << loop.reason;
    BlockDevice overLoop, overImage;
    ASSERT_TRUE(overLoop.Open(loop.path));
    ASSERT_TRUE(overImage.Open(image));

    ASSERT_TRUE(overLoop.Lock());
    EXPECT_FALSE(overImage.Lock());
    EXPECT_EQ(overImage.LastError(), EBUSY);
    ASSERT_TRUE(overLoop.Unlock());

    ASSERT_TRUE(overImage.Lock());
    EXPECT_FALSE(overLoop.Lock());
    EXPECT_EQ(overLoop.LastError(), EBUSY);
    ASSERT_TRUE(overImage.Unlock());

    // Another program holding the loop device exclusively keeps the image out too.
    int holder = ::open(loop.path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    // A raw O_EXCL open of the loop device by another descriptor also keeps the image's Lock out
    // until that descriptor is closed.
    ASSERT_GE(holder, 0);
    EXPECT_FALSE(overImage.Lock());
    EXPECT_EQ(overImage.LastError(), EBUSY);
    ::close(holder);
    EXPECT_TRUE(overImage.Lock());
}

TEST(BlockDeviceLoop, MountedLoopDeviceAndItsImageAreRefusedUntouched) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    if (!HaveTool("losetup") || !HaveTool("mount"))
        GTEST_SKIP() << "losetup and mount are needed";
    TempDir temp;
    FatImage image(temp.File("mounted.img"));
    ASSERT_TRUE(image.Format({16, 8192, 512, 1, 512, 2, ""})) << image.lastOutput;
    ASSERT_TRUE(image.WriteFile("/SONG.MP3", "la"));
    LoopDevice loop(image.Path(), 512);
    if (loop.path.empty())
        GTEST_SKIP() << loop.reason;
    const std::string folder = temp.File("mnt");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // vfat where the kernel has it; else the volume is reformatted as ext2, since what is
    // refused is a mounted device, whatever its file system.
    auto mount = std::make_unique<Mount>(loop.path, "vfat", folder);
    // The vfat failure reason is kept before the mount is reset. An empty reason means vfat
    // mounted, which the final branch relies on.
    std::string vfatReason = mount->reason;
    if (!mount->mounted) {
        mount.reset();
        if (!HaveTool("mkfs.ext2") || RunCommand({"mkfs.ext2", "-q", "-F", loop.path}).status != 0)
            GTEST_SKIP() << vfatReason << "; mkfs.ext2 is not usable either";
        mount = std::make_unique<Mount>(loop.path, "ext2", folder);
        if (!mount->mounted)
            GTEST_SKIP() << vfatReason << "; " << mount->reason;
    }
    // Syncing first lets the snapshot hold what is on the image while it is mounted. The snapshot
    // is compared at the end to show that the refused opens wrote nothing.
    RunCommand({"sync"});
    const std::vector<uint8_t> before = image.Bytes();

    BlockDevice device;
    ASSERT_TRUE(device.Open(loop.path));
    EXPECT_FALSE(device.Lock());
    EXPECT_EQ(device.LastError(), EBUSY);
    device.Close();
    // The loop device and its backing image must each be refused with the full lock message, and
    // no root is built.
    for (const std::string& path : {loop.path, image.Path()}) {
        Drive drive;
        EXPECT_FALSE(drive.OpenDisk(path, path + "/")) << path;
        EXPECT_EQ(drive.GetErrorText(),
                  "Can't get exclusive lock on disk " + path +
                      "/.\nSome files might be opened by another process.\n\nCause: Device or "
                      "resource busy");
        EXPECT_FALSE(drive.IsOpen());
        EXPECT_EQ(drive.Root(), nullptr);
    }
    EXPECT_TRUE(DifferingRanges(before, image.Bytes()).empty());

    // Once unmounted, the device opens.
    mount.reset();
    Drive drive;
    // If vfat mounted, the volume is still FAT and opens. Otherwise it was reformatted as ext2,
    // which the drive reports as unsupported.
    if (vfatReason.empty()) {
        EXPECT_TRUE(drive.OpenDisk(loop.path, loop.path + "/")) << drive.GetErrorText();
    } else {
        EXPECT_FALSE(drive.OpenDisk(loop.path, loop.path + "/")); // now ext2
        EXPECT_EQ(drive.GetErrorText(), "Unknown or unsupported file system.");
    }
}

} // namespace
