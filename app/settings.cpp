/*
 * Keeps the program's user preferences in one file-local Values record, plus two atomics for the
 * update schedule, and moves them between memory and an INI file whose path comes from
 * ChooseIniPath or SetIniPath. LoadSettings reads each key with a fallback equal to its
 * fresh-start default, bounds the numbers and swaps the whole record in. It then lets the sort and
 * name modules read their own keys and refreshes the comparator choice. SaveSettings starts from
 * the file as it stands, overwrites or removes each key it owns and writes the file back. Between
 * those two calls, the getters and setters touch memory only.
 */
#include "app/settings.h"

#include "app/ini_file.h"
#include "app/name_settings.h"
#include "app/sort_settings.h"
#include "engine/utilities.h"
#include "platform/file_time.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace {

// Section names in the INI file; the sort module declares its own copy of "Order".
constexpr char kSettings[] = "Settings";
constexpr char kPlaylist[] = "Playlist";
constexpr char kOrder[] = "Order";
constexpr char kFolders[] = "Folders";

constexpr uint16_t kMaxUpdateFrequency = 35064; // four years in hours
// Upper bound for the stored main window position and size in both directions; the drive selection
// dialog has its own, smaller bounds below.
constexpr int32_t kMaxWindowExtent = 8000;
constexpr int32_t kDriveSelMaxWidth = 600;
constexpr int32_t kDriveSelMaxHeight = 800;
// Stored for an update timestamp of 0 and whenever updates are disallowed; ParseTimestamp maps it
// back to 0, so it round-trips.
constexpr char kNoTime[] = "n/a";
// Fallback for a missing "RecognizedExtensions" key, in the ", " form that
// RecognizedExtensionsText writes; it names the same seven items as the default
// recognizedExtensions.
constexpr char kDefaultExtensions[] = "mp3, wma, ogg, flac, m4a, opus, wav";

// The process-wide values; the defaults of a fresh start.
struct Values {
    bool updateAllowed = true;
    PointPair mainPosition{-1, -1};
    SizePair mainSize{900, 560};
    SizePair driveSelSize{240, 390};
    std::string lastDiskLetter;
    std::vector<std::string> recentImages; // most recent first
    bool playlistMode = false;
    bool playlistGenSFN = true;
    bool saveRecursive = false;
    bool autoSave = false;
    std::vector<std::string> recognizedExtensions{"mp3", "wma",  "ogg", "flac",
                                                  "m4a", "opus", "wav"};
    bool sortMethod = false;
    bool sortRecursive = false;
    bool ascending = true;
    bool foldersMixed = false;
    bool foldersFirst = true;
    std::string updateHost;
    std::string downloadPage;
};

// The one live record: every getter reads it, and LoadSettings and ResetToDefaults replace it as a
// whole.
Values values;
// The update check reads these two from the task worker thread and writes the time there:
// atomics keep those accesses well defined.
std::atomic<uint16_t> updateFrequency{168};
std::atomic<uint64_t> updateLastTimestamp{0};
// Empty until SetIniPath is called; LoadSettings and SaveSettings use whatever it holds at the
// time of the call.
std::string iniPath;

// "RecentImage1" .. "RecentImage5": the image files opened last, most recent first.
std::string RecentImageKey(size_t number) {
    // Numbering starts at 1, so list index i - 1 is stored under RecentImageKey(i).
    return "RecentImage" + std::to_string(number);
}

// Expects low <= high; e.g. Clamp(100, 536, 8000) gives 536 and Clamp(-5, -1, 8000) gives -1.
int32_t Clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// An integer key as the profile reader gives it: the default for a missing key or an empty
// value; otherwise an optional sign and the leading decimal digits (0 when there are none),
// saturated to the 32-bit range.
int32_t ReadInt(const IniFile& ini, const char* section, const char* key, int32_t fallback) {
    std::optional<std::string> text = ini.Get(section, key);
    if (!text || text->empty())
        return fallback;
    size_t i = 0;
    bool negative = false;
    // A leading '+' is skipped like '-' but keeps the value positive; a sign with no digits after
    // it yields 0.
    if ((*text)[i] == '-' || (*text)[i] == '+')
        negative = (*text)[i++] == '-';
    int64_t value = 0;
    // Stops at the first non-digit, so "12px" reads as 12 and "px" as 0.
    for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
        value = value * 10 + ((*text)[i] - '0');
        // The magnitude stops at 2^31 instead of growing, so long digit runs cannot overflow int64
        // and "-2147483648" still reads exactly; "99999999999" ends as INT32_MAX and
        // "-99999999999" as INT32_MIN.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only a positive value can exceed INT32_MAX here, because the negative side is already
    // limited to -2^31.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// A flag is set only by exactly 1.
bool ReadFlag(const IniFile& ini, const char* section, const char* key, bool fallback) {
    // E.g. 2 and -1 read as false; a missing key yields 1 or 0 from the fallback, so the fallback
    // comes through unchanged.
    return ReadInt(ini, section, key, fallback ? 1 : 0) == 1;
}

std::string ReadText(const IniFile& ini, const char* section, const char* key,
                     const char* fallback) {
    std::optional<std::string> text = ini.Get(section, key);
    // Unlike ReadInt, a present but empty value is returned as it is instead of being replaced by
    // the fallback.
    return text ? *text : std::string(fallback);
}

// "%04hu-%02hu-%02hu %02hu:%02hu:%02hu" to a count; 0 for "n/a" and every unreadable text.
uint64_t ParseTimestamp(const std::string& text) {
    if (text == kNoTime)
        return 0;
    CalendarTime time;
    // All six fields must be filled; the widths limit each field to four or two digits, and
    // CalendarToFileTime decides whether the date is valid, any failure giving 0.
    if (std::sscanf(text.c_str(), "%4hu-%2hu-%2hu %2hu:%2hu:%2hu", &time.year, &time.month,
                    &time.day, &time.hour, &time.minute, &time.second) != 6)
        return 0;
    uint64_t fileTime = 0;
    return CalendarToFileTime(time, fileTime) ? fileTime : 0;
}

std::string FormatTimestamp(uint64_t fileTime) {
    CalendarTime time;
    // 0 means never checked, so it is written as "n/a" instead of being converted.
    if (fileTime == 0 || !FileTimeToCalendar(fileTime, time))
        return kNoTime;
    // The formatted text is 19 characters long, well inside the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

// Equal but for the case of ASCII letters (extensions are compared as short names are, byte
// by byte). Asked for every entry when the list is filled, so it neither allocates nor goes
// through the locale.
bool SameText(std::string_view a, std::string_view b) {
    // Only a-z are folded, so bytes outside ASCII must match exactly.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

// Splits the stored list: runs of characters that are neither comma nor blank.
void AddExtensionsFromText(const std::string& text) {
    // E.g. "mp3,,ogg  wav" gives mp3, ogg and wav; AddRecognizedExtension then drops a leading dot
    // and any duplicate that differs only in case.
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        while (i < text.size() && text[i] != ',' && text[i] != ' ')
            ++i;
        // A separator at the very start gives an empty run, which is skipped here.
        if (i > start)
            Settings::AddRecognizedExtension(text.substr(start, i - start));
        while (i < text.size() && (text[i] == ',' || text[i] == ' '))
            ++i;
    }
}

std::string HomeFolder() {
    // HOME is used only when it is absolute; otherwise the password database entry of the real
    // user is used, and "/tmp" when neither gives a folder.
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

} // namespace

// programFolder is expected to end in '/', because the file name is appended to it directly.
std::string ChooseIniPath(const std::string& programFolder, const char* xdgConfigHome,
                          const std::string& homeFolder) {
    if (!programFolder.empty()) {
        std::string beside = programFolder + "Ravelin.ini";
        // The program folder wins when the file already exists there or the folder is writable, so
        // a writable program folder also receives a new file.
        if (::access(beside.c_str(), F_OK) == 0 || ::access(programFolder.c_str(), W_OK) == 0)
            return beside;
    }
    // A relative or empty value is ignored; e.g. with "cfg" and home "/home/u" the result is
    // "/home/u/.config/ravelin/Ravelin.ini".
    std::string base = (xdgConfigHome && xdgConfigHome[0] == '/') ? std::string(xdgConfigHome)
                                                                  : homeFolder + "/.config";
    return base + "/ravelin/Ravelin.ini";
}

std::string DefaultIniPath() {
    return ChooseIniPath(GetProgramFolder(), std::getenv("XDG_CONFIG_HOME"), HomeFolder());
}

void Settings::SetIniPath(const std::string& path) {
    iniPath = path;
}
const std::string& Settings::IniPath() {
    return iniPath;
}

// The update schedule lives in atomics outside Values, so it is reset separately; the extra sort
// settings are reset too, and iniPath is left as it is.
void Settings::ResetToDefaults() {
    values = Values{};
    SetExtraSortSettings(ExtraSortSettings{});
    updateFrequency = 168;
    updateLastTimestamp = 0;
}

void Settings::LoadSettings() {
    IniFile ini;
    ini.Load(iniPath);
    // Filled in a separate record and moved into values only after every key of this section is
    // read.
    Values loaded;

    loaded.updateAllowed = ReadFlag(ini, kSettings, "UpdateAllowed", true);
    // Taken as unsigned, a negative value is always above the maximum.
    uint32_t frequency = static_cast<uint32_t>(ReadInt(ini, kSettings, "UpdateFrequency", 168));
    uint16_t loadedFrequency =
        static_cast<uint16_t>(frequency > kMaxUpdateFrequency ? kMaxUpdateFrequency : frequency);
    // A stored time is honoured only while updates are allowed; with updates off it becomes 0,
    // which matches SaveSettings writing "n/a" in that case.
    uint64_t loadedTimestamp =
        loaded.updateAllowed
            ? ParseTimestamp(ReadText(ini, kSettings, "UpdateLastTimestamp", kNoTime))
            : 0;

    // Each coordinate and size is bounded: a stored width of 100 becomes 536, a width of 9000
    // becomes 8000, and any position below -1 becomes -1.
    loaded.mainPosition.x =
        Clamp(ReadInt(ini, kSettings, "Ravelin.Left", -1), -1, kMaxWindowExtent);
    loaded.mainPosition.y = Clamp(ReadInt(ini, kSettings, "Ravelin.Top", -1), -1, kMaxWindowExtent);
    loaded.mainSize.width =
        Clamp(ReadInt(ini, kSettings, "Ravelin.Width", 900), kMainMinimum.width, kMaxWindowExtent);
    loaded.mainSize.height = Clamp(ReadInt(ini, kSettings, "Ravelin.Height", 560),
                                   kMainMinimum.height, kMaxWindowExtent);
    loaded.driveSelSize.width = Clamp(ReadInt(ini, kSettings, "DriveSel.Width", 240),
                                      kDriveSelMinimum.width, kDriveSelMaxWidth);
    loaded.driveSelSize.height = Clamp(ReadInt(ini, kSettings, "DriveSel.Height", 390),
                                       kDriveSelMinimum.height, kDriveSelMaxHeight);

    loaded.lastDiskLetter = ReadText(ini, kSettings, "LastDiskLetter", "");
    // Empty keys are skipped, so gaps close up: if only "RecentImage2" is set, the list has one
    // item.
    for (size_t i = 1; i <= Settings::kMaxRecentImages; ++i) {
        const std::string image = ReadText(ini, kSettings, RecentImageKey(i).c_str(), "");
        if (!image.empty()) {
            loaded.recentImages.push_back(image);
        }
    }
    loaded.playlistMode = ReadFlag(ini, kSettings, "PlaylistMode", false);
    loaded.playlistGenSFN = ReadFlag(ini, kSettings, "PlaylistGenSFN", true);
    loaded.saveRecursive = ReadFlag(ini, kSettings, "SaveRecursive", false);
    loaded.autoSave = ReadFlag(ini, kPlaylist, "AutoSave", false);
    // Emptied so that the stored list replaces the built-in one; the extensions are added only
    // after the move below, because AddExtensionsFromText writes into values through
    // AddRecognizedExtension.
    loaded.recognizedExtensions.clear();
    loaded.sortMethod = ReadFlag(ini, kSettings, "SortMethod", false);
    loaded.sortRecursive = ReadFlag(ini, kSettings, "SortRecursive", false);
    loaded.ascending = ReadFlag(ini, kOrder, "Ascending", true);
    loaded.foldersMixed = ReadFlag(ini, kFolders, "FoldersMixed", false);
    // Unlike the keys read with ReadFlag, any nonzero number here counts as true.
    loaded.foldersFirst = ReadInt(ini, kFolders, "FoldersFirst", 1) != 0;
    loaded.updateHost = ReadText(ini, kSettings, "UpdateHost", "");
    loaded.downloadPage = ReadText(ini, kSettings, "DownloadPage", "");

    values = std::move(loaded);
    updateFrequency = loadedFrequency;
    updateLastTimestamp = loadedTimestamp;
    // A missing key yields the default seven; a key that is present but empty leaves the list
    // empty.
    AddExtensionsFromText(ReadText(ini, kPlaylist, "RecognizedExtensions", kDefaultExtensions));
    LoadExtraSortSettings(ini);
    LoadNameSettings(ini);

    // Called last, because SelectComparators reads SortMethod and Ascending from the record just
    // moved in.
    SelectComparators();
}

bool Settings::SaveSettings() {
    IniFile ini;
    // Starts from what the file holds now, so keys this function neither sets nor removes stay in
    // what it saves.
    ini.Load(iniPath);
    // Flags are written as 1 or 0, which ReadFlag reads back.
    auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    auto number = [](int64_t value) { return std::to_string(value); };

    ini.Set(kSettings, "UpdateAllowed", flag(values.updateAllowed));
    ini.Set(kSettings, "UpdateFrequency", number(updateFrequency.load()));
    ini.Set(kSettings, "UpdateLastTimestamp",
            values.updateAllowed ? FormatTimestamp(updateLastTimestamp.load()) : kNoTime);
    ini.Set(kSettings, "Ravelin.Left", number(values.mainPosition.x));
    ini.Set(kSettings, "Ravelin.Top", number(values.mainPosition.y));
    ini.Set(kSettings, "Ravelin.Width", number(values.mainSize.width));
    ini.Set(kSettings, "Ravelin.Height", number(values.mainSize.height));
    ini.Set(kSettings, "DriveSel.Width", number(values.driveSelSize.width));
    ini.Set(kSettings, "DriveSel.Height", number(values.driveSelSize.height));
    ini.Set(kSettings, "LastDiskLetter", values.lastDiskLetter);
    // Slots beyond the list are removed, so a two-item list sets keys 1 and 2 and removes keys 3
    // to 5 that an earlier save may have left.
    for (size_t i = 1; i <= kMaxRecentImages; ++i) {
        if (i <= values.recentImages.size())
            ini.Set(kSettings, RecentImageKey(i), values.recentImages[i - 1]);
        else
            ini.Remove(kSettings, RecentImageKey(i));
    }
    ini.Set(kSettings, "PlaylistMode", flag(values.playlistMode));
    ini.Set(kSettings, "PlaylistGenSFN", flag(values.playlistGenSFN));
    ini.Set(kSettings, "SaveRecursive", flag(values.saveRecursive));
    ini.Set(kSettings, "SortMethod", flag(values.sortMethod));
    ini.Set(kSettings, "SortRecursive", flag(values.sortRecursive));
    // The update server lives in the file only while one is configured.
    if (values.updateHost.empty())
        ini.Remove(kSettings, "UpdateHost");
    else
        ini.Set(kSettings, "UpdateHost", values.updateHost);
    if (values.downloadPage.empty())
        ini.Remove(kSettings, "DownloadPage");
    else
        ini.Set(kSettings, "DownloadPage", values.downloadPage);
    ini.Set(kPlaylist, "AutoSave", flag(values.autoSave));
    ini.Set(kPlaylist, "RecognizedExtensions", RecognizedExtensionsText());
    ini.Set(kOrder, "Ascending", flag(values.ascending));
    ini.Set(kFolders, "FoldersMixed", flag(values.foldersMixed));
    // Written as a flag; LoadSettings reads it back with its nonzero rule.
    ini.Set(kFolders, "FoldersFirst", flag(values.foldersFirst));
    SaveExtraSortSettings(ini);
    SaveNameSettings(ini);
    // The result reports only whether writing the file succeeded.
    return ini.Save(iniPath);
}

bool Settings::UpdateAllowed() {
    return values.updateAllowed;
}
void Settings::SetUpdateAllowed(bool value) {
    values.updateAllowed = value;
}
uint16_t Settings::UpdateFrequency() {
    return updateFrequency.load();
}
void Settings::SetUpdateFrequency(uint32_t hours) {
    // E.g. 70000 stores 4464; the upper bound is applied only when the file is read.
    updateFrequency = static_cast<uint16_t>(hours & 0xFFFF);
}
uint64_t Settings::UpdateLastTimestamp() {
    return updateLastTimestamp.load();
}
void Settings::SetUpdateLastTimestamp(uint64_t time) {
    updateLastTimestamp = time;
}

PointPair Settings::MainPosition() {
    return values.mainPosition;
}
void Settings::SetMainPosition(PointPair position) {
    values.mainPosition = position;
}
SizePair Settings::MainSize() {
    return values.mainSize;
}
void Settings::SetMainSize(SizePair size) {
    values.mainSize = size;
}
SizePair Settings::DriveSelSize() {
    return values.driveSelSize;
}
void Settings::SetDriveSelSize(SizePair size) {
    values.driveSelSize = size;
}
// Both dimensions must reach the minimum of 160 by 128; e.g. 200 by 100 fails.
bool Settings::DriveSelSizeReachesMinimum(int32_t width, int32_t height) {
    return width >= kDriveSelMinimum.width && height >= kDriveSelMinimum.height;
}

std::string Settings::LastDiskLetter() {
    return values.lastDiskLetter;
}
void Settings::SetLastDiskLetter(const std::string& text) {
    values.lastDiskLetter = text;
}

const std::vector<std::string>& Settings::RecentImages() {
    return values.recentImages;
}

// Equal paths are removed first, so a path appears once; e.g. adding c to [a, b, c, d, e] gives
// [c, a, b, d, e], and then adding f drops e. Matching is exact, so paths that differ in case stay
// separate.
void Settings::AddRecentImage(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::vector<std::string>& images = values.recentImages;
    images.erase(std::remove(images.begin(), images.end(), path), images.end());
    images.insert(images.begin(), path);
    if (images.size() > kMaxRecentImages) {
        images.resize(kMaxRecentImages);
    }
}

bool Settings::PlaylistMode() {
    return values.playlistMode;
}
void Settings::SetPlaylistMode(bool value) {
    values.playlistMode = value;
}
bool Settings::PlaylistGenSFN() {
    return values.playlistGenSFN;
}
void Settings::SetPlaylistGenSFN(bool value) {
    values.playlistGenSFN = value;
}
bool Settings::SaveRecursive() {
    return values.saveRecursive;
}
void Settings::SetSaveRecursive(bool value) {
    values.saveRecursive = value;
}
bool Settings::SortMethod() {
    return values.sortMethod;
}
void Settings::SetSortMethod(bool value) {
    values.sortMethod = value;
}
bool Settings::SortRecursive() {
    return values.sortRecursive;
}
void Settings::SetSortRecursive(bool value) {
    values.sortRecursive = value;
}

bool Settings::AutoSave() {
    return values.autoSave;
}
void Settings::SetAutoSave(bool value) {
    values.autoSave = value;
}

const std::vector<std::string>& Settings::RecognizedExtensions() {
    return values.recognizedExtensions;
}

void Settings::AddRecognizedExtension(const std::string& extension) {
    // Only one dot is dropped: ".mp3" adds "mp3" and "..x" adds ".x".
    std::string text = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
    // A lone dot names no extension; keeping it would only write an empty item.
    if (text.empty())
        return;
    // Duplicates are found ignoring ASCII case, and the spelling added first is kept: "MP3" after
    // "mp3" adds nothing.
    for (const std::string& known : values.recognizedExtensions)
        if (SameText(known, text))
            return;
    values.recognizedExtensions.push_back(text);
}

void Settings::SetRecognizedExtensions(const std::vector<std::string>& extensions) {
    // Takes the list as given, without the dot stripping or duplicate checks of
    // AddRecognizedExtension.
    values.recognizedExtensions = extensions;
}

// E.g. mp3 and ogg give "mp3, ogg", which AddExtensionsFromText splits back into the same two
// items; an empty list gives empty text.
std::string Settings::RecognizedExtensionsText() {
    std::string text;
    for (const std::string& extension : values.recognizedExtensions) {
        if (!text.empty())
            text += ", ";
        text += extension;
    }
    return text;
}

bool Settings::IsRecognizedExtension(std::string_view text) {
    // The dot is required: ".FLAC" matches a stored "flac", but "flac" alone does not.
    if (text.empty() || text[0] != '.')
        return false;
    text.remove_prefix(1);
    for (const std::string& known : values.recognizedExtensions)
        if (SameText(known, text))
            return true;
    return false;
}

bool Settings::Ascending() {
    return values.ascending;
}
void Settings::SetAscending(bool value) {
    values.ascending = value;
}
bool Settings::FoldersMixed() {
    return values.foldersMixed;
}
void Settings::SetFoldersMixed(bool value) {
    values.foldersMixed = value;
}
bool Settings::FoldersFirst() {
    return values.foldersFirst;
}
void Settings::SetFoldersFirst(bool value) {
    values.foldersFirst = value;
}

std::string Settings::UpdateHost() {
    return values.updateHost;
}
void Settings::SetUpdateHost(const std::string& host) {
    values.updateHost = host;
}
std::string Settings::DownloadPage() {
    return values.downloadPage;
}
void Settings::SetDownloadPage(const std::string& url) {
    values.downloadPage = url;
}
