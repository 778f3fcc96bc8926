#include "engine/entry_order.h"

#include "engine/directory.h"
#include "engine/exfat_upcase.h"
#include "engine/folder_walk.h"
#include "engine/keyed_order.h"
#include "engine/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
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
    size_t atA = start;
    size_t atB = start;
    const uint32_t codeA = NextCodePoint(a, atA);
    const uint32_t codeB = NextCodePoint(b, atB);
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
int KindRank(const DirEntry& entry, FolderPlacement folders) {
    switch (entry.kind) {
    case EntryKind::Volume:
        return 0;
    case EntryKind::Dot:
        return entry.shortName.size() == 2 ? 1 : 2; // ".\" is the "." entry
    case EntryKind::Other:
        return 3;
    case EntryKind::Folder:
        return folders == FolderPlacement::Last ? 5 : 4;
    default: // File (and a destroyed entry, which never stands in a list)
        return folders == FolderPlacement::First ? 5 : 4;
    }
}

// The first eight bytes of a name as one number, ordered as the names are wherever two such
// numbers differ: the ASCII bytes (folded as the comparison folds them), then 0x80 for the
// first byte that is not ASCII (every such character sorts after every ASCII one, in code
// units as in bytes) and zeros from there or from the end of the name on (a name that ends
// comes before any longer one). Equal numbers say nothing; the full comparison decides.
template <typename Fold> uint64_t NamePrefix(std::string_view name, Fold fold) {
    uint64_t prefix = 0;
    const size_t count = std::min<size_t>(name.size(), 8);
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const int shift = static_cast<int>(56 - 8 * i);
        if (c >= 0x80)
            return prefix | uint64_t{0x80} << shift;
        prefix |= uint64_t{fold(c)} << shift;
    }
    return prefix;
}

struct SortRecord {
    uint64_t prefix;
    const DirEntry* entry;
    uint32_t index; // in the folder's children before the sort
    uint8_t rank;
};

} // namespace

std::string_view OrderedName(std::string_view name, EntryKind kind) {
    if ((kind == EntryKind::Folder || kind == EntryKind::Dot) && !name.empty() &&
        name.back() == '\\')
        name.remove_suffix(1);
    return name;
}

int CompareNamesFolded(std::string_view a, std::string_view b) {
    // A lambda, not the function itself: its own type lets the byte loop inline the fold.
    return CompareUtf16Order(a, b, [](unsigned char c) { return LowerAscii(c); });
}

int CompareNamesExact(std::string_view a, std::string_view b) {
    return CompareUtf16Order(a, b, [](unsigned char c) { return NoFold(c); });
}

int CompareKinds(const DirEntry& a, const DirEntry& b, const SortOptions& options) {
    return KindRank(a, options.folders) - KindRank(b, options.folders);
}

std::vector<std::string> DefaultLeadingWords() {
    return {"The", "A", "An"};
}

bool UsesKeyedOrder(const SortOptions& options) {
    return options.sortKey != SortKey::Name || options.collation != NameCollation::Plain ||
           options.natural || !options.leadingWords.empty();
}

// Short entries' bytes are unique in a valid table, where short names are.
int BreakNameTie(const DirEntry& a, const DirEntry& b) {
    if (int order = CompareNamesExact(a.longName, b.longName))
        return order;
    if (int order = CompareNamesExact(a.shortName, b.shortName))
        return order;
    const uint8_t* slotA = a.ShortEntry();
    const uint8_t* slotB = b.ShortEntry();
    if (!slotA || !slotB)
        return (slotA != nullptr) - (slotB != nullptr);
    return std::memcmp(slotA, slotB, kSlotSize);
}

namespace {

// Entries of kind Other keep their order in the table: their slots' places in it.
bool BothKept(const DirEntry& a, const DirEntry& b) {
    return a.kind == EntryKind::Other && b.kind == EntryKind::Other;
}

int CompareTablePlaces(const DirEntry& a, const DirEntry& b) {
    const std::less<const uint8_t*> before;
    return before(a.ShortEntry(), b.ShortEntry()) ? -1 : before(b.ShortEntry(), a.ShortEntry());
}

int CompareLong(const DirEntry& a, const DirEntry& b) {
    // exFAT names fold by the volume's own up-case table, as exFAT compares them.
    const ExfatUpcase* upcase = a.parent ? a.parent->exfatUpcase : nullptr;
    const std::string_view x = OrderedName(a.longName, a.kind);
    const std::string_view y = OrderedName(b.longName, b.kind);
    const int order = upcase ? upcase->Compare(x, y) : CompareNamesFolded(x, y);
    return order != 0 ? order : BreakNameTie(a, b);
}

int CompareShort(const DirEntry& a, const DirEntry& b) {
    const int order =
        CompareNamesExact(OrderedName(a.shortName, a.kind), OrderedName(b.shortName, b.kind));
    return order != 0 ? order : BreakNameTie(a, b);
}

} // namespace

int CompareLongAscending(const DirEntry& a, const DirEntry& b, const SortOptions& options) {
    const int kinds = CompareKinds(a, b, options);
    if (kinds != 0 || BothKept(a, b))
        return kinds != 0 ? kinds : CompareTablePlaces(a, b);
    return CompareLong(a, b);
}

int CompareLongDescending(const DirEntry& a, const DirEntry& b, const SortOptions& options) {
    const int kinds = CompareKinds(a, b, options);
    if (kinds != 0 || BothKept(a, b))
        return kinds != 0 ? kinds : CompareTablePlaces(a, b);
    return -CompareLong(a, b);
}

int CompareShortAscending(const DirEntry& a, const DirEntry& b, const SortOptions& options) {
    const int kinds = CompareKinds(a, b, options);
    if (kinds != 0 || BothKept(a, b))
        return kinds != 0 ? kinds : CompareTablePlaces(a, b);
    return CompareShort(a, b);
}

int CompareShortDescending(const DirEntry& a, const DirEntry& b, const SortOptions& options) {
    const int kinds = CompareKinds(a, b, options);
    if (kinds != 0 || BothKept(a, b))
        return kinds != 0 ? kinds : CompareTablePlaces(a, b);
    return -CompareShort(a, b);
}

EntryComparator ShortComparator(const SortOptions& options) {
    return options.ascending ? CompareShortAscending : CompareShortDescending;
}

EntryComparator MainComparator(const SortOptions& options) {
    if (options.names == NameSource::Short) {
        return ShortComparator(options);
    }
    return options.ascending ? CompareLongAscending : CompareLongDescending;
}

void Directory::Sort(const SortOptions& options, bool shortOnly) {
    if (kind != EntryKind::Folder) {
        return;
    }
    // exFAT has no short names: every sort there compares the long names.
    SortOptions used = options;
    if (IsExfat())
        used.names = NameSource::Long;
    // Short-only sorts the folder alone; otherwise sortRecursive takes in every folder below.
    const bool recursive = !shortOnly && used.sortRecursive;
    if (!shortOnly && UsesKeyedOrder(used)) {
        const KeyedOrder order(used);
        ForEachFolder(this, recursive, WalkOrder::Preorder, [&](Directory* folder) {
            order.SortFolder(*folder);
            return true;
        });
        return;
    }
    const bool byShortName = (shortOnly && !IsExfat()) || used.names == NameSource::Short;
    const EntryComparator compare = byShortName ? ShortComparator(used) : MainComparator(used);
    // The sort moves small records that carry each entry's kind rank and name prefix, and
    // calls the comparator only where those two tie.
    std::vector<SortRecord> records;
    std::vector<std::unique_ptr<DirEntry>> sorted;
    ForEachFolder(this, recursive, WalkOrder::Preorder, [&](Directory* folder) {
        const bool prefixes = !folder->IsExfat(); // exFAT folds by the volume's up-case table
        records.resize(folder->children.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const DirEntry& entry = *folder->children[i];
            SortRecord& record = records[i];
            record.entry = &entry;
            record.index = static_cast<uint32_t>(i);
            record.rank = static_cast<uint8_t>(KindRank(entry, used.folders));
            // Entries of kind Other keep their table order: no prefix, the comparator decides.
            record.prefix = !prefixes || entry.kind == EntryKind::Other ? 0
                            : byShortName
                                ? NamePrefix(OrderedName(entry.shortName, entry.kind), NoFold)
                                : NamePrefix(OrderedName(entry.longName, entry.kind),
                                             LowerAscii<unsigned char>);
        }
        std::sort(records.begin(), records.end(), [&](const SortRecord& a, const SortRecord& b) {
            if (a.rank != b.rank)
                return a.rank < b.rank;
            if (a.prefix != b.prefix)
                return (a.prefix < b.prefix) == used.ascending;
            return compare(*a.entry, *b.entry, used) < 0;
        });
        sorted.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            sorted[i] = std::move(folder->children[records[i].index]);
        folder->children.swap(sorted);
        return true;
    });
}
