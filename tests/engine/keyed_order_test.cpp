// The orders beyond the classic name comparisons, each checked against an order written here
// from its rule (natural, leading words) or spelled out case by case (locales, date, size).
#include "engine/keyed_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/directory.h"
#include "engine/natural_compare.h"
#include "engine/utf8.h"
#include "support/slot_builder.h"

namespace {

// Reduces any comparison result to -1, 0 or 1 so the comparator and the oracle can be matched
// exactly.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// --- Natural order: the oracle splits a name into tokens ---

struct Token {
    // True for a whole run of digits, false for a single other character.
    bool number;
    std::string digits; // significant digits of a number ("" for zero)
    char16_t unit;      // a character (folded), or the first digit of a number
};

// Each digit run becomes one number token whose digits skip leading zeros, so 007, 7 and 0 give 7,
// 7 and the empty string. Any other character is its own token, with only ASCII A–Z folded to
// lower case, so É keeps its own code.
std::vector<Token> Tokens(const std::u16string& text) {
    std::vector<Token> tokens;
    for (size_t i = 0; i < text.size();) {
        if (text[i] >= u'0' && text[i] <= u'9') {
            Token t{true, "", text[i]};
            for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
                if (!t.digits.empty() || text[i] != u'0')
                    t.digits += static_cast<char>(text[i]);
            tokens.push_back(t);
        } else {
            char16_t c = text[i++];
            tokens.push_back({false, "", (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c});
        }
    }
    return tokens;
}

// Two numbers compare first by count of significant digits, then digit by digit, which orders
// values of any length without overflow: 29 nines against 1 followed by 29 zeros is decided by 29
// < 30. A number against a character compares its first digit with the character, so '-' (0x2D) is
// below '1' and 'a' is above it. If every shared token is equal, the shorter token list comes
// first.
int OracleNatural(const std::string& a, const std::string& b) {
    const auto x = Tokens(Utf8ToUtf16(a));
    const auto y = Tokens(Utf8ToUtf16(b));
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i].number && y[i].number) {
            if (x[i].digits.size() != y[i].digits.size())
                return x[i].digits.size() < y[i].digits.size() ? -1 : 1;
            if (int order = x[i].digits.compare(y[i].digits))
                return Sign(order);
        } else if (x[i].unit != y[i].unit) {
            return x[i].unit < y[i].unit ? -1 : 1;
        }
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// These reach each branch: leading zeros, all-zero numbers, numbers longer than any machine
// integer, case differences, separators such as '-', '/' and '_', digits at start and end, and a
// non-ASCII letter.
const std::vector<std::string> kNaturalNames = {
    "Track 2.mp3",
    "Track 10.mp3",
    "track 1.mp3",
    "Track 007.mp3",
    "Track 7.mp3",
    "Track 0.mp3",
    "Track 00.mp3",
    "Track.mp3",
    "Track -1.mp3",
    "CD1/Track 9",
    "CD1/Track 10",
    "CD10/Track 1",
    "CD2/Track 1",
    "123456789012345678901234567890 a",
    "123456789012345678901234567891 a",
    "99999999999999999999999999999 a",
    "000000000000000000000000000001",
    "1",
    "Disc1Track2",
    "Disc01Track10",
    "a1b",
    "a1",
    "a",
    "_x",
    "\xC3\x89t\xC3\xA9 3",
};

// All 625 ordered pairs, each name against itself included, so equal and reversed comparisons are
// checked too.
TEST(NaturalCompareTest, EveryPairOrdersAsTheTokenRule) {
    for (const auto& a : kNaturalNames) {
        for (const auto& b : kNaturalNames) {
            EXPECT_EQ(Sign(CompareNatural(Utf8ToUtf16(a), Utf8ToUtf16(b))), OracleNatural(a, b))
                << '"' << a << "\" vs \"" << b << '"';
        }
    }
}

TEST(NaturalCompareTest, SpelledOutCases) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Track 2", "Track 10", -1},
        {"CD1/Track 9", "CD1/Track 10", -1},
        {"Track 007", "Track 7", 0}, // equal values: the sort's tie-break decides
        {"x 99999999999999999999999999999", "x 100000000000000000000000000000", -1},
        {"x 000000000000000000000000000002", "x 10", -1},
        {"Track-", "Track1", -1}, // '-' is below the digits, as in plain order
        {"TrackA", "Track1", 1},
    };
    // The leading zeros of 000…0002 are dropped, so it compares as 2 against 10 and sorts first.
    for (const auto& c : cases)
        EXPECT_EQ(Sign(CompareNatural(Utf8ToUtf16(c.a), Utf8ToUtf16(c.b))), c.sign)
            << c.a << " vs " << c.b;
}

TEST(LeadingWordsTest, OnlyAWholeWordFollowedByASpaceIsLeftOut) {
    const std::vector<std::string> words = DefaultLeadingWords();
    const struct {
        const char* name;
        const char* compared;
    } cases[] = {
        {"The Beatles", "Beatles"},
        {"the who", "who"},
        {"THE DOORS", "DOORS"},
        {"Theatre", "Theatre"},
        {"A Tribe", "Tribe"},
        {"An Album", "Album"},
        {"Anthem", "Anthem"},
        {"The ", "The "},
        {"The", "The"},
        {"A  B", " B"},
        {"Them Crooked", "Them Crooked"},
    };
    // A word goes only when it matches a list entry in any case, stands whole, and is followed by
    // a space with something after it. The alone or with a trailing space stays, Theatre and Them
    // stay, and in A  B only one space goes.
    for (const auto& c : cases)
        EXPECT_EQ(StripLeadingWord(c.name, words), c.compared) << c.name;
    // The list is the caller's: a custom one strips Die, and an empty one strips nothing.
    EXPECT_EQ(StripLeadingWord("Die Toten Hosen", {"Die", "Der"}), "Toten Hosen");
    EXPECT_EQ(StripLeadingWord("The Beatles", {}), "The Beatles");
}

// --- Folders built in memory, with real short-entry slots for dates and sizes ---

struct Item {
    EntryKind kind;
    const char* name11; // short name bytes
    const char* longName;
    // date and time are packed FAT words written into the slot's modification fields, and size is
    // the byte count; all default to zero.
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
};

// Builds a Directory in memory whose children point into its own slot table, one slot per item, so
// dates, times and sizes are read from real short-entry bytes. The table is filled once and never
// resized, which keeps those pointers valid while the Folder lives.
class Folder {
public:
    explicit Folder(const std::vector<Item>& items) {
        folder.table.assign(items.size() * kSlotSize, 0);
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            uint8_t* slot = folder.table.data() + i * kSlotSize;
            // The attribute follows the kind, which is how a slot records folder, label or file.
            const uint8_t attributes = item.kind == EntryKind::Folder   ? kAttrDirectory
                                       : item.kind == EntryKind::Volume ? kAttrVolume
                                                                        : kAttrArchive;
            PutShortSlot(slot, item.name11, attributes);
            slot[kDirWriteTime] = item.time & 0xFF;
            slot[kDirWriteTime + 1] = item.time >> 8;
            slot[kDirWriteDate] = item.date & 0xFF;
            slot[kDirWriteDate + 1] = item.date >> 8;
            for (int b = 0; b < 4; ++b)
                slot[kDirFileSize + b] = static_cast<uint8_t>(item.size >> (8 * b));
            std::unique_ptr<DirEntry> entry = item.kind == EntryKind::Folder
                                                  ? std::make_unique<Directory>()
                                                  : std::make_unique<DirEntry>();
            entry->kind = item.kind;
            // Each entry covers its single slot with no long-name slots, so the long name comes
            // only from the field set below.
            entry->slots = SlotRun(slot, 1, SlotRun::Direction::Backward);
            entry->shortName = item.name11;
            entry->longName = item.longName;
            entry->parent = &folder;
            folder.children.push_back(std::move(entry));
        }
    }

    // Sorts the children in place and reports their long names; a second call starts from the
    // order the first left.
    std::vector<std::string> Sorted(const SortOptions& options) {
        folder.Sort(options);
        std::vector<std::string> names;
        for (const auto& child : folder.children)
            names.push_back(child->longName);
        return names;
    }

    // A fixed seed gives a repeatable scrambled start, so a sort cannot pass merely by keeping the
    // input order.
    void Shuffle(unsigned seed) {
        std::mt19937 random(seed);
        std::shuffle(folder.children.begin(), folder.children.end(), random);
    }

    Directory folder;
};

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

constexpr EntryKind F = EntryKind::File;
constexpr EntryKind D = EntryKind::Folder;
constexpr EntryKind V = EntryKind::Volume;

using Names = std::vector<std::string>;

// Locale collation with the given locale name; the other options keep their defaults.
SortOptions Collated(const char* locale) {
    SortOptions options;
    options.collation = NameCollation::Locale;
    options.locale = locale;
    return options;
}

TEST(KeyedOrderTest, AccentsUnderTwoLocales) {
    const std::vector<Item> items = {
        {F, "ZURICH  MP3", "Z\xC3\xBCrich.mp3"},
        {F, "ALESUND MP3", "\xC3\x85lesund.mp3"},
        {F, "OSLO    MP3", "Oslo.mp3"},
        {F, "EDITH   MP3",
         "\xC3\x89"
         "dith.mp3"},
        {F, "EMIL    MP3", "Emil.mp3"},
        {F, "EDGAR   MP3", "edgar.mp3"},
        {F, "ANNA    MP3", "Anna.mp3"},
    };
    // Under English rules Å sorts with A and É with E, the accent deciding only ties; the root
    // locale gives the same order.
    const Names english = {"\xC3\x85lesund.mp3",
                           "Anna.mp3",
                           "edgar.mp3",
                           "\xC3\x89"
                           "dith.mp3",
                           "Emil.mp3",
                           "Oslo.mp3",
                           "Z\xC3\xBCrich.mp3"};
    // Swedish sorts Å after Z.
    const Names swedish = {"Anna.mp3",
                           "edgar.mp3",
                           "\xC3\x89"
                           "dith.mp3",
                           "Emil.mp3",
                           "Oslo.mp3",
                           "Z\xC3\xBCrich.mp3",
                           "\xC3\x85lesund.mp3"};
    // The classic order folds ASCII case but places the non-ASCII initials after Z, Å before É.
    const Names plain = {"Anna.mp3",
                         "edgar.mp3",
                         "Emil.mp3",
                         "Oslo.mp3",
                         "Z\xC3\xBCrich.mp3",
                         "\xC3\x85lesund.mp3",
                         "\xC3\x89"
                         "dith.mp3"};
    const struct {
        const char* locale;
        Names expected;
    } cases[] = {{"en_US", english}, {"sv_SE.UTF-8", swedish}, {"root", english}};
    for (const auto& c : cases) {
        Folder folder(items);
        folder.Shuffle(1);
        EXPECT_EQ(folder.Sorted(Collated(c.locale)), c.expected) << c.locale;
        SortOptions descending = Collated(c.locale);
        descending.ascending = false;
        Names reversed(c.expected.rbegin(), c.expected.rend());
        // With no ties among these names, descending is the exact reverse.
        EXPECT_EQ(folder.Sorted(descending), reversed) << c.locale;
    }
    Folder folder(items);
    EXPECT_EQ(folder.Sorted(SortOptions{}), plain) << "the classic order is unchanged";
}

TEST(KeyedOrderTest, LocaleWithNaturalNumbersAndUnknownLocales) {
    Folder folder({{F, "T10     MP3", "T\xC3\xA9l 10.mp3"},
                   {F, "T2      MP3", "T\xC3\xA9l 2.mp3"},
                   {F, "T1      MP3", "Tel 1.mp3"}});
    SortOptions options = Collated("de_DE");
    options.natural = true;
    // Tel 1 and Tél 2 already differ by number, so the accent plays no part, and natural order
    // puts 2 before 10.
    EXPECT_EQ(folder.Sorted(options),
              (Names{"Tel 1.mp3", "T\xC3\xA9l 2.mp3", "T\xC3\xA9l 10.mp3"}));

    std::string error;
    EXPECT_TRUE(CheckSortOptions(Collated("sv_SE"), error)) << error;
    EXPECT_TRUE(CheckSortOptions(Collated("de@collation=phonebook"), error)) << error;
    // Unknown names, C included, are refused, and the error text names the locale.
    for (const char* unknown : {"klingon", "xx_YY", "C"}) {
        EXPECT_FALSE(CheckSortOptions(Collated(unknown), error)) << unknown;
        EXPECT_NE(error.find(unknown), std::string::npos) << error;
    }
}

// Dates: 2020-01-01 and 2021-06-15; times 10:00:00 and 10:00:02.
constexpr uint16_t kDay1 = (40 << 9) | (1 << 5) | 1;
// FAT dates hold years since 1980 in bits 9–15, the month in 5–8 and the day in 0–4, so 41 is
// 2021. Times hold hours from bit 11 and halved seconds in bits 0–4, so the 1 in kTenTwo is two
// seconds.
constexpr uint16_t kDay2 = (41 << 9) | (6 << 5) | 15;
constexpr uint16_t kTen = 10 << 11;
constexpr uint16_t kTenTwo = (10 << 11) | 1;

TEST(KeyedOrderTest, DateAndSizeThenNameWithTiesAndKindsKept) {
    const std::vector<Item> items = {
        {F, "B       MP3", "b.mp3", kDay2, kTen, 300},
        {D, "SUB        ", "Sub\\", kDay1, kTen, 0},
        {F, "A       MP3", "a.mp3", kDay2, kTen, 100},
        {V, "LABEL      ", "LABEL", kDay1, 0, 0},
        {F, "C       MP3", "c.mp3", kDay1, kTenTwo, 100},
        {F, "D       MP3", "d.mp3", kDay1, kTen, 5000},
        {D, "OLD        ", "Old\\", kDay2, kTen, 0},
    };
    // The label always comes first, and unless placement is Mixed, folders precede files. Ties on
    // the key fall back to name order, which descending reverses as well, giving b before a. Mixed
    // places the zero-size folders by size among the files, so size descending puts them last.
    const struct {
        SortKey key;
        bool ascending;
        bool mixed;
        const char* expected; // long names separated by spaces
    } cases[] = {
        {SortKey::Date, true, false, "LABEL Sub\\ Old\\ d.mp3 c.mp3 a.mp3 b.mp3"},
        {SortKey::Date, false, false, "LABEL Old\\ Sub\\ b.mp3 a.mp3 c.mp3 d.mp3"},
        {SortKey::Size, true, false, "LABEL Old\\ Sub\\ a.mp3 c.mp3 b.mp3 d.mp3"},
        {SortKey::Size, true, true, "LABEL Old\\ Sub\\ a.mp3 c.mp3 b.mp3 d.mp3"},
        {SortKey::Size, false, true, "LABEL d.mp3 b.mp3 c.mp3 a.mp3 Sub\\ Old\\"},
        {SortKey::Date, true, true, "LABEL d.mp3 Sub\\ c.mp3 a.mp3 b.mp3 Old\\"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SortOptions options;
        options.sortKey = c.key;
        options.ascending = c.ascending;
        if (c.mixed)
            options.folders = FolderPlacement::Mixed;
        // Three starting orders must all give the same result, so ties never depend on input
        // order.
        for (unsigned seed : {1u, 2u, 3u}) {
            Folder folder(items);
            folder.Shuffle(seed);
            EXPECT_EQ(Joined(folder.Sorted(options)), c.expected) << "case " << number;
        }
        ++number;
    }
}

// Item holds raw pointers, so the strings live in static storage reserved up front for all 40;
// adding them never moves earlier strings. The pointers stay valid until the next call clears the
// storage.
std::vector<Item> ManyFiles() {
    static std::vector<std::string> storage;
    std::vector<Item> items;
    storage.clear();
    storage.reserve(40);
    for (int i = 0; i < 20; ++i) {
        // Short names TRACK10 to TRACK29 padded to eight, plus MP3; long names Track 0.mp3 to
        // Track 19.mp3.
        std::string name11 = "TRACK" + std::to_string(10 + i);
        name11.resize(8, ' ');
        storage.push_back(name11 + "MP3");
        storage.push_back("Track " + std::to_string(i) + ".mp3");
    }
    for (size_t i = 0; i < storage.size(); i += 2)
        items.push_back({F, storage[i].c_str(), storage[i + 1].c_str()});
    items.push_back({V, "LABEL      ", "LABEL"});
    items.push_back({D, "SUB        ", "Sub\\"});
    return items;
}

TEST(KeyedOrderTest, RandomIsRepeatableForASeedAndDiffersBetweenSeeds) {
    const std::vector<Item> items = ManyFiles();
    SortOptions options;
    options.sortKey = SortKey::Random;
    options.randomSeed = 42;
    Folder first(items);
    const Names seeded = first.Sorted(options);
    ASSERT_EQ(seeded.size(), items.size());
    // The label and then the folder stay in front; only the files move.
    EXPECT_EQ(seeded[0], "LABEL");
    EXPECT_EQ(seeded[1], "Sub\\");
    // The same seed from any starting order gives the same order: a repeat writes nothing.
    for (unsigned shuffle : {7u, 8u}) {
        Folder again(items);
        again.Shuffle(shuffle);
        EXPECT_EQ(again.Sorted(options), seeded);
    }
    Folder other(items);
    options.randomSeed = 43;
    const Names otherSeed = other.Sorted(options);
    EXPECT_NE(otherSeed, seeded);
    // With the two fixed entries dropped, both seeds must hold the same names in another order.
    Names a(seeded.begin() + 2, seeded.end()), b(otherSeed.begin() + 2, otherSeed.end());
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    // Not just the name order, nor its reverse.
    Folder byName(items);
    const Names named = byName.Sorted(SortOptions{});
    EXPECT_NE(seeded, named);
}

TEST(KeyedOrderTest, NaturalAndLeadingWordsSortFoldersOfEntries) {
    Folder folder({{F, "TRACK1~1MP3", "Track 10.mp3"},
                   {F, "TRACK2~1MP3", "Track 2.mp3"},
                   {F, "THEBEA~1MP3", "The Beatles.mp3"},
                   {F, "BOB     MP3", "Bob.mp3"},
                   {F, "ABBA    MP3", "Abba.mp3"},
                   {F, "ATRIBE~1MP3", "A Tribe.mp3"}});
    SortOptions options;
    options.natural = true;
    options.leadingWords = DefaultLeadingWords();
    // With leading words dropped, The Beatles sorts as Beatles and A Tribe as Tribe; natural
    // numbers put 2 before 10.
    EXPECT_EQ(folder.Sorted(options), (Names{"Abba.mp3", "The Beatles.mp3", "Bob.mp3",
                                             "Track 2.mp3", "Track 10.mp3", "A Tribe.mp3"}));
    // Plain comparison puts Track 10 before Track 2 because '1' is below '2'; this sort starts
    // from the previous result.
    options.natural = false;
    EXPECT_EQ(folder.Sorted(options), (Names{"Abba.mp3", "The Beatles.mp3", "Bob.mp3",
                                             "Track 10.mp3", "Track 2.mp3", "A Tribe.mp3"}));
}

} // namespace
