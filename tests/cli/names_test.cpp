// How ravelin-cli shows names: case flags of short names, the short-name code page, control
// characters escaped, and columns aligned by display width.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/engine_helpers.h"
#include "support/temp_dir.h"

namespace {

CommandResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{RAVELIN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

// Replaces the first occurrence of an 11-byte short name in the image.
bool PatchShortName(FatImage& image, const std::string& from, const std::string& to) {
    const std::vector<uint8_t> bytes = image.Bytes();
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    return at != bytes.end() &&
           image.WriteBytes(static_cast<uint64_t>(at - bytes.begin()), to.data(), to.size());
}

// The line of the listing that holds text.
std::string LineWith(const std::string& output, const std::string& text) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos)
            return line;
    return "";
}

class CliNames : public ::testing::Test {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        image = std::make_unique<FatImage>(temp.File("names.img"));
        ASSERT_TRUE(image->Format({16, 16384, 512, 1, 512, 2, ""}));
        // "zulu.mp3" fits 8.3 in lower case: mtools stores ZULU.MP3 with both case flags.
        for (const char* name : {"zulu.mp3", "NAIVE.MP3", "ESCAPE.TXT", "README.txt",
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3", "abcdef.mp3"})
            ASSERT_TRUE(image->WriteFile(std::string("/") + name, "x")) << image->lastOutput;
        ASSERT_TRUE(PatchShortName(*image, "NAIVE   MP3", "NA\xD8VE   MP3"));
        ASSERT_TRUE(PatchShortName(*image, "ESCAPE  TXT", "E\x1B[2J   TXT"));
    }
    TempDir temp;
    std::unique_ptr<FatImage> image;
};

TEST_F(CliNames, CaseFlagsCodePageAndControlCharacters) {
    CommandResult r = Cli({"list", image->Path()});
    ASSERT_EQ(r.status, 0) << r.output;
    // Short name as stored, shown name as Windows and Linux show it.
    EXPECT_NE(LineWith(r.output, "ZULU.MP3").find("zulu.mp3"), std::string::npos) << r.output;
    EXPECT_NE(LineWith(r.output, "README.TXT").find("README.txt"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("NA\xE2\x95\xAAVE.MP3"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << "a raw escape reached the terminal";
    EXPECT_NE(r.output.find("E\\x1B[2J.TXT"), std::string::npos) << r.output;

    r = Cli({"list", image->Path(), "--codepage", "850"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("NA\xC3\x8FVE.MP3"), std::string::npos) << r.output;
    r = Cli({"--codepage=850", "list", image->Path()});
    EXPECT_EQ(r.status, 2) << "options come after the command";

    for (const char* bad : {"12345", "x"}) {
        r = Cli({"list", image->Path(), "--codepage", bad});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("ode page"), std::string::npos) << r.output;
    }

    r = Cli({"info", image->Path()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find('\\'), std::string::npos) << "paths print with / only:\n" << r.output;

    // Escaped in a dry run's list and in the dump too.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"sort", image->Path(), "--dry-run"}, {"dump", image->Path(), "/"}}) {
        r = Cli(args);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << args[0];
    }
}

TEST_F(CliNames, ColumnsAlignByDisplayWidth) {
    CommandResult r = Cli({"list", image->Path()});
    ASSERT_EQ(r.status, 0) << r.output;
    // The three CJK characters take two columns each: the type column starts at the same
    // display column on both lines.
    auto typeColumn = [](const std::string& line) {
        const size_t at = line.rfind("  file");
        size_t columns = 0;
        for (size_t i = 0; i < at; ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
                columns += static_cast<unsigned char>(line[i]) >= 0xE0 ? 2 : 1;
        return columns;
    };
    const std::string wide = LineWith(r.output, "\xE6\x97\xA5");
    const std::string narrow = LineWith(r.output, "abcdef.mp3");
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(narrow.empty());
    EXPECT_EQ(typeColumn(wide), typeColumn(narrow)) << wide << "\n" << narrow;
}

} // namespace
