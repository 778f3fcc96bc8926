/*
 * Tests the INI-backed settings store with gtest. SettingsTest points Settings at a fresh
 * Ravelin.ini in a temporary folder. Its Load helper writes raw text there, resets every value to
 * its default and loads the file, so each check sees only that text. The tests cover the defaults
 * and the exact saved layout, the bounds applied on reading, flag parsing per key and section, and
 * round trips of numbers, texts, extension lists, timestamps, extra sort keys, the code page and
 * recent images. Other tests cover lines that saving must keep, the choice of INI location and
 * calendar/file-time conversion; Settings is process-wide, so SetUp and TearDown both reset it.
 */
#include "app/name_settings.h"
#include "app/settings.h"
#include "app/sort_settings.h"
#include "platform/file_time.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Binary mode writes the text without newline translation; trunc replaces any earlier contents.
// The temporary stream closes, and so flushes, at the end of the statement.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Reads the whole file as raw bytes, so the tests see the exact line endings that were saved.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsTest : public ::testing::Test {
protected:
    // Points Settings at a new Ravelin.ini in this test's temporary folder; the file does not
    // exist until something writes it.
    void SetUp() override {
        Settings::ResetToDefaults();
        path = dir.File("Ravelin.ini");
        Settings::SetIniPath(path);
    }
    void TearDown() override { Settings::ResetToDefaults(); }
    // Resetting between writing and loading means keys absent from text come from the defaults,
    // not from the previous case.
    void Load(const std::string& text) {
        WriteText(path, text);
        Settings::ResetToDefaults();
        Settings::LoadSettings();
    }
    TempDir dir;
    std::string path;
};

TEST_F(SettingsTest, NoFileGivesDefaultsAndSavesTwentyKeys) {
    // Loading with no file present keeps every default.
    Settings::LoadSettings();
    EXPECT_TRUE(Settings::UpdateAllowed());
    EXPECT_EQ(Settings::UpdateFrequency(), 168);
    EXPECT_EQ(Settings::UpdateLastTimestamp(), 0u);
    EXPECT_EQ(Settings::MainPosition().x, -1);
    EXPECT_EQ(Settings::MainPosition().y, -1);
    EXPECT_EQ(Settings::MainSize().width, 900);
    EXPECT_EQ(Settings::MainSize().height, 560);
    EXPECT_EQ(Settings::DriveSelSize().width, 240);
    EXPECT_EQ(Settings::DriveSelSize().height, 390);
    EXPECT_EQ(Settings::LastDiskLetter(), "");
    EXPECT_FALSE(Settings::PlaylistMode());
    EXPECT_TRUE(Settings::PlaylistGenSFN());
    EXPECT_FALSE(Settings::SaveRecursive());
    EXPECT_FALSE(Settings::AutoSave());
    EXPECT_EQ(Settings::RecognizedExtensions(),
              (std::vector<std::string>{"mp3", "wma", "ogg", "flac", "m4a", "opus", "wav"}));
    EXPECT_FALSE(Settings::SortMethod());
    EXPECT_FALSE(Settings::SortRecursive());
    EXPECT_TRUE(Settings::Ascending());
    EXPECT_FALSE(Settings::FoldersMixed());
    EXPECT_TRUE(Settings::FoldersFirst());
    EXPECT_EQ(Settings::UpdateHost(), "");

    // The saved layout is exact: fixed key order in four sections, a zero timestamp written as
    // "n/a", and no UpdateHost line while it is empty.
    ASSERT_TRUE(Settings::SaveSettings());
    EXPECT_EQ(ReadText(path), "[Settings]\n"
                              "UpdateAllowed=1\n"
                              "UpdateFrequency=168\n"
                              "UpdateLastTimestamp=n/a\n"
                              "Ravelin.Left=-1\n"
                              "Ravelin.Top=-1\n"
                              "Ravelin.Width=900\n"
                              "Ravelin.Height=560\n"
                              "DriveSel.Width=240\n"
                              "DriveSel.Height=390\n"
                              "LastDiskLetter=\n"
                              "PlaylistMode=0\n"
                              "PlaylistGenSFN=1\n"
                              "SaveRecursive=0\n"
                              "SortMethod=0\n"
                              "SortRecursive=0\n"
                              "[Playlist]\n"
                              "AutoSave=0\n"
                              "RecognizedExtensions=mp3, wma, ogg, flac, m4a, opus, wav\n"
                              "[Order]\n"
                              "Ascending=1\n"
                              "[Folders]\n"
                              "FoldersMixed=0\n"
                              "FoldersFirst=1\n");
}

TEST_F(SettingsTest, ValuesAreBroughtIntoTheirBounds) {
    struct Case {
        std::string ini;
        std::function<int64_t()> read;
        int64_t expected;
    };
    auto frequency = [] { return int64_t{Settings::UpdateFrequency()}; };
    auto left = [] { return int64_t{Settings::MainPosition().x}; };
    auto top = [] { return int64_t{Settings::MainPosition().y}; };
    auto width = [] { return int64_t{Settings::MainSize().width}; };
    auto height = [] { return int64_t{Settings::MainSize().height}; };
    auto dlgWidth = [] { return int64_t{Settings::DriveSelSize().width}; };
    auto dlgHeight = [] { return int64_t{Settings::DriveSelSize().height}; };
    auto foldersFirst = [] { return int64_t{Settings::FoldersFirst()}; };
    auto sortMethod = [] { return int64_t{Settings::SortMethod()}; };
    auto ascending = [] { return int64_t{Settings::Ascending()}; };
    // Each case loads one line and reads one value. Out-of-range values are pulled to a bound:
    // UpdateFrequency -1 and 40000 both give 35064, while 0 stays 0. Left -5 gives -1 and 9000
    // gives 8000; width 100 gives 536; height 10 gives 252 and 9999 gives 8000; the drive dialog's
    // 1000 wide gives 600 and 50 high gives 128. Section and key names are matched without regard
    // to case, with blanks around "=". A number too large for the field clamps to 8000, and "12px"
    // reads as 12.
    const Case cases[] = {
        {"[Settings]\nUpdateFrequency=-1\n", frequency, 35064},
        {"[Settings]\nUpdateFrequency=40000\n", frequency, 35064},
        {"[Settings]\nUpdateFrequency=0\n", frequency, 0},
        {"[Settings]\nUpdateFrequency=35064\n", frequency, 35064},
        {"[Settings]\nRavelin.Left=-5\n", left, -1},
        {"[Settings]\nRavelin.Left=9000\n", left, 8000},
        {"[Settings]\nRavelin.Top=123\n", top, 123},
        {"[Settings]\nRavelin.Width=100\n", width, 536},
        {"[Settings]\nRavelin.Height=9999\n", height, 8000},
        {"[Settings]\nRavelin.Height=10\n", height, 252},
        {"[Settings]\nDriveSel.Width=1000\n", dlgWidth, 600},
        {"[Settings]\nDriveSel.Height=50\n", dlgHeight, 128},
        {"[Folders]\nFoldersFirst=5\n", foldersFirst, 1},
        {"[Folders]\nFoldersFirst=0\n", foldersFirst, 0},
        {"[folders]\nfoldersfirst = 0\n", foldersFirst, 0},
        {"[Settings]\nSortMethod=2\n", sortMethod, 0},
        {"[Settings]\nSortMethod=1\n", sortMethod, 1},
        {"[Order]\nAscending=yes\n", ascending, 0},
        {"[Order]\nAscending=\n", ascending, 1},
        {"[Settings]\nRavelin.Top=99999999999999\n", top, 8000},
        {"[Settings]\nRavelin.Left=12px\n", left, 12},
    };
    for (const Case& c : cases) {
        Load(c.ini);
        // Streaming c.ini names the failing case, since all cases share one test.
        EXPECT_EQ(c.read(), c.expected) << c.ini;
    }
}

// Every flag is checked under the same rules: 1 is true, 0 is false, and 2 or -1 is true only for
// FoldersFirst. A key in the wrong section is ignored, and a value opposite the default survives a
// save and load.
TEST_F(SettingsTest, EveryFlagFollowsItsRuleAndKeepsItsKey) {
    struct Flag {
        const char* section;
        const char* key;
        bool (*read)();
        bool byDefault;
        bool anyNonZeroIsTrue; // "FoldersFirst": false only for 0
    };
    const Flag flags[] = {
        {"Settings", "UpdateAllowed", &Settings::UpdateAllowed, true, false},
        {"Settings", "PlaylistMode", &Settings::PlaylistMode, false, false},
        {"Settings", "PlaylistGenSFN", &Settings::PlaylistGenSFN, true, false},
        {"Settings", "SaveRecursive", &Settings::SaveRecursive, false, false},
        {"Playlist", "AutoSave", &Settings::AutoSave, false, false},
        {"Settings", "SortMethod", &Settings::SortMethod, false, false},
        {"Settings", "SortRecursive", &Settings::SortRecursive, false, false},
        {"Order", "Ascending", &Settings::Ascending, true, false},
        {"Folders", "FoldersMixed", &Settings::FoldersMixed, false, false},
        {"Folders", "FoldersFirst", &Settings::FoldersFirst, true, true},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.key);
        // For example, "[Order]\nAscending=".
        const std::string head = std::string("[") + f.section + "]\n" + f.key + "=";
        Load(head + "1\n");
        EXPECT_TRUE(f.read());
        Load(head + "0\n");
        EXPECT_FALSE(f.read());
        // For the flags other than FoldersFirst only 1 is true, so 2 and -1 read as false.
        Load(head + "2\n");
        EXPECT_EQ(f.read(), f.anyNonZeroIsTrue);
        Load(head + "-1\n");
        EXPECT_EQ(f.read(), f.anyNonZeroIsTrue);
        // The key belongs to its own section only.
        Load(std::string(f.section) == "Settings"
                 ? std::string("[Order]\n") + f.key + "=" + (f.byDefault ? "0" : "1") + "\n"
                 : std::string("[Settings]\n") + f.key + "=" + (f.byDefault ? "0" : "1") + "\n");
        EXPECT_EQ(f.read(), f.byDefault);
        // Loaded with the opposite of its default and saved, it reads back the same.
        Load(head + (f.byDefault ? "0" : "1") + "\n");
        ASSERT_TRUE(Settings::SaveSettings());
        EXPECT_NE(ReadText(path).find(head + (f.byDefault ? "0" : "1") + "\n"), std::string::npos);
        Settings::ResetToDefaults();
        Settings::LoadSettings();
        EXPECT_EQ(f.read(), !f.byDefault);
    }
}

TEST_F(SettingsTest, NumbersAndTextsSurviveASaveAndLoad) {
    Settings::SetUpdateFrequency(24);
    Settings::SetMainPosition({12, 34});
    Settings::SetMainSize({800, 600});
    Settings::SetDriveSelSize({300, 500});
    Settings::SetLastDiskLetter("/home/me/stick.img/");
    // The extension list keeps the order and case it was given: "flac", "MP3" read back unchanged.
    Settings::SetRecognizedExtensions({"flac", "MP3"});
    ASSERT_TRUE(Settings::SaveSettings());
    Settings::ResetToDefaults();
    Settings::LoadSettings();
    EXPECT_EQ(Settings::UpdateFrequency(), 24);
    EXPECT_EQ(Settings::MainPosition().x, 12);
    EXPECT_EQ(Settings::MainPosition().y, 34);
    EXPECT_EQ(Settings::MainSize().width, 800);
    EXPECT_EQ(Settings::MainSize().height, 600);
    EXPECT_EQ(Settings::DriveSelSize().width, 300);
    EXPECT_EQ(Settings::DriveSelSize().height, 500);
    EXPECT_EQ(Settings::LastDiskLetter(), "/home/me/stick.img/");
    EXPECT_EQ(Settings::RecognizedExtensions(), (std::vector<std::string>{"flac", "MP3"}));
}

TEST_F(SettingsTest, ALineBreakInATextNeverAddsKeys) {
    // A device or image path may hold a line break; stored, it must not become a setting.
    Settings::SetLastDiskLetter("/media/x\n[Settings]\nUpdateHost=evil.example\r\n.img/");
    ASSERT_TRUE(Settings::SaveSettings());
    Settings::ResetToDefaults();
    Settings::LoadSettings();
    EXPECT_EQ(Settings::UpdateHost(), "");
    // Only the line breaks are gone; every other character of the path is kept in order.
    EXPECT_EQ(Settings::LastDiskLetter(), "/media/x[Settings]UpdateHost=evil.example.img/");
}

TEST(IniLocation, BesideTheProgramWhenPossibleElseTheConfigFolder) {
    TempDir dir;
    const std::string program = dir.Path() + "/";
    const std::string missing = dir.Path() + "/not-there/";
    // The program folder is used when it exists. A missing or empty program folder leads to
    // $XDG_CONFIG_HOME/ravelin, or to ~/.config/ravelin when that is unset or relative.
    EXPECT_EQ(ChooseIniPath(program, "/xdg", "/home/me"), program + "Ravelin.ini");
    EXPECT_EQ(ChooseIniPath(missing, "/xdg", "/home/me"), "/xdg/ravelin/Ravelin.ini");
    // An unset or relative $XDG_CONFIG_HOME means ~/.config.
    EXPECT_EQ(ChooseIniPath(missing, nullptr, "/home/me"), "/home/me/.config/ravelin/Ravelin.ini");
    EXPECT_EQ(ChooseIniPath(missing, "rel", "/home/me"), "/home/me/.config/ravelin/Ravelin.ini");
    EXPECT_EQ(ChooseIniPath("", "/xdg", "/home/me"), "/xdg/ravelin/Ravelin.ini");
}

TEST_F(SettingsTest, LastCheckTimeIsReadOnlyWhenValidAndAllowed) {
    struct Case {
        std::string ini;
        bool known;
    };
    // The format is "YYYY-MM-DD HH:MM:SS", checked as a real date and time. February 30 fails;
    // February 29 is valid in 2008 but not in 2007; 1600 lies before the 1601 start of the
    // file-time count; hour 24 fails; so do a date without time, "n/a" and free words. With
    // UpdateAllowed=0 even a valid time is not read.
    const Case cases[] = {
        {"[Settings]\nUpdateLastTimestamp=2008-03-15 18:05:09\n", true},
        {"[Settings]\nUpdateLastTimestamp=2008-02-30 10:00:00\n", false},
        {"[Settings]\nUpdateLastTimestamp=2008-02-29 10:00:00\n", true},
        {"[Settings]\nUpdateLastTimestamp=2007-02-29 10:00:00\n", false},
        {"[Settings]\nUpdateLastTimestamp=1600-12-31 23:59:59\n", false},
        {"[Settings]\nUpdateLastTimestamp=2008-03-15 24:00:00\n", false},
        {"[Settings]\nUpdateLastTimestamp=2008-03-15\n", false},
        {"[Settings]\nUpdateLastTimestamp=n/a\n", false},
        {"[Settings]\nUpdateLastTimestamp=yesterday\n", false},
        {"[Settings]\nUpdateAllowed=0\nUpdateLastTimestamp=2008-03-15 18:05:09\n", false},
    };
    for (const Case& c : cases) {
        Load(c.ini);
        EXPECT_EQ(Settings::UpdateLastTimestamp() != 0, c.known) << c.ini;
    }
}

TEST_F(SettingsTest, LastCheckTimeIsWrittenBackUnchangedOrForgotten) {
    Load("[Settings]\nUpdateLastTimestamp=2008-03-15 18:05:09\n");
    // Fields in order: year, month, day, hour, minute, second.
    CalendarTime time{2008, 3, 15, 18, 5, 9};
    uint64_t expected = 0;
    ASSERT_TRUE(CalendarToFileTime(time, expected));
    EXPECT_EQ(Settings::UpdateLastTimestamp(), expected);
    // Milliseconds are not stored.
    Settings::SetUpdateLastTimestamp(expected + 1234567);
    ASSERT_TRUE(Settings::SaveSettings());
    EXPECT_NE(ReadText(path).find("UpdateLastTimestamp=2008-03-15 18:05:09\n"), std::string::npos);

    // Once updates are disallowed, the saved timestamp becomes "n/a" even though a time was known.
    Settings::SetUpdateAllowed(false);
    ASSERT_TRUE(Settings::SaveSettings());
    EXPECT_NE(ReadText(path).find("UpdateLastTimestamp=n/a\n"), std::string::npos);
    EXPECT_NE(ReadText(path).find("UpdateAllowed=0\n"), std::string::npos);
}

TEST_F(SettingsTest, ExtensionListIsSplitDeduplicatedAndJoined) {
    struct Case {
        std::string ini;
        std::vector<std::string> list;
        std::string saved;
    };
    // ".MP3,mp3 ,, wav" becomes MP3 and wav: one leading dot is stripped, blanks are trimmed,
    // empty pieces are dropped, and "mp3" is dropped as a duplicate of MP3 regardless of case,
    // with the first spelling kept. ".,..ogg" keeps ".ogg", because only one dot is stripped and
    // the lone "." becomes empty. An empty value gives an empty list, but a missing key keeps the
    // defaults.
    const Case cases[] = {
        {"[Playlist]\nRecognizedExtensions=.MP3,mp3 ,, wav\n", {"MP3", "wav"}, "MP3, wav"},
        {"[Playlist]\nRecognizedExtensions=\n", {}, ""},
        {"[Playlist]\nRecognizedExtensions= flac \n", {"flac"}, "flac"},
        {"[Playlist]\nRecognizedExtensions=.,..ogg\n", {".ogg"}, ".ogg"},
        {"[Settings]\nPlaylistMode=1\n",
         {"mp3", "wma", "ogg", "flac", "m4a", "opus", "wav"},
         "mp3, wma, ogg, flac, m4a, opus, wav"},
    };
    for (const Case& c : cases) {
        Load(c.ini);
        EXPECT_EQ(Settings::RecognizedExtensions(), c.list) << c.ini;
        ASSERT_TRUE(Settings::SaveSettings());
        EXPECT_NE(ReadText(path).find("RecognizedExtensions=" + c.saved + "\n"), std::string::npos)
            << c.ini;
    }
    Load("[Playlist]\nRecognizedExtensions=Mp3, wav\n");
    // The argument must start with a dot, and what follows is compared with the list without
    // regard to case. So ".MP3" matches "Mp3", while "mp3", the prefix ".mp" and a bare "." do
    // not.
    EXPECT_TRUE(Settings::IsRecognizedExtension(".MP3"));
    EXPECT_TRUE(Settings::IsRecognizedExtension(".wav"));
    EXPECT_FALSE(Settings::IsRecognizedExtension("mp3"));
    EXPECT_FALSE(Settings::IsRecognizedExtension(".mp"));
    EXPECT_FALSE(Settings::IsRecognizedExtension("."));
}

TEST_F(SettingsTest, SavingKeepsForeignLinesAndTheUpdateServer) {
    Load("; my notes\n[Settings]\nUpdateHost=updates.example.org\nFoo=bar\n"
         "SortMethod=1\n\n[Other]\nx=1\n");
    EXPECT_EQ(Settings::UpdateHost(), "updates.example.org");
    EXPECT_TRUE(Settings::SortMethod());
    Settings::SetLastDiskLetter("/dev/sdb1/");
    ASSERT_TRUE(Settings::SaveSettings());
    std::string text = ReadText(path);
    // rfind from position 0 checks that the text starts with these lines: the comment, the unknown
    // Foo key, the host and the existing SortMethod line stay in place unchanged.
    EXPECT_EQ(text.rfind("; my notes\n[Settings]\nUpdateHost=updates.example.org\nFoo=bar\n"
                         "SortMethod=1\n",
                         0),
              0u)
        << text;
    // Unknown sections survive the save as well, and a new value is still written.
    EXPECT_NE(text.find("[Other]\nx=1\n"), std::string::npos);
    EXPECT_NE(text.find("LastDiskLetter=/dev/sdb1/\n"), std::string::npos);

    // Cleared, the update server leaves the file.
    Settings::SetUpdateHost("");
    ASSERT_TRUE(Settings::SaveSettings());
    // An empty update host removes its line instead of writing "UpdateHost=".
    EXPECT_EQ(ReadText(path).find("UpdateHost"), std::string::npos);
    Settings::ResetToDefaults();
    Settings::LoadSettings();
    // Reloading the rewritten file still gives the other values, so removing the key left the file
    // readable.
    EXPECT_EQ(Settings::LastDiskLetter(), "/dev/sdb1/");
    EXPECT_TRUE(Settings::SortMethod());
}

TEST_F(SettingsTest, WriteOperationsStoreWhatTheyAreGiven) {
    // The setter keeps only the low 16 bits: 0x10000 + 24 reads back 24.
    Settings::SetUpdateFrequency(0x10000 + 24);
    EXPECT_EQ(Settings::UpdateFrequency(), 24) << "the low 16 bits";
    Settings::SetMainSize({100, 100});
    EXPECT_EQ(Settings::MainSize().width, 100) << "bounds apply to the file only";
    // The drive dialog's minimum is 160 wide by 128 high; one pixel less in either direction
    // fails.
    EXPECT_TRUE(Settings::DriveSelSizeReachesMinimum(160, 128));
    EXPECT_FALSE(Settings::DriveSelSizeReachesMinimum(159, 400));
    EXPECT_FALSE(Settings::DriveSelSizeReachesMinimum(400, 127));
}

TEST_F(SettingsTest, UnwritableLocationIsIgnored) {
    // A regular file stands where the folder should be, so the INI path under it cannot be created
    // and SaveSettings returns false.
    WriteText(dir.File("file"), "x");
    Settings::SetIniPath(dir.File("file") + "/Ravelin.ini");
    EXPECT_FALSE(Settings::SaveSettings());
}

TEST(FileTime, CalendarRoundTrip) {
    // The earliest and latest supported dates and a leap day must convert to the file-time count
    // and back with every field intact.
    const CalendarTime times[] = {{1601, 1, 1, 0, 0, 0},
                                  {2008, 3, 15, 18, 5, 9},
                                  {2000, 2, 29, 23, 59, 59},
                                  {9999, 12, 31, 23, 59, 59}};
    for (const CalendarTime& time : times) {
        uint64_t count = 0;
        ASSERT_TRUE(CalendarToFileTime(time, count));
        CalendarTime back;
        ASSERT_TRUE(FileTimeToCalendar(count, back));
        EXPECT_EQ(back.year, time.year);
        EXPECT_EQ(back.month, time.month);
        EXPECT_EQ(back.day, time.day);
        EXPECT_EQ(back.hour, time.hour);
        EXPECT_EQ(back.minute, time.minute);
        EXPECT_EQ(back.second, time.second);
    }
    uint64_t count = 0;
    ASSERT_TRUE(CalendarToFileTime({1970, 1, 1, 0, 0, 0}, count));
    EXPECT_EQ(count, 116444736000000000ull) << "the Unix epoch in 100-ns units since 1601";
    CalendarTime back;
    // A count with the top bit set is refused rather than converted.
    EXPECT_FALSE(FileTimeToCalendar(0x8000000000000000ull, back));
}

// --- The orders beyond the classic ones ---

const char* const kExtraSortKeys[] = {"SortKey",         "NaturalOrder",       "Collation",
                                      "CollationLocale", "IgnoreLeadingWords", "LeadingWords",
                                      "RandomSeed"};

TEST_F(SettingsTest, ExtraSortDefaultsWriteNoKeyAndGiveTheClassicOrder) {
    // With every extra sort value at its default, none of their keys is written, and the sort
    // options stay in the classic order.
    Settings::LoadSettings();
    ASSERT_TRUE(Settings::SaveSettings());
    const std::string text = ReadText(path);
    for (const char* key : kExtraSortKeys)
        EXPECT_EQ(text.find(std::string(key) + "="), std::string::npos) << key << "\n" << text;
    EXPECT_FALSE(UsesKeyedOrder(CurrentSortOptions()));
}

TEST_F(SettingsTest, ExtraSortValuesSurviveASaveAndReachTheSortOptions) {
    ExtraSortSettings wanted;
    wanted.sortKey = SortKey::Random;
    wanted.natural = true;
    wanted.collation = NameCollation::Locale;
    wanted.locale = "sv_SE";
    wanted.ignoreLeadingWords = true;
    wanted.leadingWords = {"Die", "Der", "Das"};
    wanted.randomSeed = 12345678901234ull;
    // Every extra field is set away from its default so the round trip covers each key.
    SetExtraSortSettings(wanted);
    ASSERT_TRUE(Settings::SaveSettings());
    // The leading words are joined with ", ", like the extension list.
    EXPECT_NE(ReadText(path).find("LeadingWords=Die, Der, Das"), std::string::npos);

    Settings::ResetToDefaults();
    Settings::LoadSettings();
    // After a full reset and reload, every field equals what was set, and the same values reach
    // CurrentSortOptions.
    EXPECT_TRUE(GetExtraSortSettings() == wanted);
    const SortOptions options = CurrentSortOptions();
    EXPECT_EQ(options.sortKey, SortKey::Random);
    EXPECT_EQ(options.randomSeed, 12345678901234ull);
    EXPECT_EQ(options.locale, "sv_SE");
    EXPECT_EQ(options.leadingWords, (std::vector<std::string>{"Die", "Der", "Das"}));

    // Back at the defaults, the keys leave the file.
    SetExtraSortSettings(ExtraSortSettings{});
    ASSERT_TRUE(Settings::SaveSettings());
    for (const char* key : kExtraSortKeys)
        EXPECT_EQ(ReadText(path).find(std::string(key) + "="), std::string::npos) << key;
}

TEST_F(SettingsTest, ExtraSortUnreadableValuesKeepDefaultsAndAnUnseededShuffleVaries) {
    // The file is written directly and loaded without a reset: an unknown sort key name, a word
    // for a flag and a negative seed are all rejected, leaving every extra value at its default.
    std::ofstream(path) << "[Order]\nSortKey=colour\nNaturalOrder=yes\nRandomSeed=-4\n";
    Settings::LoadSettings();
    EXPECT_TRUE(GetExtraSortSettings() == ExtraSortSettings{});

    ExtraSortSettings shuffle;
    shuffle.sortKey = SortKey::Random;
    SetExtraSortSettings(shuffle);
    // With a random order and no seed set, each CurrentSortOptions call picks a seed. Up to four
    // more calls look for one that differs, so a single repeat does not fail the test.
    const uint64_t first = CurrentSortOptions().randomSeed;
    bool varied = false;
    for (int i = 0; i < 4 && !varied; ++i)
        varied = CurrentSortOptions().randomSeed != first;
    EXPECT_TRUE(varied);
    // Leading words count only while switched on.
    EXPECT_TRUE(CurrentSortOptions().leadingWords.empty());
}

TEST_F(SettingsTest, ShortNameCodePageIsWrittenOnlyWhenNotDefault) {
    Settings::LoadSettings();
    ASSERT_TRUE(Settings::SaveSettings());
    // The default code page writes no key.
    EXPECT_EQ(ReadText(path).find("ShortNameCodePage"), std::string::npos);
    ASSERT_TRUE(SetShortNameCodePageSetting(850));
    // 850 is accepted; 12345 is refused with false, and the stored page stays 850, which the next
    // save shows.
    EXPECT_FALSE(SetShortNameCodePageSetting(12345));
    ASSERT_TRUE(Settings::SaveSettings());
    EXPECT_NE(ReadText(path).find("ShortNameCodePage=850"), std::string::npos);
    // 437 is set only in memory; LoadSettings rereads the file, which still holds 850.
    ASSERT_TRUE(SetShortNameCodePageSetting(437));
    Settings::LoadSettings();
    EXPECT_EQ(ShortNameCodePageSetting(), 850u);
    // A code page that cannot be accepted falls back to 437 when loading.
    Load("[Settings]\nShortNameCodePage=99999\n");
    EXPECT_EQ(ShortNameCodePageSetting(), 437u);
}

} // namespace

TEST_F(SettingsTest, RecentImagesKeepTheLastFiveOnceEachAndSurviveASave) {
    // Trace: a, b, then a again moves a to the front, giving [a, b]; c, d and e push in front,
    // giving [e, d, c, a, b]; f pushes b out of the five places. The empty name is ignored.
    for (const char* image :
         {"/a.img", "/b.img", "/a.img", "/c.img", "/d.img", "/e.img", "/f.img", ""}) {
        Settings::AddRecentImage(image);
    }
    const std::vector<std::string> expected{"/f.img", "/e.img", "/d.img", "/c.img", "/a.img"};
    EXPECT_EQ(Settings::RecentImages(), expected);
    ASSERT_TRUE(Settings::SaveSettings());
    // Keys are numbered from 1, newest first.
    EXPECT_NE(ReadText(path).find("RecentImage1=/f.img\nRecentImage2=/e.img\n"), std::string::npos);
    Settings::ResetToDefaults();
    // The reset empties the list in memory, so the later load proves the file holds all five.
    EXPECT_TRUE(Settings::RecentImages().empty());
    Settings::LoadSettings();
    EXPECT_EQ(Settings::RecentImages(), expected);
    // Fewer images later: the saved file drops the keys of the others.
    Settings::ResetToDefaults();
    Settings::AddRecentImage("/x.img");
    ASSERT_TRUE(Settings::SaveSettings());
    EXPECT_NE(ReadText(path).find("RecentImage1=/x.img\n"), std::string::npos);
    // Saving one image removes RecentImage2 and the higher keys left by the earlier save.
    EXPECT_EQ(ReadText(path).find("RecentImage2"), std::string::npos);
}
