/*
 * Tests how folder entries are ordered. It checks the folded and exact name comparisons, and
 * `Directory::Sort` on folders built in memory under `SortOptions` made from a compact `Options`
 * row. It also checks the recursion and short-only switches, the rule that a name's end sorts
 * below every character in each collation mode, and two properties: shuffled slot tables must
 * rebuild to the same bytes, and `Sort` must match `std::sort` driven by `MainComparator`.
 * `AddChild` and `MakeFolder` build owned children with their parent set, and `LongNames` reads
 * the resulting order back for comparison.
 */
#include "engine/entry_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/directory.h"
#include "engine/exfat_upcase.h"
#include "support/slot_builder.h"

namespace {

// Reduces a comparator result of any size to -1, 0 or 1 so it can be checked against the table.
// For example, -7 gives (0) - (1) = -1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// One comparison row. Each row is checked in both argument orders, so the expected signs also test
// that both comparators are antisymmetric.
struct NameCase {
    const char* a;
    const char* b;
    int folded; // sign of CompareNamesFolded(a, b)
    int exact;  // sign of CompareNamesExact(a, b)
    const char* why;
};

const NameCase kNameCases[] = {
    {"Song", "SONG", 0, 1, "A-Z fold to lower case; exact compares 'o' with 'O'"},
    {"ABC\\", "ABCD\\", -1, 1, "backslash 0x5C: below the folded letters, above A-Z"},
    {"abc\\", "ABCD", -1, 1, "after folding the backslash is below 'd'; exact: 'a' above 'A'"},
    {"_x", "AX", -1, 1, "folding goes to lower case: '_' 0x5F is below 'a' 0x61"},
    {"AB", "ABC", -1, -1, "a prefix comes first"},
    {"", "A", -1, -1, "the empty text comes first"},
    {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", -1, -1, "only A-Z fold: E acute stays upper"},
    {"z", "\xC3\xA9", -1, -1, "code-unit order: U+00E9 after 'z'"},
    {"\xD0\x91", "\xD0\xB1", -1, -1, "Cyrillic is not folded"},
    // U+FF21 (full-width A) against U+1F3B5: in UTF-16 code units the surrogate D83C comes
    // before FF21, the reverse of their UTF-8 byte order.
    {"\xEF\xBC\xA1", "\xF0\x9F\x8E\xB5", 1, 1, "UTF-16 code-unit order above U+FFFF"},
    {"x\xF0\x9F\x8E\xB5", "x\xF0\x9F\x8E\xB6", -1, -1, "same high surrogate: low decides"},
    {"\xE4\xB8\x80", "\xE4\xB8\x80", 0, 0, "equal"},
};

// Swapping the arguments must negate the sign. A comparator that returned, say, -1 both ways would
// pass the forward check but fail the swapped one.
TEST(NameComparisonTest, FoldedAndExactOrders) {
    for (const auto& c : kNameCases) {
        EXPECT_EQ(Sign(CompareNamesFolded(c.a, c.b)), c.folded) << c.why;
        EXPECT_EQ(Sign(CompareNamesFolded(c.b, c.a)), -c.folded) << c.why << " (swapped)";
        EXPECT_EQ(Sign(CompareNamesExact(c.a, c.b)), c.exact) << c.why;
        EXPECT_EQ(Sign(CompareNamesExact(c.b, c.a)), -c.exact) << c.why << " (swapped)";
    }
}

// --- Sorting folders built in memory ---

struct Child {
    // Only the Folder kind makes `AddChild` build a `Directory`. Every other kind, including
    // Volume and Dot, becomes a plain `DirEntry`.
    EntryKind kind;
    const char* shortName;
    const char* longName; // names as the parse shows them: folders and dots end in '\\'
};

// Folders get a real `Directory` object, so the later `static_cast<Directory*>` in `MakeTree` and
// the recursion test are valid. Ownership of the new entry moves into the folder's children list,
// and its parent points back at the folder.
void AddChild(Directory& folder, const Child& wanted) {
    std::unique_ptr<DirEntry> entry;
    if (wanted.kind == EntryKind::Folder) {
        entry = std::make_unique<Directory>();
    } else {
        entry = std::make_unique<DirEntry>();
    }
    entry->kind = wanted.kind;
    entry->shortName = wanted.shortName;
    entry->longName = wanted.longName;
    entry->parent = &folder;
    folder.children.push_back(std::move(entry));
}

// Children keep the table order given, so a test's input order is exactly the order `Sort` starts
// from.
std::unique_ptr<Directory> MakeFolder(const std::vector<Child>& children) {
    auto folder = std::make_unique<Directory>();
    for (const auto& wanted : children) {
        AddChild(*folder, wanted);
    }
    return folder;
}

// Returns the long names in the folder's current child order. The tests compare these lists
// because the long names in each case are distinct enough to show the order.
std::vector<std::string> LongNames(const Directory& folder) {
    std::vector<std::string> names;
    for (const auto& child : folder.children) {
        names.push_back(child->longName);
    }
    return names;
}

// Compact row form of the sort settings. When `mixed` is true it wins over `foldersFirst`, as the
// ternary in `Apply` shows.
struct Options {
    bool longNames;
    bool ascending;
    bool mixed;
    bool foldersFirst;
};

// Maps an `Options` row to `SortOptions`. For example, {true, true, true, false} gives Long names,
// ascending, and Mixed, whatever `foldersFirst` says. `recursive` defaults to false, so the table
// cases sort only the top folder.
SortOptions Apply(const Options& o, bool recursive = false) {
    SortOptions options;
    options.names = o.longNames ? NameSource::Long : NameSource::Short;
    options.ascending = o.ascending;
    options.folders = o.mixed          ? FolderPlacement::Mixed
                      : o.foldersFirst ? FolderPlacement::First
                                       : FolderPlacement::Last;
    options.sortRecursive = recursive;
    return options;
}

class EntryOrderTest : public ::testing::Test {};

// One-letter aliases keep the case tables narrow. `T` is the Dot kind.
constexpr EntryKind F = EntryKind::File;
constexpr EntryKind D = EntryKind::Folder;
constexpr EntryKind V = EntryKind::Volume;
constexpr EntryKind T = EntryKind::Dot;

struct OrderCase {
    const char* name;
    Options options;
    std::vector<Child> children;       // in table order
    std::vector<std::string> expected; // long names after the sort
};

// Across these rows the volume label and the dot entries lead whatever the direction or folder
// setting. For example, row one {true, false, false, true} is long names, descending, folders
// first, so it gives MYDISK, then zulu and alpha, then c, b and a.
const OrderCase kOrderCases[] = {
    {"label, folders then files, all descending",
     {true, false, false, true},
     {{F, "B.MP3", "b.mp3"},
      {D, "ALPHA\\", "alpha\\"},
      {V, "MYDISK", "MYDISK"},
      {F, "C.MP3", "c.mp3"},
      {D, "ZULU\\", "zulu\\"},
      {F, "A.MP3", "a.mp3"}},
     {"MYDISK", "zulu\\", "alpha\\", "c.mp3", "b.mp3", "a.mp3"}},
    {"dots first whatever the options: files first, descending short names",
     {false, false, false, false},
     {{F, "Z.TXT", "Z.TXT"}, {T, "..\\", "..\\"}, {D, "SUB\\", "SUB\\"}, {T, ".\\", ".\\"}},
     {".\\", "..\\", "Z.TXT", "SUB\\"}},
    {"dots first in mixed mode: '.' before '..' even though '\\\\' sorts above '.'",
     {true, true, true, true},
     {{D, "A\\", "!\\"}, {T, "..\\", "..\\"}, {T, ".\\", ".\\"}},
     {".\\", "..\\", "!\\"}},
    {"mixed: folder B between files A and C",
     {true, true, true, true},
     {{F, "C", "C"}, {D, "B\\", "B\\"}, {F, "A", "A"}},
     {"A", "B\\", "C"}},
    {"mixed ignores the folders-after setting",
     {true, true, true, false},
     {{F, "C", "C"}, {D, "B\\", "B\\"}, {F, "A", "A"}},
     {"A", "B\\", "C"}},
    {"folder ABC before folder ABCD (the end of a name below every character)",
     {true, true, false, true},
     {{D, "ABCD\\", "ABCD\\"}, {D, "ABC\\", "ABC\\"}},
     {"ABC\\", "ABCD\\"}},
    {"folder ABC before file ABCD when mixed",
     {true, true, true, true},
     {{F, "ABCD", "ABCD"}, {D, "ABC\\", "ABC\\"}},
     {"ABC\\", "ABCD"}},
    {"folders after the files",
     {true, true, false, false},
     {{D, "A\\", "a\\"}, {F, "B", "b"}, {D, "C\\", "c\\"}, {F, "A", "a"}},
     {"a", "b", "a\\", "c\\"}},
    {"long names fold A-Z to lower case: '_' before 'a'",
     {true, true, false, true},
     {{F, "A.MP3", "Apple.mp3"}, {F, "_.MP3", "_intro.mp3"}, {F, "B.MP3", "banana.mp3"}},
     {"_intro.mp3", "Apple.mp3", "banana.mp3"}},
    {"short names are case-sensitive code units: 'A' 0x41 before '_' 0x5F",
     {false, true, false, true},
     {{F, "_.MP3", "_intro.mp3"}, {F, "B.MP3", "banana.mp3"}, {F, "A.MP3", "Apple.mp3"}},
     {"Apple.mp3", "banana.mp3", "_intro.mp3"}},
    {"short names descending, label and dots still first",
     {false, false, false, true},
     {{F, "A", "a"}, {V, "LBL", "LBL"}, {F, "C", "c"}, {F, "B", "b"}},
     {"LBL", "c", "b", "a"}},
};

// Each case builds a fresh folder, so no sort carries over into the next case.
TEST_F(EntryOrderTest, TableOfCases) {
    for (const auto& c : kOrderCases) {
        auto folder = MakeFolder(c.children);
        folder->Sort(Apply(c.options));
        EXPECT_EQ(LongNames(*folder), c.expected) << c.name;
    }
}

// 40 dots interleaved with 40 files. The sort must gather all dots at places 0 to 39 without
// losing or duplicating an entry.
TEST_F(EntryOrderTest, KindsAreAStrictWeakOrderingEvenWithDuplicateDots) {
    // A damaged table may hold two "." entries; the sort must stay within the list (std::sort
    // may compare an entry with itself or with its equal, and walk past the ends otherwise).
    const SortOptions options = Apply({true, true, false, true});
    std::vector<Child> children;
    for (int i = 0; i < 40; ++i) {
        children.push_back({T, ".\\", ".\\"});
        children.push_back({F, "X", "x"});
    }
    auto folder = MakeFolder(children);
    folder->Sort(options);
    ASSERT_EQ(folder->children.size(), 80u);
    for (size_t i = 0; i < 80; ++i) {
        EXPECT_EQ(folder->children[i]->kind, i < 40 ? T : F) << i;
    }
    // Comparing an entry with itself must give 0. A nonzero result would make the comparator
    // irreflexive-breaking and unsafe for `std::sort`.
    EXPECT_EQ(CompareKinds(*folder->children[0], *folder->children[0], options), 0);
}

// A root with a sub-folder whose own entries are out of order.
std::unique_ptr<Directory> MakeTree() {
    // Place 1 is SUB because `MakeFolder` keeps the given order. The cast is valid because
    // `AddChild` built SUB as a `Directory`. Z is added before Y, so SUB starts out of order.
    auto root = MakeFolder({{F, "B", "b"}, {D, "SUB\\", "sub\\"}, {F, "A", "a"}});
    auto* sub = static_cast<Directory*>(root->children[1].get());
    AddChild(*sub, {F, "Z", "z"});
    AddChild(*sub, {F, "Y", "y"});
    return root;
}

// The sub-folder is sorted to y, z only when `sortRecursive` is true and the short-only flag is
// false. With short-only set it stays z, y even when recursive is true. The top level is always
// sorted, folders first.
TEST_F(EntryOrderTest, RecursionFollowsSortRecursiveAndNeverShortOnly) {
    const struct {
        bool recursive;
        bool shortOnly;
        std::vector<std::string> sub;
    } cases[] = {
        {true, false, {"y", "z"}},
        {false, false, {"z", "y"}},
        {true, true, {"z", "y"}},
    };
    for (const auto& c : cases) {
        auto root = MakeTree();
        root->Sort(Apply({true, true, false, true}, c.recursive), c.shortOnly);
        EXPECT_EQ(LongNames(*root), (std::vector<std::string>{"sub\\", "a", "b"}));
        // After the top-level sort, SUB has moved to place 0.
        const auto& sub = static_cast<const Directory&>(*root->children[0]);
        EXPECT_EQ(LongNames(sub), c.sub)
            << "recursive " << c.recursive << " short-only " << c.shortOnly;
    }
}

// The long names run a, b, c, but the short names run 2, 1, 3. The short-only flag makes the short
// names decide while still honouring descending, so the order is 3, 2, 1, which reads as c.mp3,
// a.mp3, b.mp3.
TEST_F(EntryOrderTest, ShortOnlyUsesShortNamesInTheChosenOrder) {
    auto folder = MakeFolder(
        {{F, "00000002.MP3", "a.mp3"}, {F, "00000001.MP3", "b.mp3"}, {F, "00000003.MP3", "c.mp3"}});
    folder->Sort(Apply({true, false, false, true}), true); // long names, descending
    EXPECT_EQ(LongNames(*folder), (std::vector<std::string>{"c.mp3", "a.mp3", "b.mp3"}));
}

// `Sort` on a node whose kind is not Folder leaves its children as they were. The kind is set back
// to Folder afterwards.
TEST_F(EntryOrderTest, OnlyFoldersAreSorted) {
    auto folder = MakeFolder({{F, "B", "b"}, {F, "A", "a"}});
    folder->kind = EntryKind::File; // a node that is not a folder
    folder->Sort(Apply({true, true, false, true}));
    EXPECT_EQ(LongNames(*folder), (std::vector<std::string>{"b", "a"}));
    folder->kind = EntryKind::Folder;
}

// --- The end of a name sorts below every character ---

// Folders whose names start alike: the trailing backslash of a folder takes no part in any
// order, so "CD1" comes before "CD10" (and "Album" before "Album 1") as a file's would.
const std::vector<Child> kAlikeFolders = {
    {D, "LIVE2000\\", "Live 2000\\"},
    {D, "CD2\\", "CD2\\"},
    {D, "ALBUMTWO\\", "Album Two\\"},
    {D, "THECD\\", "The CD\\"},
    {D, "CD10\\", "CD10\\"},
    {D, "ALBUM\\", "Album\\"},
    {D, "LIVE200\\", "Live 200\\"},
    {D, "ALBUM1\\", "Album 1\\"},
    {D, "CD1\\", "CD1\\"},
};

// Every ordering mode must treat a folder's trailing backslash as absent. So ALBUM comes before
// ALBUM1, and CD1 before CD10.
TEST_F(EntryOrderTest, TheEndOfAFolderNameSortsBelowEveryCharacterInEveryOrder) {
    using Names = std::vector<std::string>;
    // Plain code-unit order: the shorter name that is a prefix comes first, and CD10 comes before
    // CD2.
    const Names classic = {"Album\\", "Album 1\\",  "Album Two\\", "CD1\\",   "CD10\\",
                           "CD2\\",   "Live 200\\", "Live 2000\\", "The CD\\"};
    // Natural order compares the digit runs as numbers, so CD2 comes before CD10.
    const Names natural = {"Album\\", "Album 1\\",  "Album Two\\", "CD1\\",   "CD2\\",
                           "CD10\\",  "Live 200\\", "Live 2000\\", "The CD\\"};
    // With leading words ignored, "The CD" is compared as "CD". As a prefix of CD1 it lands just
    // before CD1.
    const Names ignoreWords = {"Album\\", "Album 1\\", "Album Two\\", "The CD\\",   "CD1\\",
                               "CD10\\",  "CD2\\",     "Live 200\\",  "Live 2000\\"};
    // The short names (ALBUM, ALBUM1, ALBUMTWO, CD1 and so on) fall in the same sequence as the
    // classic long-name order.
    SortOptions byShortName = Apply({false, true, false, true});
    SortOptions naturalOrder;
    naturalOrder.natural = true;
    SortOptions leadingWords;
    leadingWords.leadingWords = DefaultLeadingWords();
    SortOptions collated;
    collated.collation = NameCollation::Locale;
    collated.locale = "root";
    SortOptions collatedNatural = collated;
    collatedNatural.natural = true;
    SortOptions descending;
    descending.ascending = false;
    const struct {
        const char* name;
        SortOptions options;
        bool exfat;
        Names expected;
    } cases[] = {
        {"classic long names", SortOptions{}, false, classic},
        {"classic descending", descending, false, Names(classic.rbegin(), classic.rend())},
        {"short names (ALBUM, ALBUM1, ALBUMTWO, CD1, ...)", byShortName, false, classic},
        {"natural", naturalOrder, false, natural},
        {"leading words ignored", leadingWords, false, ignoreWords},
        {"ICU root collation", collated, false, classic},
        {"ICU root collation, natural", collatedNatural, false, natural},
        {"exFAT up-case order", SortOptions{}, true, classic},
    };
    // A default `ExfatUpcase` is attached only in the exFAT case, and the expected order there is
    // still classic.
    const ExfatUpcase identity;
    for (const auto& c : cases) {
        auto folder = MakeFolder(kAlikeFolders);
        if (c.exfat)
            folder->exfatUpcase = &identity;
        folder->Sort(c.options);
        EXPECT_EQ(LongNames(*folder), c.expected) << c.name;
        // Only the comparison ignores the backslash; the stored long name still ends with it.
        EXPECT_EQ(folder->children[0]->longName.back(), '\\') << "the stored name keeps it";
    }
}

// In mixed mode the folder "Track 1" ends where the file "Track 1.mp3" goes on with ".mp3", so the
// folder comes first. "Track" is a prefix of both, so it leads.
TEST_F(EntryOrderTest, AFolderWhoseNameEndsSortsBeforeAFileThatGoesOnWhenMixed) {
    auto folder = MakeFolder({{F, "TRACK1~1MP3", "Track 1.mp3"},
                              {D, "TRACK1~1\\", "Track 1\\"},
                              {D, "TRACK\\", "Track\\"}});
    folder->Sort(Apply({true, true, true, true}));
    EXPECT_EQ(LongNames(*folder),
              (std::vector<std::string>{"Track\\", "Track 1\\", "Track 1.mp3"}));
}

// --- Sorting is a total order ---

// A table of real slots with everything that could make an unstable sort visible: case twins
// ("Hello 1.mp3" / "hELLO 1.MP3"), long names equal but for case in both orders of
// their short names, entries without a long name whose short name equals another's long name,
// and the dot entries.
std::unique_ptr<Directory> MakeTwinTable() {
    // Short names are the 11-character padded form. A null long name writes only the short slot.
    struct Slot {
        const char* shortName;
        const char16_t* longName; // nullptr: no long name
        uint8_t attributes;
    };
    const Slot slots[] = {
        {".          ", nullptr, kAttrDirectory},
        {"..         ", nullptr, kAttrDirectory},
        {"HELLOW~1MP3", u"Hello 1.mp3", kAttrArchive},
        {"HELLOW~2MP3", u"hELLO 1.MP3", kAttrArchive},
        {"HELLOW~3MP3", u"HELLO 1.mp3", kAttrArchive},
        {"TRACK   MP3", nullptr, kAttrArchive},
        {"TRACK~1 MP3", u"track.mp3", kAttrArchive},
        {"TRACK~2 MP3", u"Track.mp3", kAttrArchive},
        {"ALBUM      ", u"Album", kAttrDirectory},
        {"ALBUM~1    ", u"ALBUM", kAttrDirectory},
        {"ZED     TXT", nullptr, kAttrArchive},
    };
    auto folder = std::make_unique<Directory>();
    // The table has ample room for the 18 slots written here: 7 long-name slots and 11 short
    // slots.
    folder->ResizeTable(64, 64 * kSlotSize);
    uint32_t i = 0;
    uint32_t cluster = 10;
    for (const Slot& slot : slots) {
        // Each long-name slot goes just before its short slot, tied to it by the checksum of the
        // short name. The cluster counter starts at 10 and rises by one per short slot, so no two
        // short entries share a cluster.
        if (slot.longName)
            PutLongSlot(folder->table.data() + i++ * kSlotSize, 0x41, slot.longName,
                        NameChecksum(slot.shortName));
        PutShortSlot(folder->table.data() + i++ * kSlotSize, slot.shortName, slot.attributes,
                     cluster++);
    }
    // Parses the raw slots into the folder's children, the same path real data would take.
    folder->ParseTable();
    return folder;
}

// For each variant, a reference sort rebuilt with `RebuildTable(false)` fixes the expected bytes.
// A second sort must leave them unchanged, and 50 shuffled copies must rebuild to identical bytes.
// This holds only if the comparator totally orders the case twins and name look-alikes. The fixed
// seed makes a failing round repeatable.
TEST(EntryOrderProperty, EveryPermutationSortsToTheSameBytes) {
    const Options variants[] = {
        {true, true, false, true},  {true, false, false, true},  {true, true, true, true},
        {false, true, false, true}, {false, false, true, false},
    };
    std::mt19937 random(20261216);
    for (const Options& variant : variants) {
        const SortOptions options = Apply(variant);
        auto reference = MakeTwinTable();
        reference->Sort(options);
        ASSERT_TRUE(reference->RebuildTable(false));
        const std::vector<uint8_t> expected = reference->RawTable();
        // Sorting the sorted table again changes nothing.
        reference->Sort(options);
        ASSERT_TRUE(reference->RebuildTable(false));
        EXPECT_EQ(reference->RawTable(), expected) << "second sort";
        for (int round = 0; round < 50; ++round) {
            auto folder = MakeTwinTable();
            std::shuffle(folder->children.begin(), folder->children.end(), random);
            folder->Sort(options);
            ASSERT_TRUE(folder->RebuildTable(false));
            ASSERT_EQ(folder->RawTable(), expected)
                << "round " << round << ", long " << variant.longNames << ", ascending "
                << variant.ascending << ", mixed " << variant.mixed;
        }
    }
}

// Sorts once ascending and once descending with folders first, then compares the file run of each.
TEST(EntryOrderProperty, CaseTwinsKeepOneOrderAndDescendingReversesIt) {
    auto folder = MakeTwinTable();
    folder->Sort(Apply({true, true, false, true}));
    std::vector<std::string> ascending = LongNames(*folder);
    folder->Sort(Apply({true, false, false, true}));
    std::vector<std::string> descending = LongNames(*folder);
    // Dots and folders keep their places; the files reverse exactly.
    EXPECT_EQ(ascending[0], ".\\");
    EXPECT_EQ(descending[1], "..\\");
    // In both directions places 0 to 3 hold the two dots and the two folders (ALBUM and Album), so
    // the files start at place 4.
    std::vector<std::string> filesUp(ascending.begin() + 4, ascending.end());
    std::vector<std::string> filesDown(descending.begin() + 4, descending.end());
    std::reverse(filesDown.begin(), filesDown.end());
    EXPECT_EQ(filesUp, filesDown);
    // Equal under the folded key: exact UTF-16 order decides ('H' 0x48 before 'h' 0x68).
    EXPECT_EQ(std::vector<std::string>(ascending.begin() + 4, ascending.begin() + 7),
              (std::vector<std::string>{"HELLO 1.mp3", "Hello 1.mp3", "hELLO 1.MP3"}));
}

// The sort decides most pairs by a prefix of the names and leaves the rest to the comparator;
// on names built from pieces that fall on either side of that prefix (case twins, bytes that
// fold, characters of two, three and four bytes, prefixes of each other) it must give the
// comparator's own order.
TEST(EntryOrderProperty, TheSortGivesTheComparatorsOrderOnAnyNames) {
    // The pieces mix case twins, the backslash, space and digit, and characters of two, three and
    // four UTF-8 bytes. Long runs such as "abcdefg" make many names prefixes of one another.
    const char* const pieces[] = {"a",
                                  "A",
                                  "b",
                                  "_",
                                  "\\",
                                  "1",
                                  " ",
                                  "\xC3\xA9",
                                  "\xEF\xBC\xA1",
                                  "\xF0\x9F\x8E\xB5",
                                  "abcdefg",
                                  "ABCDEFG"};
    std::mt19937 random(1216);
    const Options variants[] = {
        {true, true, false, true},  {true, false, false, false}, {true, true, true, true},
        {false, true, false, true}, {false, false, true, false},
    };
    for (const Options& variant : variants) {
        const SortOptions options = Apply(variant);
        for (int round = 0; round < 20; ++round) {
            auto folder = std::make_unique<Directory>();
            for (int i = 0; i < 200; ++i) {
                std::string longName, shortName;
                // Zero to four pieces each, so a long name may be empty and many long names
                // repeat.
                for (int n = random() % 5; n > 0; --n) {
                    longName += pieces[random() % std::size(pieces)];
                    shortName += pieces[random() % std::size(pieces)];
                }
                shortName += std::to_string(i); // unique, so the order is total
                // About one entry in three becomes a folder.
                const bool folder_ = random() % 3 == 0;
                AddChild(*folder, {folder_ ? D : F, shortName.c_str(), longName.c_str()});
            }
            // The reference order comes from `std::sort` using `MainComparator` alone, with entry
            // pointers, so the check is independent of `Directory::Sort`.
            std::vector<const DirEntry*> expected;
            for (const auto& child : folder->children)
                expected.push_back(child.get());
            const EntryComparator compare = MainComparator(options);
            std::sort(expected.begin(), expected.end(), [&](const DirEntry* a, const DirEntry* b) {
                return compare(*a, *b, options) < 0;
            });
            folder->Sort(options);
            // Pointers are compared rather than names, so the same entry, not just an
            // equal-looking one, must land at each place.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(folder->children[i].get(), expected[i])
                    << "place " << i << ", long " << variant.longNames << ", ascending "
                    << variant.ascending << ", mixed " << variant.mixed;
        }
    }
}

} // namespace
