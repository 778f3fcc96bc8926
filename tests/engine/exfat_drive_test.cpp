// An exFAT volume through the engine's Drive: a save goes through the same journal, undo and
// read-back as on FAT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/drive.h"
#include "engine/entry_order.h"
#include "engine/folder_walk.h"
#include "support/engine_helpers.h"
#include "support/exfat_image.h"
#include "support/temp_dir.h"

namespace {

TEST(ExfatDriveTest, AStoppedSaveIsPutBackAndAFullOneLeavesNoJournal) {
    RAVELIN_REQUIRE_EXFAT_TOOLS();
    TempDir dir;
    ExfatImage image(dir.File("volume.img"));
    ASSERT_TRUE(image.Format(8192)) << image.lastOutput;
    {
        std::filesystem::create_directory(dir.File("mnt"));
        ExfatMount mount(image.Path(), dir.File("mnt"), false);
        ASSERT_TRUE(mount.Mounted()) << mount.Reason();
        for (const char* folder : {"B", "A"}) {
            std::filesystem::create_directory(mount.HostPath(folder));
            for (const char* file : {"z.mp3", "y.mp3", "x.mp3"})
                std::ofstream(mount.HostPath(std::string(folder) + "/" + file)) << file;
        }
    }
    // The mount above is already closed when its block ends, so this snapshot holds every host
    // write and is the baseline the stopped save must restore.
    const std::vector<uint8_t> before = FatImage(image.Path()).Bytes();
    const std::string journals = dir.File("journals");

    Drive drive;
    drive.SetJournalFolder(journals);
    ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
    ASSERT_EQ(drive.GetFsType(), FsType::Exfat);
    SortOptions options;
    options.sortRecursive = true;
    drive.Root()->Sort(options);
    // Sorting only reorders the in-memory tree; the rebuilt tables are what SaveTables later
    // writes.
    ASSERT_TRUE(drive.Root()->RebuildTable(true));
    const std::vector<Directory*> folders = CollectFolders(drive.Root(), true);
    // The root plus the folders A and B.
    ASSERT_EQ(folders.size(), 3u);

    int asked = 0;
    // The check is asked before each table, so the third call stops the save partway through.
    drive.SetStopCheck([&] { return ++asked == 3; }); // two tables written, then stopped
    EXPECT_FALSE(drive.SaveTables(folders));
    EXPECT_NE(drive.GetErrorText().find("put back"), std::string::npos) << drive.GetErrorText();
    // Byte-for-byte equal means the journal undid both written tables.
    EXPECT_TRUE(FatImage(image.Path()).Bytes() == before);
    // Whether the save is undone or completes, its journal file must be removed.
    EXPECT_TRUE(std::filesystem::is_empty(journals));

    drive.SetStopCheck(nullptr);
    EXPECT_TRUE(drive.SaveTables(folders)) << drive.GetErrorText();
    EXPECT_TRUE(std::filesystem::is_empty(journals));
    drive.CloseDisk();
    // The disk is closed first so the check sees every write.
    const CommandResult fsck = image.Check();
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    ExfatMount mount(image.Path(), dir.File("mnt"), true);
    ASSERT_TRUE(mount.Mounted()) << mount.Reason();
    // Before the saves the host made B before A and z.mp3 first; this order comes only from the
    // sorted tables.
    EXPECT_EQ(mount.List(""), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(mount.List("B"), (std::vector<std::string>{"x.mp3", "y.mp3", "z.mp3"}));
}

} // namespace
