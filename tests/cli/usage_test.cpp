// ravelin-cli's everyday habits: a typo gets the nearest command, -V the version, -q silence
// and -v the folders left alone.
#include <gtest/gtest.h>

#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

// Puts the CLI binary's path first, then the arguments, and runs the command.
CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

TEST(CliUsage, ATypoGetsTheNearestCommandNotTheWholeUsage) {
    const struct {
        const char* typed;
        const char* suggested; // nullptr: none is near enough
    } cases[] = {{"srot", "sort"}, {"lsit", "list"},        {"restor", "restore"},
                 {"dum", "dump"},  {"frobnicate", nullptr}, {"x", nullptr}};
    for (const auto& c : cases) {
        CommandResult r = Cli({c.typed});
        EXPECT_EQ(r.status, 2) << r.output;
        // With a suggestion, the full quoted hint must appear. Without one, even the bare "did you
        // mean" must be absent.
        const std::string hint = c.suggested ? std::string("did you mean \"") + c.suggested + "\"?"
                                             : std::string("did you mean");
        EXPECT_EQ(r.output.find(hint) != std::string::npos, c.suggested != nullptr)
            << c.typed << ": " << r.output;
        // In either case, the full command usage is never printed for a typo.
        EXPECT_EQ(r.output.find("usage: ravelin-cli COMMAND"), std::string::npos) << r.output;
    }
    for (const char* version : {"-V", "--version"}) {
        CommandResult r = Cli({version});
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 checks only that the output starts with the version prefix.
        EXPECT_EQ(r.output.rfind("ravelin-cli 1.", 0), 0u) << r.output;
    }
}

TEST(CliUsage, QuietSaysNothingAndVerboseNamesUnchangedFolders) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir dir;
    FatImage image(dir.File("v.img"));
    ASSERT_TRUE(image.Format({12, 1024, 512, 0, 0, 2, ""})) << image.lastOutput;
    ASSERT_TRUE(image.MakeDir("/Sorted"));
    // b.mp3 is written before a.mp3, so the root starts unsorted.
    ASSERT_TRUE(image.WriteFile("/b.mp3", "b"));
    ASSERT_TRUE(image.WriteFile("/a.mp3", "a"));

    CommandResult r = Cli({"sort", image.Path(), "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    // The quiet run prints nothing yet still sorts the root.
    EXPECT_EQ(image.ListNames("/"), (std::vector<std::string>{"Sorted", "a.mp3", "b.mp3"}));

    r = Cli({"sort", image.Path(), "--verbose"});
    EXPECT_EQ(r.status, 0);
    // The root is already sorted. The empty folder's two entries are its dot entries, and verbose
    // output names it as unchanged.
    EXPECT_NE(r.output.find("unchanged " + image.Path() + ":/Sorted/ (2 entries)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("0 folders written"), std::string::npos) << r.output;
}

} // namespace
