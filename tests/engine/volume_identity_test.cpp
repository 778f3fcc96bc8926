// The identity of a volume, read from boot sectors made by mkfs.fat and mkfs.exfat: the bytes
// that change while a volume is mounted do not change it, every other byte of the boot sector
// does, and its text form reads back.
#include "engine/volume_identity.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/fat_layout.h"
#include "support/exfat_image.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace {

struct Made {
    const char* name;
    uint32_t volatileOffsets[3]; // bytes that leave the identity as it is (0: none)
    uint32_t serialOffset;
};

std::vector<uint8_t> BootSector(const std::string& image) {
    std::vector<uint8_t> bytes = FatImage(image).Bytes();
    bytes.resize(512);
    return bytes;
}

// Each kind of volume, made by its own tool: the masked bytes are free, every other byte of
// the sector counts, and so do the serial and the size.
TEST(VolumeIdentityTest, OnlyTheVolatileBytesOfTheBootSectorAreLeftOut) {
    if (!HaveFatTools())
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    TempDir temp;
    std::vector<std::pair<Made, std::vector<uint8_t>>> sectors;
    FatImage fat12(temp.File("12.img")), fat16(temp.File("16.img")), fat32(temp.File("32.img"));
    ASSERT_TRUE(fat12.Format({.fatBits = 12, .sizeKiB = 1440}));
    ASSERT_TRUE(fat16.Format({.fatBits = 16, .sizeKiB = 16384}));
    ASSERT_TRUE(fat32.Format({.fatBits = 32, .sizeKiB = 34000, .sectorsPerCluster = 1}));
    sectors.push_back({{"FAT12", {0x25}, 0x27}, BootSector(fat12.Path())});
    sectors.push_back({{"FAT16", {0x25}, 0x27}, BootSector(fat16.Path())});
    sectors.push_back({{"FAT32", {0x41}, 0x43}, BootSector(fat32.Path())});
    if (HaveTool("mkfs.exfat")) {
        ExfatImage exfat(temp.File("ex.img"));
        ASSERT_TRUE(exfat.Format(8192)) << exfat.lastOutput;
        sectors.push_back({{"exFAT", {106, 107, 112}, 100}, BootSector(exfat.Path())});
    }
    for (const auto& [made, boot] : sectors) {
        SCOPED_TRACE(made.name);
        const VolumeIdentity identity = IdentifyVolume(boot.data(), 1u << 24);
        EXPECT_EQ(identity.serial, LoadLe32(boot.data() + made.serialOffset));
        EXPECT_EQ(IdentifyVolume(boot.data(), 1u << 24), identity) << "the same bytes";
        EXPECT_NE(IdentifyVolume(boot.data(), (1u << 24) + 512), identity) << "another size";
        for (uint32_t at = 0; at < 512; ++at) {
            std::vector<uint8_t> changed = boot;
            changed[at] ^= 0x01;
            const bool free =
                at == made.volatileOffsets[0] ||
                (at && (at == made.volatileOffsets[1] || at == made.volatileOffsets[2]));
            EXPECT_EQ(IdentifyVolume(changed.data(), 1u << 24) == identity, free) << "byte " << at;
            if (at >= made.serialOffset && at < made.serialOffset + 4)
                EXPECT_NE(IdentifyVolume(changed.data(), 1u << 24).serial, identity.serial);
        }
    }
}

TEST(VolumeIdentityTest, TheKeyReadsBackAndNothingElseDoes) {
    const VolumeIdentity identities[] = {
        {},
        {.serial = 0x1A2B3C4D, .bytes = 17825792, .bootHash = 0x0123456789abcdefull},
        {.serial = 0xFFFFFFFF, .bytes = UINT64_MAX, .bootHash = UINT64_MAX},
    };
    for (const VolumeIdentity& identity : identities) {
        VolumeIdentity read{.serial = 7};
        EXPECT_TRUE(ParseVolumeKey(identity.Key(), read)) << identity.Key();
        EXPECT_EQ(read, identity) << identity.Key();
    }
    EXPECT_EQ(identities[1].Key(), "1A2B3C4D-17825792-0123456789abcdef");
    EXPECT_EQ(identities[1].Describe(), "serial 1A2B-3C4D, 17 MB");
    for (const char* bad :
         {"", "1A2B3C4D-17825792-0123456789abcde", "1A2B3C4D-17825792-0123456789abcdef0",
          "1a2b3c4d-17825792-0123456789abcdef", "1A2B3C4D-17825792-0123456789ABCDEF",
          "1A2B3C4D--0123456789abcdef", "1A2B3C4D-017825792-0123456789abcdef",
          "1A2B3C4D-+17825792-0123456789abcdef", "1A2B3C4D-18446744073709551616-0123456789abcdef",
          "1A2B3C4D 17825792 0123456789abcdef", "1A2B3C4-17825792-0123456789abcdef"}) {
        VolumeIdentity read;
        EXPECT_FALSE(ParseVolumeKey(bad, read)) << bad;
    }
}

} // namespace
