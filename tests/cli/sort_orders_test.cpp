// ravelin-cli sort with the orders beyond the classic name comparisons, on a volume made by
// mkfs.fat and filled with mtools: mdir shows the expected order, fsck finds the volume
// clean, nothing outside the directory tables changes, and a repeat run writes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/engine_helpers.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace {

// Runs the built ravelin-cli with args placed after its path.
CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

using Names = std::vector<std::string>;

// The literal is split because a \x escape takes every hex digit that follows it: written as one
// string, the 'd' would join the escape. kAlesund needs no split, because 'l' is not a hex digit.
const char kEdith[] = "\xC3\x89"
                      "dith.mp3";
// Both names start with byte 0xC3, which is above every ASCII letter, so the classic order puts
// them last. kAlesund comes first of the two because its second byte, 0x85, is below 0x89.
const char kAlesund[] = "\xC3\x85lesund.mp3";

// Host files with a size and a modification time each; mcopy -m keeps the times.
struct HostFile {
    std::string name;
    size_t size;
    const char* time; // for touch -d
};

// Listed out of name order. Oldest first, the times run kAlesund (2018), kEdith, The Beatles,
// Track 1 and Track 2 (same time), Track 10, Bob, Emil, Zoe (2024). Track 1 and Track 2 tie on
// both size and time, and every expected list puts Track 1 first.
const HostFile kFiles[] = {
    {"Track 10.mp3", 700, "2021-03-01 10:00:00"}, {"Track 2.mp3", 300, "2021-01-01 10:00:00"},
    {"Track 1.mp3", 300, "2021-01-01 10:00:00"},  {"The Beatles.mp3", 900, "2020-05-05 08:00:00"},
    {"Bob.mp3", 100, "2022-02-02 12:00:00"},      {kEdith, 500, "2019-09-09 09:00:00"},
    {"Emil.mp3", 200, "2023-03-03 03:00:00"},     {kAlesund, 400, "2018-08-08 08:00:00"},
    {"Zoe.mp3", 600, "2024-04-04 04:00:00"},
};

class SortOrdersTest : public ::testing::Test {
protected:
    // Builds one source image per test: each host file is written with its size in 'x' bytes,
    // given its time with touch, and all are copied into /Album by a single mcopy.
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        if (!HaveTool("touch"))
            GTEST_SKIP() << "touch is needed";
        FatImage image(dir.File("source.img"));
        FatFormat format;
        format.fatBits = 16;
        format.sizeKiB = 16384;
        format.label = "ORDERS";
        ASSERT_TRUE(image.Format(format)) << image.lastOutput;
        std::vector<std::string> argv{"mcopy", "-m", "-i", image.Path()};
        for (const HostFile& file : kFiles) {
            const std::string path = dir.File(file.name);
            std::ofstream(path, std::ios::binary) << std::string(file.size, 'x');
            ASSERT_EQ(RunCommand({"touch", "-d", file.time, path}).status, 0);
            argv.push_back(path);
        }
        argv.push_back("::/Album/");
        // /Album must exist before the mcopy at the end of SetUp, whose target is ::/Album/.
        ASSERT_TRUE(image.MakeDir("/Album"));
        // Made in name order, so their times never contradict it under --by date.
        ASSERT_TRUE(image.MakeDir("/Album/Disc 1"));
        ASSERT_TRUE(image.MakeDir("/Album/Disc 10"));
        ASSERT_TRUE(image.MakeDir("/Album/Disc 9"));
        CommandResult copy = RunCommand(argv);
        ASSERT_EQ(copy.status, 0) << copy.output;
        original = image.Bytes();
        // The engine's own view of the image gives the byte ranges of the directory tables, and a
        // sort may change bytes only inside them.
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
        tableRanges = DirectoryTableRanges(drive);
    }

    // Each case sorts its own copy, so writes from one case never reach the next.
    std::string Copy(const std::string& name) { return WriteImageCopy(original, dir.File(name)); }

    TempDir dir;
    std::vector<uint8_t> original;
    std::vector<ByteRange> tableRanges;
};

TEST_F(SortOrdersTest, EachOrderShowsInMdirAndARepeatWritesNothing) {
    // Worked examples: --ignore-words drops The, so The Beatles sorts as Beatles, ahead of Bob
    // since 'e' < 'o'. With --ignore-words=Track, the tracks sort as 1, 2, 10 ahead of the
    // letters. --by size runs from Bob (100) to The Beatles (900), with the folders last.
    const struct {
        std::vector<std::string> options;
        Names expected; // /Album in mdir order (folders first)
    } cases[] = {
        // "Disc 1" comes before "Disc 10" in every order: the end of a name sorts below every
        // character, a folder's too (its trailing backslash takes no part). "Disc 10" stays
        // before "Disc 9" wherever digits compare one by one: '1' < '9' decides before either
        // name ends, so only --natural puts 9 before 10.
        {{"--natural"},
         {"Disc 1", "Disc 9", "Disc 10", "Bob.mp3", "Emil.mp3", "The Beatles.mp3", "Track 1.mp3",
          "Track 2.mp3", "Track 10.mp3", "Zoe.mp3", kAlesund, kEdith}},
        {{"--ignore-words"},
         {"Disc 1", "Disc 10", "Disc 9", "The Beatles.mp3", "Bob.mp3", "Emil.mp3", "Track 1.mp3",
          "Track 10.mp3", "Track 2.mp3", "Zoe.mp3", kAlesund, kEdith}},
        {{"--ignore-words=Track", "--natural"},
         {"Disc 1", "Disc 9", "Disc 10", "Track 1.mp3", "Track 2.mp3", "Track 10.mp3", "Bob.mp3",
          "Emil.mp3", "The Beatles.mp3", "Zoe.mp3", kAlesund, kEdith}},
        {{"--locale", "en_US"},
         {"Disc 1", "Disc 10", "Disc 9", kAlesund, "Bob.mp3", kEdith, "Emil.mp3", "The Beatles.mp3",
          "Track 1.mp3", "Track 10.mp3", "Track 2.mp3", "Zoe.mp3"}},
        {{"--locale=sv_SE", "--natural", "--order", "desc"},
         {"Disc 10", "Disc 9", "Disc 1", kAlesund, "Zoe.mp3", "Track 10.mp3", "Track 2.mp3",
          "Track 1.mp3", "The Beatles.mp3", "Emil.mp3", kEdith, "Bob.mp3"}},
        {{"--by", "date"},
         {"Disc 1", "Disc 10", "Disc 9", kAlesund, kEdith, "The Beatles.mp3", "Track 1.mp3",
          "Track 2.mp3", "Track 10.mp3", "Bob.mp3", "Emil.mp3", "Zoe.mp3"}},
        {{"--by", "size", "--folders", "last"},
         {"Bob.mp3", "Emil.mp3", "Track 1.mp3", "Track 2.mp3", kAlesund, kEdith, "Zoe.mp3",
          "Track 10.mp3", "The Beatles.mp3", "Disc 1", "Disc 10", "Disc 9"}},
        {{}, // the classic order
         {"Disc 1", "Disc 10", "Disc 9", "Bob.mp3", "Emil.mp3", "The Beatles.mp3", "Track 1.mp3",
          "Track 10.mp3", "Track 2.mp3", "Zoe.mp3", kAlesund, kEdith}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(number));
        FatImage image(Copy("case" + std::to_string(number++) + ".img"));
        std::vector<std::string> args{"sort", image.Path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(image.ListNames("/Album"), c.expected);
        CommandResult check = image.Check();
        EXPECT_EQ(check.status, 0) << check.output;
        const std::vector<uint8_t> bytes = image.Bytes();
        // DifferingRanges lists the changed byte ranges, and ChangedOutside keeps those not
        // covered by tableRanges; that result must be empty.
        const auto outside = ChangedOutside(DifferingRanges(original, bytes), tableRanges);
        EXPECT_TRUE(outside.empty()) << "changed outside the tables: " << DescribeRanges(outside);
        // Reading a file back checks that its entry still leads to its 100 bytes after the entries
        // were reordered.
        EXPECT_EQ(image.ReadFile("/Album/Bob.mp3"), std::string(100, 'x'));

        // The same options on the now sorted copy must report 0 folders written and leave every
        // byte as the first run left it.
        run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("0 folders written"), std::string::npos) << run.output;
        EXPECT_TRUE(image.Bytes() == bytes) << "second sort changed bytes";
    }
}

// Two copies sorted with seed 1 must match each other and differ from seed 2. Both the spaced and
// the = forms of the options are used.
TEST_F(SortOrdersTest, RandomWithASeedRepeatsAndSeedsDiffer) {
    FatImage first(Copy("seed1.img"));
    FatImage again(Copy("seed1again.img"));
    FatImage other(Copy("seed2.img"));
    for (auto* image : {&first, &again})
        ASSERT_EQ(Cli({"sort", image->Path(), "--by", "random", "--seed", "1"}).status, 0);
    ASSERT_EQ(Cli({"sort", other.Path(), "--by=random", "--seed=2"}).status, 0);
    const Names shuffled = first.ListNames("/Album");
    EXPECT_EQ(again.ListNames("/Album"), shuffled);
    EXPECT_NE(other.ListNames("/Album"), shuffled);
    EXPECT_EQ(first.Check().status, 0);

    // This repeat writes nothing, so sorting the result of seed 1 again with seed 1 yields the
    // same order.
    CommandResult repeat = Cli({"sort", first.Path(), "--by", "random", "--seed", "1"});
    EXPECT_NE(repeat.output.find("0 folders written"), std::string::npos) << repeat.output;

    const struct {
        std::vector<std::string> args;
        const char* output;
    } refused[] = {
        {{"--seed", "1"}, "--seed goes with --by random"},
        {{"--by", "random", "--seed", "-3"}, "--seed takes a number"},
        {{"--locale", "klingon"}, "Unknown locale \"klingon\""},
        {{"--by", "colour"}, "--by takes long, short, date, size or random"},
        {{"--ignore-words=,"}, "--ignore-words= takes words"},
    };
    // Every refusal exits 2, and the bytes taken here must survive all five refused runs.
    const std::vector<uint8_t> before = first.Bytes();
    for (const auto& c : refused) {
        std::vector<std::string> args{"sort", first.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult run = Cli(args);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
    EXPECT_TRUE(first.Bytes() == before);
}

// album is the unsorted /Album listing, taken from a fresh copy, that each case is compared
// against.
TEST_F(SortOrdersTest, ExcludedFoldersAndNoRecursionLeaveTablesAlone) {
    const Names album = FatImage(Copy("probe.img")).ListNames("/Album");
    const struct {
        std::vector<std::string> options;
        bool albumSorted;
    } cases[] = {
        {{"--exclude", "Album"}, false},
        {{"--exclude=/album/disc 10"}, true},
        {{"Album", "--no-recursive"}, true},
        {{"/", "Album/Disc 9", "--no-recursive"}, false},
    };
    // Case by case: excluding Album leaves it unsorted. /album/disc 10 differs from Disc 10 only
    // in case yet still keeps that folder out, while /Album is sorted. Album with --no-recursive
    // sorts only that folder. / with Album/Disc 9 sorts neither /Album nor Disc 10.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(number));
        FatImage image(Copy("exclude" + std::to_string(number++) + ".img"));
        std::vector<std::string> args{"sort", image.Path(), "--natural", "-v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.output;
        const Names after = image.ListNames("/Album");
        EXPECT_EQ(after != album, c.albumSorted) << run.output;
        if (c.albumSorted) {
            // --natural puts Disc 9 right after Disc 1, which tells a sorted /Album from the
            // unsorted one.
            EXPECT_EQ(after[0], "Disc 1");
            EXPECT_EQ(after[1], "Disc 9");
        }
        // With -v the output names the folders looked at. Disc 10 is excluded or out of reach in
        // every case, so its path must never show.
        EXPECT_EQ(run.output.find("Disc 10/"), std::string::npos)
            << "the excluded folder was looked at";
        EXPECT_EQ(image.Check().status, 0);
    }
    FatImage image(Copy("missing.img"));
    // An --exclude that names no folder fails with status 1 before any write, so the copy must
    // still equal original.
    CommandResult run = Cli({"sort", image.Path(), "--exclude", "NoSuch"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Folder \"NoSuch\" not found"), std::string::npos) << run.output;
    EXPECT_TRUE(image.Bytes() == original);
}

} // namespace
