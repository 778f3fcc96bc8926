// Command ids, control ids and menu texts of the desktop program.
// Widgets carry their id in the "controlId" property and actions in "commandId", so tests
// and later commands find them by number.
#pragma once

// Main menu and toolbar commands.
enum CommandId : int {
    ID_PLAYLIST_MODE = 106,
    ID_DEBUG = 32772,
    ID_DISK_OPEN = 32773,
    ID_DISK_CLOSE = 32774,
    ID_FOLDER_SORT = 32777,
    ID_FOLDER_SAVE = 32778,
    ID_FILE_PROPERTIES = 32795,
    ID_UPDATES = 32805,
    ID_TASKS_RESUME = 32810,
    ID_TASKS_SUSPEND = 32811,
    ID_TASKS_ABORT = 32812,
    // Clear of the option commands (up to 32826).
    ID_FILE_RECENT = 32830, // the Recent images submenu; its items carry ID_FILE_RECENT + 1..5
    ID_DISK_RELOAD = 32836,
    ID_EDIT_UNDO = 32837,
    ID_EDIT_REDO = 32838,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

// Controls of the main view.
enum ControlId : int {
    IDC_ENTRY_LIST = 1004,
    IDC_FOLDER_TREE = 1006,
    IDC_DEBUG_EDIT = 1007,
    IDC_PROGRESS = 1008,
    IDC_TOOLBAR_FRAME = 1009,
    IDC_STATUS_TEXT = 1013,
    IDC_TOOLBAR = 101,
    IDC_HSPLITTER = 1234,
    IDC_VSPLITTER = 1235,
};

// Controls of the About dialog.
enum AboutControlId : int {
    IDC_ABOUT_VERSION = 1001,
    IDC_ABOUT_DESCRIPTION = 1021,
    IDC_OK = 1,
};

// The keyboard shortcut of a command in QKeySequence's portable text ("Ctrl+O"); empty when it
// has none. The menu and the toolbar's tooltips show the same.
inline constexpr const char* ShortcutOf(int command) {
    switch (command) {
    case ID_FILE_PROPERTIES:
        return "Alt+Return";
    case ID_APP_EXIT:
        return "Ctrl+Q";
    case ID_DISK_OPEN:
        return "Ctrl+O";
    case ID_DISK_CLOSE:
        return "Ctrl+W";
    case ID_DISK_RELOAD:
        return "F5";
    case ID_EDIT_UNDO:
        return "Ctrl+Z";
    case ID_EDIT_REDO:
        return "Ctrl+Shift+Z";
    case ID_FOLDER_SORT:
        return "Ctrl+T";
    case ID_FOLDER_SAVE:
        return "Ctrl+S";
    default:
        return "";
    }
}

// Texts of the main menu (resource 128).
namespace MenuText {
inline constexpr const char* kFile = "&File";
inline constexpr const char* kProperties = "&Properties";
inline constexpr const char* kRecentImages = "Recent &Images";
inline constexpr const char* kNoRecentImages = "(none)";
inline constexpr const char* kQuit = "&Quit";
inline constexpr const char* kEdit = "&Edit";
inline constexpr const char* kUndo = "&Undo";
inline constexpr const char* kRedo = "&Redo";
inline constexpr const char* kDisk = "&Disk";
inline constexpr const char* kOpen = "&Open...";
inline constexpr const char* kClose = "&Close";
inline constexpr const char* kReload = "&Reload from Disk";
inline constexpr const char* kFolder = "F&older";
inline constexpr const char* kSort = "&Sort";
inline constexpr const char* kSave = "S&ave";
inline constexpr const char* kDisplay = "Dis&play";
inline constexpr const char* kDebug = "&Debug";
inline constexpr const char* kHelp = "&?";
inline constexpr const char* kUpdates = "&Updates...";
inline constexpr const char* kAbout = "&About Ravelin...";
} // namespace MenuText

// Icon and bitmap resources (":/icons/<number>.svg").
enum IconId : int {
    IDI_RAVELIN = 128,
    IDI_BLANK_PAGE = 147,
    IDI_DIAMOND = 148,
    IDI_DIAMOND_GREEN = 149,
    IDI_SOUND_PAGE = 151,
    IDI_TASK_BACKUP = 300,
    IDI_TASK_RESTORE = 301,
    IDI_TASK_UPDATE = 302,
    IDB_DRIVES =
        140, // six 16x16 images side by side: disk, removable, floppy, CD, memory, partition
    IDB_TOOLBAR = 175, // nine 16x16 images side by side
};

// The Qt resource path of an icon or bitmap number.
inline constexpr const char* kIconPathFormat = ":/icons/%1.svg";
