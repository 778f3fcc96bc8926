// Opening, unmounting and mounting a loop device through the real UDisks2 and polkit, as users
// who may not open the device themselves: the descriptor UDisks2 hands over serves BlockDevice
// as one of its own, and every refusal says which it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/block_device.h"
#include "platform/udisks.h"
#include "support/exfat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"
#include "support/udisks_services.h"

namespace {

class UdisksOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root (loop devices, services, test users)";
        if (!HaveTool("losetup"))
            GTEST_SKIP() << "losetup is not installed";
        services = &SharedUdisksServices();
        if (!services->running)
            GTEST_SKIP() << services->reason;
    }

    // A zeroed image of sizeKiB on a loop device that UDisks2 knows.
    std::string MakeLoop(const std::string& image, uint32_t sizeKiB, uint32_t sectorSize = 512) {
        std::ofstream(image, std::ios::binary).close();
        if (truncate(image.c_str(), off_t{sizeKiB} * 1024) != 0)
            return {};
        loop = std::make_unique<LoopDevice>(image, sectorSize);
        if (loop->path.empty() || !WaitForUdisksObject(loop->path))
            return {};
        return loop->path;
    }

    UdisksServices* services = nullptr;
    TempDir dir;
    std::unique_ptr<LoopDevice> loop;
};

std::string Status(UdisksStatus status) {
    switch (status) {
    case UdisksStatus::Ok:
        return "Ok";
    case UdisksStatus::NoBus:
        return "NoBus";
    case UdisksStatus::NoService:
        return "NoService";
    case UdisksStatus::NotFound:
        return "NotFound";
    case UdisksStatus::NotAuthorized:
        return "NotAuthorized";
    case UdisksStatus::NeedsAuthorization:
        return "NeedsAuthorization";
    case UdisksStatus::Dismissed:
        return "Dismissed";
    case UdisksStatus::Busy:
        return "Busy";
    case UdisksStatus::NotMounted:
        return "NotMounted";
    case UdisksStatus::AlreadyMounted:
        return "AlreadyMounted";
    case UdisksStatus::Failed:
        return "Failed";
    }
    return "?";
}

TEST_F(UdisksOpenTest, DescriptorFromUdisksServesAsOurOwn) {
    // The user may read the image, so the loop device's lock on it can be taken too.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string image = dir.File("blocks.img");
    const std::string device = MakeLoop(image, 1024, 4096);
    ASSERT_FALSE(device.empty()) << (loop ? loop->reason : "") << " (or UDisks2 never saw it)";
    ASSERT_EQ(chmod(device.c_str(), 0600), 0);

    const std::string report = InProcessAs(services->allowedUser, [&] {
        std::string out;
        if (::open(device.c_str(), O_RDWR) >= 0 || errno != EACCES)
            return std::string("the device opened directly: the test proves nothing");
        BlockDevice disk;
        if (!disk.Open(device))
            return "open: " + std::string(std::strerror(disk.LastError())) + " / " +
                   DescribeUdisksResult(disk.UdisksOutcome());
        out += disk.IsThroughUdisks() ? "udisks " : "direct ";
        uint32_t sector = 0;
        uint64_t size = 0;
        out += disk.GetSectorSize(sector) ? std::to_string(sector) + " " : "no-sector ";
        out += disk.GetSize(size) ? std::to_string(size) + " " : "no-size ";
        out += disk.Lock() ? "locked " : "lock-failed:" + std::to_string(disk.LastError()) + " ";
        // The claim holds: a second opener, through UDisks2 too, is refused as busy.
        BlockDevice second;
        out += !second.Open(device) && second.LastError() == EBUSY &&
                       second.UdisksOutcome().status == UdisksStatus::Busy
                   ? "second-busy "
                   : "second-not-refused ";
        // So does the image's lock: nobody writes the image file meanwhile.
        const int other = ::open(image.c_str(), O_RDONLY);
        out += other >= 0 && flock(other, LOCK_EX | LOCK_NB) != 0 ? "image-locked " : "image-free ";
        if (other >= 0)
            ::close(other);
        // Written through the cache, read back from the device itself.
        std::vector<uint8_t> pattern(8192), back(8192);
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        out += disk.WriteAt(65536, pattern.data(), pattern.size()) && disk.Flush() &&
                       disk.ReadUncached(65536, back.data(), back.size()) && back == pattern
                   ? "read-back "
                   : "read-back-failed:" + std::to_string(disk.LastError()) + " ";
        // O_DIRECT was for those reads only: an unaligned cached read works again.
        uint8_t byte = 0;
        out += disk.ReadAt(65537, &byte, 1) && byte == pattern[1] ? "cached" : "cached-failed";
        return out;
    });
    EXPECT_EQ(report, "udisks 4096 1048576 locked second-busy image-locked read-back cached");

    std::ifstream in(image, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1048576u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[65536 + 5]), static_cast<uint8_t>(5 * 7 + 3));
}

// Each way UDisks2 can say no, as the module reports it and as BlockDevice passes it on; the
// device is never opened and the image never changes.
TEST_F(UdisksOpenTest, RefusalsSayWhichItWas) {
    const std::string image = dir.File("refused.img");
    const std::string device = MakeLoop(image, 256);
    ASSERT_FALSE(device.empty());
    ASSERT_EQ(chmod(device.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::string user;
        bool mayAsk;
        std::string busAddress; // empty: the system bus
        UdisksStatus status;
        const char* words; // in DescribeUdisksResult
    };
    const Case cases[] = {
        {"policy says no", services->deniedUser, true, "", UdisksStatus::NotAuthorized,
         "does not allow"},
        {"a password, nobody to ask", services->askingUser, false, "",
         UdisksStatus::NeedsAuthorization, "wants a password"},
        {"no system bus", services->allowedUser, true, "unix:path=/nonexistent/ravelin-bus",
         UdisksStatus::NoBus, "no system bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = InProcessAs(c.user, [&] {
            if (!c.busAddress.empty())
                setenv("DBUS_SYSTEM_BUS_ADDRESS", c.busAddress.c_str(), 1);
            SetUdisksInteraction(c.mayAsk);
            int fd = -1;
            const UdisksResult direct = UdisksOpenDevice(device, true, true, fd);
            BlockDevice disk;
            const bool opened = disk.Open(device);
            return Status(direct.status) + (fd < 0 ? " no-fd " : " fd ") +
                   (opened ? "opened " : "refused ") + std::strerror(disk.LastError()) + " " +
                   Status(disk.UdisksOutcome().status) + " | " + DescribeUdisksResult(direct);
        });
        const std::string expected = Status(c.status) + " no-fd refused " + std::strerror(EACCES) +
                                     " " + Status(c.status) + " | ";
        EXPECT_EQ(report.substr(0, expected.size()), expected) << report;
        EXPECT_NE(report.find(c.words), std::string::npos) << report;
    }
}

// A volume mounted by someone else through FUSE: UDisks2 lists the mount, unmounts it for the
// allowed user, says so when asked again, and reports a mount it cannot make (this kernel has
// no exfat) instead of pretending. A loop device has no drive to power off.
TEST_F(UdisksOpenTest, UnmountMountAndPowerOffAreReported) {
    if (!HaveExfatTools())
        GTEST_SKIP() << "mkfs.exfat, fsck.exfat and exfat-fuse are needed";
    ExfatImage image(dir.File("mounted.img"));
    ASSERT_TRUE(image.Format(4096, 4, "MOUNTED")) << image.lastOutput;
    loop = std::make_unique<LoopDevice>(image.Path());
    ASSERT_FALSE(loop->path.empty()) << loop->reason;
    ASSERT_TRUE(WaitForUdisksObject(loop->path));
    const std::string folder = dir.File("mnt");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Mount mount(loop->path, "exfat-fuse", folder);
    ASSERT_TRUE(mount.mounted) << mount.reason;

    const std::string device = loop->path;
    const std::string report = InProcessAs(services->allowedUser, [&] {
        SetUdisksInteraction(false);
        std::vector<std::string> points;
        std::string out = Status(UdisksMountPoints(device, points).status);
        for (const std::string& point : points)
            out += " " + point;
        out += " | unmount " + Status(UdisksUnmount(device).status);
        UdisksMountPoints(device, points);
        out += " " + std::to_string(points.size());
        out += " | again " + Status(UdisksUnmount(device).status);
        std::string where;
        const UdisksResult mounted = UdisksMount(device, where);
        out += " | mount " + Status(mounted.status) + " " + where + " " + mounted.message;
        if (mounted.Ok())
            UdisksUnmount(device);
        out += " | power " + Status(UdisksPowerOff(device).status);
        return out;
    });
    EXPECT_EQ(report.substr(0, report.find(" | mount ")),
              "Ok " + folder + " | unmount Ok 0 | again NotMounted")
        << report;
    // Mounted (a kernel with exfat) or a failure with UDisks2's reason; never silent.
    const std::string mountPart = report.substr(report.find(" | mount "));
    EXPECT_TRUE(mountPart.rfind(" | mount Ok /", 0) == 0 ||
                (mountPart.rfind(" | mount Failed ", 0) == 0 && mountPart.size() > 30))
        << report;
    EXPECT_NE(report.find(" | power NotFound"), std::string::npos) << report;
    EXPECT_EQ(image.Check().status, 0);
}

} // namespace
