/*
 * Sorts one folder on keys worked out once per child. MakeKey reads the date, size or shuffle
 * value from the short entry and turns the chosen name into a plain, UTF-16 or collation key;
 * Compare orders two keys by kind, then primary value, then name, then BreakNameTie. SortFolder
 * sorts indices over the key vector and then moves the children into that order. The word-list
 * helpers turn typed leading words into the list StripLeadingWord takes.
 */
#include "engine/keyed_order.h"

#include <algorithm>
#include <functional>
#include <numeric>

#include "engine/directory.h"
#include "engine/natural_compare.h"
#include "engine/utf8.h"

namespace {

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p) {
    return ReadU16(p) | (static_cast<uint32_t>(ReadU16(p + 2)) << 16);
}

bool StartsWithFolded(std::string_view text, std::string_view word) {
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(word[i]))
            return false;
    }
    return true;
}

// SplitMix64's finaliser: every input bit reaches every output bit.
uint64_t Mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

template <typename T> int CompareValues(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::string_view StripLeadingWord(std::string_view name, const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        // A name no longer than the word plus its space is kept whole, so nothing is left empty:
        // with "The", "The Wall" gives "Wall" but "The " stays.
        if (word.empty() || name.size() <= word.size() + 1)
            continue;
        // Case is folded for ASCII only; the first matching word in the list wins.
        if (StartsWithFolded(name, word) && name[word.size()] == ' ')
            return name.substr(word.size() + 1);
    }
    return name;
}

std::vector<std::string> SplitWordList(const std::string& list) {
    std::vector<std::string> words;
    size_t start = 0;
    // The <= lets a trailing comma or an empty list yield one last empty piece, which is dropped;
    // "The, A,An" gives The, A and An.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string word = list.substr(start, end - start);
        word.erase(0, word.find_first_not_of(' '));
        // For an all-blank piece the line above already emptied it; npos + 1 wraps to 0, so this
        // erase does nothing.
        word.erase(word.find_last_not_of(' ') + 1);
        if (!word.empty())
            words.push_back(word);
        start = end + 1;
    }
    return words;
}

std::string JoinWordList(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

uint64_t ShuffleValue(uint64_t seed, const uint8_t* nameBytes) {
    // Each name byte is folded in and remixed in turn, so equal names under one seed get equal
    // values.
    uint64_t value = Mix(seed);
    for (size_t i = 0; i < kDirNameLength; ++i)
        value = Mix(value ^ nameBytes[i]);
    return value;
}

bool CheckSortOptions(const SortOptions& options, std::string& error) {
    // The user's own locale is taken as it is: one ICU does not know sorts in the root order.
    if (options.collation != NameCollation::Locale || options.locale.empty())
        return true;
    // Opening a collation is the test of whether ICU knows the named locale.
    Collation collation;
    if (collation.Open(options.locale, options.natural))
        return true;
    error = collation.ErrorText();
    return false;
}

struct KeyedOrder::Keyed {
    const DirEntry* entry = nullptr;
    uint64_t primary = 0;   // date, size or shuffle value; 0 when ordered by name
    std::u16string natural; // the compared name in UTF-16 (plain natural order)
    std::string text;       // the compared name (plain order) or its collation key
};

KeyedOrder::KeyedOrder(const SortOptions& options) : options_(options) {
    // An empty locale means the user's own; if the chosen one will not open, Open is tried again
    // with an empty name.
    if (options_.collation == NameCollation::Locale) {
        const std::string locale =
            options_.locale.empty() ? UserCollationLocale() : options_.locale;
        if (!collation_.Open(locale, options_.natural))
            collation_.Open("", options_.natural);
    }
}

KeyedOrder::Keyed KeyedOrder::MakeKey(const DirEntry& entry) const {
    Keyed key;
    key.entry = &entry;
    const uint8_t* slot = entry.ShortEntry();
    // Without a short entry the primary stays 0, so the entry orders by name alone.
    if (slot) {
        switch (options_.sortKey) {
        case SortKey::Date:
            // Date in the high 16 bits and time below, so one integer compare orders by date, then
            // time.
            key.primary = (static_cast<uint64_t>(ReadU16(slot + kDirWriteDate)) << 16) |
                          ReadU16(slot + kDirWriteTime);
            break;
        case SortKey::Size:
            // Anything but a file sorts by size as 0.
            key.primary = entry.kind == EntryKind::File ? ReadU32(slot + kDirFileSize) : 0;
            break;
        case SortKey::Random:
            key.primary = ShuffleValue(options_.randomSeed, slot + kDirName);
            break;
        case SortKey::Name:
            break;
        }
    }
    const std::string& name = options_.names == NameSource::Long ? entry.longName : entry.shortName;
    const std::string_view compared =
        StripLeadingWord(OrderedName(name, entry.kind), options_.leadingWords);
    // Only one of text and natural is filled, the one Compare reads under the same options.
    if (options_.collation == NameCollation::Locale)
        key.text = collation_.Key(Utf8ToUtf16(compared));
    else if (options_.natural)
        key.natural = Utf8ToUtf16(compared);
    else
        key.text = compared;
    return key;
}

int KeyedOrder::Compare(const Keyed& a, const Keyed& b) const {
    const DirEntry& x = *a.entry;
    const DirEntry& y = *b.entry;
    // The kind order returns before the reversal at the end, so descending never flips it.
    if (int kinds = CompareKinds(x, y, options_))
        return kinds;
    if (x.kind == EntryKind::Other && y.kind == EntryKind::Other) {
        // Kept in their table order.
        const std::less<const uint8_t*> before;
        // This return also skips the descending reversal.
        return before(x.ShortEntry(), y.ShortEntry()) ? -1 : before(y.ShortEntry(), x.ShortEntry());
    }
    int order = CompareValues(a.primary, b.primary);
    // Names decide only when the primary values tie, as always in Name order where every primary
    // is 0.
    if (order == 0) {
        if (options_.collation == NameCollation::Locale)
            order = Sign(a.text.compare(b.text));
        else if (options_.natural)
            order = CompareNatural(a.natural, b.natural);
        else
            order = Sign(CompareNamesFolded(a.text, b.text));
    }
    // BreakNameTie makes the order total, so std::sort gets a strict ordering.
    if (order == 0)
        order = BreakNameTie(x, y);
    return options_.ascending ? order : -order;
}

void KeyedOrder::SortFolder(Directory& folder) const {
    std::vector<Keyed> keys;
    keys.reserve(folder.children.size());
    for (const auto& child : folder.children)
        keys.push_back(MakeKey(*child));
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorting indices leaves the keys in place; each key points at its entry, whose unique_ptr
    // stays in children until the move below.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return Compare(keys[a], keys[b]) < 0; });
    std::vector<std::unique_ptr<DirEntry>> sorted;
    sorted.reserve(order.size());
    for (size_t index : order)
        sorted.push_back(std::move(folder.children[index]));
    folder.children = std::move(sorted);
}
