/*
 * Holds the sort state kept outside the main settings record: a snapshot of the long-name and
 * ascending choices taken by SelectComparators, and the extra ordering options. CurrentSortOptions
 * merges that snapshot, the live folder and recursion settings and the extra options into one
 * SortOptions for a sort about to start. LoadExtraSortSettings and SaveExtraSortSettings carry the
 * extra options through the "Order" section. A key is written only while its value differs from
 * the default.
 */
#include "app/sort_settings.h"

#include "app/ini_file.h"
#include "app/settings.h"
#include "engine/keyed_order.h"

#include <random>

namespace {
// The comparator choice of the last SelectComparators call; the user interface thread's only.
struct ComparatorChoice {
    bool longNames = true;
    bool ascending = true;
};
ComparatorChoice g_choice;
ExtraSortSettings g_extra;

constexpr char kOrder[] = "Order";

// Indexed by SortKey value, so the order must match the enumerators: loading casts the matched
// index to SortKey, and saving indexes by it.
const char* const kKeyNames[] = {"name", "date", "size", "random"};

// Sets or removes a key by whether the value is the default.
void Put(IniFile& ini, const char* key, const std::string& value, bool isDefault) {
    if (isDefault)
        ini.Remove(kOrder, key);
    else
        ini.Set(kOrder, key, value);
}

std::optional<uint64_t> ParseSeed(const std::string& text) {
    // Up to 19 digits always fit in uint64_t, so std::stoull stays in range; a sign, a blank or
    // "12a" gives no seed.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 19)
        return std::nullopt;
    return std::stoull(text);
}

} // namespace

void SelectComparators() {
    g_choice.longNames = Settings::SortMethod();
    g_choice.ascending = Settings::Ascending();
}

SortOptions CurrentSortOptions() {
    SortOptions options;
    options.names = g_choice.longNames ? NameSource::Long : NameSource::Short;
    options.ascending = g_choice.ascending;
    // FoldersMixed takes precedence; FoldersFirst chooses between first and last only when folders
    // are not mixed.
    options.folders = Settings::FoldersMixed()   ? FolderPlacement::Mixed
                      : Settings::FoldersFirst() ? FolderPlacement::First
                                                 : FolderPlacement::Last;
    options.sortRecursive = Settings::SortRecursive();
    options.sortKey = g_extra.sortKey;
    options.natural = g_extra.natural;
    options.collation = g_extra.collation;
    options.locale = g_extra.locale;
    if (g_extra.ignoreLeadingWords)
        options.leadingWords = g_extra.leadingWords;
    if (g_extra.sortKey == SortKey::Random) {
        options.randomSeed =
            g_extra.randomSeed ? *g_extra.randomSeed
                               : (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    }
    return options;
}

const ExtraSortSettings& GetExtraSortSettings() {
    return g_extra;
}

void SetExtraSortSettings(const ExtraSortSettings& settings) {
    g_extra = settings;
}

void LoadExtraSortSettings(const IniFile& ini) {
    ExtraSortSettings loaded;
    auto text = [&](const char* key) { return ini.Get(kOrder, key).value_or(""); };
    // A value that matches no name leaves the default name key.
    for (size_t i = 0; i < std::size(kKeyNames); ++i)
        if (text("SortKey") == kKeyNames[i])
            loaded.sortKey = static_cast<SortKey>(i);
    loaded.natural = text("NaturalOrder") == "1";
    // Any text other than "locale" means plain.
    loaded.collation = text("Collation") == "locale" ? NameCollation::Locale : NameCollation::Plain;
    loaded.locale = text("CollationLocale");
    loaded.ignoreLeadingWords = text("IgnoreLeadingWords") == "1";
    // Only a present key replaces the default words: a missing key keeps DefaultLeadingWords(),
    // while an empty one is split as given.
    if (ini.Get(kOrder, "LeadingWords"))
        loaded.leadingWords = SplitWordList(text("LeadingWords"));
    loaded.randomSeed = ParseSeed(text("RandomSeed"));
    g_extra = loaded;
}

void SaveExtraSortSettings(IniFile& ini) {
    const ExtraSortSettings defaults;
    const ExtraSortSettings& now = g_extra;
    Put(ini, "SortKey", kKeyNames[static_cast<size_t>(now.sortKey)],
        now.sortKey == defaults.sortKey);
    Put(ini, "NaturalOrder", "1", !now.natural);
    Put(ini, "Collation", "locale", now.collation == NameCollation::Plain);
    Put(ini, "CollationLocale", now.locale, now.locale.empty());
    Put(ini, "IgnoreLeadingWords", "1", !now.ignoreLeadingWords);
    Put(ini, "LeadingWords", JoinWordList(now.leadingWords),
        now.leadingWords == defaults.leadingWords);
    // The seed is written only when one is set; otherwise the key is removed.
    Put(ini, "RandomSeed", now.randomSeed ? std::to_string(*now.randomSeed) : "", !now.randomSeed);
}
