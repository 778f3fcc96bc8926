// Opening, loading and saving real volumes made by mkfs.fat and filled with mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/drive.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

// One volume to test: how mkfs.fat formats the image, and which file system the drive must report
// for it.
struct VolumeCase {
    const char* name;
    FatFormat format;
    FsType expected;
};

// The cases cover every FAT width, both 512- and 4096-byte sectors, and volumes with and without a
// label.
const VolumeCase kVolumes[] = {
    {"Fat12Floppy", {12, 1440, 512, 0, 0, 2, "FLOPPY"}, FsType::Fat12},
    {"Fat16", {16, 32768, 512, 1, 512, 2, ""}, FsType::Fat16},
    {"Fat16Sector4096", {16, 65536, 4096, 1, 512, 2, ""}, FsType::Fat16},
    {"Fat32", {32, 65536, 512, 1, 0, 2, "MUSIC"}, FsType::Fat32},
    {"Fat32Sector4096", {32, 300000, 4096, 1, 0, 1, ""}, FsType::Fat32},
};

// gtest prints a parameter through this overload, so failures name the volume case instead of
// dumping its bytes.
void PrintTo(const VolumeCase& c, std::ostream* out) {
    *out << c.name;
}

// Long names with spaces, mixed case and non-Latin characters.
const char* const kAlbumFiles[] = {
    "03 - Third Song.mp3", "01 - First Song.mp3",  "Ünïcødé Straße.mp3",
    "日本語の歌.mp3",      "02 - second song.MP3", "Ελληνικά track.ogg",
};

// Each test gets its own image, formatted and filled in SetUp. files lists the paths of live
// files, and the save test reads each one back to check its content.
class VolumeTest : public ::testing::TestWithParam<VolumeCase> {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body too.
        if (!HaveFatTools())
            GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools (mmd, mcopy, mdir, mdel) are needed";
        image = std::make_unique<FatImage>(temp.File("volume.img"));
        ASSERT_TRUE(image->Format(GetParam().format)) << image->lastOutput;
        Fill();
    }

    // The content names its own file, so data read from the wrong file shows up.
    std::string Content(const std::string& name) { return "content of " + name + "\n"; }

    void Add(const std::string& file) {
        files.push_back(file);
        ASSERT_TRUE(image->WriteFile(file, Content(file))) << file << ": " << image->lastOutput;
    }

    // Six folders in all, counting the root: Music, Rock Albums, Live 1999, EMPTY and Big Folder.
    void Fill() {
        ASSERT_TRUE(image->MakeDir("/Music"));
        ASSERT_TRUE(image->MakeDir("/Music/Rock Albums"));
        ASSERT_TRUE(image->MakeDir("/Music/Rock Albums/Live 1999"));
        ASSERT_TRUE(image->MakeDir("/EMPTY"));
        for (const char* name : kAlbumFiles)
            Add(std::string("/Music/Rock Albums/") + name);
        Add("/Music/Rock Albums/Live 1999/Encore.mp3");
        Add("/Read Me.txt");
        // A big folder: its entries need several clusters, and the file data written between
        // directory growths makes its chain fragmented.
        ASSERT_TRUE(image->MakeDir("/Big Folder"));
        std::vector<std::string> hostFiles;
        // Seventy long names take many 32-byte slots, so the folder outgrows a small cluster.
        for (int i = 0; i < 70; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Track number %03d of the album.mp3", i);
            const std::string file = std::string("/Big Folder/") + name;
            files.push_back(file);
            // The files are written on the host first, so that one mcopy can copy them all.
            hostFiles.push_back(temp.File(name));
            std::ofstream(hostFiles.back(), std::ios::binary) << Content(file);
        }
        // One mcopy: the directory grows between file data clusters.
        ASSERT_TRUE(image->CopyIn(hostFiles, "/Big Folder")) << image->lastOutput;
        // A file added and then deleted leaves a deleted slot behind. It is dropped from files
        // because it no longer exists.
        Add("/deleted file.mp3");
        ASSERT_TRUE(image->Delete("/deleted file.mp3"));
        files.pop_back();
    }

    TempDir temp;
    std::unique_ptr<FatImage> image;
    std::vector<std::string> files;
};

// Folder long names carry a trailing backslash, so callers pass "Music\\". A match that is not a
// folder gives null, the same as no match.
Directory* Child(Directory* folder, const std::string& longName) {
    for (auto& child : folder->children)
        if (child->longName == longName)
            return child->kind == EntryKind::Folder ? static_cast<Directory*>(child.get())
                                                    : nullptr;
    return nullptr;
}

// Walks the parent links up to the root, dropping each name's trailing backslash: Rock Albums
// gives "/Music/Rock Albums", and the root itself gives "/".
std::string PathOf(const Directory* folder, const Directory* root) {
    std::string path;
    for (const DirEntry* e = folder; e && e != root; e = e->parent) {
        std::string name = e->longName;
        name.pop_back(); // the backslash
        path.insert(0, "/" + name);
    }
    return path.empty() ? "/" : path;
}

// The root's long name is the image path plus "/", while the names below it end in a backslash.
TEST_P(VolumeTest, LoadedTreeMatchesMdir) {
    Drive drive;
    ASSERT_TRUE(OpenImage(drive, image->Path())) << drive.GetErrorText();
    EXPECT_EQ(drive.GetFsType(), GetParam().expected);
    EXPECT_EQ(drive.Geometry().bytesPerSector, GetParam().format.sectorSize);
    ASSERT_NE(drive.Root(), nullptr);
    EXPECT_EQ(drive.Root()->longName, image->Path() + "/");

    size_t folders = 0;
    for (Directory* folder : AllFolders(drive.Root())) {
        ++folders;
        const std::string path = PathOf(folder, drive.Root());
        EXPECT_EQ(EngineNames(*folder), image->ListNames(path)) << "folder " << path;
        // For each folder the parsed counts must agree: every slot is counted, the kinds add up to
        // the children, and usedSlots equals a fresh recount.
        EXPECT_EQ(folder->slotCount, folder->capacity);
        EXPECT_EQ(folder->fileCount + folder->folderCount + folder->otherCount,
                  folder->children.size());
        EXPECT_EQ(folder->usedSlots, folder->CountSlots());
        if (folder != drive.Root()) {
            // A folder's capacity is its chain's clusters counted in 32-byte slots: one 512-byte
            // cluster holds 16 slots.
            EXPECT_EQ(folder->capacity, folder->chainLength * drive.Geometry().bytesPerCluster / 32)
                << path;
            EXPECT_TRUE(folder->HasFlag(DirEntry::HasDotEntries)) << path;
        }
    }
    EXPECT_EQ(folders, 6u);

    // Rock Albums holds the six album files and Live 1999 at depth 2, with the root at 0; Live
    // 1999 is the deepest folder, at level 3.
    Directory* album = Child(Child(drive.Root(), "Music\\"), "Rock Albums\\");
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->fileCount, 6u);
    EXPECT_EQ(album->folderCount, 1u);
    EXPECT_EQ(album->otherCount, 2u);
    EXPECT_EQ(album->depth, 2);
    EXPECT_EQ(drive.Statistics().deepestLevel, 3);
    // The deepest path is the image path and "/", followed by the backslash-ended names.
    EXPECT_EQ(drive.Statistics().deepestPath, image->Path() + "/Music\\Rock Albums\\Live 1999\\");

    Directory* big = Child(drive.Root(), "Big Folder\\");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->fileCount, 70u);
    EXPECT_EQ(drive.Statistics().biggestPath, image->Path() + "/Big Folder\\");
    // 72 entries: the 70 tracks plus two.
    EXPECT_EQ(drive.Statistics().biggestCount, 72);
    // Only with 512-byte clusters does the test require several clusters. GetChainLength walks the
    // chain again, must match the parsed length, and reports gaps through the flag.
    if (drive.Geometry().bytesPerCluster == 512) {
        EXPECT_GT(big->chainLength, 1u);
        bool fragmented = false;
        EXPECT_EQ(drive.GetChainLength(big->firstCluster, &fragmented), big->chainLength);
        EXPECT_TRUE(fragmented) << "the big folder's chain should be fragmented";
    }

    // The deleted entry is not an entry; the volume label is one in the root only.
    for (auto& child : drive.Root()->children)
        EXPECT_EQ(child->longName.find("deleted"), std::string::npos);
    // The root carries the label flag exactly when the format gave a label.
    const bool labelled = !GetParam().format.label.empty();
    EXPECT_EQ(drive.Root()->HasFlag(DirEntry::HasVolumeLabel), labelled);
}

// The saved image may differ from the original only inside the directory tables, and fsck, mdir
// and the file contents must all agree with the new order.
TEST_P(VolumeTest, ReorderedTablesAreSavedAndNothingElseChanges) {
    const std::vector<uint8_t> before = image->Bytes();
    std::vector<ByteRange> tables;
    std::map<std::string, std::vector<std::string>> expected;
    {
        // The drive lives in this block, so it is closed before fsck and mtools read the image.
        Drive drive;
        ASSERT_TRUE(OpenImage(drive, image->Path())) << drive.GetErrorText();
        tables = DirectoryTableRanges(drive);
        for (Directory* folder : AllFolders(drive.Root())) {
            // Reverse every folder's entries, keeping the dot entries and the label first.
            auto firstMovable =
                std::find_if(folder->children.begin(), folder->children.end(), [](const auto& c) {
                    return c->kind != EntryKind::Dot && c->kind != EntryKind::Volume;
                });
            // The dot entries and the label must stay first, so only the entries after them are
            // reversed.
            std::reverse(firstMovable, folder->children.end());
            expected[PathOf(folder, drive.Root())] = EngineNames(*folder);
        }
        // RebuildTable writes the new order into the raw tables before SaveDirectoryTree puts them
        // on the volume.
        ASSERT_TRUE(drive.Root()->RebuildTable(true));
        ASSERT_TRUE(drive.SaveDirectoryTree(drive.Root())) << drive.GetErrorText();
        ASSERT_TRUE(drive.IsOpen());
    }

    CommandResult fsck = image->Check();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    for (const auto& [path, names] : expected)
        EXPECT_EQ(image->ListNames(path), names) << "folder " << path;
    const std::string extracted = temp.File("extracted");
    ASSERT_TRUE(image->CopyOut(extracted)) << image->lastOutput;
    for (const std::string& file : files) {
        std::ifstream in(extracted + file, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, Content(file)) << file;
    }

    // Some bytes must change, and every changed range must lie inside a table range taken before
    // the save, so no FAT, boot sector or file data was touched.
    const std::vector<ByteRange> changed = DifferingRanges(before, image->Bytes());
    EXPECT_FALSE(changed.empty());
    EXPECT_TRUE(RangesInside(changed, tables)) << "changed: " << DescribeRanges(changed);

    // The tables read back in the saved order.
    Drive reopened;
    // A fresh drive must read the tables back in the reversed order.
    ASSERT_TRUE(OpenImage(reopened, image->Path())) << reopened.GetErrorText();
    for (Directory* folder : AllFolders(reopened.Root()))
        EXPECT_EQ(EngineNames(*folder), expected[PathOf(folder, reopened.Root())]);
}

INSTANTIATE_TEST_SUITE_P(Formats, VolumeTest, ::testing::ValuesIn(kVolumes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
