/*
 * Checks that short-name bytes decode to UTF-8 and encode back through whichever code page was
 * last set, that a refused page keeps the earlier one in force, and that name lowering handles
 * letters beyond ASCII.
 */
#include "engine/codepage.h"

#include <gtest/gtest.h>

#include "engine/dir_entry.h"

namespace {

// The code page is process-wide: each test leaves 437 in force.
class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::string error;
        ASSERT_TRUE(SetShortNameCodePage(437, error)) << error;
    }
};

TEST_F(CodePageTest, BytesDecodeAndEncodeByThePageInForce) {
    // The byte 0xD8 stands for a different character under each page, so one name exercises all
    // three tables.
    const uint8_t naive[] = {'N', 'A', 0xD8, 'V', 'E'};
    const struct {
        unsigned page;
        const char* shown;
    } cases[] = {
        {437, "NA\xE2\x95\xAAVE"}, // U+256A, a box-drawing character
        {850, "NA\xC3\x8FVE"},     // U+00CF, I with diaeresis
        {1252, "NA\xC3\x98VE"},    // U+00D8, O with stroke
    };
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(SetShortNameCodePage(c.page, error)) << c.page << ": " << error;
        EXPECT_EQ(ShortNameCodePage(), c.page);
        EXPECT_EQ(DecodeShortName(naive, sizeof naive), c.shown) << c.page;
        EXPECT_EQ(EncodeShortName(c.shown), std::string(naive, naive + sizeof naive)) << c.page;
        // A character the page cannot hold becomes '_'.
        EXPECT_EQ(EncodeShortName("\xE6\x97\xA5"), "_") << c.page;
    }
    // Code page 1252 leaves 0x81 undefined.
    const uint8_t undefined[] = {0x81};
    // This byte is decoded under 1252 only because 1252 is the loop's last case; reordering the
    // cases changes what this checks.
    EXPECT_EQ(DecodeShortName(undefined, 1), "\xEF\xBF\xBD");
}

TEST_F(CodePageTest, UnknownAndNonAsciiPagesAreRefusedAndTheOldOneKept) {
    std::string error;
    ASSERT_TRUE(SetShortNameCodePage(850, error));
    EXPECT_FALSE(SetShortNameCodePage(12345, error));
    EXPECT_NE(error.find("not known"), std::string::npos) << error;
    EXPECT_FALSE(SetShortNameCodePage(500, error)); // EBCDIC
    EXPECT_NE(error.find("not a DOS code page"), std::string::npos) << error;
    // Both refusals kept 850, the page set before them.
    EXPECT_EQ(ShortNameCodePage(), 850u);
}

TEST_F(CodePageTest, LowerCaseNameFoldsLettersOfEveryScript) {
    EXPECT_EQ(LowerCaseName("ZULU"), "zulu");
    EXPECT_EQ(LowerCaseName("\xC3\x89T\xC3\x89_1"), "\xC3\xA9t\xC3\xA9_1");
    // A character without case passes through unchanged.
    EXPECT_EQ(LowerCaseName("\xE2\x95\xAA"), "\xE2\x95\xAA");
}

} // namespace
