// Saves that are cut off, fail, or are lied to: a recursive sort of a FAT32 volume with
// multi-cluster, fragmented folders is killed or failed at each of its device writes (strace
// injects the fault into the real program), and `recover` must give back the original bytes.
// Then the read-back check, the journal of another volume, stop signals, and boot sectors
// that put the "tables" over file data or a FAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fat_layout.h"
#include "platform/state_folder.h"
#include "support/cli_run.h"
#include "support/fat_image.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

CommandResult Cli(const std::vector<std::string>& args) {
    return RunCli(args);
}

CommandResult CliWithFault(const std::string& fault, const std::vector<std::string>& args) {
    return RunCliWithFault(fault, args);
}

class SaveSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveTool("strace"))
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mtools and strace are needed";
        journals = JournalFolder();
        fs::remove_all(journals);
        image = std::make_unique<FatImage>(temp.File("music.img"));
        // FAT32 with 512-byte clusters: 40 long names need 6 clusters per folder, and the
        // two folders grow by turns, so their chains interleave (fragmented).
        ASSERT_TRUE(image->Format({32, 34000, 512, 1, 0, 2, "MUSIC"})) << image->lastOutput;
        ASSERT_TRUE(image->MakeDir("/Album A"));
        ASSERT_TRUE(image->MakeDir("/Album B"));
        for (int part = 0; part < 4; ++part) {
            for (const char* album : {"Album A", "Album B"}) {
                std::vector<std::string> files;
                for (int i = 9; i >= 0; --i) {
                    const std::string name = temp.File(std::string(album) + " track " +
                                                       std::to_string(part * 10 + i) + ".mp3");
                    std::ofstream(name) << name;
                    files.push_back(name);
                }
                ASSERT_TRUE(image->CopyIn(files, std::string("/") + album)) << image->lastOutput;
                for (const std::string& file : files)
                    fs::remove(file);
            }
        }
        ASSERT_TRUE(image->WriteFile("/zebra.txt", "z"));
        ASSERT_TRUE(image->WriteFile("/aardvark.txt", "a"));
        ASSERT_EQ(image->Check().status, 0);
        original = image->Bytes();
    }

    void Reset() {
        std::ofstream out(image->Path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
    }
    size_t JournalCount() const {
        if (!fs::exists(journals))
            return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(journals), {}));
    }
    // Device writes of a clean recursive sort (the journal is written with write(2)).
    size_t CountDeviceWrites() {
        const std::string trace = temp.File("trace.txt");
        RunCommand({"strace", "-f", "-qq", "-o", trace, "-e", "trace=pwrite64", RAVELIN_CLI_PATH,
                    "sort", image->Path(), "-R"});
        std::ifstream in(trace);
        size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find("pwrite64(") != std::string::npos;
        Reset();
        return count;
    }
    void ExpectOriginal(const std::string& when) {
        EXPECT_TRUE(image->Bytes() == original)
            << when << ": " << DescribeRanges(DifferingRanges(image->Bytes(), original));
        EXPECT_EQ(image->Check().status, 0) << when << ": " << image->Check().output;
    }

    TempDir temp;
    std::string journals;
    std::unique_ptr<FatImage> image;
    std::vector<uint8_t> original;
};

TEST_F(SaveSafetyTest, EveryWritePointKilledOrFailedRecoversToTheOriginalBytes) {
    const size_t writes = CountDeviceWrites();
    ASSERT_GE(writes, 6u) << "three tables, two of them in several runs";
    for (size_t n = 1; n <= writes; ++n) {
        const std::string at = "write " + std::to_string(n) + " of " + std::to_string(writes);
        // Killed: the journal stays, list still works and says so, sort is refused,
        // recover rolls back.
        Reset();
        CommandResult killed = CliWithFault("pwrite64:signal=KILL:when=" + std::to_string(n),
                                            {"sort", image->Path(), "-R"});
        EXPECT_NE(killed.status, 0) << at;
        ASSERT_EQ(JournalCount(), 1u) << at << ": " << killed.output;
        CommandResult refused = Cli({"sort", image->Path(), "-R"});
        EXPECT_EQ(refused.status, 1) << at;
        EXPECT_NE(refused.output.find("ravelin-cli recover"), std::string::npos) << at;
        CommandResult recovered = Cli({"recover", image->Path()});
        EXPECT_EQ(recovered.status, 0) << at << ": " << recovered.output;
        EXPECT_NE(recovered.output.find("Rolled back"), std::string::npos) << recovered.output;
        EXPECT_EQ(JournalCount(), 0u) << at;
        ExpectOriginal("killed at " + at);

        // Failed: the engine puts the tables back at once and keeps no journal.
        Reset();
        CommandResult failed = CliWithFault("pwrite64:error=EIO:when=" + std::to_string(n),
                                            {"sort", image->Path(), "-R"});
        EXPECT_EQ(failed.status, 1) << at;
        EXPECT_NE(failed.output.find("put back as they were"), std::string::npos)
            << at << ": " << failed.output;
        EXPECT_EQ(JournalCount(), 0u) << at;
        ExpectOriginal("failed at " + at);
    }
    // A rollback that is itself cut off can be run again.
    Reset();
    CliWithFault("pwrite64:signal=KILL:when=" + std::to_string(writes),
                 {"sort", image->Path(), "-R"});
    CliWithFault("pwrite64:signal=KILL:when=2", {"recover", image->Path()});
    ASSERT_EQ(JournalCount(), 1u);
    EXPECT_EQ(Cli({"recover", image->Path()}).status, 0);
    ExpectOriginal("after a rollback cut off and run again");
    // And the untouched volume sorts fine afterwards.
    EXPECT_EQ(Cli({"sort", image->Path(), "-R"}).status, 0);
    EXPECT_EQ(image->Check().status, 0);
}

TEST_F(SaveSafetyTest, KilledWhileTheJournalIsWrittenLeavesTheVolumeUntouched) {
    // Learn the journal's path from a cut-off save, then cut the next one off at its second
    // write to that file (strace -P: only the calls on that path count).
    CliWithFault("pwrite64:signal=KILL:when=1", {"sort", image->Path(), "-R"});
    ASSERT_EQ(JournalCount(), 1u);
    const std::string journal = fs::directory_iterator(journals)->path().string();
    ASSERT_EQ(Cli({"recover", image->Path()}).status, 0);
    ExpectOriginal("rolled back");
    CommandResult killed = RunCommand({"strace", "-f", "-qq", "-o", "/dev/null", "-P", journal,
                                       "-e", "trace=write", "-e", "inject=write:signal=KILL:when=2",
                                       RAVELIN_CLI_PATH, "sort", image->Path(), "-R"});
    EXPECT_NE(killed.status, 0);
    ASSERT_EQ(JournalCount(), 1u);
    ExpectOriginal("journal cut off");
    CommandResult recovered = Cli({"recover", image->Path()});
    EXPECT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_NE(recovered.output.find("before any table was touched"), std::string::npos)
        << recovered.output;
    EXPECT_EQ(JournalCount(), 0u);
    ExpectOriginal("after recover");
}

TEST_F(SaveSafetyTest, ADroppedWriteIsCaughtByTheReadBack) {
    // The injected call claims 512 bytes written and writes none: a card that drops a write.
    const size_t writes = CountDeviceWrites();
    size_t caught = 0;
    for (size_t n = 1; n <= writes; ++n) {
        Reset();
        CommandResult lied = CliWithFault("pwrite64:retval=512:when=" + std::to_string(n),
                                          {"sort", image->Path(), "-R"});
        if (lied.status == 0) {
            // The skipped bytes were the same before and after: nothing was lost.
            EXPECT_EQ(image->Check().status, 0) << n;
            continue;
        }
        ++caught;
        EXPECT_NE(lied.output.find("does not read back as it was written"), std::string::npos)
            << lied.output;
        EXPECT_NE(lied.output.find("first difference is at byte"), std::string::npos);
        ASSERT_EQ(JournalCount(), 1u) << "kept for the rollback";
        EXPECT_EQ(Cli({"recover", image->Path()}).status, 0);
        ExpectOriginal("dropped write " + std::to_string(n));
    }
    EXPECT_GT(caught, 0u);
}

TEST_F(SaveSafetyTest, AJournalOfAnotherVolumeAtTheSamePathIsNeverApplied) {
    CliWithFault("pwrite64:signal=KILL:when=2", {"sort", image->Path(), "-R"});
    ASSERT_EQ(JournalCount(), 1u);
    // Another stick shows up at the same path.
    FatImage other(image->Path());
    std::vector<std::string> argv{"mkfs.fat", "-C", "-F",       "32",          "-s",
                                  "1",        "-i", "0BADCAFE", image->Path(), "34000"};
    fs::remove(image->Path());
    ASSERT_EQ(RunCommand(argv).status, 0);
    ASSERT_TRUE(other.WriteFile("/b.txt", "b"));
    ASSERT_TRUE(other.WriteFile("/a.txt", "a"));
    const std::vector<uint8_t> stick = other.Bytes();

    CommandResult recovered = Cli({"recover", image->Path()});
    EXPECT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_NE(recovered.output.find("nothing to roll back"), std::string::npos);
    EXPECT_NE(recovered.output.find("belongs to another volume"), std::string::npos);
    EXPECT_TRUE(other.Bytes() == stick) << "the other volume's journal was applied";
    EXPECT_EQ(JournalCount(), 1u) << "the other volume's journal is kept";
    // The new stick is not held hostage by it.
    EXPECT_EQ(Cli({"sort", image->Path()}).status, 0);
    EXPECT_EQ(other.ListNames("/"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(SaveSafetyTest, StopSignalsDuringASaveStopCleanlyBetweenTables) {
    for (const char* signal : {"INT", "TERM", "HUP", "QUIT"}) {
        Reset();
        CommandResult stopped = CliWithFault(std::string("pwrite64:signal=") + signal + ":when=2",
                                             {"sort", image->Path(), "-R"});
        EXPECT_EQ(stopped.status, 1) << signal << ": " << stopped.output;
        // Signals are looked for every 32 tables and after the last: with three tables, this
        // stop is seen once all of them are written.
        EXPECT_NE(stopped.output.find("stopped after its last table was written"),
                  std::string::npos)
            << stopped.output;
        EXPECT_NE(stopped.output.find("put back as they were"), std::string::npos)
            << stopped.output;
        EXPECT_EQ(JournalCount(), 0u);
        ExpectOriginal(signal);
    }
}

TEST_F(SaveSafetyTest, ListAndInfoWorkAndSayAJournalIsPending) {
    CliWithFault("pwrite64:signal=KILL:when=2", {"sort", image->Path(), "-R"});
    ASSERT_EQ(JournalCount(), 1u);
    for (const char* command : {"list", "info"}) {
        CommandResult r = Cli({command, image->Path()});
        EXPECT_NE(r.output.find("was cut off before it finished"), std::string::npos)
            << command << ": " << r.output;
    }
    CommandResult discarded = Cli({"recover", image->Path(), "--discard"});
    EXPECT_EQ(discarded.status, 0) << discarded.output;
    EXPECT_NE(discarded.output.find("stays as that save left it"), std::string::npos);
    EXPECT_EQ(JournalCount(), 0u);
}

// Boot sectors that do not match their volume put the "tables" over file data or a FAT; a
// sort must then write nothing at all.
TEST(BootSectorMismatch, SortWritesNothing) {
    if (!HaveFatTools())
        GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are needed";
    struct Case {
        const char* name;
        FatFormat format;
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"Fat12RootEntries7FFF", {12, 2048, 512, 1, 0, 2, ""}, bpb::kRootEntries, {0xFF, 0x7F}},
        {"Fat16ThreeSectorsPerCluster",
         {16, 16384, 512, 4, 0, 2, ""},
         bpb::kSectorsPerCluster,
         {3}},
        {"Fat16OneFatOfTwo", {16, 16384, 512, 4, 0, 2, ""}, bpb::kFatCount, {1}},
        {"Fat32OneFatOfTwo", {32, 34000, 512, 1, 0, 2, ""}, bpb::kFatCount, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        FatImage image(temp.File("bad.img"));
        ASSERT_TRUE(image.Format(c.format)) << image.lastOutput;
        ASSERT_TRUE(image.MakeDir("/Folder"));
        for (const char* name : {"/Folder/zz.txt", "/Folder/aa.txt", "/zz.txt", "/aa.txt"})
            ASSERT_TRUE(image.WriteFile(name, std::string(700, 'q') + "la la la"));
        ASSERT_TRUE(image.WriteBytes(c.offset, c.bytes.data(), c.bytes.size()));
        const std::vector<uint8_t> before = image.Bytes();
        CommandResult sorted = Cli({"sort", image.Path(), "-R"});
        EXPECT_TRUE(image.Bytes() == before)
            << sorted.output << DescribeRanges(DifferingRanges(image.Bytes(), before));
    }
}

} // namespace

namespace {

// Without CAP_SYS_ADMIN the kernel refuses BLKFLSBUF: the sort still succeeds (every table was
// written and read back), but says that the system kept its cached copy of the device.
TEST(FlushWarning, ARefusedCacheDropIsReportedNotHidden) {
    if (!HaveFatTools() || !HaveTool("setpriv"))
        GTEST_SKIP() << "mkfs.fat, mtools and setpriv are needed";
    TempDir temp;
    FatImage image(temp.File("stick.img"));
    ASSERT_TRUE(image.Format({16, 16384, 512, 4, 0, 2, ""})) << image.lastOutput;
    ASSERT_TRUE(image.WriteFile("/b.mp3", "b"));
    ASSERT_TRUE(image.WriteFile("/a.mp3", "a"));
    LoopDevice loop(image.Path());
    if (loop.path.empty())
        GTEST_SKIP() << loop.reason;
    CommandResult sorted =
        RunCommand({"setpriv", "--inh-caps=-sys_admin", "--bounding-set=-sys_admin",
                    RAVELIN_CLI_PATH, "sort", loop.path});
    EXPECT_EQ(sorted.status, 0) << sorted.output;
    EXPECT_NE(sorted.output.find("warning: The system kept its cached copy"), std::string::npos)
        << sorted.output;
    EXPECT_EQ(image.ListNames("/"), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    // With the privilege there is nothing to say.
    CommandResult again = Cli({"sort", loop.path, "--order", "desc"});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.output.find("warning:"), std::string::npos) << again.output;
}

} // namespace
