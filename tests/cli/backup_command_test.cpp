// ravelin-cli backup / restore, run as a user runs them.
#include "tests/support/loop_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so that each ravelin-cli run gets the test's own environment.
extern char** environ;

namespace {

// Reads the whole file as raw bytes. A file that can't be opened gives an empty vector, because
// the stream fails at once.
std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// mt19937 is deterministic, so one seed always gives the same bytes. Each byte keeps only the low
// 8 bits of a 32-bit draw. The file is created or truncated to exactly size bytes.
void WriteRandom(const std::string& path, size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    std::mt19937 random(seed);
    for (char& b : bytes)
        b = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// Starts ravelin-cli with its output (and its error output) sent to a file; returns the process
// id.
pid_t Start(const std::vector<std::string>& args, const std::string& output,
            const std::string& errors = "/dev/null") {
    // argv[0] is also the path that posix_spawn runs, so there is no PATH search.
    std::vector<std::string> all{RAVELIN_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // posix_spawn needs writable char pointers, which these are. They point into all, so all must
    // outlive the spawn.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr are opened with O_TRUNC, so each file holds only the latest
    // run's output.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    // posix_spawn returns an error number, not -1, and leaves pid undefined on failure. Setting -1
    // gives callers a single failure value.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    // A child that was killed by a signal also yields -1. A test that expects status 1 can
    // therefore tell a clean exit from a crash.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int RunCli(const std::vector<std::string>& args, const std::string& output,
           const std::string& errors = "/dev/null") {
    pid_t pid = Start(args, output, errors);
    // -1 stands for both a failed spawn and an abnormal end. Neither can match a real exit status.
    return pid < 0 ? -1 : Wait(pid);
}

std::string Text(const std::string& path) {
    std::vector<char> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(CliBackup, BackupAndRestoreGiveBackTheSameBytes) {
    TempDir dir;
    // 3000 sectors of 512 bytes, that is 1,536,000 bytes.
    const size_t size = 3000 * 512;
    WriteRandom(dir.File("card.img"), size, 7);
    const std::vector<char> original = ReadFile(dir.File("card.img"));
    ASSERT_EQ(RunCli({"backup", dir.File("card.img"), dir.File("card.dmp")}, dir.File("out")), 0);
    EXPECT_EQ(ReadFile(dir.File("card.dmp")), original);
    // The success message goes to stdout, which RunCli sends to out.
    EXPECT_NE(Text(dir.File("out")).find("Done."), std::string::npos);

    // Spoil the card, then put it back byte for byte.
    WriteRandom(dir.File("card.img"), size, 8);
    // Restore writes the dump back over the image spoiled with seed 8.
    ASSERT_EQ(RunCli({"restore", dir.File("card.img"), dir.File("card.dmp")}, dir.File("out")), 0);
    EXPECT_EQ(ReadFile(dir.File("card.img")), original);

    // A range: only those sectors.
    ASSERT_EQ(RunCli({"backup", dir.File("card.img"), dir.File("part.dmp"), "--start", "100",
                      "--end", "300"},
                     dir.File("out")),
              0);
    // Sectors 100 up to but not including 300: 200 sectors, from byte 51200 to byte 153600.
    EXPECT_EQ(ReadFile(dir.File("part.dmp")),
              std::vector<char>(original.begin() + 100 * 512, original.begin() + 300 * 512));
}

TEST(CliBackup, BadArgumentsAreRefused) {
    TempDir dir;
    WriteRandom(dir.File("card.img"), 100 * 512, 9);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Usage errors exit with 2 and runtime failures with 1. The card has 100 sectors, so --end 101
    // is past its end. --start 50 with --end 10 is reversed.
    const Case cases[] = {
        {{"backup", dir.File("card.img")}, 2},
        {{"backup", dir.File("card.img"), dir.File("x.dmp"), "--start"}, 2},
        {{"backup", dir.File("card.img"), dir.File("x.dmp"), "--start", "-4"}, 2},
        {{"backup", dir.File("card.img"), dir.File("x.dmp"), "--end", "101"}, 2},
        {{"backup", dir.File("card.img"), dir.File("x.dmp"), "--start", "50", "--end", "10"}, 2},
        {{"restore", dir.File("missing.img"), dir.File("x.dmp")}, 1},
        {{"restore", dir.File("card.img"), dir.File("missing.dmp")}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunCli(c.args, dir.File("out")), c.status) << c.args.back();
    // No refused command grew or shrank the card.
    EXPECT_EQ(ReadFile(dir.File("card.img")).size(), 100u * 512);
}

TEST(CliBackup, ADumpThatIsTheDiskItselfIsRefusedUntouched) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    WriteRandom(card, 100 * 512, 12);
    const std::vector<char> original = ReadFile(card);
    // The hard link shares the card's inode. The relative symlink resolves inside dir to the same
    // file, so each case names the disk under another path.
    ASSERT_EQ(::link(card.c_str(), dir.File("hard.img").c_str()), 0);
    ASSERT_EQ(::symlink("card.img", dir.File("soft.img").c_str()), 0);
    std::vector<std::vector<std::string>> cases{
        {"backup", card, card},
        {"backup", card, dir.File("hard.img")},
        {"backup", card, dir.File("soft.img")},
        {"restore", dir.File("soft.img"), card},
    };
    // A loop device over the image, when this machine can make one.
    std::unique_ptr<LoopDevice> loop;
    // A loop device can be made only where loop-control exists. An empty path means making one
    // failed, and that case is then dropped.
    if (::access("/dev/loop-control", F_OK) == 0) {
        loop = std::make_unique<LoopDevice>(card);
        if (!loop->path.empty())
            cases.push_back({"backup", loop->path, card});
    }
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        // Every case must exit 1, give the reason on stderr and leave the card as it was.
        EXPECT_EQ(RunCli(args, dir.File("out"), dir.File("err")), 1);
        EXPECT_NE(Text(dir.File("err")).find("is the disk"), std::string::npos)
            << Text(dir.File("err"));
        EXPECT_EQ(ReadFile(card), original);
    }
}

TEST(CliBackup, FailuresSayWhyOnStderr) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    WriteRandom(card, 100 * 512, 13);
    const std::vector<char> original = ReadFile(card);
    WriteRandom(dir.File("short.dmp"), 60 * 512, 14);
    WriteRandom(dir.File("full.dmp"), 100 * 512, 15);

    // A short dump is refused before anything is written.
    EXPECT_EQ(RunCli({"restore", card, dir.File("short.dmp")}, dir.File("out"), dir.File("err")),
              1);
    // 60 × 512 = 30720, the short dump's size. The card needs 51200 bytes.
    EXPECT_NE(Text(dir.File("err")).find("holds 30720 bytes"), std::string::npos)
        << Text(dir.File("err"));
    EXPECT_EQ(ReadFile(card), original);

    // The third argument requests a read-only device. If it can't be made, the test is skipped
    // with LoopDevice's reason.
    LoopDevice readOnly(card, 512, true);
    if (readOnly.path.empty())
        GTEST_SKIP() << readOnly.reason;
    EXPECT_EQ(
        RunCli({"restore", readOnly.path, dir.File("full.dmp")}, dir.File("out"), dir.File("err")),
        1);
    // This is the standard strerror text for EROFS, passed through by the CLI.
    EXPECT_NE(Text(dir.File("err")).find("Read-only file system"), std::string::npos)
        << Text(dir.File("err"));
    EXPECT_EQ(ReadFile(card), original);
}

TEST(CliBackup, InterruptWhileWaitingForTheLockAbortsCleanly) {
    TempDir dir;
    WriteRandom(dir.File("card.img"), 200 * 512, 10);
    WriteRandom(dir.File("other.dmp"), 200 * 512, 11);
    const std::vector<char> original = ReadFile(dir.File("card.img"));
    // The test holds an exclusive flock on the image, so the restore has to wait for it.
    int holder = ::open(dir.File("card.img").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    // Start returns without waiting, so the test can send a signal while the CLI runs.
    pid_t pid = Start({"restore", dir.File("card.img"), dir.File("other.dmp"), "--wait", "600"},
                      dir.File("out"));
    ASSERT_GT(pid, 0);
    // Polls for up to 600 × 50 ms = 30 s. SIGINT is sent only once the CLI reports that it is
    // waiting.
    for (int i = 0;
         i < 600 && Text(dir.File("out")).find("Waiting for disk lock") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The command's banner is on stdout before the wait begins.
    EXPECT_NE(Text(dir.File("out")).find("[ Restore ] "), std::string::npos);
    ::kill(pid, SIGINT);
    // Status 1, rather than the -1 that Wait gives for a death by signal, shows that the CLI
    // caught SIGINT and exited by itself.
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_NE(Text(dir.File("out")).find("Aborted."), std::string::npos);
    ::close(holder);
    EXPECT_EQ(ReadFile(dir.File("card.img")), original);
    // The lock was given back: another holder gets it at once.
    int again = ::open(dir.File("card.img").c_str(), O_RDONLY);
    // A new open file description gets LOCK_NB at once only if no other process still holds the
    // lock.
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

TEST(CliBackup, DumpFilesAreCheckedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string card = dir.File("card.img");
    WriteRandom(card, 100 * 512, 20);
    const std::vector<char> original = ReadFile(card);
    // An existing dump of 1000 bytes. long.dmp holds 101 sectors (51712 bytes) against the card's
    // 100 sectors (51200 bytes).
    WriteRandom(dir.File("old.dmp"), 1000, 21);
    WriteRandom(dir.File("long.dmp"), 101 * 512, 22);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* error; // on stderr
    } cases[] = {
        {{"backup", card, dir.File("old.dmp")}, 1, "old.dmp already exists"},
        {{"restore", card, dir.File("long.dmp")},
         1,
         "holds 51712 bytes, but the sectors to "
         "restore are 51200 bytes"},
        {{"restore", card, dir.File("none.dmp")}, 1, "Can't open the backup file."},
        {{"restore", card, dir.File("old.dmp"), "--wait", "x"}, 2, "--wait needs a number"},
    };
    for (const auto& c : cases) {
        // args[2] is the dump file, which tells the cases apart.
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        EXPECT_EQ(RunCli(c.args, dir.File("out"), dir.File("err")), c.status);
        EXPECT_NE(Text(dir.File("err")).find(c.error), std::string::npos) << Text(dir.File("err"));
    }
    EXPECT_EQ(ReadFile(card), original);
    // The refused backup left the existing dump's 1000 bytes as they were.
    EXPECT_EQ(ReadFile(dir.File("old.dmp")).size(), 1000u);

    // --force lets backup overwrite an existing dump.
    ASSERT_EQ(RunCli({"backup", card, dir.File("old.dmp"), "--force"}, dir.File("out")), 0);
    EXPECT_EQ(ReadFile(dir.File("old.dmp")), original);
    // Nothing held the disk: no word of waiting for it.
    EXPECT_EQ(Text(dir.File("out")).find("Waiting for disk lock"), std::string::npos)
        << Text(dir.File("out"));
}

// restore on a terminal (made by script(1)) asks first; --yes does not ask.
TEST(CliBackup, RestoreAsksOnATerminal) {
    // script(1) runs the CLI on a pseudo-terminal, so the CLI sees a terminal on stdin.
    if (::access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "script(1) is needed for a terminal";
    TempDir dir;
    const std::string card = dir.File("card.img");
    WriteRandom(card, 50 * 512, 23);
    const std::vector<char> original = ReadFile(card);
    WriteRandom(dir.File("other.dmp"), 50 * 512, 24);
    const std::vector<char> other = ReadFile(dir.File("other.dmp"));
    auto onTerminal = [&](const std::string& answer, const std::string& extra) {
        const std::string line = std::string(RAVELIN_CLI_PATH) + " restore " + card + " " +
                                 dir.File("other.dmp") + extra;
        // printf pipes the answer and a newline into script. -q keeps script quiet, -e returns the
        // child's exit status and -c runs the line. The typescript goes to /dev/null and the
        // terminal output goes to tty. std::system returns a wait status.
        return std::system(("printf '" + answer + "\\n' | script -qec '" + line + "' /dev/null > " +
                            dir.File("tty") + " 2>&1")
                               .c_str());
    };
    const struct {
        const char* answer;
        const char* extra;
        bool written;
    } cases[] = {{"n", "", false}, {"", "", false}, {"y", "", true}, {"", " --yes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"" + c.extra);
        // Every case starts from the original card, so an earlier write can't hide a later one.
        std::ofstream(card, std::ios::binary)
            .write(original.data(), static_cast<std::streamsize>(original.size()));
        const int status = onTerminal(c.answer, c.extra);
        const std::string shown = Text(dir.File("tty"));
        // 50 sectors are named as 0..49. The prompt appears only when no extra option is given.
        EXPECT_EQ(shown.find("Overwrite sectors 0..49") != std::string::npos, *c.extra == '\0')
            << shown;
        EXPECT_EQ(ReadFile(card), c.written ? other : original) << shown;
        // Only the cases that wrote exit with 0. Declining exits non-zero.
        EXPECT_EQ(WIFEXITED(status) && WEXITSTATUS(status) == 0, c.written) << shown;
    }
}

TEST(CliBackup, ADiskHeldByAnotherProgramIsRefusedAtOnce) {
    TempDir dir;
    WriteRandom(dir.File("card.img"), 50 * 512, 25);
    int holder = ::open(dir.File("card.img").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // The lock is held, and no --wait is given, so the backup is expected to fail at once instead
    // of blocking.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(RunCli({"backup", dir.File("card.img"), dir.File("new.dmp")}, dir.File("out"),
                     dir.File("err")),
              1);
    // The refusal names the cause on stderr, and the lock is dropped afterwards.
    EXPECT_NE(Text(dir.File("err")).find("another program holds the disk"), std::string::npos)
        << Text(dir.File("err"));
    ::close(holder);
}

} // namespace
