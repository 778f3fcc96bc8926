/*
 * Drives DiskBackup step by step, as a worker would, or through TaskManager. It is built with
 * backup or restore, the device, a display name, the dump, the sector size and a sector range
 * whose end is excluded. The tests check the bytes copied, the state sequence and progress text,
 * the boxes recorded by ScriptedUi, and that a failed or aborted backup leaves the earlier dump
 * and no other file. In the cases checked, Failed comes with result 0, while an abort or the seek
 * refusal ends as Done with result 1. Tests skip where loop devices, chattr, mkfs.ext2 or mounting
 * are unavailable.
 */
#include "tasks/disk_backup.h"
#include "tests/support/fat_image.h"
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"
#include "tests/tasks/task_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This is the sector size of every image here; ranges and the constructor's last two arguments
// count sectors.
constexpr int kSector = 512;

// A fixed seed gives the same bytes on every run, and different seeds give different contents, so
// data from the wrong place or file shows.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// trunc makes the file exactly these bytes, so a longer earlier file leaves nothing behind.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Gives an empty vector when the file cannot be opened.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Takes the sectors from first up to, but not including, end: Sectors(source, 10, 300) is 290
// sectors, 148480 bytes.
std::vector<uint8_t> Sectors(const std::vector<uint8_t>& bytes, int64_t first, int64_t end) {
    return std::vector<uint8_t>(bytes.begin() + first * kSector, bytes.begin() + end * kSector);
}

// Asks for the length with a null buffer first, then reads into a string of that size.
std::string TextOf(DiskBackup& task) {
    unsigned length = 0;
    task.GetText(nullptr, &length);
    std::string text(length, '\0');
    EXPECT_TRUE(task.GetText(text.data(), &length));
    return text;
}

// Steps as the worker does (ready check, then step) until the task is finished.
int RunToEnd(DiskBackup& task, int maxSteps = 100000) {
    // Step is called only when IsReady says so; a task that never becomes ready spins until
    // maxSteps and comes back in its waiting state.
    int state = task.GetState();
    for (int i = 0; i < maxSteps && state != Done && state != Failed; ++i)
        if (task.IsReady(0))
            state = task.Step();
    return state;
}

// The dump must hold exactly sectors 10 to 299 even though a 900-sector file was there, and the
// restore must write only sectors 100 to 389 of b.img.
TEST(DiskBackup, BackupThenRestoreCopiesExactlyTheRange) {
    TempDir dir;
    const auto source = RandomBytes(600 * kSector, 1);
    WriteFile(dir.File("a.img"), source);
    WriteFile(dir.File("b.img"), std::vector<uint8_t>(600 * kSector, 0xEE));
    // An existing, longer dump is replaced entirely.
    WriteFile(dir.File("range.dmp"), std::vector<uint8_t>(900 * kSector, 0x55));

    DiskBackup backup(true, dir.File("a.img"), "a", dir.File("range.dmp"), kSector, 10, 300);
    ASSERT_EQ(RunToEnd(backup), Done);
    EXPECT_EQ(backup.GetResult(), 0);
    EXPECT_EQ(ReadFile(dir.File("range.dmp")), Sectors(source, 10, 300));

    // Restoring from start 100 with end 390 covers 290 sectors, the dump's length.
    DiskBackup restore(false, dir.File("b.img"), "b", dir.File("range.dmp"), kSector, 100, 390);
    ASSERT_EQ(RunToEnd(restore), Done);
    EXPECT_EQ(restore.GetResult(), 0);
    const auto target = ReadFile(dir.File("b.img"));
    ASSERT_EQ(target.size(), source.size()) << "a restore never grows the image";
    EXPECT_EQ(Sectors(target, 100, 390), Sectors(source, 10, 300));
    EXPECT_EQ(Sectors(target, 0, 100), std::vector<uint8_t>(100 * kSector, 0xEE));
    EXPECT_EQ(Sectors(target, 390, 600), std::vector<uint8_t>(210 * kSector, 0xEE));
}

TEST(DiskBackup, StatesAndTextOfASmallRange) {
    TempDir dir;
    WriteFile(dir.File("a.img"), RandomBytes(300 * kSector, 2));
    DiskBackup task(true, dir.File("a.img"), "HDD1", dir.File("a.dmp"), kSector, 0, 256);
    EXPECT_EQ(task.GetKind(), 300);
    EXPECT_EQ(TextOf(task), "[ Backup ] HDD1 - Waiting for disk lock");
    // Once the first Step returns Progress and IsReady holds, the text moves from waiting to
    // 0.00%; 256 sectors then reach 50% and 100% over the following Running steps before Done.
    EXPECT_EQ(task.Step(), Progress);
    ASSERT_TRUE(task.IsReady(0));
    EXPECT_EQ(TextOf(task), "[ Backup ] HDD1 - 0.00%");
    EXPECT_EQ(task.Step(), Running);
    EXPECT_EQ(task.Step(), Running);
    EXPECT_EQ(TextOf(task), "[ Backup ] HDD1 - 50.00%");
    EXPECT_EQ(task.Step(), Running);
    EXPECT_EQ(TextOf(task), "[ Backup ] HDD1 - 100.00%");
    EXPECT_EQ(task.Step(), Done);
    EXPECT_EQ(task.GetResult(), 0);

    // One sector: one copying step, then Done.
    DiskBackup one(false, dir.File("a.img"), "E:", dir.File("a.dmp"), kSector, 5, 6);
    EXPECT_EQ(one.GetKind(), 301);
    // Even a single sector takes a Running step before the one that reaches 100%.
    EXPECT_EQ(one.Step(), Progress);
    ASSERT_TRUE(one.IsReady(0));
    EXPECT_EQ(one.Step(), Running);
    EXPECT_EQ(one.Step(), Running);
    EXPECT_EQ(TextOf(one), "[ Restore ] E: - 100.00%");
    EXPECT_EQ(one.Step(), Done);
}

TEST(DiskBackup, AFlushThatFailsAtTheEndIsNoSuccess) {
    // Every sector is copied, but the dump cannot be flushed (fsync on /dev/null fails with
    // EINVAL): the task must not report a complete backup.
    TempDir dir;
    WriteFile(dir.File("a.img"), RandomBytes(4 * kSector, 3));
    // Writes to /dev/null succeed, so all 4 sectors are copied and only the final flush can fail.
    DiskBackup task(true, dir.File("a.img"), "a", "/dev/null", kSector, 0, 4);
    EXPECT_EQ(RunToEnd(task), Failed);
    EXPECT_EQ(task.GetResult(), 0);
}

TEST(DiskBackup, ReportsProgressEvery81920Sectors) {
    TempDir dir;
    const std::string image = dir.File("big.img");
    {
        int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate makes a sparse file of 81920 zero sectors without writing them.
        ASSERT_EQ(::ftruncate(fd, 81920LL * kSector), 0);
        ::close(fd);
    }
    DiskBackup task(true, image, "big", dir.File("big.dmp"), kSector, 0, 81920);
    ASSERT_EQ(task.Step(), Progress);
    ASSERT_TRUE(task.IsReady(0));
    ASSERT_EQ(task.Step(), Running);
    // The first Running step and 639 more all stay Running; only the next step, which reaches
    // 81920 sectors, reports Progress.
    for (int chunk = 1; chunk < 640; ++chunk)
        ASSERT_EQ(task.Step(), Running) << chunk;
    EXPECT_EQ(task.Step(), Progress) << "the last chunk reaches 81920 sectors";
    EXPECT_EQ(task.Step(), Running);
    EXPECT_EQ(task.Step(), Done);
}

TEST(DiskBackup, ShortDumpIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    // The dump holds 200 sectors, 102400 bytes, against a 400-sector range: the cause must name
    // that size and b.img must stay all zero.
    WriteFile(dir.File("short.dmp"), RandomBytes(200 * kSector, 3));
    WriteFile(dir.File("b.img"), std::vector<uint8_t>(400 * kSector, 0));
    ScriptedUi ui;
    std::vector<std::string> causes;
    DiskBackup task(false, dir.File("b.img"), "b", dir.File("short.dmp"), kSector, 0, 400);
    // The failure report receives the detailed cause, while the box shows only the short text.
    task.SetFailureReport([&causes](const std::string& cause) { causes.push_back(cause); });
    EXPECT_EQ(RunToEnd(task), Failed);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Can't open the backup file."});
    ASSERT_EQ(causes.size(), 1u);
    EXPECT_NE(causes[0].find("holds 102400 bytes"), std::string::npos) << causes[0];
    EXPECT_EQ(ReadFile(dir.File("b.img")), std::vector<uint8_t>(400 * kSector, 0));
}

// Lists the names in a folder, to see that no temporary file is left behind.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The names are sorted so the comparison does not depend on directory order; a leftover
    // temporary file would show as an extra name.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DiskBackup, AFailedOrAbortedBackupKeepsTheLastGoodDump) {
    struct Case {
        const char* name;
        std::string device; // in the folder
        int64_t end;
        int abortAfterSteps; // -1: run to the end
    };
    // The image has 200 sectors: a range to 300 runs out partway, and three steps (the lock and
    // two more) come before the abort.
    const Case cases[] = {
        {"device missing", "none.img", 100, -1},
        {"read error after the first chunk", "a.img", 300, -1},
        {"aborted after two chunks", "a.img", 200, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.File("a.img"), RandomBytes(200 * kSector, 7));
        const auto good = RandomBytes(50 * kSector, 8);
        WriteFile(dir.File("last.dmp"), good);
        ScriptedUi ui;
        DiskBackup task(true, dir.File(c.device), "a", dir.File("last.dmp"), kSector, 0, c.end);
        if (c.abortAfterSteps < 0) {
            RunToEnd(task);
        } else {
            for (int i = 0; i < c.abortAfterSteps; ++i)
                ASSERT_TRUE(task.IsReady(0) && task.Step() != Failed);
            task.Abort();
        }
        // A missing device fails before any copying, with result 0; the other two cases end with
        // result 1.
        EXPECT_EQ(task.GetResult(), c.device == "none.img" ? 0 : 1);
        // Either way the 50-sector dump is untouched and no other file remains in the folder.
        EXPECT_EQ(ReadFile(dir.File("last.dmp")), good);
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.img", "last.dmp"}));
    }
}

TEST(DiskBackup, ABackupOfAnImageNobodyMayWrite) {
    // An immutable file refuses to be opened for writing, even by root.
    TempDir dir;
    const auto source = RandomBytes(30 * kSector, 11);
    WriteFile(dir.File("ro.img"), source);
    if (RunCommand({"chattr", "+i", dir.File("ro.img")}).status != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    // Declared after dir, so it is destroyed first: +i is cleared before TempDir deletes the
    // folder, even when an assertion returns early.
    struct Mutable {
        std::string path;
        ~Mutable() { RunCommand({"chattr", "-i", path}); }
    } undo{dir.File("ro.img")};
    // Shows that the flag took effect: the file can't be opened read-write, so the backup must
    // open its source read-only.
    ASSERT_LT(::open(dir.File("ro.img").c_str(), O_RDWR), 0);

    DiskBackup task(true, dir.File("ro.img"), "ro", dir.File("ro.dmp"), kSector, 0, 30);
    ASSERT_EQ(RunToEnd(task), Done);
    EXPECT_EQ(task.GetResult(), 0);
    EXPECT_EQ(ReadFile(dir.File("ro.dmp")), source);
}

TEST(DiskBackup, AbortWhileWaitingForTheLockTouchesNothing) {
    TempDir dir;
    const auto dump = RandomBytes(100 * kSector, 4);
    WriteFile(dir.File("a.dmp"), dump);
    WriteFile(dir.File("b.img"), std::vector<uint8_t>(100 * kSector, 0x11));
    int holder = ::open(dir.File("b.img").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // Holding an exclusive flock through a read-only descriptor keeps the task waiting.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    DiskBackup task(false, dir.File("b.img"), "b", dir.File("a.dmp"), kSector, 0, 100);
    EXPECT_EQ(task.Step(), Progress);
    EXPECT_FALSE(task.IsReady(0));
    EXPECT_FALSE(task.IsReady(0)) << "no new attempt before 15 seconds";
    EXPECT_EQ(TextOf(task), "[ Restore ] b - Waiting for disk lock");
    // Abort while waiting ends as Done with result 1 and leaves b.img at 0x11 throughout.
    task.Abort();
    EXPECT_EQ(task.GetState(), Done);
    EXPECT_EQ(task.GetResult(), 1);
    ::close(holder);
    EXPECT_EQ(ReadFile(dir.File("b.img")), std::vector<uint8_t>(100 * kSector, 0x11));
}

TEST(DiskBackup, EndsThatDoNotOpenShowTheirBoxAndFail) {
    TempDir dir;
    WriteFile(dir.File("a.img"), std::vector<uint8_t>(10 * kSector, 0));
    struct Case {
        const char* name;
        bool backup;
        std::string device;
        std::string file;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"missing device", true, dir.File("none.img"), dir.File("x.dmp"), {"Can't open the disk."}},
        {"dump folder missing",
         true,
         dir.File("a.img"),
         dir.File("no/x.dmp"),
         {"Can't create the backup file."}},
        {"missing dump",
         false,
         dir.File("a.img"),
         dir.File("none.dmp"),
         {"Can't create the backup file."}},
        {"a folder as device",
         false,
         dir.Path(),
         dir.File("none.dmp"),
         {"Can't open the disk.", "Can't create the backup file."}},
    };
    // Each case fails on its first Step with result 0 and must show exactly these boxes, in order;
    // a folder as device shows both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        DiskBackup task(c.backup, c.device, "x", c.file, kSector, 0, 10);
        EXPECT_EQ(task.Step(), Failed);
        EXPECT_EQ(task.GetResult(), 0);
        EXPECT_EQ(ui.Texts(), c.boxes);
    }
}

TEST(DiskBackup, RangeOutsideTheOffsetsShowsTheSeekBoxAndAborts) {
    TempDir dir;
    WriteFile(dir.File("a.img"), std::vector<uint8_t>(10 * kSector, 0x22));
    WriteFile(dir.File("a.dmp"), std::vector<uint8_t>(15 * kSector, 0x33));
    ScriptedUi ui;
    // Start sector -5 lies before the device: the seek box appears, the task ends Done with result
    // 1, and the image stays 0x22.
    DiskBackup task(false, dir.File("a.img"), "a", dir.File("a.dmp"), kSector, -5, 10);
    EXPECT_EQ(RunToEnd(task), Done);
    EXPECT_EQ(task.GetResult(), 1);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Seek error, backup aborted."});
    EXPECT_EQ(ReadFile(dir.File("a.img")), std::vector<uint8_t>(10 * kSector, 0x22));
}

TEST(DiskBackup, RunsThroughTheTaskManager) {
    TempDir dir;
    const auto source = RandomBytes(1000 * kSector, 5);
    WriteFile(dir.File("a.img"), source);
    RecordingSink owner;
    TaskManager manager;
    TaskTarget ended{&owner, WM_DISK_TASK_ENDED};
    uint16_t id = manager.NextFreeId(-1);
    // The test never steps the task itself; the ended message for this id must arrive within 60 s
    // with lParam 0.
    auto* task = new DiskBackup(true, dir.File("a.img"), "a", dir.File("a.dmp"), kSector, 0, 1000);
    ASSERT_TRUE(manager.AddTask(id, task, &ended, &ended, nullptr, 60000, true));
    Posted posted{};
    ASSERT_TRUE(owner.WaitForMessage(WM_DISK_TASK_ENDED, id, &posted, 60000));
    EXPECT_EQ(posted.lParam, 0);
    EXPECT_EQ(ReadFile(dir.File("a.dmp")), source);
}

TEST(DiskBackupLoopDevice, WaitsWhileTheDeviceIsHeldElsewhere) {
    TempDir dir;
    const auto source = RandomBytes(2048 * kSector, 6);
    WriteFile(dir.File("loop.img"), source);
    LoopDevice device(dir.File("loop.img"));
    if (device.path.empty())
        GTEST_SKIP() << device.reason;
    const std::string& loop = device.path;

    // Opening the loop device with O_EXCL holds it exclusively, so the task's first lock attempt
    // fails.
    int holder = ::open(loop.c_str(), O_RDONLY | O_EXCL);
    ASSERT_GE(holder, 0) << "cannot hold " << loop;
    RecordingSink owner;
    TaskManager manager;
    TaskTarget ended{&owner, WM_DISK_TASK_ENDED};
    auto* task = new DiskBackup(true, loop, "HDD9", dir.File("loop.dmp"), kSector, 0, 2048);
    ASSERT_TRUE(manager.AddTask(0, task, &ended, &ended, nullptr, -1, true));

    // The first lock attempt fails at once; the task waits.
    std::unique_ptr<TaskInfo[]> entries;
    // After 1.5 s the manager's snapshot holds only this task, still waiting, and nothing has been
    // posted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(manager.GetSnapshot(entries, -1), 1u);
    EXPECT_EQ(entries[0].text, "[ Backup ] HDD9 - Waiting for disk lock");
    EXPECT_TRUE(owner.Messages().empty());

    // Released, the next attempt (15 seconds after the first) takes the lock and copies.
    ::close(holder);
    Posted posted{};
    // The 90 s leave room for the retry, which comes 15 s after the first attempt, plus the 1 MiB
    // copy.
    ASSERT_TRUE(owner.WaitForMessage(WM_DISK_TASK_ENDED, 0, &posted, 90000));
    EXPECT_EQ(posted.lParam, 0);
    EXPECT_EQ(ReadFile(dir.File("loop.dmp")), source);
}

TEST(DiskBackupLoopDevice, RestoreNeverWritesAMountedDevice) {
    TempDir dir;
    const std::string image = dir.File("mounted.img");
    const std::string mountPoint = dir.File("mnt");
    {
        std::ofstream out(image, std::ios::binary);
        // Seeking to the last byte and writing one makes an 8 MiB sparse image.
        out.seekp((8 << 20) - 1);
        out.put('\0');
    }
    if (RunCommand({"mkfs.ext2", "-q", "-F", image}).status != 0)
        GTEST_SKIP() << "mkfs.ext2 is not usable";
    LoopDevice device(image);
    if (device.path.empty())
        GTEST_SKIP() << device.reason;
    const std::string& loop = device.path;
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    Mount mount(loop, "ext2", mountPoint, true);
    if (!mount.mounted)
        GTEST_SKIP() << mount.reason;

    // The whole device is read before and after, to show that the restore wrote nothing.
    const std::vector<uint8_t> before = ReadFile(loop);
    ASSERT_EQ(before.size(), 8u << 20);
    WriteFile(dir.File("over.dmp"), std::vector<uint8_t>(2048 * kSector, 0xAB));
    ScriptedUi ui;
    DiskBackup task(false, loop, "HDD9", dir.File("over.dmp"), kSector, 0, 2048);
    EXPECT_EQ(task.Step(), Progress);
    // The mounted filesystem keeps the lock from being taken, so the task waits; abort then ends
    // it as Done with result 1 and no box.
    EXPECT_FALSE(task.IsReady(0)) << "a mounted device is not locked";
    EXPECT_EQ(TextOf(task), "[ Restore ] HDD9 - Waiting for disk lock");
    task.Abort();
    EXPECT_EQ(task.GetState(), Done);
    EXPECT_EQ(task.GetResult(), 1);
    EXPECT_TRUE(ui.Texts().empty());
    EXPECT_EQ(ReadFile(loop), before) << "nothing reached the mounted device";
}

} // namespace
