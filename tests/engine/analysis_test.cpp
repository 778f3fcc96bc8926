/*
 * Checks the engine's analysis texts against a FAT-16 image made by mkfs.fat with a fixed serial,
 * four reserved sectors and four sectors per cluster. The volume analysis, a folder's directory
 * analysis, the debug panel built from both plus a hex dump, and the folder dump must each match
 * expected lines. Every line must end in CR LF. The CLI's info and dump commands must print the
 * same texts, with '/' in place of the engine's '\'.
 */
#include "engine/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "engine/drive.h"
#include "support/engine_helpers.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace {

// Every line break is CR LF.
bool OnlyCrLf(const std::string& text) {
    // A '\n' with no '\r' before it, or a '\r' with no '\n' after it, fails. Empty text passes.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
    }
    return true;
}

class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        // FAT-16: 4 reserved sectors, two FATs, label "NO NAME" as mkfs.fat leaves it.
        RunCommand({"mkfs.fat", "-C", "-F", "16", "-R", "4", "-f", "2", "-i", "1234ABCD", "-r",
                    "512", "-s", "4", image.Path(), "16384"});
        ASSERT_TRUE(image.MakeDir("/Music"));
        ASSERT_TRUE(image.WriteFile("/Music/Song.mp3", "x"));
        ASSERT_TRUE(OpenImage(drive, image.Path())) << drive.GetErrorText();
    }

    TempDir dir;
    // Declared after dir so it is built after dir, whose File gives its path.
    FatImage image{dir.File("a.img")};
    Drive drive;
};

TEST_F(AnalysisTest, VolumeAnalysisOfAFat16Image) {
    const std::string text = drive.GetVolumeAnalysis();
    // mkfs.fat chooses the FAT size, so it is read from the boot sector rather than fixed.
    const unsigned fatSectors = LoadLe16(drive.BootSector() + bpb::kSectorsPerFat16);
    // The root follows the 4 reserved sectors and two FATs; with 32 FAT sectors that would be (4 +
    // 64) × 512 = 34816, printed as 00008800.
    const unsigned rootOffset = (4 + 2 * fatSectors) * 512;
    char rootLine[80];
    std::snprintf(rootLine, sizeof rootLine, "Root Directory: 512 entries at offset %08x\r\n",
                  rootOffset);
    char fatLine[80];
    // The first FAT begins right after the reserved sectors: 4 × 512 = 2048 = 0x800.
    std::snprintf(fatLine, sizeof fatLine, "FAT: %u sectors at offset 00000800\r\n", fatSectors);
    // No partition record for an image: the volume block comes first.
    EXPECT_EQ(text.rfind("--[ Volume Analysis ]--\r\nOEM Name: mkfs.fat\r\nFAT Name: FAT16   \r\n"
                         "Volume Name: NO NAME    \r\nVolume Serial No: 1234ABCD\r\n",
                         0),
              0u)
        << text;
    // Deepest and Biggest directory are checked only by label, since their values are not fixed
    // here.
    for (const std::string& line :
         {std::string("Geometry: 512 byte per sector, 4 sector per cluster\r\n"),
          std::string("File System: FAT-16\r\n"), std::string("Reserved: 4 sectors\r\n"),
          std::string(fatLine), std::string(rootLine), std::string("Deepest directory: "),
          std::string("Biggest directory: ")})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_TRUE(OnlyCrLf(text));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(AnalysisTest, DirectoryAnalysisAndDumpOfAFolder) {
    Directory* music = nullptr;
    for (auto& child : drive.Root()->children)
        if (child->longName == "Music\\")
            music = static_cast<Directory*>(child.get());
    ASSERT_NE(music, nullptr);
    // The song is Music's last child, after the dot entries.
    DirEntry& song = *music->children.back();
    char songLine[120];
    std::snprintf(songLine, sizeof songLine, "SONG.MP3 (Song.mp3) @ Cluster %08x\r\n",
                  song.firstCluster);
    char dotLine[80];
    std::snprintf(dotLine, sizeof dotLine, ".\\ (.\\) @ Cluster %08x\r\n", music->firstCluster);
    // The ".." entry records cluster 0 because Music's parent is the FAT-16 root.
    EXPECT_EQ(music->GetDirectoryAnalysis(), std::string("Directory table is in 1 cluster(s)\r\n") +
                                                 dotLine + "..\\ (..\\) @ Cluster 00000000\r\n" +
                                                 songLine);
    // The root of FAT-16 has no chain.
    EXPECT_EQ(
        drive.Root()->GetDirectoryAnalysis().rfind("Directory table is in 0 cluster(s)\r\n", 0),
        0u);

    // The debug panel's composition: the dump covers every slot, 32 bytes per line.
    const std::string panel = ComposeDebugText(drive, *music);
    const std::string tail = std::string(kRawContentHeader);
    const size_t header = panel.find(tail);
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(panel.rfind(drive.GetVolumeAnalysis() + kDirectoryAnalysisHeader +
                              music->GetDirectoryAnalysis() + kRawContentHeader,
                          0),
              0u);
    const std::string dump = panel.substr(header + tail.size());
    // Each 32-byte slot makes one 125-character line, so the dump's length is slot capacity × 125.
    // The second line therefore starts at 125 with offset 0x20.
    EXPECT_EQ(dump.size(), size_t{music->capacity} * 125);
    EXPECT_EQ(dump.substr(0, 10), "00000000: ");
    EXPECT_EQ(dump.substr(125, 10), "00000020: ");
    EXPECT_TRUE(OnlyCrLf(panel));
}

TEST_F(AnalysisTest, CliInfoAndDumpPrintTheSameTexts) {
    const std::string volume = drive.GetVolumeAnalysis();
    Directory* music = nullptr;
    for (auto& child : drive.Root()->children)
        if (child->longName == "Music\\")
            music = static_cast<Directory*>(child.get());
    ASSERT_NE(music, nullptr);
    // Composed before the drive closes, to be compared with the CLI's output.
    const std::string folder = ComposeDirectoryDump(*music);
    drive.CloseDisk();

    // The command line prints folder paths with '/' where the engine has '\\' (which no FAT
    // name holds); the hex dump's character column stays as the bytes are.
    auto slashed = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    // Only the text before the raw-content header gets slashes replaced; the hex dump after it
    // must match unchanged.
    const size_t raw = folder.rfind(kRawContentHeader);
    ASSERT_NE(raw, std::string::npos);
    CommandResult info = RunCommand({RAVELIN_CLI_PATH, "info", image.Path()});
    EXPECT_EQ(info.status, 0);
    // The chosen disk text is the same path, so the texts agree byte for byte but for that.
    EXPECT_EQ(info.output, slashed(volume));
    // Uppercase "MUSIC" still finds the folder named Music.
    CommandResult dump = RunCommand({RAVELIN_CLI_PATH, "dump", image.Path(), "MUSIC"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.output, slashed(folder.substr(0, raw)) + folder.substr(raw));
}

} // namespace
