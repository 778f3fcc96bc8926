// The process-wide store of user preferences, backed by Ravelin.ini.
// Read once at start-up (LoadSettings), written once at exit (SaveSettings); in between every
// read and write touches memory only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SizePair {
    int32_t width;
    int32_t height;
};

struct PointPair {
    int32_t x;
    int32_t y;
};

// Where Ravelin.ini lives: beside the executable when the file exists there (portable use);
// otherwise $XDG_CONFIG_HOME/ravelin/Ravelin.ini, with ~/.config in place of an unset or
// relative $XDG_CONFIG_HOME. For root, ~ is root's home from the password database and the
// environment is not read.
std::string DefaultIniPath();
// The same rule for a given program folder (ending in '/'), $XDG_CONFIG_HOME value (may be
// null) and home folder.
std::string ChooseIniPath(const std::string& programFolder, const char* xdgConfigHome,
                          const std::string& homeFolder);

class Settings {
public:
    // Minimum sizes: the main window's client area and the disk selection dialog.
    static constexpr SizePair kMainMinimum{536, 252};
    static constexpr SizePair kDriveSelMinimum{160, 128};

    // Path of the INI file used by LoadSettings/SaveSettings.
    static void SetIniPath(const std::string& path);
    static const std::string& IniPath();

    // Reads every key (missing keys take their defaults), applies the bounds, then
    // selects the comparators for the loaded sort options.
    static void LoadSettings();
    // Writes every setting; false when the file could not be written.
    static bool SaveSettings();
    // Back to the defaults (for tests and a fresh start).
    static void ResetToDefaults();

    // [Settings]
    static bool UpdateAllowed();
    static void SetUpdateAllowed(bool value);
    static uint16_t UpdateFrequency();              // hours, 0..35064
    static void SetUpdateFrequency(uint32_t hours); // keeps the low 16 bits
    static uint64_t UpdateLastTimestamp();          // 100-ns intervals since 1601-01-01, 0 = never
    static void SetUpdateLastTimestamp(uint64_t time);

    static PointPair MainPosition(); // Ravelin.Left / Ravelin.Top, -1 = centred
    static void SetMainPosition(PointPair position);
    static SizePair MainSize(); // Ravelin.Width / Ravelin.Height: the view's client size
    static void SetMainSize(SizePair size);
    static SizePair DriveSelSize();
    static void SetDriveSelSize(SizePair size);
    static SizePair MainMinimumSize() { return kMainMinimum; }
    static SizePair DriveSelMinimumSize() { return kDriveSelMinimum; }
    static bool DriveSelSizeReachesMinimum(int32_t width, int32_t height);

    static std::string LastDiskLetter();
    static void SetLastDiskLetter(const std::string& text);
    // The image files opened last ("RecentImage1".."RecentImage5"), most recent first.
    static constexpr size_t kMaxRecentImages = 5;
    static const std::vector<std::string>& RecentImages();
    // Puts a path first (once) and keeps at most kMaxRecentImages.
    static void AddRecentImage(const std::string& path);

    static bool PlaylistMode();
    static void SetPlaylistMode(bool value);
    static bool PlaylistGenSFN();
    static void SetPlaylistGenSFN(bool value);
    static bool SaveRecursive();
    static void SetSaveRecursive(bool value);
    static bool SortMethod(); // true: long names
    static void SetSortMethod(bool value);
    static bool SortRecursive();
    static void SetSortRecursive(bool value);

    // [Playlist]
    static bool AutoSave();
    static void SetAutoSave(bool value);
    static const std::vector<std::string>& RecognizedExtensions();
    static void AddRecognizedExtension(const std::string& extension); // drops one dot, unique
    static void SetRecognizedExtensions(const std::vector<std::string>& extensions);
    static std::string RecognizedExtensionsText(); // joined with ", "
    // True when text starts with '.' and the rest is a recognised extension (any case).
    static bool IsRecognizedExtension(std::string_view text);

    // [Order]
    static bool Ascending();
    static void SetAscending(bool value);

    // [Folders]
    static bool FoldersMixed();
    static void SetFoldersMixed(bool value);
    static bool FoldersFirst();
    static void SetFoldersFirst(bool value);

    // Update server (not in the original key table: where the update check goes).
    static std::string UpdateHost();
    static void SetUpdateHost(const std::string& host);
    static std::string DownloadPage();
    static void SetDownloadPage(const std::string& url);
};
