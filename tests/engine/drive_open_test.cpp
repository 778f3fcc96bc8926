// The open sequence on good and damaged volumes: hints, statistics, and a clear refusal that
// leaves the volume untouched for every kind of damage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>

#include "engine/drive.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

// Keeps every hint with its value in arrival order, so tests compare whole sequences and not just
// the last position.
struct Recorder : DriveObserver {
    std::vector<std::pair<ViewHint, uint32_t>> hints;
    void OnUpdate(ViewHint hint, uint32_t value) override { hints.emplace_back(hint, value); }
};

// Where things are on the small test volume: learnt by opening it once.
struct Layout {
    uint32_t bytesPerSector, sectorsPerCluster, clusterCount, reserved;
    // Byte offset of the root area: its first sector times the sector size.
    uint64_t rootTableOffset;  // FAT-16 root area
    uint32_t folderA, folderB; // first clusters
    // Each is the table's offset plus the distance of slots[0] from the start of the loaded table.
    // That slot is the short entry only while the folder has no long-name slots.
    uint64_t entryA, entryB;   // byte offsets of their short entries
    // Converts a cluster to its first sector through the drive's own mapping, then to bytes.
    uint64_t ClusterOffset(const Drive& d, uint32_t c) const {
        return static_cast<uint64_t>(d.ClusterToSector(c)) * bytesPerSector;
    }
};

// SetUp formats a fresh image holding A, A/B and one file in B. It opens the image once to learn
// Layout, and that Drive goes out of scope before the test runs, which frees the lock so the
// test's own open can succeed.
class DamagedVolumeTest : public ::testing::Test {
public:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        image = std::make_unique<FatImage>(temp.File("small.img"));
        ASSERT_TRUE(image->Format({16, 8192, 512, 1, 512, 2, ""})) << image->lastOutput;
        ASSERT_TRUE(image->MakeDir("/A"));
        ASSERT_TRUE(image->MakeDir("/A/B"));
        ASSERT_TRUE(image->WriteFile("/A/B/song.mp3", "la la la"));
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image->Path())) << drive.GetErrorText();
        ASSERT_EQ(drive.GetFsType(), FsType::Fat16);
        layout.bytesPerSector = drive.Geometry().bytesPerSector;
        layout.sectorsPerCluster = drive.Geometry().sectorsPerCluster;
        layout.clusterCount = drive.Geometry().clusterCount;
        layout.reserved = drive.Geometry().reservedSectors;
        layout.rootTableOffset =
            static_cast<uint64_t>(drive.Geometry().rootDirSector) * drive.Geometry().bytesPerSector;
        // The root holds only A, so its first child is A.
        Directory* a = static_cast<Directory*>(drive.Root()->children[0].get());
        ASSERT_EQ(a->longName, "A\\");
        Directory* b = nullptr;
        // Scans all of A's children and keeps the last Folder; the assertion below stops the test
        // if none is found.
        for (auto& c : a->children)
            if (c->kind == EntryKind::Folder)
                b = static_cast<Directory*>(c.get());
        ASSERT_NE(b, nullptr);
        layout.folderA = a->firstCluster;
        layout.folderB = b->firstCluster;
        layout.entryA = layout.rootTableOffset + (a->slots[0] - drive.Root()->table.data());
        layout.entryB =
            layout.ClusterOffset(drive, a->firstCluster) + (b->slots[0] - a->table.data());
        // Start of A's first cluster, the region the truncation and garbage cases aim at.
        clusterAOffset = layout.ClusterOffset(drive, a->firstCluster);
    }

    // Writes the value little-endian, the byte order of FAT fields, straight into the image file.
    void Put16(uint64_t offset, uint16_t value) {
        uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        ASSERT_TRUE(image->WriteBytes(offset, bytes, 2));
    }
    // FAT-16 entries are two bytes each and the first FAT starts after the reserved sectors, so
    // only the first FAT copy is patched.
    uint64_t FatEntry(uint32_t cluster) const {
        return static_cast<uint64_t>(layout.reserved) * layout.bytesPerSector + cluster * 2ull;
    }

    TempDir temp;
    std::unique_ptr<FatImage> image;
    Layout layout{};
    uint64_t clusterAOffset = 0;
};

struct DamageCase {
    const char* name;
    std::function<void(DamagedVolumeTest&)> damage;
    // Compared with rfind from position 0, so only a prefix has to match.
    const char* expectedStart; // start of the error text; nullptr: the open must succeed
    const char* expectedCause; // text the error must hold, or nullptr
};

// Lets gtest print the case name instead of a byte dump when it shows a parameter.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

class DamageTest : public DamagedVolumeTest, public ::testing::WithParamInterface<DamageCase> {};

// The boot-sector cases patch standard FAT fields at fixed offsets: 11 for bytes per sector, 19
// for the 16-bit total sector count, 22 for sectors per FAT. The folder cases patch the
// first-cluster word at offset 26 of a short entry, or the FAT entry of A's first cluster. In the
// last case that entry only ends the chain early, and the open must still succeed.
const DamageCase kDamages[] = {
    {"ZeroBootSector",
     [](DamagedVolumeTest& t) {
         std::vector<uint8_t> zeros(512, 0);
         t.image->WriteBytes(0, zeros.data(), zeros.size());
     },
     "Unknown or unsupported file system.", nullptr},
    {"RandomBootSector",
     [](DamagedVolumeTest& t) {
         // A fixed seed keeps the random boot sector the same on every run.
         std::mt19937 random(7);
         std::vector<uint8_t> bytes(512);
         for (auto& b : bytes)
             b = static_cast<uint8_t>(random());
         t.image->WriteBytes(0, bytes.data(), bytes.size());
     },
     "Unknown or unsupported file system.", nullptr},
    {"DataAreaBeyondEnd", [](DamagedVolumeTest& t) { t.Put16(19, 40); },
     "Unknown or unsupported file system.", nullptr},
    {"FatLargerThanVolume", [](DamagedVolumeTest& t) { t.Put16(22, 0xFFFF); },
     "Unknown or unsupported file system.", nullptr},
    {"SectorsSmallerThan512", [](DamagedVolumeTest& t) { t.Put16(11, 256); },
     "Unknown or unsupported file system.", nullptr},
    {"TruncatedInsideFat",
     [](DamagedVolumeTest& t) { ASSERT_EQ(truncate(t.image->Path().c_str(), 4 * 512 + 100), 0); },
     "Unknown or unsupported file system.", nullptr},
    {"TruncatedInsideDirectory",
     [](DamagedVolumeTest& t) {
         // Cuts the image 100 bytes into A's first cluster, so the table can be read only in part.
         ASSERT_EQ(truncate(t.image->Path().c_str(), static_cast<off_t>(t.clusterAOffset + 100)),
                   0);
     },
     "Unknown or unsupported file system.", nullptr},
    {"DirectoryChainLoops",
     [](DamagedVolumeTest& t) { t.Put16(t.FatEntry(t.layout.folderA), t.layout.folderA); },
     R"(Can't load directory table for \"A\\".)", "loops"},
    {"FolderClusterOutOfRange", [](DamagedVolumeTest& t) { t.Put16(t.layout.entryA + 26, 0xFFF0); },
     R"(Can't load directory table for \"A\\".)", "outside the data area"},
    {"FolderClusterZero", [](DamagedVolumeTest& t) { t.Put16(t.layout.entryA + 26, 0); },
     R"(Can't load directory table for \"A\\".)", "outside the data area"},
    {"FolderCrossLinkedToItsParent",
     [](DamagedVolumeTest& t) {
         // B's entry now points at A's first cluster, which is already loaded as A's table; the
         // open must report this as a cross-link.
         t.Put16(t.layout.entryB + 26, static_cast<uint16_t>(t.layout.folderA));
     },
     R"(Can't load directory table for \"B\\".)", "cross-linked"},
    {"FatEntryOutOfRangeEndsTheChain",
     [](DamagedVolumeTest& t) { t.Put16(t.FatEntry(t.layout.folderA), 0xFFF0); }, nullptr, nullptr},
};

// The damage goes in before the snapshot, so the comparison at the end checks only that the open
// and the close wrote nothing.
TEST_P(DamageTest, RefusedClearlyAndLeftUntouched) {
    GetParam().damage(*this);
    const std::vector<uint8_t> before = image->Bytes();
    Drive drive;
    const bool opened = OpenImage(drive, image->Path());
    if (GetParam().expectedStart) {
        EXPECT_FALSE(opened);
        // rfind from position 0 returning 0 means the text starts with the expected prefix.
        EXPECT_EQ(drive.GetErrorText().rfind(GetParam().expectedStart, 0), 0u)
            << drive.GetErrorText();
        if (GetParam().expectedCause) {
            EXPECT_NE(drive.GetErrorText().find(GetParam().expectedCause), std::string::npos)
                << drive.GetErrorText();
        }
        // A refused open leaves no trace: no root, an unknown file system type and zero clusters.
        EXPECT_FALSE(drive.IsOpen());
        EXPECT_EQ(drive.Root(), nullptr);
        EXPECT_EQ(drive.GetFsType(), FsType::Unknown);
        EXPECT_EQ(drive.Geometry().clusterCount, 0u);
    } else {
        EXPECT_TRUE(opened) << drive.GetErrorText();
    }
    // Called after a failed open too, where it must also write nothing.
    drive.CloseDisk();
    EXPECT_TRUE(DifferingRanges(before, image->Bytes()).empty());
}

// Names each instance after its case, so a failure names the damage, as in ZeroBootSector.
INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Twenty seeds overwrite A's first cluster with random bytes. Each open may succeed or fail, but a
// failure must be a directory-load error, and no run may change the image.
TEST_F(DamagedVolumeTest, GarbageTablesNeverCrashOrWrite) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> garbage(layout.bytesPerSector * layout.sectorsPerCluster);
        for (auto& b : garbage)
            b = static_cast<uint8_t>(random());
        // Each seed overwrites the same whole cluster, so a run sees only its own garbage there.
        ASSERT_TRUE(image->WriteBytes(clusterAOffset, garbage.data(), garbage.size()));
        const std::vector<uint8_t> before = image->Bytes();
        Drive drive;
        if (!OpenImage(drive, image->Path())) {
            EXPECT_EQ(drive.GetErrorText().rfind("Can't load directory table", 0), 0u)
                << drive.GetErrorText();
        }
        drive.CloseDisk();
        EXPECT_TRUE(DifferingRanges(before, image->Bytes()).empty()) << "seed " << seed;
    }
}

// Both a path that does not exist and a folder are refused, and the text names the device path
// before the cause.
TEST(DriveOpenTest, MissingPathAndFolderAreRefusedWithTheDevicePath) {
    TempDir temp;
    for (const std::string& path : {temp.File("no-such.img"), temp.Path()}) {
        Drive drive;
        EXPECT_FALSE(OpenImage(drive, path));
        EXPECT_EQ(drive.GetErrorText().rfind("Can't open drive " + path + ".\n\nCause: ", 0), 0u)
            << drive.GetErrorText();
        EXPECT_FALSE(drive.IsOpen());
    }
}

TEST(DriveOpenTest, ImagesTooShortForABootSectorAreRefused) {
    TempDir temp;
    const std::string path = temp.File("short.img");
    // Zero bytes and one byte short of a 512-byte sector both fail at the boot-sector read, with
    // the same cause.
    for (size_t size : {size_t{0}, size_t{511}}) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << std::string(size, '\xEB');
        }
        Drive drive;
        EXPECT_FALSE(OpenImage(drive, path));
        EXPECT_EQ(drive.GetErrorText(), "Can't read boot sector.\n\nCause: Input/output error")
            << size;
        EXPECT_FALSE(drive.IsOpen());
        EXPECT_EQ(drive.GetFsType(), FsType::Unknown);
    }
}

// Root passes file permission checks, so the refusal could not happen under it.
TEST(DriveOpenTest, UnreadableImageIsRefused) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open any file; the permission check needs an ordinary user";
    TempDir temp;
    FatImage image(temp.File("locked.img"));
    RAVELIN_REQUIRE_FAT_TOOLS();
    ASSERT_TRUE(image.Format({12, 1440, 512, 0, 0, 2, ""}));
    // 0400 keeps read access. The refusal therefore shows that OpenImage needs write access too,
    // as the 0444 case further down also shows.
    chmod(image.Path().c_str(), 0400);
    Drive drive;
    EXPECT_FALSE(OpenImage(drive, image.Path()));
    EXPECT_NE(drive.GetErrorText().find("Permission denied"), std::string::npos);
}

// Covers the hint sequence of an open and a close, the statistics of a flat volume, and an open on
// a drive that is already open.
TEST(DriveOpenTest, HintsStatisticsAndSecondOpen) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir temp;
    FatImage image(temp.File("flat.img"));
    ASSERT_TRUE(image.Format({12, 1440, 512, 0, 0, 2, ""}));
    ASSERT_TRUE(image.WriteFile("/ONE.MP3", "1"));
    Drive drive;
    Recorder recorder;
    drive.AddObserver(&recorder);
    ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
    using H = ViewHint;
    // The exact sequence for this image; any added, dropped or reordered hint fails the
    // comparison.
    const std::vector<std::pair<ViewHint, uint32_t>> expected{
        {H::ResetProgress, 0},
        {H::SetProgress, 16},
        {H::SetProgress, 32},
        {H::SetProgress, 48},
        {H::SetProgress, 64},
        {H::ResetProgress, 0},
        {H::SetProgress, 80},
        {H::SetProgress, 96},
        {H::SetProgressColour, kProgressColourLoading},
        {H::SetProgress, 0},
        {H::SetProgressColour, kProgressColourDone},
        {H::SetProgress, 128}};
    EXPECT_EQ(recorder.hints, expected);
    // No folders: the root is both the deepest and the biggest directory.
    EXPECT_EQ(drive.Statistics().deepestLevel, 0);
    // Statistics paths are the image path plus "/" for the root.
    EXPECT_EQ(drive.Statistics().deepestPath, image.Path() + "/");
    EXPECT_EQ(drive.Statistics().biggestPath, image.Path() + "/");
    EXPECT_EQ(drive.Statistics().biggestCount, 1);

    recorder.hints.clear();
    // other.img was never created, yet the call succeeds and sends no hints: while a volume is
    // open, a further open is expected to do nothing.
    EXPECT_TRUE(OpenImage(drive, temp.File("other.img")));
    EXPECT_TRUE(recorder.hints.empty());

    drive.CloseDisk();
    // Closing steps the progress down in quarters and then resets it.
    const std::vector<std::pair<ViewHint, uint32_t>> closing{{H::SetProgress, 100},
                                                             {H::SetProgress, 75},
                                                             {H::SetProgress, 50},
                                                             {H::SetProgress, 25},
                                                             {H::ResetProgress, 0}};
    EXPECT_EQ(recorder.hints, closing);
    EXPECT_FALSE(drive.IsOpen());
    // The recorder is declared after the drive and so is destroyed first; removing it here keeps
    // the drive from holding a pointer to it.
    drive.RemoveObserver(&recorder);
}

// The lock stays with the first Drive until CloseDisk. The error names the device as the image
// path with "/" added.
TEST(DriveOpenTest, SecondOpenOfALockedImageIsRefusedAsBusy) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir temp;
    FatImage image(temp.File("busy.img"));
    ASSERT_TRUE(image.Format({12, 1440, 512, 0, 0, 2, ""}));
    Drive first, second;
    ASSERT_TRUE(OpenImage(first, image.Path())) << first.GetErrorText();
    EXPECT_FALSE(OpenImage(second, image.Path()));
    EXPECT_EQ(
        second.GetErrorText().rfind("Can't get exclusive lock on disk " + image.Path() + "/.", 0),
        0u)
        << second.GetErrorText();
    first.CloseDisk();
    // CloseDisk released the lock, so the second Drive now opens.
    EXPECT_TRUE(OpenImage(second, image.Path())) << second.GetErrorText();
}

TEST(DriveOpenTest, ReadOnlyOpenReadsLocksAndRefusesEveryWrite) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir temp;
    FatImage image(temp.File("readonly.img"));
    ASSERT_TRUE(image.Format({16, 8192, 512, 1, 512, 2, ""}));
    ASSERT_TRUE(image.MakeDir("/Album"));
    ASSERT_TRUE(image.WriteFile("/Album/b.mp3", "b"));
    ASSERT_TRUE(image.WriteFile("/Album/a.mp3", "a"));
    const std::vector<uint8_t> before = image.Bytes();

    Drive drive;
    // The second argument is the prefix that the statistics paths and the lock message show, here
    // the image path with "/".
    ASSERT_TRUE(drive.OpenDisk(image.Path(), image.Path() + "/", DriveAccess::ReadOnly))
        << drive.GetErrorText();
    EXPECT_TRUE(drive.IsReadOnly());
    // The descriptor itself cannot write.
    EXPECT_EQ(fcntl(drive.Device().Descriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
    // The lock applies to a reader too.
    Drive other;
    EXPECT_FALSE(OpenImage(other, image.Path()));
    EXPECT_EQ(other.GetErrorText().rfind("Can't get exclusive lock on disk", 0), 0u)
        << other.GetErrorText();

    auto* album = static_cast<Directory*>(drive.Root()->children[0].get());
    std::reverse(album->children.begin(), album->children.end());
    // Rebuilding the table in memory still succeeds; only the writes to the device are refused.
    ASSERT_TRUE(album->RebuildTable(false));
    EXPECT_FALSE(drive.SaveDirectory(album));
    EXPECT_EQ(drive.GetErrorText(), R"(Can't save directory table for \"Album\\".)"
                                    "\n\nCause: Read-only file system");
    ASSERT_TRUE(drive.Root()->RebuildTable(false));
    EXPECT_FALSE(drive.SaveRootDirectory());
    EXPECT_EQ(drive.GetErrorText(),
              "Can't save root directory table.\n\nCause: Read-only file system");
    drive.CloseDisk();
    // The read-only state ends with the close.
    EXPECT_FALSE(drive.IsReadOnly());
    EXPECT_TRUE(DifferingRanges(before, image.Bytes()).empty());

    // A file the user may not write opens read-only, and read-write is refused.
    if (geteuid() != 0) {
        // 0444 removes write access for the owner as well.
        ASSERT_EQ(chmod(image.Path().c_str(), 0444), 0);
        EXPECT_TRUE(drive.OpenDisk(image.Path(), image.Path() + "/", DriveAccess::ReadOnly))
            << drive.GetErrorText();
        drive.CloseDisk();
        // A read-write open of the same file is refused.
        EXPECT_FALSE(OpenImage(drive, image.Path()));
    }
}

TEST(DriveOpenTest, RootTailBytesBeyondTheDeclaredEntriesStayOnDisk) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir temp;
    FatImage image(temp.File("tail.img"));
    ASSERT_TRUE(image.Format({16, 8192, 512, 1, 512, 2, ""}));
    ASSERT_TRUE(image.WriteFile("/B.MP3", "b"));
    ASSERT_TRUE(image.WriteFile("/A.MP3", "a"));
    uint64_t rootOffset = 0;
    {
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
        rootOffset =
            static_cast<uint64_t>(drive.Geometry().rootDirSector) * drive.Geometry().bytesPerSector;
    }
    // 500 declared entries: the 32 root sectors end in 12 slots that belong to no entry.
    const uint8_t entries[2] = {500 & 0xFF, 500 >> 8};
    ASSERT_TRUE(image.WriteBytes(17, entries, 2));
    const std::vector<uint8_t> tail(12 * 32, 0xA5);
    // The 12 tail slots get a marker, so any write to them shows up.
    ASSERT_TRUE(image.WriteBytes(rootOffset + 500 * 32, tail.data(), tail.size()));
    const std::vector<uint8_t> before = image.Bytes();

    Drive drive;
    ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
    // 16000 bytes round up to 32 whole sectors.
    EXPECT_EQ(drive.Geometry().rootDirSectors, 32u);
    EXPECT_EQ(drive.Root()->capacity, 500u);
    // Table order, with B.MP3 first because it was written first.
    ASSERT_EQ(EngineNames(*drive.Root()), (std::vector<std::string>{"B.MP3", "A.MP3"}));
    std::reverse(drive.Root()->children.begin(), drive.Root()->children.end());
    ASSERT_TRUE(drive.Root()->RebuildTable(false));
    ASSERT_TRUE(drive.SaveRootDirectory()) << drive.GetErrorText();
    drive.CloseDisk();

    const std::vector<uint8_t> after = image.Bytes();
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), after.begin() + rootOffset + 500 * 32));
    // Changes are allowed only in the first 500 slots of the root; the tail lies outside that
    // range and must read back unchanged.
    const std::vector<ByteRange> root{{rootOffset, rootOffset + 500 * 32}};
    EXPECT_TRUE(RangesInside(DifferingRanges(before, after), root))
        << DescribeRanges(DifferingRanges(before, after));
    // A read-only reopen confirms the new order reached the device.
    ASSERT_TRUE(drive.OpenDisk(image.Path(), image.Path() + "/", DriveAccess::ReadOnly));
    EXPECT_EQ(EngineNames(*drive.Root()), (std::vector<std::string>{"A.MP3", "B.MP3"}));
}

TEST(DriveOpenTest, TreeWalkProgressStaysOnScaleAndFindsDeepestAndBiggest) {
    RAVELIN_REQUIRE_FAT_TOOLS();
    TempDir temp;
    FatImage image(temp.File("deep.img"));
    ASSERT_TRUE(image.Format({12, 1440, 512, 0, 0, 2, ""}));
    for (const char* folder : {"/A", "/A/B", "/A/B/C", "/A/B/C/D", "/A/B/C/D/E"})
        ASSERT_TRUE(image.MakeDir(folder));
    for (const char* file : {"/A/B/1.MP3", "/A/B/2.MP3", "/A/B/3.MP3"})
        ASSERT_TRUE(image.WriteFile(file, "x"));
    Drive drive;
    Recorder recorder;
    drive.AddObserver(&recorder);
    ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
    // After the colour change to "loading": one position per new depth, depth x scale, the
    // scale shrinking to 128 / depth whenever depth x scale would pass 128 (25 at depth 5).
    std::vector<uint32_t> walk;
    bool loading = false;
    for (auto [hint, value] : recorder.hints) {
        if (hint == ViewHint::SetProgressColour)
            loading = value == kProgressColourLoading;
        else if (loading && hint == ViewHint::SetProgress)
            walk.push_back(value);
    }
    // Trace: depth 1 at scale 128 gives 128. Depth 2 would give 256, so the scale becomes 64 and
    // the position 128. Depth 3 would give 192, so 128/3 rounds down to 42 and gives 126. Depth 4
    // would give 168, so the scale is 32 and the position 128. Depth 5 would give 160, so the
    // scale is 25 and the position 125.
    EXPECT_EQ(walk, (std::vector<uint32_t>{0, 128, 128, 126, 128, 125}));
    EXPECT_EQ(drive.Statistics().deepestLevel, 5);
    EXPECT_EQ(drive.Statistics().deepestPath, image.Path() + "/A\\B\\C\\D\\E\\");
    EXPECT_EQ(drive.Statistics().biggestCount, 6); // B: ".", "..", C and three files
    EXPECT_EQ(drive.Statistics().biggestPath, image.Path() + "/A\\B\\");
    drive.RemoveObserver(&recorder);
}

TEST_F(DamagedVolumeTest, SaveRefusalsAndFailuresLeaveClearTexts) {
    const std::vector<uint8_t> before = image->Bytes();
    // Finds B the same way SetUp does, but on the Drive of each block.
    auto folderB = [](Drive& drive) {
        auto* a = static_cast<Directory*>(drive.Root()->children[0].get());
        for (auto& c : a->children)
            if (c->kind == EntryKind::Folder)
                return static_cast<Directory*>(c.get());
        return static_cast<Directory*>(nullptr);
    };
    const std::string savingB = R"(Can't save directory table for \"B\\".)"
                                "\n\nCause: ";
    {
        // A table that outgrew its chain is refused with a cause, and the volume stays open.
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image->Path())) << drive.GetErrorText();
        Directory* b = folderB(drive);
        ASSERT_NE(b, nullptr);
        // Doubles both the slot capacity and the table bytes, which is more than B's cluster chain
        // holds, so the save must refuse rather than write past the chain.
        b->ResizeTable(b->capacity * 2, b->table.size() * 2);
        EXPECT_FALSE(drive.SaveDirectory(b));
        EXPECT_EQ(drive.GetErrorText().rfind(savingB, 0), 0u) << drive.GetErrorText();
        EXPECT_NE(drive.GetErrorText().find("no longer fits"), std::string::npos);
        EXPECT_TRUE(drive.IsOpen());

        // A chain that no longer matches the loaded table is not written either.
        Directory* a = static_cast<Directory*>(drive.Root()->children[0].get());
        // Zeroes the two bytes of A's first FAT-16 entry in memory only, marking that cluster
        // free; the image itself is not touched.
        drive.Fat().Whole()[a->firstCluster * 2] = 0;
        drive.Fat().Whole()[a->firstCluster * 2 + 1] = 0;
        EXPECT_FALSE(drive.SaveDirectory(a));
        EXPECT_NE(drive.GetErrorText().find("no longer matches"), std::string::npos)
            << drive.GetErrorText();
        EXPECT_TRUE(drive.IsOpen());
    }
    {
        // A failed recursive save of a sub-folder closes the volume; one of the root does not.
        Drive drive;
        // Opened read-only, so every save fails at the device.
        ASSERT_TRUE(drive.OpenDisk(image->Path(), image->Path() + "/", DriveAccess::ReadOnly));
        EXPECT_FALSE(drive.SaveDirectoryTree(drive.Root()));
        EXPECT_EQ(drive.GetErrorText().rfind("Can't save root directory table.", 0), 0u);
        EXPECT_TRUE(drive.IsOpen());
        // A failed save of B closes the whole volume and leaves no root, while the failed root
        // save above kept it open.
        EXPECT_FALSE(drive.SaveDirectoryTree(folderB(drive)));
        EXPECT_EQ(drive.GetErrorText(), savingB + "Read-only file system");
        EXPECT_FALSE(drive.IsOpen());
        EXPECT_EQ(drive.Root(), nullptr);
    }
    // Neither block wrote anything to the image.
    EXPECT_TRUE(DifferingRanges(before, image->Bytes()).empty());
}

} // namespace

namespace {

// The program keeps a digest of each table, not a copy: a save reads the bytes it replaces
// from the device and refuses to overwrite a table that another program changed meanwhile.
TEST_F(DamagedVolumeTest, ATableChangedOnTheDeviceSinceTheOpenIsNotOverwritten) {
    Drive drive;
    ASSERT_TRUE(OpenImage(drive, image->Path())) << drive.GetErrorText();
    auto* a = static_cast<Directory*>(drive.Root()->children[0].get());
    Directory* b = nullptr;
    for (auto& c : a->children)
        if (c->kind == EntryKind::Folder)
            b = static_cast<Directory*>(c.get());
    ASSERT_NE(b, nullptr);
    // The song is B's last child.
    DirEntry* song = b->children.back().get();
    ASSERT_EQ(song->shortName, "SONG.MP3");
    // Right after the open, the table matches its digest.
    EXPECT_FALSE(b->TableChanged());
    const uint8_t tune[11] = {'T', 'U', 'N', 'E', ' ', ' ', ' ', ' ', 'M', 'P', '3'};
    // Changes only the loaded table, which TableChanged then reports.
    ASSERT_TRUE(song->WriteShortName(tune));
    EXPECT_TRUE(b->TableChanged());

    // Another program renames the song on the device.
    const uint64_t songOnDisk =
        layout.ClusterOffset(drive, layout.folderB) + (song->ShortEntry() - b->table.data());
    // Replaces the first character of the short name on the device, outside the Drive.
    const uint8_t other = 'Z';
    ASSERT_TRUE(image->WriteBytes(songOnDisk, &other, 1));
    const std::vector<uint8_t> changedByTheOther = image->Bytes();

    // The bytes read back no longer match the digest, so the save is refused.
    EXPECT_FALSE(drive.SaveDirectory(b));
    EXPECT_NE(drive.GetErrorText().find("no longer as it was read or last saved"),
              std::string::npos)
        << drive.GetErrorText();
    EXPECT_TRUE(drive.IsOpen());
    // Compared with the image after the other program's write, so this shows the refused save
    // changed nothing.
    EXPECT_TRUE(DifferingRanges(changedByTheOther, image->Bytes()).empty());
}

} // namespace
