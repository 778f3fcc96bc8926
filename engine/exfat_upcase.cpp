/*
 * Keeps a 65536-entry map from each UTF-16 unit to its up-cased unit, which starts as the
 * identity. Decode replaces the map only when the whole stored table reads. Compare folds two
 * UTF-8 names through the map unit by unit, and Utf16Units splits code points above U+FFFF into
 * surrogate pairs first.
 */
#include "engine/exfat_upcase.h"

#include "engine/fat_layout.h"
#include "engine/utf8.h"

ExfatUpcase::ExfatUpcase() : map(0x10000) {
    for (uint32_t i = 0; i < 0x10000; ++i)
        map[i] = static_cast<char16_t>(i);
}

uint32_t ExfatUpcase::Checksum(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + bytes[i];
    return sum;
}

bool ExfatUpcase::Decode(const uint8_t* bytes, size_t length) {
    if (length % 2)
        return false;
    // Decoding goes into a fresh identity table, so a failure leaves map as it was.
    std::vector<char16_t> decoded(0x10000);
    for (uint32_t i = 0; i < 0x10000; ++i)
        decoded[i] = static_cast<char16_t>(i);
    uint32_t unit = 0;
    for (size_t at = 0; at < length; at += 2) {
        const uint16_t value = LoadLe16(bytes + at);
        // 0xFFFF and a count: a run of units that map to themselves. As the last word it is
        // the mapping of U+FFFF itself.
        if (value == 0xFFFF && at + 2 < length) {
            at += 2;
            unit += LoadLe16(bytes + at);
            // A run may end exactly at 0x10000, and any mapping after it is then refused.
            if (unit > 0x10000)
                return false;
            continue;
        }
        if (unit >= 0x10000)
            return false;
        decoded[unit++] = static_cast<char16_t>(value);
    }
    map.swap(decoded);
    return true;
}

namespace {

// Walks a UTF-8 name as UTF-16 code units.
class Utf16Units {
public:
    explicit Utf16Units(std::string_view text) : text(text) {}
    bool Done() const { return pending == 0 && at >= text.size(); }
    char16_t Next() {
        if (pending) {
            const char16_t unit = pending;
            pending = 0;
            return unit;
        }
        const uint32_t code = NextCodePoint(text, at);
        if (code < 0x10000)
            return static_cast<char16_t>(code);
        // U+1F600 becomes 0xD83D, returned now, and 0xDE00, returned by the next call.
        pending = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        return static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    }

private:
    std::string_view text;
    size_t at = 0;
    char16_t pending = 0;
};

} // namespace

int ExfatUpcase::Compare(std::string_view a, std::string_view b) const {
    Utf16Units x(a), y(b);
    while (!x.Done() && !y.Done()) {
        const char16_t p = map[x.Next()];
        const char16_t q = map[y.Next()];
        if (p != q)
            return p < q ? -1 : 1;
    }
    // The name that runs out first is a prefix of the other and sorts first.
    return x.Done() ? (y.Done() ? 0 : -1) : 1;
}
