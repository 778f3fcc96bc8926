// The entry list's context menu (menu resource 138, its first sub-menu "File"): command ids
// and texts.
#pragma once

enum EntryMenuCommand : int {
    ID_REMOVE_LFN = 32785,
    // The properties command, shared with the main menu (ID_FILE_PROPERTIES).
    ID_ENTRY_PROPERTIES = 32795,
};

namespace EntryMenuText {
inline constexpr const char* kTitle = "File";
inline constexpr const char* kRemoveLfn = "&Remove LFN";
inline constexpr const char* kProperties = "&Properties";
} // namespace EntryMenuText
