// Commands and texts of the options menus of the toolbar's Sort (135), Save (136) and Playlist
// (139) drop-downs.
#pragma once

// None of these numbers equals a CommandId or EntryMenuCommand value. A command number therefore
// names one command across the main menu, the entry menu and these drop-downs.
enum OptionCommandId : int {
    ID_SORT_SHORT_NAMES = 32775,
    ID_SORT_LONG_NAMES = 32776,
    ID_SORT_SUBDIRECTORIES = 32779,
    ID_SAVE_SUBDIRECTORIES = 32781,
    ID_PLAYLIST_AUTO_SAVE = 32788,
    ID_PLAYLIST_UPDATE_SFN = 32797,
    ID_ORDER_ASCENDING = 32798,
    ID_ORDER_DESCENDING = 32799,
    ID_FOLDERS_BEFORE = 32800,
    ID_FOLDERS_AFTER = 32801,
    ID_FOLDERS_MIXED = 32802,
    ID_PLAYLIST_EXTENSIONS = 32804,
    // The orders beyond the classic ones (menu 135), clear of the task buttons' 32810-32812.
    ID_SORT_BY_NAME = 32820,
    ID_SORT_BY_DATE = 32821,
    ID_SORT_BY_SIZE = 32822,
    ID_SORT_BY_RANDOM = 32823,
    ID_ORDER_NATURAL = 32824,
    ID_ORDER_IGNORE_LEADING_WORDS = 32825,
    ID_ORDER_LOCALE_COLLATION = 32826,
};

// Menu resource numbers of the three drop-downs, as the header's opening comment pairs them: Sort,
// Save and Playlist.
enum OptionMenuId : int {
    IDR_SORT_OPTIONS = 135,
    IDR_SAVE_OPTIONS = 136,
    IDR_PLAYLIST_OPTIONS = 139,
};

namespace OptionText {
// An '&' marks the letter after it as the item's keyboard mnemonic, as Qt menu texts use it.
inline constexpr const char* kShortNameSort = "&Short Name Sort";
inline constexpr const char* kLongNameSort = "&Long Name Sort";
inline constexpr const char* kOrder = "&Order";
inline constexpr const char* kAscending = "&Ascending";
inline constexpr const char* kDescending = "&Descending";
inline constexpr const char* kDirectories = "&Directories";
inline constexpr const char* kBeforeFiles = "&Before the files";
inline constexpr const char* kAfterFiles = "A&fter the files";
inline constexpr const char* kMixedWithFiles = "&Mixed with files";
inline constexpr const char* kSubdirectories = "S&ubdirectories";
inline constexpr const char* kSortBy = "Sort &by";
inline constexpr const char* kByName = "&Name";
inline constexpr const char* kByDate = "&Date";
inline constexpr const char* kBySize = "Si&ze";
inline constexpr const char* kByRandom = "&Random";
inline constexpr const char* kNaturalNumbers = "&Natural numbers";
// Followed by the words in parentheses: "Ignore leading words (The, A, An)".
inline constexpr const char* kIgnoreLeadingWords = "&Ignore leading words";
inline constexpr const char* kAccentAware = "Accent-&aware (locale)";
inline constexpr const char* kPlaylistMode = "&Playlist Mode";
inline constexpr const char* kUpdateSfn = "Update &SFN";
inline constexpr const char* kAutoSave = "&Auto Save";
inline constexpr const char* kExtensions = "&Extensions...";
} // namespace OptionText
