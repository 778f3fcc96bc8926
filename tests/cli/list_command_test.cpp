// ravelin-cli list on a real volume: output, folder lookup, exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

// Each test gets a fresh FAT-16 image holding /Music/Rock Band with two files; TempDir and the
// image pointer live as fixture members, so every test body can reach the image path and the temp
// folder.
class CliList : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        image = std::make_unique<FatImage>(temp.File("cli.img"));
        ASSERT_TRUE(image->Format({16, 16384, 512, 1, 512, 2, ""}));
        ASSERT_TRUE(image->MakeDir("/Music"));
        ASSERT_TRUE(image->MakeDir("/Music/Rock Band"));
        // The second track is written before the first, so the directory table holds "02" ahead of
        // "01"; the recursive test relies on that order differing from sorted order.
        ASSERT_TRUE(image->WriteFile("/Music/Rock Band/02 - Second.mp3", "2"));
        ASSERT_TRUE(image->WriteFile("/Music/Rock Band/01 - First.mp3", "1"));
    }
    // Callers pass only the arguments after the command; the binary path and "list" are put in
    // front here.
    CommandResult List(std::vector<std::string> args) {
        args.insert(args.begin(), {RAVELIN_CLI_PATH, "list"});
        return RunCommand(args);
    }
    TempDir temp;
    std::unique_ptr<FatImage> image;
};

TEST_F(CliList, RecursiveListingShowsEveryFolderInTableOrder) {
    CommandResult r = List({image->Path(), "-R"});
    ASSERT_EQ(r.status, 0) << r.output;
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the file system line.
    EXPECT_EQ(r.output.rfind("File system: FAT-16\n", 0), 0u) << r.output;
    // Each folder in a recursive listing gets a header made of the image path, a colon and the
    // folder path with a trailing slash.
    const size_t band = r.output.find(image->Path() + ":/Music/Rock Band/\n");
    ASSERT_NE(band, std::string::npos) << r.output;
    // Both searches start at the Rock Band header so they find the entries under that folder and
    // not an earlier mention.
    const size_t second = r.output.find("02 - Second.mp3", band);
    const size_t first = r.output.find("01 - First.mp3", band);
    EXPECT_LT(second, first); // copied second first: table order, not sorted
    EXPECT_NE(r.output.find("2 files, 0 directories; 8 of 16 directory slots in use"),
              std::string::npos)
        << r.output;
    // No backslash may appear anywhere in the output, headers included.
    EXPECT_EQ(r.output.find('\\'), std::string::npos) << "paths and names print with / only";
}

TEST_F(CliList, FolderLookupIgnoresCaseAndTakesEitherSeparator) {
    // Three spellings of one folder: all lower case, backslashes with the short-name alias, and a
    // trailing slash.
    for (const char* folder : {"music/rock band", "\\MUSIC\\ROCKBA~1", "Music/Rock Band/"}) {
        CommandResult r = List({image->Path(), folder});
        ASSERT_EQ(r.status, 0) << folder << ": " << r.output;
        EXPECT_NE(r.output.find("01 - First.mp3"), std::string::npos) << folder;
        // "Music/Rock Band/\n" does not contain "Music/\n", so this text only appears if the
        // parent folder is listed too.
        EXPECT_EQ(r.output.find("Music/\n"), std::string::npos) << "only the named folder";
    }
}

// Status 1 marks a failure while running and 2 a usage error; each case gives the expected status
// and a fragment of the message.
TEST_F(CliList, FailuresAndBadUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
        {{image->Path(), "Music/None"}, 1, "not found"},
        // A folder path that is no UTF-8 text is refused as such, not looked up.
        {{image->Path(), "Music/Rock\xF8\x80\x80"}, 1, "byte 11 (0xF8) starts no well-formed"},
        {{image->Path(), "Mu\xE0\x80\x80sic"}, 1, "is not valid UTF-8 text"},
        {{temp.File("missing.img")}, 1, "Can't open drive"},
        {{}, 2, "usage: ravelin-cli list PATH [FOLDER] [-R]"},
        {{image->Path(), "a", "b"}, 2, "usage:"},
        {{image->Path(), "--bogus"}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        CommandResult r = List(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
    // An unknown command is also a usage error.
    EXPECT_EQ(RunCommand({RAVELIN_CLI_PATH, "no-such-command"}).status, 2);
}

// The commands that only look open the volume read-only: they work on an image the user may
// only read, while a real sort is refused by the system. As root the commands run as the
// user nobody, for whom the permission bits count.
TEST_F(CliList, LookingCommandsWorkOnAReadOnlyImage) {
    std::vector<std::string> prefix;
    // Root ignores permission bits, so as root every command is run through setpriv as uid and gid
    // 65534 with no extra groups.
    if (geteuid() == 0) {
        if (!HaveTool("setpriv"))
            GTEST_SKIP() << "setpriv is needed to run the commands as an ordinary user";
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // Probe with --version first, so a binary that the user cannot reach skips the test
        // instead of failing every case.
        std::vector<std::string> probe = prefix;
        probe.insert(probe.end(), {RAVELIN_CLI_PATH, "--version"});
        if (RunCommand(probe).status != 0)
            GTEST_SKIP() << "the user nobody cannot run " << RAVELIN_CLI_PATH;
    }
    // The folder must be traversable by others for the unprivileged user to reach the image, and
    // the image is made read-only for everyone.
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(image->Path().c_str(), 0444), 0);
    const std::vector<uint8_t> before = image->Bytes();
    // Inserting at begin twice builds prefix, then the binary, then the arguments; with no prefix
    // the command runs as the current user.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), RAVELIN_CLI_PATH);
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return RunCommand(args);
    };
    const struct {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
        {{"list", image->Path(), "-R"}, 0, "02 - Second.mp3"},
        {{"info", image->Path()}, 0, "--[ Volume Analysis ]--"},
        {{"dump", image->Path(), "Music"}, 0, "--[ Raw directory content]--"},
        {{"sort", image->Path(), "-R", "--dry-run"}, 0, "would write"},
        {{"sort", image->Path(), "-R"}, 1, "Cause: Permission denied"},
    };
    for (const auto& c : cases) {
        CommandResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.args[0] << ": " << r.output;
    }
    // Neither the looking commands nor the refused sort may have changed a single byte of the
    // image.
    EXPECT_TRUE(image->Bytes() == before);
}

// Every command accepts --help, exits with 0 and prints its own usage line.
TEST_F(CliList, HelpForEveryCommand) {
    for (const char* command : {"list", "sort", "info", "dump", "backup", "restore"}) {
        CommandResult r = RunCommand({RAVELIN_CLI_PATH, command, "--help"});
        EXPECT_EQ(r.status, 0) << command << ": " << r.output;
        EXPECT_NE(r.output.find(std::string("usage: ravelin-cli ") + command), std::string::npos)
            << r.output;
    }
}

} // namespace
