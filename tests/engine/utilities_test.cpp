// The shared helpers as pure functions: byte sizes, unit names, error texts, versions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/utilities.h"

namespace {

// Below 1024 the count is printed plain, with "Byte" only for 1. An exact multiple of a unit
// prints as a whole number and anything else with two decimals, so 1025 gives "1.00 KB" and 1536
// gives "1.50 KB".
TEST(FormatByteSizeTest, TableOfSizes) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {1, "1 Byte"},
        {2, "2 Bytes"},
        {512, "512 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1 KB"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {2048, "2 KB"},
        {1048576, "1 MB"},
        {1572864, "1.50 MB"},
        {1073741824.0 * 4, "4 GB"},
        {1099511627776.0, "1 TB"},
        {1.5 * 1099511627776.0 * 1024, "1.50 PB"},
    };
    for (const auto& c : cases) {
        char text[64];
        // Filling with 'x' first makes a missing terminator or a wrong count visible.
        std::memset(text, 'x', sizeof text);
        // The return is the length written without the terminator, and text[n] must be that
        // terminator.
        const int n = FormatByteSize(text, sizeof text, c.bytes);
        EXPECT_EQ(std::string(text, static_cast<size_t>(n)), c.text) << c.bytes;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.bytes;
        EXPECT_EQ(text[n], '\0') << c.bytes;
        EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
    }
}

// When the text does not fit, the return equals the given size, so n == size tells truncation. The
// 7-character "1.50 KB" in 7 bytes returns 7, the size; in 8 bytes it returns 7, one less than the
// size, with the terminator written.
TEST(FormatByteSizeTest, DestinationTooSmallReturnsItsSize) {
    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(FormatByteSize(text, 4, 1536), 4); // "1.50 KB" does not fit in 4
    EXPECT_EQ(std::string(text, 4), "1.50");
    EXPECT_EQ(text[4], 'x');                     // nothing written past the given size
    EXPECT_EQ(FormatByteSize(text, 7, 1536), 7); // no room for the terminator either
    EXPECT_EQ(FormatByteSize(text, 8, 1536), 7);
    EXPECT_STREQ(text, "1.50 KB");
}

// The unit index is how many times 1024 divides into the value: 1536 is index 1, "KB". Index 11
// gives an empty name, index 12 no name at all, and 0 falls to "Byte".
TEST(GetSizeUnitNameTest, PowersOf1024) {
    const char* const names[] = {"Byte", "KB", "MB", "GB", "TB", "PB",
                                 "EB",   "ZB", "YB", "XB", "VB", ""};
    double power = 1;
    for (const char* name : names) {
        ASSERT_NE(GetSizeUnitName(power), nullptr) << name;
        EXPECT_STREQ(GetSizeUnitName(power), name);
        EXPECT_STREQ(GetSizeUnitName(power * 1.5), name); // between two powers: the lower one
        power *= 1024;
    }
    EXPECT_EQ(GetSizeUnitName(power), nullptr); // index 12
    EXPECT_STREQ(GetSizeUnitName(0), "Byte");
}

// Known errno codes map to the system texts; 0, unknown and negative codes give an empty string
// rather than a generic message.
TEST(GetSystemErrorTextTest, KnownAndUnknownCodes) {
    EXPECT_EQ(GetSystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(GetSystemErrorText(EROFS), "Read-only file system");
    EXPECT_EQ(GetSystemErrorText(0), "");
    EXPECT_EQ(GetSystemErrorText(987654), "");
    EXPECT_EQ(GetSystemErrorText(-3), "");
}

// The high 16 bits hold the major version and the low 16 bits minor*100 + build*10 + revision. So
// 2,0,1,0 packs to 0x2000A and shows as "2.10", and 1,2,2,3 packs a low part of 223 (0xDF), shown
// as "1.223".
TEST(ProgramVersionTest, PackingAndDisplay) {
    const struct {
        uint32_t major, minor, build, revision;
        uint32_t packed;
        const char* shown;
    } cases[] = {
        {2, 0, 1, 0, 0x2000A, "2.10"},
        {1, 2, 2, 3, 0x100DF, "1.223"},
        {1, 0, 0, 0, 0x10000, "1.0"},
        {0, 0, 0, 0, 0, "0.0"},
    };
    for (const auto& c : cases) {
        const uint32_t packed = PackProgramVersion(c.major, c.minor, c.build, c.revision);
        EXPECT_EQ(packed, c.packed) << c.shown;
        char shown[16];
        std::snprintf(shown, sizeof shown, "%hu.%hu", static_cast<unsigned short>(packed >> 16),
                      static_cast<unsigned short>(packed & 0xFFFF));
        EXPECT_STREQ(shown, c.shown);
    }
    // The running program's version is the build's major, minor and patch, with revision 0.
    EXPECT_EQ(GetProgramVersion(), PackProgramVersion(RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR,
                                                      RAVELIN_VERSION_PATCH, 0));
    EXPECT_NE(GetProgramVersion(), 0u);
    EXPECT_EQ(GetProgramLanguage(), 0x0409);
}

// The folder is absolute, ends in '/', and is a prefix of the executable's resolved path.
TEST(ProgramFolderTest, FolderOfTheRunningExecutable) {
    const std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    char exe[4096] = {};
    // readlink does not terminate its result, so the buffer is zeroed and one byte is held back.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::string(exe).rfind(folder, 0), 0u);
}

} // namespace
