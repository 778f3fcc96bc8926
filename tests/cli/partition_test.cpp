// A whole-disk image with a partition table, as an SD card copied with dd: ravelin-cli lists
// the partitions and opens one with --partition N or IMAGE@N; a sort writes inside that
// partition only.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

// Runs the binary with the given arguments and returns its status and output.
CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

// All three are counts of 512-byte sectors: the FAT partition starts at 2048 * 512 = 1 MiB and
// spans 32768 * 512 = 16 MiB.
constexpr uint32_t kFirst = 2048;        // sectors
constexpr uint32_t kFatSectors = 32768;  // 16 MiB
constexpr uint32_t kLinuxSectors = 4096; // 2 MiB

// Writes one MBR partition entry: the table starts at byte 446 with 16 bytes per entry, so index 1
// starts at 462. Byte 4 holds the type, bytes 8 to 11 the first sector and 12 to 15 the sector
// count, both little-endian; the other bytes stay zero.
void PutEntry(std::vector<uint8_t>& mbr, int index, uint8_t type, uint32_t first, uint32_t count) {
    uint8_t* entry = mbr.data() + 446 + 16 * index;
    entry[4] = type;
    for (int b = 0; b < 4; ++b) {
        entry[8 + b] = static_cast<uint8_t>(first >> (8 * b));
        entry[12 + b] = static_cast<uint8_t>(count >> (8 * b));
    }
}

class CliPartitions : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        image = dir.File("card.img");
        // The table: a FAT16 partition at 1 MiB, then a Linux one; then mkfs.fat in place.
        std::vector<uint8_t> disk((kFirst + kFatSectors + kLinuxSectors) * 512ull, 0);
        PutEntry(disk, 0, 0x0E, kFirst, kFatSectors);
        PutEntry(disk, 1, 0x83, kFirst + kFatSectors, kLinuxSectors);
        // The 0x55 0xAA signature at bytes 510 and 511 marks the first sector as a boot record.
        disk[510] = 0x55;
        disk[511] = 0xAA;
        // The Linux partition is filled with a non-zero pattern so that a stray write into it
        // shows up in the byte comparison after a sort.
        std::fill(disk.end() - kLinuxSectors * 512, disk.end(), 0x6C);
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char*>(disk.data()),
                   static_cast<std::streamsize>(disk.size()));
        // mkfs.fat takes --offset in sectors and the size in 1 KiB blocks, so 32768 / 2 = 16384
        // blocks cover exactly the partition.
        CommandResult mkfs = RunCommand({"mkfs.fat", "-F", "16", "--offset", std::to_string(kFirst),
                                         "-i", "12345678", image, std::to_string(kFatSectors / 2)});
        ASSERT_EQ(mkfs.status, 0) << mkfs.output;
        // mtools takes the byte offset after "@@": 2048 * 512 = 1048576.
        mtools = image + "@@" + std::to_string(kFirst * 512);
        // Copied in the order 10, 9, 1 so that a natural sort has to reorder them.
        for (const char* name : {"Track 10.mp3", "Track 9.mp3", "Track 1.mp3"}) {
            const std::string host = dir.File(name);
            std::ofstream(host) << name;
            CommandResult copy = RunCommand({"mcopy", "-i", mtools, host, "::/"});
            ASSERT_EQ(copy.status, 0) << copy.output;
        }
    }

    // mdir -b prints one full path per line; the text after the last slash is the name, in
    // directory table order.
    std::vector<std::string> MdirNames() {
        CommandResult r = RunCommand({"mdir", "-b", "-i", mtools, "::/"});
        std::vector<std::string> names;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                names.push_back(line.substr(line.rfind('/') + 1));
        return names;
    }

    TempDir dir;
    std::string image;
    std::string mtools;
};

// Without a partition choice, or with a partition that does not exist, each command exits with 1
// and prints the partition table with a hint.
TEST_F(CliPartitions, AWholeDiskImageListsItsPartitions) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list", image}, {"sort", image}, {"list", image, "--partition", "3"}}) {
        CommandResult r = Cli(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("    1  FAT16 (LBA)"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("16.0 MB  from sector 2048"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("    2  Linux"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("--partition N (or " + image + "@N)"), std::string::npos)
            << r.output;
    }
    EXPECT_NE(Cli({"list", image, "--partition", "3"}).output.find("has no partition 3"),
              std::string::npos);
}

TEST_F(CliPartitions, APartitionOpensByOptionOrSuffixAndASortStaysInside) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"list", image, "--partition", "1"}, {"list", image + "@1"}}) {
        CommandResult r = Cli(args);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("File system: FAT-16"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Track 10.mp3"), std::string::npos) << r.output;
    }
    std::ifstream in(image, std::ios::binary);
    const std::vector<char> before((std::istreambuf_iterator<char>(in)), {});

    // The "--partition=1" form is accepted like "--partition 1"; a natural sort orders 1, 9, 10
    // rather than 1, 10, 9.
    CommandResult r = Cli({"sort", image, "--partition=1", "--natural"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(MdirNames(),
              (std::vector<std::string>{"Track 1.mp3", "Track 9.mp3", "Track 10.mp3"}));
    std::ifstream again(image, std::ios::binary);
    const std::vector<char> after((std::istreambuf_iterator<char>(again)), {});
    ASSERT_EQ(after.size(), before.size());
    // The partition spans bytes 1048576 up to (2048 + 32768) * 512 = 17825792; everything outside
    // it must stay as it was.
    const size_t start = kFirst * 512ull, end = (kFirst + kFatSectors) * 512ull;
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + start, before.begin()))
        << "the table or the gap before the partition changed";
    EXPECT_TRUE(std::equal(after.begin() + end, after.end(), before.begin() + end))
        << "the partition after it changed";

    // fsck.fat takes no offset: the partition checked on its own.
    const std::string alone = dir.File("partition.img");
    // The partition's bytes are cut out into a file of their own so that fsck.fat can check them.
    std::ofstream(alone, std::ios::binary).write(after.data() + start, end - start);
    CommandResult check = RunCommand({"fsck.fat", "-n", alone});
    EXPECT_EQ(check.status, 0) << check.output;
    // A second sort finds the folder already in order and writes nothing.
    EXPECT_NE(Cli({"sort", image + "@1", "--natural"}).output.find("0 folders written"),
              std::string::npos);
}

// Backing up a partition onto the very image it lives in is refused even with --force, and the
// image stays unchanged.
TEST_F(CliPartitions, ABackupOfAPartitionOntoItsOwnImageIsRefused) {
    std::ifstream in(image, std::ios::binary);
    const std::vector<char> before((std::istreambuf_iterator<char>(in)), {});
    CommandResult r = Cli({"backup", image, image, "--partition", "1", "--force"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("is the disk"), std::string::npos) << r.output;
    std::ifstream again(image, std::ios::binary);
    EXPECT_TRUE(std::vector<char>((std::istreambuf_iterator<char>(again)), {}) == before);

    // A partition's own dump comes back byte for byte.
    ASSERT_EQ(Cli({"backup", image + "@1", dir.File("p1.dmp")}).status, 0);
    std::ifstream dump(dir.File("p1.dmp"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(dump)), {});
    // The dump holds exactly the partition, 32768 * 512 = 16777216 bytes, equal to the image's
    // bytes from 1 MiB on.
    ASSERT_EQ(bytes.size(), kFatSectors * 512ull);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), before.begin() + kFirst * 512ull));
}

} // namespace
