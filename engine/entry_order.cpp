#include "engine/entry_order.h"

#include "app/settings.h"
#include "engine/directory.h"

#include <algorithm>
#include <cstdint>

namespace {

// The comparator choice of the last SelectComparators call.
struct ComparatorChoice {
    bool longNames = true;
    bool ascending = true;
};

ComparatorChoice g_choice;

unsigned char FoldAsciiUpper(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes the UTF-8 sequence at text[at]; returns false for a malformed or cut sequence.
bool DecodeAt(std::string_view text, size_t at, uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t extra = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        codePoint = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        codePoint = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        codePoint = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (extra >= text.size() - at) {
        return false;
    }
    for (size_t i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(c)) {
            return false;
        }
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    return true;
}

// The first UTF-16 code unit of a code point.
uint32_t FirstUtf16Unit(uint32_t codePoint) {
    return codePoint >= 0x10000 ? 0xD800 + ((codePoint - 0x10000) >> 10) : codePoint;
}

// Compares two texts (already folded if the comparison ignores case) in UTF-16 code-unit
// order. Names are kept in UTF-8, whose byte order equals code-point order; the two orders
// differ only where a character above U+FFFF meets one in U+E000..U+FFFF, so the bytes are
// compared first and only the first differing character is looked at as UTF-16.
template <typename Fold> int CompareUtf16Order(std::string_view a, std::string_view b, Fold fold) {
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common &&
           fold(static_cast<unsigned char>(a[i])) == fold(static_cast<unsigned char>(b[i]))) {
        ++i;
    }
    if (i == common) {
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    const unsigned char byteA = fold(static_cast<unsigned char>(a[i]));
    const unsigned char byteB = fold(static_cast<unsigned char>(b[i]));
    const int byteOrder = byteA < byteB ? -1 : 1;
    if (byteA < 0x80 || byteB < 0x80) {
        // An ASCII character against any other: both orders agree.
        return byteOrder;
    }
    // Back to the start of the character holding the difference (the same in both texts,
    // since everything before the difference is equal). Characters from U+0080 on are not
    // folded, so they decode as they stand.
    size_t start = i;
    while (start > 0 && IsContinuation(static_cast<unsigned char>(a[start]))) {
        --start;
    }
    uint32_t codeA = 0;
    uint32_t codeB = 0;
    if (!DecodeAt(a, start, codeA) || !DecodeAt(b, start, codeB)) {
        return byteOrder;
    }
    const uint32_t unitA = FirstUtf16Unit(codeA);
    const uint32_t unitB = FirstUtf16Unit(codeB);
    if (unitA != unitB) {
        return unitA < unitB ? -1 : 1;
    }
    return byteOrder;
}

unsigned char NoFold(unsigned char c) {
    return c;
}

// Place of an entry in the fixed order of kinds: the volume label, ".", "..", then folders
// and files by the folder placement (one rank for both when mixed). Kinds that compare equal
// share a rank, so the order of kinds is a strict weak ordering even on a damaged table that
// holds two "." entries (a comparator that called an entry less than its equal would let the
// sort run past the ends of the list).
int KindRank(const DirEntry& entry, bool foldersMixed, bool foldersFirst) {
    switch (entry.kind) {
    case EntryKind::Volume:
        return 0;
    case EntryKind::Dot:
        return entry.shortName.size() == 2 ? 1 : 2; // ".\" is the "." entry
    case EntryKind::Folder:
        return foldersMixed ? 3 : (foldersFirst ? 3 : 4);
    default: // File (and a destroyed entry, which never stands in a list)
        return foldersMixed ? 3 : (foldersFirst ? 4 : 3);
    }
}

} // namespace

SortOptions SortOptions::FromSettings() {
    SortOptions options;
    options.sortMethod = Settings::SortMethod();
    options.ascending = Settings::Ascending();
    options.foldersMixed = Settings::FoldersMixed();
    options.foldersFirst = Settings::FoldersFirst();
    options.sortRecursive = Settings::SortRecursive();
    return options;
}

int CompareNamesFolded(std::string_view a, std::string_view b) {
    return CompareUtf16Order(a, b, FoldAsciiUpper);
}

int CompareNamesExact(std::string_view a, std::string_view b) {
    return CompareUtf16Order(a, b, NoFold);
}

int CompareKinds(const DirEntry& a, const DirEntry& b) {
    const bool mixed = Settings::FoldersMixed();
    const bool first = Settings::FoldersFirst();
    return KindRank(a, mixed, first) - KindRank(b, mixed, first);
}

int CompareLongAscending(const DirEntry& a, const DirEntry& b) {
    const int kinds = CompareKinds(a, b);
    return kinds != 0 ? kinds : CompareNamesFolded(a.longName, b.longName);
}

int CompareLongDescending(const DirEntry& a, const DirEntry& b) {
    const int kinds = CompareKinds(a, b);
    return kinds != 0 ? kinds : -CompareNamesFolded(a.longName, b.longName);
}

int CompareShortAscending(const DirEntry& a, const DirEntry& b) {
    const int kinds = CompareKinds(a, b);
    return kinds != 0 ? kinds : CompareNamesExact(a.shortName, b.shortName);
}

int CompareShortDescending(const DirEntry& a, const DirEntry& b) {
    const int kinds = CompareKinds(a, b);
    return kinds != 0 ? kinds : -CompareNamesExact(a.shortName, b.shortName);
}

EntryComparator ShortComparator() {
    return g_choice.ascending ? CompareShortAscending : CompareShortDescending;
}

EntryComparator MainComparator() {
    if (!g_choice.longNames) {
        return ShortComparator();
    }
    return g_choice.ascending ? CompareLongAscending : CompareLongDescending;
}

void Directory::Sort(bool shortOnly) {
    if (kind != EntryKind::Folder) {
        return;
    }
    // Sorting the folders below needs no particular order among them; a stack keeps a deep
    // tree from deepening the call stack.
    std::vector<Directory*> pending{this};
    bool first = true;
    while (!pending.empty()) {
        Directory* folder = pending.back();
        pending.pop_back();
        const EntryComparator compare = shortOnly ? ShortComparator() : MainComparator();
        std::sort(folder->children.begin(), folder->children.end(),
                  [compare](const std::unique_ptr<DirEntry>& a,
                            const std::unique_ptr<DirEntry>& b) { return compare(*a, *b) < 0; });
        // Short-only sorts the folder alone; otherwise SortRecursive is read on every sort.
        if (shortOnly || (first && !Settings::SortRecursive())) {
            break;
        }
        first = false;
        for (const auto& child : folder->children) {
            if (child->kind == EntryKind::Folder) {
                pending.push_back(static_cast<Directory*>(child.get()));
            }
        }
    }
}

void SelectComparators() {
    g_choice.longNames = Settings::SortMethod();
    g_choice.ascending = Settings::Ascending();
}
