/*
 * Tests the store of per-volume sort rules, which keeps each rule under a volume key in an ini
 * file. Load must come first and succeeds even when the file does not yet exist. Store, Forget and
 * MarkApplied change only the loaded copy until Save writes it out. Find reads a rule back and
 * fails with an error naming the key and the bad value when a stored value cannot be read. Free
 * helpers format and parse volume serials and choose where the rules file lives.
 */
#include "app/volume_rules.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first two parts of the key match the serial and size that MakeRule fills in.
constexpr char kKey[] = "1A2B3C4D-62914560-0123456789abcdef";

// Reads the whole file unchanged, so failure messages can show the saved text and tests can
// compare exact content.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fixes the identity fields, so each case varies only the sort options and the exclusions.
VolumeRule MakeRule(const SortOptions& options, std::vector<std::string> excluded = {}) {
    VolumeRule rule;
    rule.key = kKey;
    rule.label = "STICK";
    rule.serial = 0x1A2B3C4D;
    rule.bytes = 62914560;
    rule.options = options;
    rule.excluded = std::move(excluded);
    return rule;
}

// The name becomes the test-name suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, and
// described is the exact text DescribeRuleOptions must give back.
struct RoundTripCase {
    const char* name;
    SortOptions options;
    std::vector<std::string> excluded;
    const char* described;
};

class RuleRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// A rule stored, written, read back from the file and found again is the same rule, and reads
// as the sort options that make that order.
TEST_P(RuleRoundTrip, StoresAndReadsBack) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    // The ravelin folder does not exist yet, so this also checks that Load accepts a missing file
    // and that Save creates the folder.
    const std::string path = dir.File("ravelin/volumes.ini");
    std::string error;
    VolumeRules rules;
    ASSERT_TRUE(rules.Load(path, error)) << error;
    rules.Store(MakeRule(c.options, c.excluded));
    ASSERT_TRUE(rules.Save(error)) << error;

    // A fresh store is used so the values come from the file and not from memory.
    VolumeRules again;
    ASSERT_TRUE(again.Load(path, error)) << error;
    VolumeRule found;
    ASSERT_TRUE(again.Find(kKey, found, error)) << error << "\n" << ReadText(path);
    EXPECT_EQ(found.label, "STICK");
    EXPECT_EQ(found.serial, 0x1A2B3C4Du);
    EXPECT_EQ(found.bytes, 62914560u);
    EXPECT_EQ(found.excluded, c.excluded);
    // randomSeed and locale are not compared field by field here; they are checked only through
    // the described text, such as "--seed 18446744073709551615" and "--locale sv_SE".
    EXPECT_EQ(found.options.sortKey, c.options.sortKey);
    EXPECT_EQ(found.options.names, c.options.names);
    EXPECT_EQ(found.options.ascending, c.options.ascending);
    EXPECT_EQ(found.options.folders, c.options.folders);
    EXPECT_EQ(found.options.natural, c.options.natural);
    EXPECT_EQ(found.options.leadingWords, c.options.leadingWords);
    EXPECT_EQ(found.options.collation, c.options.collation);
    EXPECT_EQ(found.options.sortRecursive, c.options.sortRecursive);
    EXPECT_EQ(DescribeRuleOptions(found), c.described);
}

// Starts every case with recursion on. Classic, which changes nothing, therefore has no recursion
// flag in its text, while the shuffle case turns recursion off and ends with "--no-recursive".
SortOptions Options(void (*change)(SortOptions&)) {
    SortOptions options;
    options.sortRecursive = true;
    change(options);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuleRoundTrip,
    ::testing::Values(
        RoundTripCase{
            "Classic", Options([](SortOptions&) {}), {}, "--by long --order asc --folders first"},
        RoundTripCase{"ShortDescendingFoldersLast",
                      Options([](SortOptions& o) {
                          o.names = NameSource::Short;
                          o.ascending = false;
                          o.folders = FolderPlacement::Last;
                      }),
                      {},
                      "--by short --order desc --folders last"},
        RoundTripCase{"NaturalWordsLocale",
                      Options([](SortOptions& o) {
                          o.natural = true;
                          // The words must come back in the order given, and they are described
                          // joined by commas as "--ignore-words=The,Les".
                          o.leadingWords = {"The", "Les"};
                          o.collation = NameCollation::Locale;
                          o.locale = "sv_SE";
                          o.folders = FolderPlacement::Mixed;
                      }),
                      {},
                      "--by long --order asc --folders mixed --natural --ignore-words=The,Les "
                      "--locale sv_SE"},
        RoundTripCase{"SeededShuffleWithExclusions",
                      Options([](SortOptions& o) {
                          o.sortKey = SortKey::Random;
                          // This is the largest 64-bit value (2^64 - 1), so it checks that the
                          // seed survives writing and reading without being cut short.
                          o.randomSeed = 18446744073709551615ull;
                          o.sortRecursive = false;
                      }),
                      {"MUSIC/Audio Books", "PODCASTS"},
                      "--by random --order asc --folders first --seed 18446744073709551615 "
                      "--exclude 'MUSIC/Audio Books' --exclude PODCASTS --no-recursive"},
        RoundTripCase{"DateAndSize",
                      Options([](SortOptions& o) { o.sortKey = SortKey::Size; }),
                      {},
                      "--by size --order asc --folders first"}),
    [](const auto& info) { return std::string(info.param.name); });

// A rule whose values this version does not know is damaged: Find says which value, and
// nothing of it is used.
TEST(VolumeRulesTest, DamagedValuesAreRefusedByName) {
    // Each line replaces the line with the same key in the good rule. named is the text the error
    // must contain.
    const struct {
        const char* line;
        const char* named;
    } cases[] = {
        {"By=name", "By=name"},         {"Order=up", "Order=up"},
        {"Folders=top", "Folders=top"}, {"Natural=yes", "Natural=yes"},
        {"Serial=1A2B", "Serial=1A2B"}, {"Size=-5", "Size=-5"},
        {"Recursive=", "Recursive="},
    };
    // A complete rule that Find accepts as written. The serial uses the dashed form that
    // FormatVolumeSerial produces.
    const std::string good = "Label=STICK\nSerial=1A2B-3C4D\nSize=62914560\nBy=long\nOrder=asc\n"
                             "Folders=first\nNatural=0\nRecursive=1\n";
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("volumes.ini");
        // The key is the text before '='; for example, "Serial=1A2B" gives "Serial".
        std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
        std::string text = "[" + std::string(kKey) + "]\n";
        std::istringstream lines(good);
        // rfind with position 0 is a starts-with test, so only the line for that key is swapped;
        // "Serial=1A2B-3C4D" becomes "Serial=1A2B".
        for (std::string line; std::getline(lines, line);)
            text += (line.rfind(key + "=", 0) == 0 ? std::string(c.line) : line) + "\n";
        // The temporary stream is flushed and closed at the end of this statement, before Load
        // reads the file.
        std::ofstream(path) << text;
        VolumeRules rules;
        std::string error;
        // Load still succeeds; the damage only shows at Find, which must fail and name both the
        // value and the rule's key.
        ASSERT_TRUE(rules.Load(path, error)) << error;
        VolumeRule rule;
        EXPECT_FALSE(rules.Find(kKey, rule, error)) << c.line;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_NE(error.find(kKey), std::string::npos) << error;
    }
}

TEST(VolumeRulesTest, ForgetAndKeysAndLastApplied) {
    TempDir dir;
    const std::string path = dir.File("volumes.ini");
    // A line the user wrote must still open the file after Save.
    std::ofstream(path) << "; my rules\n";
    VolumeRules rules;
    std::string error;
    ASSERT_TRUE(rules.Load(path, error)) << error;
    VolumeRule first = MakeRule(Options([](SortOptions&) {}));
    VolumeRule second = first;
    second.key = "00000001-1474560-fedcba9876543210";
    rules.Store(first);
    rules.Store(second);
    rules.Store(first); // stored again: replaced, not doubled
    // Exactly two keys are expected, so storing first a second time replaced its rule.
    EXPECT_EQ(rules.Keys(), (std::vector<std::string>{second.key, kKey}));

    // MarkApplied records the device as lastSeen and fills lastApplied with a 19-character text.
    rules.MarkApplied(kKey, "/dev/sdb1");
    VolumeRule found;
    ASSERT_TRUE(rules.Find(kKey, found, error));
    EXPECT_EQ(found.lastSeen, "/dev/sdb1");
    EXPECT_EQ(found.lastApplied.size(), 19u) << found.lastApplied;

    EXPECT_TRUE(rules.Forget(kKey));
    EXPECT_FALSE(rules.Forget(kKey));
    // A key that is not there makes Find fail with an empty error, so a caller can tell a missing
    // rule from a damaged one.
    EXPECT_FALSE(rules.Find(kKey, found, error));
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(rules.Save(error)) << error;
    const std::string text = ReadText(path);
    EXPECT_EQ(text.rfind("; my rules\n", 0), 0u) << text; // the user's own lines stay
    EXPECT_EQ(text.find(kKey), std::string::npos) << text;
    EXPECT_NE(text.find(second.key), std::string::npos) << text;
}

// The file is replaced, never written through: a link at its name stays pointing at a file
// that keeps its content, and a missing folder is made.
TEST(VolumeRulesTest, SaveReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const std::string victim = dir.File("victim");
    std::ofstream(victim) << "precious\n";
    ASSERT_EQ(::mkdir(dir.File("ravelin").c_str(), 0700), 0);
    const std::string path = dir.File("ravelin/volumes.ini");
    // The rules path becomes a symbolic link to another file that must stay untouched.
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    VolumeRules rules;
    std::string error;
    ASSERT_TRUE(rules.Load(path, error)) << error;
    rules.Store(MakeRule(Options([](SortOptions&) {})));
    ASSERT_TRUE(rules.Save(error)) << error;
    EXPECT_EQ(ReadText(victim), "precious\n");
    struct stat info {};
    // lstat looks at the link itself, so a regular file here means Save put a new file in place of
    // the link.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST(VolumeRulesTest, SerialTexts) {
    uint32_t serial = 0;
    // Serials are upper-case hex, four zero-padded digits on each side of a dash.
    EXPECT_EQ(FormatVolumeSerial(0x1A2B3C4D), "1A2B-3C4D");
    EXPECT_EQ(FormatVolumeSerial(0x0000000F), "0000-000F");
    // On input the dash is optional and letter case is ignored.
    for (const char* good : {"1A2B-3C4D", "1a2b3c4d", "1A2B3C4D"}) {
        EXPECT_TRUE(ParseVolumeSerial(good, serial)) << good;
        EXPECT_EQ(serial, 0x1A2B3C4Du) << good;
    }
    // Refused inputs: empty text, seven digits, a wrong separator, nine digits, a non-hex digit
    // and a leading sign.
    for (const char* bad : {"", "1A2B-3C4", "1A2B_3C4D", "1A2B-3C4DE", "G1A2B3C4", "-1A2B3C4"})
        EXPECT_FALSE(ParseVolumeSerial(bad, serial)) << bad;
}

TEST(VolumeRulesTest, RulesPathFollowsTheUserAndNeverTheEnvironmentForRoot) {
    const struct {
        bool root;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {false, "/cfg", "/home/ann", "/cfg/ravelin/volumes.ini"},
        {false, "/cfg/", "/home/ann", "/cfg/ravelin/volumes.ini"},
        {false, nullptr, "/home/ann", "/home/ann/.config/ravelin/volumes.ini"},
        {false, "relative", "/home/ann", "/home/ann/.config/ravelin/volumes.ini"},
        {false, nullptr, "relative", "/pw/.config/ravelin/volumes.ini"},
        {true, "/home/ann/.config", "/home/ann", "/pw/.config/ravelin/volumes.ini"},
    };
    // The fourth argument is the fallback home. For a non-root user, XDG is used only when
    // absolute (a trailing slash is dropped), then an absolute home plus .config. For root, the
    // fallback is always used, whatever the environment says.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseRulesPath(c.root, c.xdg, c.home, "/pw"), c.expected)
            << c.root << " " << (c.xdg ? c.xdg : "-") << " " << c.home;
}

} // namespace
