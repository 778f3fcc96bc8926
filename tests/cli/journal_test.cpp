// The undo journal after a cut-off save, met as an unlucky user meets it: the volume used
// after the cut-off, formatted again, moved to another path or marked dirty by a mount; a
// journal damaged, emptied or replaced; a put-back the device drops; a restore over a pending
// journal; and root run with a user's HOME. Each starts from a sort of a small FAT32 image
// killed (or failed) at a device write by strace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/fat_layout.h"
#include "engine/save_journal.h"
#include "engine/volume_identity.h"
#include "platform/state_folder.h"
#include "support/cli_run.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFatTools() || !HaveTool("strace"))
            GTEST_SKIP() << "mkfs.fat, fsck.fat, mtools and strace are needed";
        journals = JournalFolder();
        fs::remove_all(journals);
        image = std::make_unique<FatImage>(temp.File("stick.img"));
        ASSERT_TRUE(image->Format(kFormat)) << image->lastOutput;
        for (const char* album : {"/Album A", "/Album B"}) {
            ASSERT_TRUE(image->MakeDir(album));
            std::vector<std::string> files;
            for (int i = 19; i >= 0; --i) {
                files.push_back(temp.File("track " + std::to_string(i) + ".mp3"));
                std::ofstream(files.back()) << album << i;
            }
            ASSERT_TRUE(image->CopyIn(files, album)) << image->lastOutput;
            for (const std::string& file : files)
                fs::remove(file);
        }
        ASSERT_TRUE(image->WriteFile("/zebra.txt", "z"));
        ASSERT_TRUE(image->WriteFile("/aardvark.txt", "a"));
        original = image->Bytes();
        rootBefore = image->ListNames("/");
    }

    // A recursive sort killed at its nth device write; the journal stays.
    void KillSortAt(int n) {
        const CommandResult killed = RunCliWithFault(
            "pwrite64:signal=KILL:when=" + std::to_string(n), {"sort", image->Path(), "-R"});
        ASSERT_NE(killed.status, 0) << killed.output;
        ASSERT_EQ(JournalFiles().size(), 1u) << killed.output;
        ASSERT_FALSE(image->Bytes() == original) << "the kill came before any table was written";
    }
    std::vector<std::string> JournalFiles() const {
        std::vector<std::string> files;
        if (fs::exists(journals))
            for (const auto& entry : fs::directory_iterator(journals))
                files.push_back(entry.path().string());
        return files;
    }

    static constexpr FatFormat kFormat{
        .fatBits = 32, .sizeKiB = 34000, .sectorsPerCluster = 1, .label = "MUSIC"};
    TempDir temp;
    std::string journals;
    std::unique_ptr<FatImage> image;
    std::vector<uint8_t> original;
    std::vector<std::string> rootBefore;
};

// Files added after the cut-off stay: the folder that holds them is left alone and named, every
// other table goes back, and the journal is kept.
TEST_F(JournalTest, AFolderUsedAfterTheCutOffIsLeftAloneAndNamed) {
    KillSortAt(2);
    ASSERT_TRUE(image->WriteFile("/Album B/new song.mp3", "new"));
    const CommandResult recovered = RunCli({"recover", image->Path()});
    EXPECT_EQ(recovered.status, 1) << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "\"Album B\" changed after the save was cut off"))
        << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "--discard")) << recovered.output;
    EXPECT_EQ(JournalFiles().size(), 1u);
    EXPECT_EQ(image->ReadFile("/Album B/new song.mp3"), "new");
    EXPECT_EQ(image->ListNames("/"), rootBefore);
    EXPECT_EQ(image->Check().status, 0) << image->Check().output;
}

// The stick was formatted again, with the same serial and so the same identity: its fresh
// tables are neither the old ones nor those the save wrote, and nothing is written.
TEST_F(JournalTest, AVolumeFormattedAgainIsNotWrittenTo) {
    KillSortAt(2);
    fs::remove(image->Path());
    ASSERT_TRUE(image->Format(kFormat));
    ASSERT_TRUE(image->WriteFile("/fresh.txt", "fresh"));
    const std::vector<uint8_t> fresh = image->Bytes();
    const CommandResult recovered = RunCli({"recover", image->Path()});
    // Its folders are gone from the fresh volume, so the journal names no table of it.
    EXPECT_EQ(recovered.status, 1) << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "no directory table of the volume now"))
        << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "is kept")) << recovered.output;
    EXPECT_TRUE(image->Bytes() == fresh) << DescribeRanges(DifferingRanges(image->Bytes(), fresh));
}

// The journal is found by the volume's identity: at another path, and with the dirty flag a
// mount sets.
TEST_F(JournalTest, TheJournalFollowsItsVolume) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> move; // gives the new path
    };
    const Case cases[] = {
        {"renamed image",
         [this](const std::string& path) {
             const std::string moved = temp.File("renamed.img");
             fs::rename(path, moved);
             return moved;
         }},
        {"dirty flag set",
         [](const std::string& path) {
             std::vector<uint8_t> bytes = ReadBytes(path);
             bytes[0x41] |= 1;
             WriteBytes(path, bytes);
             return path;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(image->Path(), original);
        KillSortAt(2);
        const std::string path = c.move(image->Path());
        const CommandResult refused = RunCli({"sort", path, "-R"});
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_TRUE(Contains(refused.output, "ravelin-cli recover")) << refused.output;
        const CommandResult recovered = RunCli({"recover", path});
        EXPECT_EQ(recovered.status, 0) << recovered.output;
        EXPECT_TRUE(Contains(recovered.output, "Rolled back")) << recovered.output;
        EXPECT_TRUE(JournalFiles().empty());
        std::vector<uint8_t> now = ReadBytes(path);
        now[0x41] = original[0x41];
        EXPECT_TRUE(now == original) << DescribeRanges(DifferingRanges(now, original));
        if (path != image->Path())
            fs::rename(path, image->Path());
    }
}

// A journal of the earlier format, as the release before wrote it: found at its old name and
// rolled back. It has no sector sums, only a checksum of each table's new bytes.
TEST_F(JournalTest, AJournalOfTheEarlierFormatIsStillRolledBack) {
    KillSortAt(2);
    PrivateFolder folder;
    ASSERT_TRUE(folder.Open(journals, false)) << folder.ErrorText();
    const std::string name = fs::path(JournalFiles().front()).filename().string();
    const PendingJournal journal = ReadJournal(folder, name);
    ASSERT_EQ(journal.state, JournalState::Complete) << journal.problem;
    const std::vector<uint8_t> now = image->Bytes();
    std::vector<uint8_t> bytes{'R', 'V', 'J', 'R', 'N', 'L', '0', '1'};
    auto u32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u64 = [&u32](uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    };
    const std::string path = fs::canonical(image->Path()).string();
    u32(static_cast<uint32_t>(path.size()));
    bytes.insert(bytes.end(), path.begin(), path.end());
    u32(journal.identity.serial);
    u64(journal.identity.bytes);
    u64(Checksum64(now.data(), 512));
    for (const JournalTable& table : journal.tables) {
        bytes.push_back('T');
        u32(static_cast<uint32_t>(table.folder.size()));
        bytes.insert(bytes.end(), table.folder.begin(), table.folder.end());
        u32(static_cast<uint32_t>(table.extents.size()));
        std::vector<uint8_t> written; // the killed save wrote the first table whole
        for (const TableExtent& extent : table.extents) {
            u64(extent.offset);
            u32(extent.length);
            written.insert(written.end(), now.begin() + static_cast<long>(extent.offset),
                           now.begin() + static_cast<long>(extent.offset + extent.length));
        }
        u64(Checksum64(written.data(), written.size()));
        bytes.insert(bytes.end(), table.original.begin(), table.original.end());
    }
    bytes.push_back('E');
    const uint64_t sum = Checksum64(bytes.data(), bytes.size());
    u32(static_cast<uint32_t>(journal.tables.size()));
    u64(sum);
    fs::remove(JournalFiles().front());
    WriteBytes(
        journals + "/" +
            EarlierJournalName(path, journal.identity.serial, journal.identity.bytes, now.data()),
        bytes);
    EXPECT_EQ(RunCli({"sort", image->Path()}).status, 1) << "the earlier journal blocks saving";
    EXPECT_TRUE(Contains(RunCli({"recover", "--list"}).output, "earlier format"));
    const CommandResult recovered = RunCli({"recover", image->Path()});
    EXPECT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_TRUE(image->Bytes() == original)
        << DescribeRanges(DifferingRanges(image->Bytes(), original));
    EXPECT_TRUE(JournalFiles().empty());
}

// A journal that matches the volume's identity and the bytes on the device, but whose table lies
// over the FAT: a roll-back writes only into directory tables.
TEST_F(JournalTest, AJournalWritesOnlyIntoDirectoryTables) {
    const uint64_t fatOffset = uint64_t{LoadLe16(original.data() + bpb::kReservedSectors)} * 512;
    const VolumeIdentity identity = IdentifyVolume(original.data(), original.size());
    const std::vector<uint8_t> fatSector(original.begin() + static_cast<long>(fatOffset),
                                         original.begin() + static_cast<long>(fatOffset + 512));
    const std::vector<uint8_t> planted(512, 0);
    {
        SaveJournal journal;
        ASSERT_TRUE(journal.Begin(journals, image->Path(), "MUSIC", identity, 512))
            << journal.ErrorText();
        ASSERT_TRUE(
            journal.AddTable("Album A", {{fatOffset, 512}}, planted.data(), fatSector.data()));
        ASSERT_TRUE(journal.Seal());
    }
    const CommandResult recovered = RunCli({"recover", image->Path()});
    EXPECT_EQ(recovered.status, 1) << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "no directory table")) << recovered.output;
    EXPECT_TRUE(image->Bytes() == original) << "the FAT was written";
    EXPECT_EQ(JournalFiles().size(), 1u);
}

// FAT-12 and FAT-16 keep their root in a fixed region, not a chain: a roll-back finds it there.
TEST(JournalFixedRoot, AKilledSortOfFat12AndFat16IsRolledBack) {
    if (!HaveFatTools() || !HaveTool("strace"))
        GTEST_SKIP() << "mkfs.fat, fsck.fat, mtools and strace are needed";
    for (const int bits : {12, 16}) {
        SCOPED_TRACE("FAT" + std::to_string(bits));
        TempDir temp;
        FatImage image(temp.File("small.img"));
        ASSERT_TRUE(
            image.Format({.fatBits = bits, .sizeKiB = bits == 12 ? 1440u : 16384u, .label = ""}));
        ASSERT_TRUE(image.MakeDir("/Sub"));
        for (const char* name : {"/Sub/z.txt", "/Sub/a.txt", "/z.txt", "/a.txt"})
            ASSERT_TRUE(image.WriteFile(name, name));
        const std::vector<uint8_t> before = image.Bytes();
        ASSERT_NE(
            RunCliWithFault("pwrite64:signal=KILL:when=2", {"sort", image.Path(), "-R"}).status, 0);
        const CommandResult recovered = RunCli({"recover", image.Path()});
        EXPECT_EQ(recovered.status, 0) << recovered.output;
        EXPECT_TRUE(image.Bytes() == before);
    }
}

TEST_F(JournalTest, ListShowsEveryJournalWithItsVolume) {
    EXPECT_TRUE(Contains(RunCli({"recover", "--list"}).output, "No journals"));
    KillSortAt(2);
    const CommandResult listed = RunCli({"recover", "--list"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const char* part : {"cut-off save", "\"MUSIC\"", "serial 1234-ABCD", "33.20 MB",
                             "saved at:", "time:", "tables: 3"})
        EXPECT_TRUE(Contains(listed.output, part)) << part << " in " << listed.output;
    EXPECT_TRUE(Contains(listed.output, fs::canonical(image->Path()).string())) << listed.output;
}

// A journal that can't be trusted is never applied: it is kept, the volume is left as it is,
// and --discard drops it after saying what it was.
TEST_F(JournalTest, DamagedEmptyOrForeignJournalsAreKeptUntilDiscarded) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* recoverSays;
        const char* discardSays;
    };
    const Case cases[] = {
        {"a flipped byte",
         [](const std::string& file) {
             std::vector<uint8_t> bytes = ReadBytes(file);
             bytes[bytes.size() / 2] ^= 0x40;
             WriteBytes(file, bytes);
         },
         "is damaged", "damaged journal"},
        {"closing record cut off",
         [](const std::string& file) { fs::resize_file(file, fs::file_size(file) - 13); },
         "ends before its closing record", "cut off while it was being written"},
        {"empty", [](const std::string& file) { fs::resize_file(file, 0); }, "is empty",
         "was empty"},
        {"cut within its header", [](const std::string& file) { fs::resize_file(file, 20); },
         "is empty", "was empty"},
        {"not a journal",
         [](const std::string& file) {
             WriteBytes(file, {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'});
         },
         "no journal of this program", "no journal of this program"},
        {"a link to /dev/zero",
         [](const std::string& file) {
             fs::remove(file);
             fs::create_symlink("/dev/zero", file);
         },
         "symbolic link", "could not be read"},
        {"a FIFO",
         [](const std::string& file) {
             fs::remove(file);
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         },
         "not a regular file", "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(image->Path(), original);
        KillSortAt(2);
        const std::vector<uint8_t> halfWritten = image->Bytes();
        c.spoil(JournalFiles().front());
        const CommandResult refused = RunCli({"sort", image->Path(), "-R"});
        EXPECT_EQ(refused.status, 1) << refused.output;
        const CommandResult recovered = RunCli({"recover", image->Path()});
        EXPECT_EQ(recovered.status, 1) << recovered.output;
        EXPECT_TRUE(Contains(recovered.output, c.recoverSays)) << recovered.output;
        EXPECT_TRUE(Contains(recovered.output, "--discard")) << recovered.output;
        EXPECT_EQ(JournalFiles().size(), 1u);
        EXPECT_TRUE(image->Bytes() == halfWritten) << "a journal that can't be trusted was applied";
        const CommandResult discarded = RunCli({"recover", image->Path(), "--discard"});
        EXPECT_EQ(discarded.status, 0) << discarded.output;
        EXPECT_TRUE(Contains(discarded.output, c.discardSays)) << discarded.output;
        EXPECT_TRUE(JournalFiles().empty());
        EXPECT_TRUE(image->Bytes() == halfWritten);
    }
}

// A stop whose put-back the device drops (every write from the second on claims success and
// writes nothing): the volume is not called unchanged, and the journal stays for recover.
TEST_F(JournalTest, APutBackIsReadBackBeforeTheJournalGoes) {
    const CommandResult stopped =
        RunCliWithFault("pwrite64:signal=INT:retval=512:when=2+", {"sort", image->Path(), "-R"});
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_TRUE(Contains(stopped.output, "stopped after its last table was written"))
        << stopped.output;
    EXPECT_TRUE(Contains(stopped.output, "does not read back as it was put back"))
        << stopped.output;
    EXPECT_FALSE(Contains(stopped.output, "unchanged")) << stopped.output;
    ASSERT_EQ(JournalFiles().size(), 1u);
    EXPECT_EQ(RunCli({"recover", image->Path()}).status, 0);
    EXPECT_TRUE(image->Bytes() == original);
}

TEST_F(JournalTest, MessagesEndTheirSentencesAndCountOneTable) {
    // The journal folder can't be made: the system's text, then a period.
    const CommandResult refused =
        RunCliWithFault("mkdir:error=EROFS", {"sort", image->Path(), "-R"}, "mkdir");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "Read-only file system. Nothing was written."))
        << refused.output;
    EXPECT_TRUE(image->Bytes() == original);
    // One table rolled back is one table.
    ASSERT_NE(RunCliWithFault("pwrite64:signal=KILL:when=1",
                              {"sort", image->Path(), "Album A", "--no-recursive"})
                  .status,
              0);
    const CommandResult recovered = RunCli({"recover", image->Path()});
    EXPECT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "1 table (")) << recovered.output;
    EXPECT_TRUE(Contains(recovered.output, "is as it was before it")) << recovered.output;
    EXPECT_TRUE(image->Bytes() == original);
}

TEST_F(JournalTest, RestoreIsRefusedWhileAJournalIsPending) {
    const std::string dump = temp.File("stick.dump");
    ASSERT_EQ(RunCli({"backup", image->Path(), dump}).status, 0);
    KillSortAt(2);
    const std::vector<uint8_t> halfWritten = image->Bytes();
    const CommandResult refused = RunCli({"restore", image->Path(), dump, "--yes"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "undo journal")) << refused.output;
    EXPECT_TRUE(image->Bytes() == halfWritten);
}

TEST_F(JournalTest, AJournalFolderOthersMayEnterIsNotUsed) {
    fs::create_directories(journals);
    fs::permissions(journals, fs::perms(0755));
    const CommandResult refused = RunCli({"sort", image->Path(), "-R"});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "is open to other users")) << refused.output;
    EXPECT_TRUE(image->Bytes() == original);
}

// A user who can make root run with their HOME (sudo -E) plants a link where root's journal
// would go in their folder. Root keeps its journals in its own home from the password
// database: nothing is written through the link, and the user's folders stay theirs.
TEST_F(JournalTest, RootWithAUsersHomeWritesOnlyIntoItsOwnStateFolder) {
    if (geteuid() != 0 || !HaveTool("useradd") || !HaveTool("runuser"))
        GTEST_SKIP() << "root, useradd and runuser are needed";
    const std::string user = "rvjournal" + std::to_string(getpid() % 100000);
    const std::string home = temp.File("home");
    fs::permissions(temp.Path(), fs::perms(0755));
    ASSERT_EQ(RunCommand({"useradd", "-M", "-d", home, "-s", "/usr/sbin/nologin", user}).status, 0);
    struct Remove {
        std::string user;
        ~Remove() { RunCommand({"userdel", user}); }
    } removeUser{user};
    const std::string userJournals = home + "/.local/state/ravelin/journals";
    ASSERT_EQ(RunCommand({"mkdir", "-p", "-m", "700", home}).status, 0);
    ASSERT_EQ(RunCommand({"chown", user, home}).status, 0);
    ASSERT_EQ(
        RunCommand({"runuser", "-u", user, "--", "mkdir", "-p", "-m", "700", userJournals}).status,
        0);
    uint8_t boot[512];
    std::ifstream(image->Path(), std::ios::binary).read(reinterpret_cast<char*>(boot), 512);
    const VolumeIdentity identity = IdentifyVolume(boot, original.size());
    const std::string victim = temp.File("cron.d-x");
    ASSERT_EQ(RunCommand({"runuser", "-u", user, "--", "ln", "-s", victim,
                          userJournals + "/" + JournalNameFor(identity)})
                  .status,
              0);
    auto asRootWithUsersHome = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(),
                    {"env", "HOME=" + home, "XDG_STATE_HOME=" + home + "/.local/state"});
        return RunCommand(argv);
    };
    const CommandResult killed = asRootWithUsersHome(
        {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
         "inject=pwrite64:signal=KILL:when=2", RAVELIN_CLI_PATH, "sort", image->Path(), "-R"});
    EXPECT_NE(killed.status, 0) << killed.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "written through the user's link";
    EXPECT_EQ(JournalFiles().size(), 1u) << "root's journal is in root's own folder";
    const CommandResult recovered =
        asRootWithUsersHome({RAVELIN_CLI_PATH, "recover", image->Path()});
    EXPECT_EQ(recovered.status, 0) << recovered.output;
    EXPECT_TRUE(image->Bytes() == original);
    EXPECT_EQ(asRootWithUsersHome({RAVELIN_CLI_PATH, "sort", image->Path(), "-R"}).status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    const uid_t owner = [&] {
        struct stat info {};
        stat(home.c_str(), &info);
        return info.st_uid;
    }();
    ASSERT_NE(owner, 0u);
    for (const std::string& folder :
         {home + "/.local", home + "/.local/state", home + "/.local/state/ravelin", userJournals}) {
        struct stat info {};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_uid, owner) << folder;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(userJournals), {}), 1) << "only the link";
}

} // namespace
