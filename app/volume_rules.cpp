/*
 * Converts per-volume sort rules between SortOptions and the string values of one IniFile section
 * per volume, and decides where that file lives. Store writes every key of a section from scratch;
 * Find parses each key back strictly and stops at the first value it rejects. Paired writer and
 * reader helpers keep the two directions matching. VolumeRules holds the path and the loaded
 * IniFile. Load must run first, because it sets the path that Save writes to. Find, Store,
 * MarkApplied and Forget change only the in-memory copy until Save.
 */
#include "app/volume_rules.h"

#include "engine/collation.h"
#include "engine/drive.h"
#include "engine/keyed_order.h"
#include "engine/utilities.h"
#include "engine/volume_label.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// Order matters: ApplyByName maps index i to its keys array, and only index 1 ("short") selects
// short names.
const char* const kByNames[] = {"long", "short", "date", "size", "random"};

// The inverse of ApplyByName. SortKey::Name splits into "long" and "short" by the name source. The
// final return covers a value outside the listed cases.
std::string ByName(const SortOptions& options) {
    switch (options.sortKey) {
    case SortKey::Name:
        return options.names == NameSource::Long ? "long" : "short";
    case SortKey::Date:
        return "date";
    case SortKey::Size:
        return "size";
    case SortKey::Random:
        return "random";
    }
    return "long";
}

// An unknown name returns false and leaves options unchanged. A known one sets both fields; for
// example, "date" gives SortKey::Date with NameSource::Long.
bool ApplyByName(const std::string& name, SortOptions& options) {
    const SortKey keys[] = {SortKey::Name, SortKey::Name, SortKey::Date, SortKey::Size,
                            SortKey::Random};
    for (size_t i = 0; i < std::size(kByNames); ++i) {
        if (name == kByNames[i]) {
            options.sortKey = keys[i];
            options.names = i == 1 ? NameSource::Short : NameSource::Long;
            return true;
        }
    }
    return false;
}

std::string FoldersName(const SortOptions& options) {
    switch (options.folders) {
    case FolderPlacement::Mixed:
        return "mixed";
    case FolderPlacement::Last:
        return "last";
    case FolderPlacement::First:
        break;
    }
    return "first";
}

// Only exactly "0" or "1" is accepted; "true", " 1" or an empty value fails and leaves flag
// untouched.
bool ParseFlag(const std::string& text, bool& flag) {
    if (text != "0" && text != "1")
        return false;
    flag = text == "1";
    return true;
}

// Digits only, so no sign, blank or prefix that strtoull would otherwise accept gets through.
// Twenty digits is the length of the largest uint64_t, and ERANGE in errno catches larger
// twenty-digit values.
bool ParseNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// Empty pieces are dropped. For example, "a||b|" gives {"a","b"} and "" gives none. When no bar
// remains, npos is clamped to size, which yields the last piece and then ends the loop.
std::vector<std::string> SplitFolders(const std::string& text) {
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const size_t bar = std::min(text.find('|', start), text.size());
        if (bar > start)
            folders.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return folders;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// A value quoted for the option text when it holds a blank or a quote.
std::string Quoted(const std::string& value) {
    // An empty value is quoted too, so it still shows as ''. A quote inside is written as '\''
    // (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    if (value.find_first_of(" \t'\"\\") == std::string::npos && !value.empty())
        return value;
    std::string text = "'";
    for (char c : value)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Null counts as not absolute, so an unset environment variable falls through to the next choice.
bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}

} // namespace

// The high and low 16 bits as four hex digits each: 0x1A2B3C4D gives "1A2B-3C4D". Nine characters
// plus the terminator fill the buffer exactly.
std::string FormatVolumeSerial(uint32_t serial) {
    char text[10];
    std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
    return text;
}

// The dash is allowed only at position 4. Eight hex digits always fit in 32 bits, and serial is
// written only on success.
bool ParseVolumeSerial(const std::string& text, uint32_t& serial) {
    std::string digits = text;
    if (digits.size() == 9 && digits[4] == '-')
        digits.erase(4, 1);
    if (digits.size() != 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    serial = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

// Order, direction and folder placement are always written; the other options appear only when
// set. A locale order with no locale name is shown as --locale root, and the seed only for random.
std::string DescribeRuleOptions(const VolumeRule& rule) {
    const SortOptions& options = rule.options;
    std::string text = "--by " + ByName(options) + " --order " +
                       (options.ascending ? "asc" : "desc") + " --folders " + FoldersName(options);
    if (options.natural)
        text += " --natural";
    if (!options.leadingWords.empty())
        text += " --ignore-words=" + Quoted(Join(options.leadingWords, ","));
    if (options.collation == NameCollation::Locale)
        text += " --locale " + Quoted(options.locale.empty() ? "root" : options.locale);
    if (options.sortKey == SortKey::Random)
        text += " --seed " + std::to_string(options.randomSeed);
    for (const std::string& folder : rule.excluded)
        text += " --exclude " + Quoted(folder);
    if (!options.sortRecursive)
        text += " --no-recursive";
    return text;
}

// localtime_r fills the caller's struct rather than a shared static one. The 19-character result
// fits the buffer.
std::string RuleTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Priority is XDG_CONFIG_HOME, then HOME/.config, then the password-database home; root skips the
// first two. Trailing slashes are trimmed but a lone "/" is kept, so "/home/u/.config/" becomes
// "/home/u/.config".
std::string ChooseConfigHome(bool root, const char* xdgConfigHome, const char* home,
                             const std::string& passwordHome) {
    std::string base;
    if (!root && IsAbsolute(xdgConfigHome))
        base = xdgConfigHome;
    else if (!root && IsAbsolute(home))
        base = std::string(home) + "/.config";
    else
        base = (passwordHome.empty() ? std::string("/") : passwordHome) + "/.config";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

std::string ChooseRulesPath(bool root, const char* xdgConfigHome, const char* home,
                            const std::string& passwordHome) {
    return ChooseConfigHome(root, xdgConfigHome, home, passwordHome) + "/ravelin/volumes.ini";
}

std::string DefaultConfigHome() {
    std::string passwordHome;
    // The password entry is used only if its home is absolute; otherwise passwordHome stays empty
    // and the root folder is used.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && IsAbsolute(entry->pw_dir))
        passwordHome = entry->pw_dir;
    // The effective uid decides root, so a process running as root under sudo skips the
    // environment.
    return ChooseConfigHome(::geteuid() == 0, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                            passwordHome);
}

std::string DefaultRulesPath() {
    return DefaultConfigHome() + "/ravelin/volumes.ini";
}

// A relative path is made absolute against the current folder, and "." and ".." are removed
// lexically without resolving links. If that fails, the path is kept as given.
std::string SeenPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string VolumeRuleKey(const Drive& drive) {
    return drive.Identity().Key();
}

// lastApplied stays empty here; MarkApplied is what sets it.
VolumeRule RuleForVolume(const Drive& drive, const SortOptions& options,
                         const std::vector<std::string>& excluded) {
    VolumeRule rule;
    const VolumeIdentity& identity = drive.Identity();
    rule.key = VolumeRuleKey(drive);
    rule.label = VolumeLabel(drive);
    rule.serial = identity.serial;
    rule.bytes = identity.bytes;
    rule.options = options;
    rule.excluded = excluded;
    rule.lastSeen = SeenPath(drive.DevicePath());
    return rule;
}

std::string DescribeRuleVolume(const VolumeRule& rule) {
    const std::string details =
        "serial " + FormatVolumeSerial(rule.serial) + ", " + FormatByteSize(double(rule.bytes));
    return rule.label.empty() ? details : rule.label + " (" + details + ")";
}

// Only the sort options are checked; key, serial and size are not.
bool CheckVolumeRule(const VolumeRule& rule, std::string& reason) {
    return CheckSortOptions(rule.options, reason);
}

// State is reset first, so a failed load leaves no rules. The path is kept even then. The open
// call is only a probe: it tells a missing file (no rules, success) from one that exists but
// cannot be opened, whose errno gives the reason.
bool VolumeRules::Load(const std::string& path, std::string& error) {
    path_ = path;
    ini_ = IniFile();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        error = "Can't read " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    // A file that opens but fails in IniFile::Load gets a message without a reason, since that
    // call returns only a bool.
    if (!ini_.Load(path)) {
        error = "Can't read " + path + ".";
        return false;
    }
    return true;
}

// Writes to the path set by the last Load.
bool VolumeRules::Save(std::string& error) const {
    if (ini_.Save(path_))
        return true;
    error = "Can't write " + path_ + ": " + std::strerror(errno);
    return false;
}

// A section counts as a rule only if it has a By key; without one this returns false with error
// unset, as for a missing key. rule is overwritten before parsing, so a damaged rule leaves it
// partly filled.
bool VolumeRules::Find(const std::string& key, VolumeRule& rule, std::string& error) const {
    if (!ini_.Get(key, "By"))
        return false;
    rule = VolumeRule();
    rule.key = key;
    // A missing key reads as empty. So a missing Serial, Size, By, Order, Folders, Natural or
    // Recursive makes the rule damaged, while missing Label, IgnoreWords, Locale, Exclude or
    // timestamps are accepted.
    auto text = [&](const char* name) { return ini_.Get(key, name).value_or(""); };
    auto damaged = [&](const char* name) {
        error = "The rule of volume " + key + " in " + path_ + " is damaged: " + name + "=" +
                text(name) + ".";
        return false;
    };
    rule.label = text("Label");
    if (!ParseVolumeSerial(text("Serial"), rule.serial))
        return damaged("Serial");
    if (!ParseNumber(text("Size"), rule.bytes))
        return damaged("Size");
    SortOptions& options = rule.options;
    if (!ApplyByName(text("By"), options))
        return damaged("By");
    if (text("Order") != "asc" && text("Order") != "desc")
        return damaged("Order");
    options.ascending = text("Order") == "asc";
    const std::string folders = text("Folders");
    if (folders != "first" && folders != "last" && folders != "mixed")
        return damaged("Folders");
    options.folders = folders == "mixed"  ? FolderPlacement::Mixed
                      : folders == "last" ? FolderPlacement::Last
                                          : FolderPlacement::First;
    if (!ParseFlag(text("Natural"), options.natural))
        return damaged("Natural");
    options.leadingWords = SplitWordList(text("IgnoreWords"));
    const std::string locale = text("Locale");
    // An empty Locale leaves the collation and locale at the SortOptions defaults.
    if (!locale.empty()) {
        options.collation = NameCollation::Locale;
        options.locale = locale;
    }
    // Seed is read, and required, only for the random key; for other keys any stored Seed is
    // ignored.
    if (options.sortKey == SortKey::Random && !ParseNumber(text("Seed"), options.randomSeed))
        return damaged("Seed");
    rule.excluded = SplitFolders(text("Exclude"));
    if (!ParseFlag(text("Recursive"), options.sortRecursive))
        return damaged("Recursive");
    rule.lastApplied = text("LastApplied");
    rule.lastSeen = text("LastSeen");
    return true;
}

std::vector<std::string> VolumeRules::Keys() const {
    return ini_.Sections();
}

void VolumeRules::Store(const VolumeRule& rule) {
    const SortOptions& options = rule.options;
    // Removing the section first ensures no key from an earlier rule survives next to the new
    // values.
    ini_.RemoveSection(rule.key);
    const std::string& key = rule.key;
    ini_.Set(key, "Label", rule.label);
    ini_.Set(key, "Serial", FormatVolumeSerial(rule.serial));
    ini_.Set(key, "Size", std::to_string(rule.bytes));
    ini_.Set(key, "By", ByName(options));
    ini_.Set(key, "Order", options.ascending ? "asc" : "desc");
    ini_.Set(key, "Folders", FoldersName(options));
    ini_.Set(key, "Natural", options.natural ? "1" : "0");
    ini_.Set(key, "IgnoreWords", JoinWordList(options.leadingWords));
    // The user's locale is written out: the rule is applied later, maybe by a service that
    // runs with another environment. No locale at all is ICU's root order.
    std::string locale = options.locale.empty() ? UserCollationLocale() : options.locale;
    if (locale.empty())
        locale = "root";
    // The plain order writes an empty Locale, which Find reads back as no locale collation.
    ini_.Set(key, "Locale", options.collation == NameCollation::Locale ? locale : "");
    // An empty Seed for non-random keys matches Find, which reads it only for random.
    ini_.Set(key, "Seed",
             options.sortKey == SortKey::Random ? std::to_string(options.randomSeed) : "");
    ini_.Set(key, "Exclude", Join(rule.excluded, "|"));
    ini_.Set(key, "Recursive", options.sortRecursive ? "1" : "0");
    ini_.Set(key, "LastApplied", rule.lastApplied);
    ini_.Set(key, "LastSeen", rule.lastSeen);
}

void VolumeRules::MarkApplied(const std::string& key, const std::string& path) {
    // Unlike Store, this does nothing when no rule has the key, so it never creates a section
    // holding only timestamps.
    if (!ini_.Get(key, "By"))
        return;
    ini_.Set(key, "LastApplied", RuleTimestamp());
    ini_.Set(key, "LastSeen", SeenPath(path));
}

bool VolumeRules::Forget(const std::string& key) {
    // The same By test as Find, so only sections Find would treat as rules are dropped.
    if (!ini_.Get(key, "By"))
        return false;
    ini_.RemoveSection(key);
    return true;
}
