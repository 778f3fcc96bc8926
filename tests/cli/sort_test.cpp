// ravelin-cli sort on volumes made by mkfs.fat and filled with mtools: the order mdir lists
// after a sort is checked against an ordering written here from the rules, and the volume
// must stay clean, with no byte outside the directory tables changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_helpers.h"
#include "support/fat_image.h"
#include "support/order_oracle.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace {

// Puts the CLI binary's path first, then the given arguments, and runs it through RunCommand; the
// tests check the returned status and output text.
CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

// --- The volumes ---

struct Volume {
    int fatBits;
    uint32_t sizeKiB;
};

// SortCommandTest runs once per entry, one volume for each FAT width, through the instantiation at
// the end of the file.
const Volume kVolumes[] = {{12, 2048}, {16, 16384}, {32, 34000}};

// Lets googletest print a parameter in failure messages, for example "FAT16, 16384 KiB".
void PrintTo(const Volume& v, std::ostream* out) {
    *out << "FAT" << v.fatBits << ", " << v.sizeKiB << " KiB";
}

// Host files for mcopy, written once per test.
std::vector<std::string> HostFiles(const TempDir& dir, const std::vector<std::string>& names) {
    // Each host file holds "content of " plus its name; FileContentsAndEntriesSurviveTheSort reads
    // that text back after sorting. Paths come back in the order the names were given.
    std::vector<std::string> paths;
    for (const auto& name : names) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << "content of " << name;
        paths.push_back(path);
    }
    return paths;
}

// The folders whose mdir listings are compared before and after each sort; the empty folders "/AB"
// and "/ABC 1" are not among them.
const std::vector<std::string> kFolders = {"/", "/Music", "/ABC", "/b-side", "/Music/Disc 2"};

// A label, folders and files in no order, folders whose names start alike (AB, ABC, "ABC 1"
// and the file ABCD), long names with non-Latin characters, a folder that
// spans several fragmented clusters with deleted entries in it, names equal but for case.
bool BuildVolume(FatImage& image, const Volume& v, const TempDir& dir, std::string& error) {
    FatFormat format;
    format.fatBits = v.fatBits;
    format.sizeKiB = v.sizeKiB;
    // One sector per cluster keeps clusters small, so the forty long-named tracks in Music fill
    // several clusters, as SetUp requires.
    format.sectorsPerCluster = 1;
    format.label = "MYDISK";
    if (!image.Format(format)) {
        error = image.lastOutput;
        return false;
    }
    // The tracks are split into two batches so other folders' clusters can be taken between the
    // two copies into Music, which fragments its chain.
    std::vector<std::string> first, second;
    // Because 41 is prime, i * 7 % 41 for i from 40 down to 1 gives each number from 1 to 40 once,
    // in scrambled order: i = 40 gives 34 and i = 39 gives 27. The 15 names with i > 25 go to the
    // first batch and the other 25 to the second.
    for (int i = 40; i > 0; --i) {
        const std::string name = "Track " + std::to_string(i * 7 % 41) + " - a long title.mp3";
        (i > 25 ? first : second).push_back(name);
    }
    // The steps run in order and stop at the first failure. Root files go in before any folder,
    // folders are made in reverse name order, and the second batch of tracks comes only after /ABC
    // is filled. The two deletes leave deleted slots inside Music's table.
    const bool ok = image.CopyIn(HostFiles(dir, {"zeta.mp3", "Alpha.mp3", "_intro.mp3",
                                                 "\xC3\x9Cn\xC3\xAF"
                                                 "code \xD0\x9B\xD0\xB8\xD1\x81\xD1\x82.mp3",
                                                 "\xE6\x97\xA5\xE6\x9C\xAC.mp3", "ABCD", "readme"}),
                                 "") &&
                    image.MakeDir("/Music") && image.CopyIn(HostFiles(dir, first), "/Music") &&
                    image.MakeDir("/b-side") && image.MakeDir("/ABC 1") && image.MakeDir("/ABC") &&
                    image.MakeDir("/AB") &&
                    image.CopyIn(HostFiles(dir, {"Xong.mp3", "Song.mp3", "ABC", "abd"}), "/ABC") &&
                    image.CopyIn(HostFiles(dir, second), "/Music") &&
                    image.MakeDir("/Music/Disc 2") &&
                    image.CopyIn(HostFiles(dir, {"b.wav", "A.wav"}), "/Music/Disc 2") &&
                    image.Delete("/Music/Track 35 - a long title.mp3") &&
                    image.Delete("/Music/Track 8 - a long title.mp3");
    if (!ok) {
        error = image.lastOutput;
        return false;
    }
    // "Xong.mp3" becomes "song.mp3": a long name equal to "Song.mp3" but for case (the
    // long-name checksum covers the short name only, so the entry stays whole).
    std::vector<uint8_t> bytes = image.Bytes();
    // Long names are stored as UTF-16LE, so "Xong" appears as each letter followed by a zero byte.
    // The ASCII file text "content of Xong.mp3" has no such zero bytes and cannot match.
    const char pattern[] = {'X', 0, 'o', 0, 'n', 0, 'g', 0};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    if (at == bytes.end()) {
        error = "long name of Xong.mp3 not found";
        return false;
    }
    const char s = 's';
    // Only the first byte of the first match changes, turning 'X' into 's'. The result is whether
    // that write succeeded.
    return image.WriteBytes(static_cast<uint64_t>(at - bytes.begin()), &s, 1);
}

// SetUp builds one volume per test and keeps its bytes and directory-table ranges. Each test then
// works on a fresh file made from those bytes by Copy.
class SortCommandTest : public ::testing::TestWithParam<Volume> {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        FatImage source(dir.File("source.img"));
        std::string error;
        ASSERT_TRUE(BuildVolume(source, GetParam(), dir, error)) << error;
        // The patched volume must be clean before any sort, so a later check failure points at the
        // sort.
        ASSERT_EQ(source.Check().status, 0) << source.Check().output;
        original = source.Bytes();
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, source.Path())) << drive.GetErrorText();
        // The byte ranges the directory tables occupy; the recursive test allows changes only
        // inside them.
        tableRanges = DirectoryTableRanges(drive);
        // The fixture is what it claims: a multi-cluster, fragmented folder with deleted slots.
        Directory* music = FindChild(drive.Root(), "Music\\");
        ASSERT_NE(music, nullptr);
        bool fragmented = false;
        // The chain must be longer than two clusters, and the out flag must report fragmentation.
        EXPECT_GT(drive.GetChainLength(music->firstCluster, &fragmented), 2u);
        EXPECT_TRUE(fragmented);
    }

    // Looks only at direct children that are folders and compares the long name exactly, trailing
    // backslash included; returns null when none matches.
    static Directory* FindChild(Directory* folder, const std::string& longName) {
        for (auto& child : folder->children)
            if (child->kind == EntryKind::Folder && child->longName == longName)
                return static_cast<Directory*>(child.get());
        return nullptr;
    }

    // A fresh copy of the volume.
    std::string Copy(const std::string& name) { return WriteImageCopy(original, dir.File(name)); }

    TempDir dir;
    // The volume's bytes before any sort, used to restore each copy and to compare against.
    std::vector<uint8_t> original;
    std::vector<ByteRange> tableRanges;
};

struct OptionCase {
    Rules rules;
};

// Six option sets that Arguments turns into --by, --order and --folders; each folders value
// appears twice.
const Rules kRules[] = {
    {true, true, "first"},  {true, false, "last"},   {true, true, "mixed"},
    {false, true, "mixed"}, {false, false, "first"}, {false, true, "last"},
};

// Every call adds -R. For example, longNames false, ascending false and folders "last" give: sort
// IMAGE -R --by short --order desc --folders last.
std::vector<std::string> Arguments(const std::string& image, const Rules& r) {
    return {"sort",
            image,
            "-R",
            "--by",
            r.longNames ? "long" : "short",
            "--order",
            r.ascending ? "asc" : "desc",
            "--folders",
            r.folders};
}

TEST_P(SortCommandTest, RecursiveSortOrdersEveryFolderAndChangesNothingElse) {
    // The counter gives each case its own image file and its own trace label.
    int caseNumber = 0;
    for (const Rules& rules : kRules) {
        SCOPED_TRACE("options " + std::to_string(caseNumber));
        FatImage image(Copy("sorted" + std::to_string(caseNumber++) + ".img"));
        // Listings taken before the sort, so the entries can be compared as sets afterwards.
        std::map<std::string, std::vector<Listed>> before;
        for (const auto& folder : kFolders)
            before[folder] = MdirListing(image.Path(), folder);

        CommandResult run = Cli(Arguments(image.Path(), rules));
        ASSERT_EQ(run.status, 0) << run.output;
        CommandResult check = image.Check();
        EXPECT_EQ(check.status, 0) << check.output;

        for (const auto& folder : kFolders) {
            std::vector<Listed> after = MdirListing(image.Path(), folder);
            // A minimum size catches a listing that came back empty or truncated before the
            // comparisons below.
            ASSERT_GE(after.size(), folder == "/" ? 8u : 2u) << folder;
            // The same entries, now in an order the rules accept between every neighbour
            // (entries the rules call equal may stand either way).
            auto key = [](const Listed& e) { return e.shortName + "|" + e.longName; };
            std::vector<std::string> keysBefore, keysAfter;
            for (const auto& e : before[folder])
                keysBefore.push_back(key(e));
            for (const auto& e : after)
                keysAfter.push_back(key(e));
            // With both key lists sorted, the comparison ignores order and checks only that no
            // entry was lost, added or duplicated.
            std::sort(keysBefore.begin(), keysBefore.end());
            std::sort(keysAfter.begin(), keysAfter.end());
            EXPECT_EQ(keysAfter, keysBefore) << folder;
            // Order must be at most zero for each adjacent pair, meaning the earlier entry may
            // stand before the later one under these rules.
            for (size_t i = 1; i < after.size(); ++i)
                EXPECT_LE(Order(after[i - 1], after[i], rules), 0)
                    << folder << " entries " << i - 1 << " and " << i << ":\n"
                    << Describe(after);
        }

        const std::vector<uint8_t> bytes = image.Bytes();
        // Each case starts from a fresh copy, so any difference from the original is this sort's
        // doing. Only the parts outside the table ranges are kept.
        const auto outside = ChangedOutside(DifferingRanges(original, bytes), tableRanges);
        EXPECT_TRUE(outside.empty()) << "changed outside the tables: " << DescribeRanges(outside);

        // The label stays the first entry of the root.
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image.Path()));
        ASSERT_FALSE(drive.Root()->children.empty());
        EXPECT_EQ(drive.Root()->children[0]->kind, EntryKind::Volume);
        // The drive is closed before the CLI writes the image again.
        drive.CloseDisk();

        // A second identical sort finds nothing to change.
        run = Cli(Arguments(image.Path(), rules));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("0 folders written"), std::string::npos) << run.output;
        EXPECT_TRUE(image.Bytes() == bytes) << "second sort changed bytes";
    }
}

// Short entries are compared as raw bytes, so the sort may move entries but not alter any field in
// them. File contents are then read back from four depths.
TEST_P(SortCommandTest, FileContentsAndEntriesSurviveTheSort) {
    FatImage image(Copy("contents.img"));
    Drive before;
    ASSERT_TRUE(OpenImage(before, image.Path()));
    // Every short entry (name, attributes, times, first cluster, size) by folder.
    auto shortEntries = [](Drive& drive) {
        std::map<std::string, std::vector<std::string>> entries;
        for (Directory* folder : AllFolders(drive.Root())) {
            // Adding the depth to the key keeps folders apart that share a long name but sit at
            // different depths.
            auto& list = entries[folder->longName + std::to_string(folder->depth)];
            for (const auto& child : folder->children)
                list.emplace_back(reinterpret_cast<const char*>(child->ShortEntry()), kSlotSize);
            // Sorting each list makes the snapshot ignore where in the table an entry stands.
            std::sort(list.begin(), list.end());
        }
        return entries;
    };
    const auto entriesBefore = shortEntries(before);
    before.CloseDisk();

    CommandResult run = Cli({"sort", image.Path(), "-R"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("written "), std::string::npos);

    Drive after;
    ASSERT_TRUE(OpenImage(after, image.Path()));
    EXPECT_EQ(shortEntries(after), entriesBefore);
    after.CloseDisk();
    // The expected text is what HostFiles wrote, named after the last '/': "/ABC/abd" expects
    // "content of abd".
    for (const std::string file :
         {"/zeta.mp3", "/ABC/abd", "/Music/Track 1 - a long title.mp3", "/Music/Disc 2/b.wav"}) {
        const std::string name = file.substr(file.rfind('/') + 1);
        EXPECT_EQ(image.ReadFile(file), "content of " + name) << file;
    }
}

TEST_P(SortCommandTest, DryRunWritesNothingAndShowsTheNewOrder) {
    FatImage image(Copy("dry.img"));
    // A dry run on Music only, in descending order; the image must stay byte for byte equal to the
    // original.
    CommandResult run = Cli({"sort", image.Path(), "Music", "--dry-run", "--order", "desc"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(image.Bytes() == original);
    EXPECT_NE(run.output.find("would write"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << run.output;
    // Descending: "Track 9" before "Track 40" before "Track 1 -".
    const size_t nine = run.output.find("Track 9 - ");
    const size_t forty = run.output.find("Track 40 - ");
    // The trailing " - " keeps "Track 1 - " from matching "Track 10 - " or any other two-digit
    // number. The order is by characters: '9' > '4' > '1'.
    const size_t one = run.output.find("Track 1 - ");
    ASSERT_NE(nine, std::string::npos);
    EXPECT_LT(nine, forty);
    EXPECT_LT(forty, one);
}

TEST_P(SortCommandTest, OneFolderWithoutRecursionWritesOnlyItsTable) {
    FatImage image(Copy("single.img"));
    Drive drive;
    ASSERT_TRUE(OpenImage(drive, image.Path()));
    std::vector<ByteRange> abcRanges;
    Directory* abc = FindChild(drive.Root(), "ABC\\");
    ASSERT_NE(abc, nullptr);
    // The table's first byte is the cluster's sector times bytes per sector, for example sector
    // 536 × 512 = 274432. The 64-bit product avoids overflow on large volumes.
    const uint64_t begin =
        uint64_t{drive.ClusterToSector(abc->firstCluster)} * drive.Geometry().bytesPerSector;
    // The allowed range covers only ABC's first cluster, so this test relies on ABC's table
    // fitting in it.
    abcRanges.push_back({begin, begin + drive.Geometry().bytesPerCluster});
    drive.CloseDisk();

    // The lowercase "abc" still finds /ABC. With no -R, only that folder is sorted.
    CommandResult run = Cli({"sort", image.Path(), "abc", "--by", "short"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto changed = DifferingRanges(original, image.Bytes());
    EXPECT_FALSE(changed.empty());
    const auto outside = ChangedOutside(changed, abcRanges);
    EXPECT_TRUE(outside.empty()) << "changed outside ABC's table: " << DescribeRanges(outside);
    EXPECT_EQ(image.Check().status, 0);
    // Sorted by short name, the patched "song.mp3" comes after "Song.mp3" because its short name
    // still starts with X.
    EXPECT_EQ(image.ListNames("/ABC"),
              (std::vector<std::string>{"ABC", "abd", "Song.mp3", "song.mp3"}));
}

// Names the instances Fat12, Fat16 and Fat32 after each volume's fatBits.
INSTANTIATE_TEST_SUITE_P(Fat, SortCommandTest, ::testing::ValuesIn(kVolumes), [](const auto& info) {
    return "Fat" + std::to_string(info.param.fatBits);
});

// --- Usage and failures: nothing is written ---

TEST(SortCommandUsageTest, BadUsageAndFailuresWriteNothing) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir dir;
    FatImage image(dir.File("small.img"));
    FatFormat format;
    format.fatBits = 12;
    format.sizeKiB = 1024;
    ASSERT_TRUE(image.Format(format)) << image.lastOutput;
    // Files b and a go in out of order, so any sort that did run would change bytes.
    ASSERT_TRUE(image.CopyIn(HostFiles(dir, {"b", "a"}), ""));
    // Every case below must leave these bytes untouched, which the final comparison checks.
    const std::vector<uint8_t> original = image.Bytes();
    const struct {
        std::vector<std::string> args;
        int status;
        const char* output;
    } cases[] = {
        {{"sort"}, 2, "usage: ravelin-cli sort"},
        {{"sort", image.Path(), "--by", "name"}, 2, "--by takes long, short, date, size or random"},
        {{"sort", image.Path(), "--order"}, 2, "--order takes asc or desc"},
        {{"sort", image.Path(), "--folders=top"}, 2, "--folders takes first, last or mixed"},
        {{"sort", image.Path(), "--force"}, 2, "unknown option"},
        {{"sort", image.Path(), "A", "B"}, 1, "Folder \"A\" not found"},
        {{"sort", image.Path(), "NoSuch/Folder"}, 1, "Folder \"NoSuch/Folder\" not found"},
        {{"sort", dir.File("missing.img")}, 1, "Can't open drive"},
        {{"sort", "--help"}, 0, "--dry-run"},
        {{"info", "--help"}, 0, "usage: ravelin-cli info PATH"},
        {{"dump", "--help"}, 0, "usage: ravelin-cli dump PATH FOLDER"},
        {{"dump", image.Path()}, 2, "usage:"},
        {{"dump", image.Path(), "nope"}, 1, "not found"},
        {{"info"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        // The joined command line labels each failure message.
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        CommandResult run = Cli(c.args);
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << line << "\n" << run.output;
    }
    EXPECT_TRUE(image.Bytes() == original);
}

} // namespace
