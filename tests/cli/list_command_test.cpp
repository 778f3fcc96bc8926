// ravelin-cli list on a real volume: output, folder lookup, exit statuses.
#include <gtest/gtest.h>

#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

class CliList : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        image = std::make_unique<FatImage>(temp.File("cli.img"));
        ASSERT_TRUE(image->Format({16, 16384, 512, 1, 512, 2, ""}));
        ASSERT_TRUE(image->MakeDir("/Music"));
        ASSERT_TRUE(image->MakeDir("/Music/Rock Band"));
        ASSERT_TRUE(image->WriteFile("/Music/Rock Band/02 - Second.mp3", "2"));
        ASSERT_TRUE(image->WriteFile("/Music/Rock Band/01 - First.mp3", "1"));
    }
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
    EXPECT_EQ(r.output.rfind("File system: FAT-16\n", 0), 0u) << r.output;
    const size_t band = r.output.find(image->Path() + "/Music\\Rock Band\\\n");
    ASSERT_NE(band, std::string::npos) << r.output;
    const size_t second = r.output.find("02 - Second.mp3", band);
    const size_t first = r.output.find("01 - First.mp3", band);
    EXPECT_LT(second, first); // copied second first: table order, not sorted
    EXPECT_NE(r.output.find("2 Files, 0 Folders, 2 Others, 8/16 namespaces"), std::string::npos)
        << r.output;
}

TEST_F(CliList, FolderLookupIgnoresCaseAndTakesEitherSeparator) {
    for (const char* folder : {"music/rock band", "\\MUSIC\\ROCKBA~1", "Music/Rock Band/"}) {
        CommandResult r = List({image->Path(), folder});
        ASSERT_EQ(r.status, 0) << folder << ": " << r.output;
        EXPECT_NE(r.output.find("01 - First.mp3"), std::string::npos) << folder;
        EXPECT_EQ(r.output.find("Music\\\n"), std::string::npos) << "only the named folder";
    }
}

TEST_F(CliList, FailuresAndBadUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
        {{image->Path(), "Music/None"}, 1, "not found"},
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
    EXPECT_EQ(RunCommand({RAVELIN_CLI_PATH, "no-such-command"}).status, 2);
}

} // namespace
