#include "engine/utf8.h"

#include <bit>
#include <cstring>

namespace {

// Writes the UTF-8 bytes of code to out (room for 4); returns how many.
size_t EncodeUtf8(uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// The code point that starts at text[i] (a lone surrogate gives U+FFFD); advances i past it.
uint32_t NextUtf16CodePoint(std::u16string_view text, size_t& i) {
    const uint32_t unit = text[i++];
    if (unit >= 0xD800 && unit < 0xDC00) {
        if (i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000)
            return 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
        return 0xFFFD;
    }
    return unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit;
}

} // namespace

void AppendUtf8(std::string& out, uint32_t code) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(code, bytes));
}

uint32_t NextCodePoint(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const size_t start = i;
    const uint8_t lead = byte(i++);
    if (lead < 0x80)
        return lead;
    // The well-formed sequences only: no overlong form (C0, C1, E0 80-9F, F0 80-8F), no
    // surrogate (ED A0-BF), nothing beyond U+10FFFF (F4 90-BF, F5-FF).
    int extra = 0;
    uint8_t low = 0x80, high = 0xBF; // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0xFFFD;
    }
    uint32_t code = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const uint8_t next = i < text.size() ? byte(i) : 0;
        if (k == 0 ? (next < low || next > high) : (next & 0xC0) != 0x80) {
            i = start + 1;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(i++) & 0x3F);
    }
    return code;
}

size_t FindMalformedUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        // A malformed sequence moves on by one byte; a real U+FFFD by three.
        if (NextCodePoint(text, i) == 0xFFFD && i == start + 1)
            return start;
    }
    return std::string_view::npos;
}

bool IsAscii(const uint8_t* bytes, size_t count) {
    // Eight bytes at a time: every short name is asked at each open.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
    }
    for (; i < count; ++i)
        high |= bytes[i];
    return (high & 0x8080808080808080u) == 0;
}

size_t Utf16ToUtf8(std::u16string_view text, char* out) {
    // Names are decoded for every entry of a volume when it opens, and most are ASCII: four
    // units at a time are narrowed to four bytes while none of them is 0x80 or more.
    char* at = out;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= text.size(); i += 4) {
            uint64_t units;
            std::memcpy(&units, text.data() + i, 8);
            if (units & 0xFF80FF80FF80FF80u)
                break;
            const auto bytes =
                static_cast<uint32_t>((units & 0xFF) | ((units >> 8) & 0xFF00) |
                                      ((units >> 16) & 0xFF0000) | ((units >> 24) & 0xFF000000));
            std::memcpy(at, &bytes, 4);
            at += 4;
        }
    }
    while (i < text.size())
        at += EncodeUtf8(NextUtf16CodePoint(text, i), at);
    return static_cast<size_t>(at - out);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    // Written to a buffer of the largest size, then copied to a string of the exact size.
    constexpr size_t kOnStack = 256;
    char small[kOnStack * 3];
    std::string large(text.size() > kOnStack ? text.size() * 3 : 0, '\0');
    char* const buffer = text.size() > kOnStack ? large.data() : small;
    return std::string(buffer, Utf16ToUtf8(text, buffer));
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint32_t code = NextCodePoint(text, i);
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}
