// ravelin-cli on exFAT volumes made by mkfs.exfat and filled through exfat-fuse: after a sort
// every folder lists (ls -f through exfat-fuse) in the order of rules written here, the
// volume is clean for fsck.exfat, every entry set is still there byte for byte, and no byte
// outside the directory tables changed. Damaged volumes are refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/exfat_image.h"
#include "support/temp_dir.h"
#include "support/utf16.h"

namespace {

CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

std::vector<uint8_t> ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteImage(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- The ordering rules, written apart from the engine ---

// Upper case as exFAT's up-case table gives it for the letters the volume's names use: ASCII,
// Latin-1 (not ß, which has no single upper-case letter) and Greek.
char16_t Upper(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2))
        return static_cast<char16_t>(c - 0x20);
    return c;
}

struct Listed {
    std::string name;
    bool folder;
};

struct Rules {
    bool ascending;
    std::string folders; // first, last, mixed
};

bool Before(const Listed& a, const Listed& b, const Rules& r) {
    if (r.folders != "mixed" && a.folder != b.folder)
        return a.folder == (r.folders == "first");
    // The names alone: the end of a name sorts below every character, for folders as for files.
    std::u16string x = ToUtf16(a.name);
    std::u16string y = ToUtf16(b.name);
    for (auto* s : {&x, &y})
        for (char16_t& c : *s)
            c = Upper(c);
    return r.ascending ? x < y : y < x;
}

std::vector<std::string> Expected(std::vector<Listed> entries, const Rules& rules) {
    std::sort(entries.begin(), entries.end(),
              [&](const Listed& a, const Listed& b) { return Before(a, b, rules); });
    std::vector<std::string> names;
    for (const Listed& e : entries)
        names.push_back(e.name);
    return names;
}

// --- The volume: made once for the whole suite ---

const char* const kFolders[] = {
    "", "Big", "Frag", "Data", "Albums", "Albums/Rock", "Albums/Rock/Live"};

struct BaseVolume {
    std::unique_ptr<TempDir> dir;
    std::string image;
    std::vector<uint8_t> bytes;
    ExfatScan scan;
    std::map<std::string, std::vector<Listed>> listings; // by folder, in table order
    std::map<std::string, std::string> contents;         // file path -> content
    std::string problem;
};

BaseVolume* g_base = nullptr;

std::vector<std::string> RootFileNames() {
    std::vector<std::string> names = {"b.txt",
                                      "A.txt",
                                      "Éclair.txt",
                                      "éa.txt",
                                      "Ωmega.txt",
                                      "ωb.txt",
                                      "ß.txt",
                                      "日本.txt",
                                      "😀smile.txt",
                                      "_under.txt",
                                      "[bracket].txt",
                                      "zeta.txt",
                                      "Zed.txt",
                                      "ä1.txt",
                                      "Ä2.txt",
                                      "A name long enough to need several File Name entries.txt",
                                      "L" + std::string(190, 'o') + "ng.txt"};
    for (int i = 0; i < 30; ++i)
        names.push_back("song " + std::to_string(i * 13 % 30) + ".mp3");
    return names;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Fills the volume through exfat-fuse. Big is made first, so its table grows in one run
// (no FAT chain); the entries of Frag are made between files of Data, so its table's
// clusters are scattered and chained in the FAT.
bool Fill(BaseVolume& base, const std::string& mountFolder) {
    ExfatMount mount(base.image, mountFolder, false);
    if (!mount.Mounted()) {
        base.problem = mount.Reason();
        return false;
    }
    namespace fs = std::filesystem;
    auto host = [&](const std::string& inside) { return mount.HostPath(inside); };
    fs::create_directory(host("Big"));
    for (int i = 0; i < 1100; ++i)
        WriteFile(host("Big/Track " + std::to_string(i * 7919 % 1100) + ".mp3"), "");
    for (const std::string& name : RootFileNames()) {
        base.contents[name] = "content of " + name;
        WriteFile(host(name), base.contents[name]);
    }
    for (const char* gone : {"gone 1.txt", "gone 2.txt"})
        WriteFile(host(gone), "soon deleted");
    fs::create_directory(host("Frag"));
    fs::create_directory(host("Data"));
    for (int i = 0; i < 1000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Frag/file number %04d with a longer name.mp3",
                      i * 7 % 1000);
        WriteFile(host(name), "");
        std::snprintf(name, sizeof name, "Data/d%04d.bin", 999 - i);
        base.contents[name] = std::string(100, static_cast<char>('a' + i % 26)) + name;
        WriteFile(host(name), base.contents[name]);
    }
    fs::create_directories(host("Albums/Rock/Live"));
    fs::create_directory(host("Albums/Rock 1")); // after Rock: the end of a name sorts first
    for (const char* file :
         {"Albums/Rock/b side.mp3", "Albums/Rock/A side.mp3", "Albums/Rock/Live/2.mp3",
          "Albums/Rock/Live/10.mp3", "Albums/Rock/Live/1.mp3", "Albums/cover.jpg"}) {
        base.contents[file] = std::string("bytes of ") + file;
        WriteFile(host(file), base.contents[file]);
    }
    // Deleted entries: exfat-fuse clears their in-use bits and leaves them in the tables.
    for (const char* gone : {"gone 1.txt", "gone 2.txt"})
        fs::remove(host(gone));
    for (int i = 0; i < 1100; i += 22)
        fs::remove(host("Big/Track " + std::to_string(i) + ".mp3"));
    return true;
}

bool ListBase(BaseVolume& base, const std::string& mountFolder) {
    ExfatMount mount(base.image, mountFolder, true);
    if (!mount.Mounted()) {
        base.problem = mount.Reason();
        return false;
    }
    for (const char* folder : kFolders) {
        std::vector<Listed>& listing = base.listings[folder];
        for (const std::string& name : mount.List(folder)) {
            const std::string inside = *folder ? std::string(folder) + "/" + name : name;
            listing.push_back({name, std::filesystem::is_directory(mount.HostPath(inside))});
        }
    }
    return true;
}

// Made on first use and kept for every suite below (gone with the program).
std::unique_ptr<BaseVolume> g_volume;

void MakeBase() {
    g_volume = std::make_unique<BaseVolume>();
    g_base = g_volume.get();
    BaseVolume& base = *g_base;
    base.dir = std::make_unique<TempDir>();
    base.image = base.dir->File("base.img");
    const std::string mountFolder = base.dir->File("mnt");
    std::filesystem::create_directory(mountFolder);
    ExfatImage image(base.image);
    if (!image.Format(16384, 4, "MUSIC")) {
        base.problem = "mkfs.exfat failed: " + image.lastOutput;
        return;
    }
    if (!Fill(base, mountFolder) || !ListBase(base, mountFolder))
        return;
    base.bytes = ReadImage(base.image);
    base.scan = ScanExfat(base.bytes);
    if (!base.scan.ok)
        base.problem = base.scan.problem;
}

class ExfatSortTest : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_EXFAT_TOOLS();
        if (!g_base)
            MakeBase();
        ASSERT_TRUE(g_base && g_base->problem.empty()) << (g_base ? g_base->problem : "");
        work = g_base->dir->File(std::string("work-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".img");
        WriteImage(work, g_base->bytes);
    }
    void TearDown() override {
        if (!work.empty())
            std::filesystem::remove(work);
    }
    std::string work;
};

// The volume holds what the tests are about.
void ExpectTheCases() {
    const ExfatScan& scan = g_base->scan;
    size_t runs = 0, fragmented = 0, deleted = 0, multiCluster = 0;
    for (const auto& [first, table] : scan.tables) {
        runs += table.noFatChain && table.clusters.size() > 8;
        fragmented += !table.noFatChain && table.fragmented && table.clusters.size() > 8;
        deleted += table.deletedEntries;
        multiCluster += table.clusters.size() > 1;
    }
    EXPECT_GE(runs, 1u) << "a folder of 1,000+ entries in one run of clusters";
    EXPECT_GE(fragmented, 1u) << "a folder of 1,000+ entries in scattered clusters";
    EXPECT_GE(deleted, 50u);
    EXPECT_GE(multiCluster, 3u) << "the root, Big, Frag and Data span several clusters";
    EXPECT_EQ(g_base->listings.at("Big").size(), 1050u);
    EXPECT_EQ(g_base->listings.at("Frag").size(), 1000u);
}

struct SortCase {
    const char* label;
    std::vector<std::string> options;
    Rules rules;
};

const SortCase kSortCases[] = {
    {"Default", {}, {true, "first"}},
    {"DescendingFoldersLast", {"--order", "desc", "--folders", "last"}, {false, "last"}},
    {"Mixed", {"--folders", "mixed"}, {true, "mixed"}},
    // No short names on exFAT: a short-name sort orders by the long names.
    {"ByShortFallsBackToLongNames", {"--by", "short"}, {true, "first"}},
};

// Sorts work (a copy of the volume) and checks everything that must hold afterwards.
void CheckSort(const std::string& work, const SortCase& c) {
    std::vector<std::string> args{"sort", work, "-R"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandResult sorted = Cli(args);
    ASSERT_EQ(sorted.status, 0) << sorted.output;

    const CommandResult fsck = ExfatImage(work).Check();
    EXPECT_EQ(fsck.status, 0) << fsck.output;

    // Every table holds the same sets, byte for byte, then zeros; the deleted ones are gone
    // and the root's first entries (label, bitmap, up-case table) stay where they were.
    const std::vector<uint8_t> after = ReadImage(work);
    const ExfatScan scan = ScanExfat(after);
    ASSERT_TRUE(scan.ok) << scan.problem;
    ASSERT_EQ(scan.tables.size(), g_base->scan.tables.size());
    for (const auto& [first, before] : g_base->scan.tables) {
        SCOPED_TRACE("table at cluster " + std::to_string(first));
        ASSERT_TRUE(scan.tables.count(first));
        const ExfatTableScan& table = scan.tables.at(first);
        std::vector<std::string> setsBefore = before.sets, setsAfter = table.sets;
        std::sort(setsBefore.begin(), setsBefore.end());
        std::sort(setsAfter.begin(), setsAfter.end());
        EXPECT_TRUE(setsBefore == setsAfter);
        EXPECT_EQ(table.deletedEntries, 0u);
        EXPECT_TRUE(table.zeroTail);
    }
    const ExfatTableScan& rootBefore = g_base->scan.tables.begin()->second;
    const uint32_t root = g_base->scan.tables.begin()->first;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(scan.tables.at(root).sets[i], rootBefore.sets[i]) << "critical entry " << i;
    EXPECT_TRUE(RangesInside(DifferingRanges(g_base->bytes, after), g_base->scan.AllClusters()))
        << DescribeRanges(DifferingRanges(g_base->bytes, after));

    // A repeated sort finds nothing to do and writes nothing.
    const CommandResult again = Cli(args);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("0 folders written"), std::string::npos) << again.output;
    EXPECT_TRUE(ReadImage(work) == after);

    const std::string mountFolder = g_base->dir->File("mnt");
    ExfatMount mount(work, mountFolder, true);
    ASSERT_TRUE(mount.Mounted()) << mount.Reason();
    for (const char* folder : kFolders) {
        SCOPED_TRACE(std::string("folder /") + folder);
        EXPECT_EQ(mount.List(folder), Expected(g_base->listings.at(folder), c.rules));
    }
    for (const auto& [file, content] : g_base->contents)
        EXPECT_EQ(ReadText(mount.HostPath(file)), content) << file;
}

// A sort killed at a device write is rolled back byte for byte: the roll-back finds every table
// of the journal among the volume's folders (one in a run of clusters without a FAT chain, one
// scattered, the nested ones).
TEST_F(ExfatSortTest, AKilledSortIsRolledBack) {
    for (const int n : {1, 3, 8}) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        WriteImage(work, g_base->bytes);
        const CommandResult killed = RunCliWithFault(
            "pwrite64:signal=KILL:when=" + std::to_string(n), {"sort", work, "-R"}, "pwrite64");
        EXPECT_NE(killed.status, 0) << killed.output;
        const CommandResult recovered = Cli({"recover", work});
        EXPECT_EQ(recovered.status, 0) << recovered.output;
        EXPECT_NE(recovered.output.find("Rolled back"), std::string::npos) << recovered.output;
        EXPECT_TRUE(ReadImage(work) == g_base->bytes);
    }
}

TEST_F(ExfatSortTest, EveryOrderListsByItsRulesAndNothingElseChanges) {
    ExpectTheCases();
    for (const SortCase& c : kSortCases) {
        SCOPED_TRACE(c.label);
        WriteImage(work, g_base->bytes);
        CheckSort(work, c);
    }
}

TEST_F(ExfatSortTest, InfoListAndDumpShowTheVolume) {
    const CommandResult info = Cli({"info", work});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("File System: exFAT"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Volume Name: MUSIC"), std::string::npos) << info.output;
    const CommandResult list = Cli({"list", work, "Albums/Rock"});
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("File system: exFAT"), std::string::npos);
    EXPECT_NE(list.output.find("b side.mp3"), std::string::npos) << list.output;
    const CommandResult dump = Cli({"dump", work, "/"});
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("[up-case table]"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("Directory table is in 2 cluster(s)"), std::string::npos)
        << dump.output;
}

// --- Damaged volumes ---

uint32_t Le32(const std::vector<uint8_t>& b, uint64_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Layout {
    uint64_t sector, cluster, fat, heap;
    uint64_t Offset(uint32_t c) const { return heap + (c - 2) * cluster; }
};

Layout LayoutOf(const std::vector<uint8_t>& b) {
    const uint64_t sector = uint64_t{1} << b[108];
    return {sector, sector << b[109], Le32(b, 80) * sector, Le32(b, 88) * sector};
}

// The File entry of the set whose name starts with name (found by its first File Name entry,
// which follows the File and Stream Extension entries).
uint64_t FindFileEntry(const std::vector<uint8_t>& b, const std::string& name) {
    const std::u16string units = ToUtf16(name).substr(0, 15);
    std::string pattern;
    for (char16_t u : units) {
        pattern += static_cast<char>(u & 0xFF);
        pattern += static_cast<char>(u >> 8);
    }
    for (const ByteRange& range : g_base->scan.AllClusters()) {
        for (uint64_t at = range.begin; at < range.end; at += 32) {
            if (b[at] == 0xC1 && std::equal(pattern.begin(), pattern.end(), b.begin() + at + 2))
                return at - 64;
        }
    }
    return 0;
}

void Put32(std::vector<uint8_t>& b, uint64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The first cluster of the root's up-case table.
uint32_t UpcaseCluster(const std::vector<uint8_t>& b) {
    const Layout l = LayoutOf(b);
    const uint64_t root = l.Offset(Le32(b, 96));
    for (uint64_t at = root; at < root + l.cluster; at += 32)
        if (b[at] == 0x82)
            return Le32(b, at + 20);
    return 0;
}

// Gives the set at file a checksum that matches its bytes again (rotate right and add, the
// checksum field left out).
void FixSetChecksum(std::vector<uint8_t>& b, uint64_t file) {
    uint16_t sum = 0;
    for (size_t i = 0; i < 32u * (1 + b[file + 1]); ++i)
        if (i != 2 && i != 3)
            sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b[file + i]);
    b[file + 2] = static_cast<uint8_t>(sum);
    b[file + 3] = static_cast<uint8_t>(sum >> 8);
}

struct Damage {
    const char* label;
    void (*apply)(std::vector<uint8_t>& image);
    const char* message;
};

const Damage kDamages[] = {
    {"BootChecksum", [](std::vector<uint8_t>& b) { b[120] ^= 0xFF; }, "boot region checksum"},
    {"SetChecksum", [](std::vector<uint8_t>& b) { b[FindFileEntry(b, "zeta.txt") + 8] ^= 1; },
     "bad set checksum"},
    {"SecondaryCountPastTheTable",
     [](std::vector<uint8_t>& b) { b[FindFileEntry(b, "d0000.bin") + 1] = 255; },
     "run past the end of the table"},
    {"LoopingChain",
     [](std::vector<uint8_t>& b) {
         const Layout l = LayoutOf(b);
         const uint32_t first = Le32(b, FindFileEntry(b, "Frag") + 32 + 20);
         uint32_t last = first;
         while (Le32(b, l.fat + 4 * last) != 0xFFFFFFFF)
             last = Le32(b, l.fat + 4 * last);
         for (int i = 0; i < 4; ++i)
             b[l.fat + 4 * last + i] = static_cast<uint8_t>(first >> (8 * i));
     },
     "loops back"},
    {"UpcaseChecksum",
     [](std::vector<uint8_t>& b) { b[LayoutOf(b).Offset(UpcaseCluster(b)) + 200] ^= 0x01; },
     "checksum does not match"},
    // A folder whose sound set names the up-case table's cluster as its one-cluster table:
    // sorting it must not write over the table.
    {"FolderOverTheUpcaseTable",
     [](std::vector<uint8_t>& b) {
         const uint64_t file = FindFileEntry(b, "Albums");
         const uint64_t stream = file + 32;
         b[stream + 1] |= 0x02; // no FAT chain
         Put32(b, stream + 20, UpcaseCluster(b));
         for (uint64_t length : {stream + 8, stream + 24}) {
             Put32(b, length, 4096);
             Put32(b, length + 4, 0);
         }
         FixSetChecksum(b, file);
     },
     "holds the volume's up-case table"},
};

TEST_F(ExfatSortTest, DamagedVolumesAreRefusedWithNothingWritten) {
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.label);
        std::vector<uint8_t> damaged = g_base->bytes;
        damage.apply(damaged);
        ASSERT_FALSE(damaged == g_base->bytes);
        WriteImage(work, damaged);
        const CommandResult sorted = Cli({"sort", work, "-R", "--order", "desc"});
        EXPECT_EQ(sorted.status, 1) << sorted.output;
        EXPECT_NE(sorted.output.find(damage.message), std::string::npos) << sorted.output;
        EXPECT_TRUE(ReadImage(work) == damaged);
    }
}

} // namespace
