// Sort rules remembered per volume: sort --remember stores one, sort --remembered applies it
// (to the same volume wherever it shows up), rules lists and forgets them. Each case runs
// ravelin-cli steps on a volume made by mkfs.fat and filled with mtools, then checks the table
// order with mdir, the volume with fsck.fat -n, and that refused steps left it byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_helpers.h"
#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace {

using Names = std::vector<std::string>;

const Names kShuffled = {"b.mp3", "D.mp3", "a.mp3", "c.mp3"};
const Names kAscending = {"a.mp3", "b.mp3", "c.mp3", "D.mp3"};
const Names kDescending = {"D.mp3", "c.mp3", "b.mp3", "a.mp3"};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces only the first occurrence of from: the edit "By=long=>By=name" turns the first By=long
// into By=name. If from is absent, the ASSERT fails the test and returns from this function alone,
// so the file stays unchanged and the caller goes on with its next step.
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = ReadText(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in\n" << text;
    text.replace(at, from.size(), to);
    // The trunc flag matters when to is shorter than from, because otherwise the tail of the old
    // text would stay after the new text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One ravelin-cli run: "IMG" stands for the volume's image, "OTHER" for a second copy of the
// same volume at another path, "RULES" for the rules file.
struct Step {
    std::vector<std::string> args;
    int status;
    // An empty text always matches, since find of an empty string returns 0.
    const char* says = ""; // a text the output holds
    const char* edit = ""; // after the step: "FROM=>TO" replaced in the rules file
};

struct RulesCase {
    const char* name;
    std::vector<Step> steps;
    Names imgOrder;   // /MUSIC of IMG afterwards; empty: IMG byte for byte as made
    Names otherOrder; // /MUSIC of OTHER afterwards; empty: OTHER byte for byte as made
};

// GoogleTest uses this to print a parameter in failure messages, so only the case name is shown
// instead of a dump of its steps.
void PrintTo(const RulesCase& c, std::ostream* out) {
    *out << c.name;
}

class RulesTest : public ::testing::TestWithParam<RulesCase> {
protected:
    void SetUp() override {
        RAVELIN_REQUIRE_FAT_TOOLS();
        FatImage image(dir.File("stick.img"));
        ASSERT_TRUE(image.Format({.fatBits = 16, .sizeKiB = 16384, .label = "STICK"}))
            << image.lastOutput;
        ASSERT_TRUE(image.MakeDir("/MUSIC"));
        for (const std::string& name : kShuffled)
            ASSERT_TRUE(image.WriteFile("/MUSIC/" + name, name));
        // The unsorted start is checked before the bytes are saved, so every case begins from the
        // same shuffled table.
        ASSERT_EQ(image.ListNames("/MUSIC"), kShuffled);
        original = image.Bytes();
        // other.img is a byte-for-byte copy, so both images carry the same label and serial: one
        // volume found at two paths.
        WriteImageCopy(original, dir.File("other.img"));
    }

    // Maps the three placeholders to paths in dir and passes every other argument through
    // unchanged. Steps that name no RULES run without --rules-file.
    CommandResult Run(const Step& step) {
        std::vector<std::string> argv{RAVELIN_CLI_PATH};
        for (const std::string& arg : step.args) {
            if (arg == "IMG")
                argv.push_back(dir.File("stick.img"));
            else if (arg == "OTHER")
                argv.push_back(dir.File("other.img"));
            else if (arg == "RULES")
                argv.push_back(dir.File("config/volumes.ini"));
            else
                argv.push_back(arg);
        }
        return RunCommand(argv);
    }

    // An empty order means the steps must not have touched this image at all, so only the saved
    // bytes are compared. Otherwise the /MUSIC order is checked and fsck.fat -n must pass.
    void CheckVolume(const char* which, const Names& order) {
        FatImage image(dir.File(which));
        if (order.empty()) {
            EXPECT_EQ(image.Bytes(), original) << which << " was changed";
            return;
        }
        EXPECT_EQ(image.ListNames("/MUSIC"), order) << which;
        const CommandResult fsck = image.Check();
        EXPECT_EQ(fsck.status, 0) << which << ": " << fsck.output;
    }

    TempDir dir;
    std::vector<uint8_t> original;
};

// The steps run in order and share one rules file, so each step depends on what earlier steps
// stored or forgot. Status and output are EXPECTs, so a mismatch is reported and the remaining
// steps still run.
TEST_P(RulesTest, Steps) {
    const RulesCase& c = GetParam();
    for (const Step& step : c.steps) {
        std::string line;
        for (const std::string& arg : step.args)
            line += arg + " ";
        const CommandResult r = Run(step);
        EXPECT_EQ(r.status, step.status) << line << "\n" << r.output;
        EXPECT_NE(r.output.find(step.says), std::string::npos)
            << line << "\nexpected: " << step.says << "\n"
            << r.output;
        const std::string edit = step.edit;
        if (!edit.empty()) {
            // The edit is split at its first "=>". For "Locale=sv_SE=>Locale=xx_QQ", arrow is 12,
            // so from is Locale=sv_SE and to starts at index 14.
            const size_t arrow = edit.find("=>");
            ReplaceInFile(dir.File("config/volumes.ini"), edit.substr(0, arrow),
                          edit.substr(arrow + 2));
        }
    }
    // Both images are checked only after the last step, so a case states where each volume ends
    // up, not its state between steps.
    CheckVolume("stick.img", c.imgOrder);
    CheckVolume("other.img", c.otherOrder);
}

// kRemember sorts OTHER descending and stores the rule, and kRemembered then sorts IMG from it.
// Since IMG is a copy of OTHER, finding a rule for IMG shows that the rule is keyed to the volume
// and not to the path.
const std::vector<std::string> kRemember = {"sort",       "OTHER",        "--order", "desc",
                                            "--remember", "--rules-file", "RULES"};
const std::vector<std::string> kRemembered = {"sort", "IMG", "--remembered", "--rules-file",
                                              "RULES"};
const std::vector<std::string> kList = {"rules", "--rules-file", "RULES"};

// The expected orders follow from the steps. In LocaleThatNoLongerExists, OTHER is sorted under
// sv_SE before the edit, which gives kAscending for these four ASCII names; the edited rule is
// then refused, so IMG keeps its bytes. Every usage error exits 2 and leaves both images as made.
// The lambda makes each case's name its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RulesTest,
    ::testing::Values(
        // The rule is the volume's, not the path's: stored from one copy, applied to the other.
        RulesCase{"RememberThenRememberedElsewhere",
                  {{kRemember, 0, "rule stored for STICK (serial 1234-ABCD"},
                   {kList, 0, "STICK  1234-ABCD"},
                   {kRemembered, 0, "1 folder written"},
                   {kList, 0, "--by long --order desc --folders first"},
                   {kRemembered, 0, "0 folders written"}},
                  kDescending,
                  kDescending},
        RulesCase{"RememberedWithoutARule",
                  {{kRemembered, 1, "no sort rule is stored for STICK (serial 1234-ABCD"},
                   {kList, 0, "no rules in"}},
                  {},
                  {}},
        RulesCase{"LocaleThatNoLongerExists",
                  {{{"sort", "OTHER", "--locale", "sv_SE", "--remember", "--rules-file", "RULES"},
                    0,
                    "--locale sv_SE",
                    "Locale=sv_SE=>Locale=xx_QQ"},
                   {kRemembered, 1, "can't be applied: Unknown locale \"xx_QQ\""}},
                  {},
                  kAscending},
        RulesCase{"DamagedRule",
                  {{kRemember, 0, "rule stored", "By=long=>By=name"},
                   {kRemembered, 1, "is damaged: By=name. Nothing was written."},
                   {kList, 0, "(not applied: "}},
                  {},
                  kDescending},
        RulesCase{"ForgetByPath",
                  {{kRemember, 0, "rule stored"},
                   {{"rules", "--forget", "IMG", "--rules-file", "RULES"},
                    0,
                    "rule forgotten: STICK (serial 1234-ABCD"},
                   {kList, 0, "no rules in"},
                   {kRemembered, 1, "no sort rule"},
                   {{"rules", "--forget", "IMG", "--rules-file", "RULES"}, 1, "no rule for STICK"}},
                  {},
                  kDescending},
        RulesCase{"ForgetBySerial",
                  {{kRemember, 0, "rule stored"},
                   {{"rules", "--forget", "5555-0000", "--rules-file", "RULES"},
                    1,
                    "no rule for a volume with serial 5555-0000"},
                   {{"rules", "--forget=1234abcd", "--rules-file", "RULES"}, 0, "rule forgotten"},
                   {kRemembered, 1, "no sort rule"}},
                  {},
                  kDescending},
        RulesCase{"UsageErrorsWriteNothing",
                  {{{"sort", "IMG", "--remember", "--remembered", "--rules-file", "RULES"},
                    2,
                    "do not go together"},
                   {{"sort", "IMG", "--remembered", "--by", "short"}, 2, "leave out folders"},
                   {{"sort", "IMG", "MUSIC", "--remember"}, 2, "whole volume"},
                   {{"sort", "IMG", "--remember", "--dry-run"}, 2, "leave out --dry-run"},
                   {{"sort", "IMG", "--rules-file", "RULES"}, 2, "goes with --remember"},
                   {{"rules", "--forget"}, 2, "--forget takes"},
                   {{"rules", "IMG"}, 2, "usage: ravelin-cli rules"}},
                  {},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
