// ravelin-cli backup / restore, run as a user runs them.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteRandom(const std::string& path, size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    std::mt19937 random(seed);
    for (char& b : bytes)
        b = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// Starts ravelin-cli with its output sent to a file; returns the process id.
pid_t Start(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> all{RAVELIN_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int RunCli(const std::vector<std::string>& args, const std::string& output) {
    pid_t pid = Start(args, output);
    return pid < 0 ? -1 : Wait(pid);
}

std::string Text(const std::string& path) {
    std::vector<char> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(CliBackup, BackupAndRestoreGiveBackTheSameBytes) {
    TempDir dir;
    const size_t size = 3000 * 512;
    WriteRandom(dir.File("card.img"), size, 7);
    const std::vector<char> original = ReadFile(dir.File("card.img"));
    ASSERT_EQ(RunCli({"backup", dir.File("card.img"), dir.File("card.dmp")}, dir.File("out")), 0);
    EXPECT_EQ(ReadFile(dir.File("card.dmp")), original);
    EXPECT_NE(Text(dir.File("out")).find("Done."), std::string::npos);

    // Spoil the card, then put it back byte for byte.
    WriteRandom(dir.File("card.img"), size, 8);
    ASSERT_EQ(RunCli({"restore", dir.File("card.img"), dir.File("card.dmp")}, dir.File("out")), 0);
    EXPECT_EQ(ReadFile(dir.File("card.img")), original);

    // A range: only those sectors.
    ASSERT_EQ(RunCli({"backup", dir.File("card.img"), dir.File("part.dmp"), "--start", "100",
                      "--end", "300"},
                     dir.File("out")),
              0);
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
    EXPECT_EQ(ReadFile(dir.File("card.img")).size(), 100u * 512);
}

TEST(CliBackup, InterruptWhileWaitingForTheLockAbortsCleanly) {
    TempDir dir;
    WriteRandom(dir.File("card.img"), 200 * 512, 10);
    WriteRandom(dir.File("other.dmp"), 200 * 512, 11);
    const std::vector<char> original = ReadFile(dir.File("card.img"));
    int holder = ::open(dir.File("card.img").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    pid_t pid = Start({"restore", dir.File("card.img"), dir.File("other.dmp")}, dir.File("out"));
    ASSERT_GT(pid, 0);
    for (int i = 0;
         i < 600 && Text(dir.File("out")).find("Waiting for disk lock") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(Text(dir.File("out")).find("[ Restore ] "), std::string::npos);
    ::kill(pid, SIGINT);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_NE(Text(dir.File("out")).find("Aborted."), std::string::npos);
    ::close(holder);
    EXPECT_EQ(ReadFile(dir.File("card.img")), original);
    // The lock was given back: another holder gets it at once.
    int again = ::open(dir.File("card.img").c_str(), O_RDONLY);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

} // namespace
