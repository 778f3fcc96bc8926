// The numbered short names of a playlist drop: checked whole against every short name of the
// table before any entry is renamed.
#include <gtest/gtest.h>

#include <cctype>
#include <utility>
#include <vector>

#include "engine/directory.h"
#include "engine/track_numbering.h"
#include "support/slot_builder.h"

namespace {

// One table and one drop: the short names put into the slots, the renames to apply, and the text
// the clash check must report, if any.
struct ClashCase {
    const char* title;
    std::vector<const char*> names;                // 11 name bytes each, one file per slot
    // For number 2 the entry's new base name is "00000003", which is what the check after the
    // renames reads back.
    std::vector<std::pair<int, uint32_t>> renames; // entry index, number (name: number + 1)
    const char* clash;                             // part of the refusal; null: none
};

// The refusing cases expect the dotted form of the clashing name. The others show what is not a
// clash: a name that another renamed entry gives up, an entry given its current name, the same
// digits under another extension, and duplicates already in the table before the drop.
const ClashCase kClashCases[] = {
    {"an unlisted entry holds the new name",
     {"SONGA   MP3", "00000003MP3"},
     {{0, 2}},
     "00000003.MP3"},
    {"lower-case bytes name the same file",
     {"SONGA   MP3", "00000003mp3"},
     {{0, 2}},
     "00000003.MP3"},
    {"names handed round", {"00000001MP3", "00000002MP3"}, {{0, 1}, {1, 0}}, nullptr},
    {"an entry keeping its own name", {"00000001MP3"}, {{0, 0}}, nullptr},
    {"another extension", {"SONGA   MP3", "00000003WAV"}, {{0, 2}}, nullptr},
    {"an old duplicate is not the drop's",
     {"DUP     MP3", "DUP     MP3", "SONGA   MP3"},
     {{2, 4}},
     nullptr},
};

class TrackNumbering : public ::testing::TestWithParam<ClashCase> {};

TEST_P(TrackNumbering, NewNamesAreCheckedAgainstTheWholeTable) {
    const ClashCase& c = GetParam();
    // The slots are written straight into the folder's raw table and then parsed, so each child's
    // index in children matches its slot.
    Directory folder;
    for (size_t i = 0; i < c.names.size(); ++i)
        PutShortSlot(folder.table.data() + i * kSlotSize, c.names[i], 0x20, 0);
    folder.ParseTable();
    // Renames address children by index, so a slot that did not parse into a child would shift
    // every later index.
    ASSERT_EQ(folder.children.size(), c.names.size());
    std::vector<TrackRename> renames;
    for (const auto& [index, number] : c.renames)
        renames.push_back({folder.children[index].get(), number});

    // An empty string means no clash. The check alone decides a refusal, so on a refusal the test
    // returns before anything is renamed.
    const std::string clash = FindTrackNameClash(folder, renames);
    if (c.clash) {
        EXPECT_NE(clash.find(c.clash), std::string::npos) << clash;
        return;
    }
    EXPECT_EQ(clash, "");
    // RenameTracks returns the names it could not give; an empty list means every rename took.
    EXPECT_TRUE(RenameTracks(folder, renames).empty());
    for (const auto& [index, number] : c.renames)
        EXPECT_EQ(folder.children[index]->shortName.substr(0, 8),
                  std::string(7, '0') + std::to_string(number + 1));
}

// Test names may hold only letters, digits and underscores, so each other character of the title
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Cases, TrackNumbering, ::testing::ValuesIn(kClashCases),
                         [](const auto& info) {
                             std::string name = info.param.title;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A bad extension is not a clash. The check passes it, the rename reports that entry by its
// current name and leaves it unchanged, and the other entry still gets its new name.
TEST(TrackNumberingRename, AnExtensionNoNameMayHoldIsReported) {
    Directory folder;
    PutShortSlot(folder.table.data(), "TRACKA  MP3", 0x20, 0);
    PutShortSlot(folder.table.data() + kSlotSize, "TRACKB  M+3", 0x20, 0);
    folder.ParseTable();
    const std::vector<TrackRename> renames{{folder.children[0].get(), 1},
                                           {folder.children[1].get(), 0}};
    EXPECT_EQ(FindTrackNameClash(folder, renames), "");
    EXPECT_EQ(RenameTracks(folder, renames), std::vector<std::string>{"TRACKB.M+3"});
    EXPECT_EQ(folder.children[0]->shortName, "00000002.MP3");
    EXPECT_EQ(folder.children[1]->shortName, "TRACKB.M+3");
}

} // namespace
