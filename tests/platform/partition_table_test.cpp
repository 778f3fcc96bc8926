// Partition tables written byte by byte: MBR primary and logical partitions, GPT, and the
// tables that must give nothing (a volume's own boot sector, a looping chain, entries past
// the image's end).
#include "platform/partition_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

constexpr uint64_t kSectors = 8192; // a 4 MiB image

class Image {
public:
    Image() : bytes(kSectors * 512, 0) {}
    uint8_t* Sector(uint64_t n) { return bytes.data() + n * 512; }
    void Signature(uint64_t n) {
        Sector(n)[510] = 0x55;
        Sector(n)[511] = 0xAA;
    }
    void Put32(uint8_t* p, uint32_t v) {
        for (int b = 0; b < 4; ++b)
            p[b] = static_cast<uint8_t>(v >> (8 * b));
    }
    void Put64(uint8_t* p, uint64_t v) {
        Put32(p, static_cast<uint32_t>(v));
        Put32(p + 4, static_cast<uint32_t>(v >> 32));
    }
    // An MBR-style entry (index 0-3) in sector n.
    void Entry(uint64_t n, int index, uint8_t type, uint32_t first, uint32_t count) {
        uint8_t* e = Sector(n) + 446 + 16 * index;
        e[4] = type;
        Put32(e + 8, first);
        Put32(e + 12, count);
        Signature(n);
    }
    std::vector<PartitionEntry> Read(const TempDir& dir) {
        const std::string path = dir.File("disk.img");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        const int fd = ::open(path.c_str(), O_RDONLY);
        auto result = ReadPartitionTable(fd, bytes.size());
        ::close(fd);
        return result;
    }
    std::vector<uint8_t> bytes;
};

std::string Describe(const std::vector<PartitionEntry>& entries) {
    std::string text;
    for (const auto& e : entries)
        text += std::to_string(e.number) + ":" + e.type + ":" + std::to_string(e.firstSector) +
                "+" + std::to_string(e.sectorCount) + " ";
    return text;
}

TEST(PartitionTableTest, MbrPrimaryAndLogicalPartitions) {
    TempDir dir;
    Image image;
    image.Entry(0, 0, 0x0C, 2048, 2048);
    image.Entry(0, 1, 0x0F, 4096, 4000); // extended
    image.Entry(0, 3, 0x83, 8100, 500);  // past the end: left out
    // Two logical partitions, each EBR's start relative to the extended partition.
    image.Entry(4096, 0, 0x0E, 63, 1000);
    image.Entry(4096, 1, 0x05, 1100, 2000);
    image.Entry(4096 + 1100, 0, 0x83, 63, 1500);
    EXPECT_EQ(Describe(image.Read(dir)),
              "1:FAT32 (LBA):2048+2048 5:FAT16 (LBA):4159+1000 6:Linux:5259+1500 ");
}

TEST(PartitionTableTest, GptEntries) {
    TempDir dir;
    Image image;
    image.Entry(0, 0, 0xEE, 1, kSectors - 1); // protective MBR
    uint8_t* header = image.Sector(1);
    std::memcpy(header, "EFI PART", 8);
    image.Put64(header + 72, 2); // entries from sector 2
    image.Put32(header + 80, 128);
    image.Put32(header + 84, 128);
    // Microsoft basic data, then (after an unused slot) an unknown type.
    const uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    uint8_t* first = image.Sector(2);
    std::memcpy(first, basicData, 16);
    image.Put64(first + 32, 2048);
    image.Put64(first + 40, 4095);
    uint8_t* third = first + 2 * 128;
    third[0] = 0x01;
    image.Put64(third + 32, 4096);
    image.Put64(third + 40, 5119);
    EXPECT_EQ(Describe(image.Read(dir)),
              "1:Microsoft basic data:2048+2048 3:00000001-0000-0000-0000-000000000000:4096+1024 ");
}

TEST(PartitionTableTest, NothingForABootSectorALoopOrNoSignature) {
    TempDir dir;
    {
        Image image; // a FAT boot sector whose tail looks like an entry
        image.Entry(0, 0, 0x0C, 2048, 2048);
        image.Sector(0)[0] = 0xEB;
        image.Sector(0)[11] = 0x00;
        image.Sector(0)[12] = 0x02; // 512 bytes per sector
        EXPECT_TRUE(image.Read(dir).empty());
    }
    {
        Image image; // no signature
        image.Entry(0, 0, 0x0C, 2048, 2048);
        image.Sector(0)[511] = 0;
        EXPECT_TRUE(image.Read(dir).empty());
    }
    {
        Image image; // an EBR chain that points back at itself ends
        image.Entry(0, 0, 0x05, 1000, 4000);
        image.Entry(1000, 0, 0x06, 10, 10);
        image.Entry(1000, 1, 0x05, 1, 10);
        image.Entry(1001, 0, 0x06, 10, 10);
        image.Entry(1001, 1, 0x05, 1, 10); // back to sector 1001 again and again
        EXPECT_EQ(Describe(image.Read(dir)), "5:FAT16:1010+10 6:FAT16:1011+10 ");
    }
}

TEST(PartitionTableTest, PartitionPaths) {
    const struct {
        const char* path;
        bool split;
        const char* image;
        unsigned number;
    } cases[] = {
        {"card.img@2", true, "card.img", 2},
        {"/a/b@c.img@12", true, "/a/b@c.img", 12},
        {"card.img@0", false, "", 0},
        {"card.img@", false, "", 0},
        {"card.img@1000", false, "", 0},
        {"card.img@x", false, "", 0},
        {"@1", false, "", 0},
        {"card.img", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string image;
        unsigned number = 0;
        EXPECT_EQ(SplitPartitionPath(c.path, image, number), c.split) << c.path;
        if (c.split) {
            EXPECT_EQ(image, c.image);
            EXPECT_EQ(number, c.number);
        }
    }
}

} // namespace
