#include "engine/utf8.h"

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

size_t Utf8Length(uint32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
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
    const int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    uint32_t code = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) {
            i = start + 1;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(i++) & 0x3F);
    }
    return code;
}

bool IsAscii(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    // Names are decoded for every entry of a volume when it opens: most are ASCII, narrowed in
    // one pass that also tells whether they are; the others are measured and written in place,
    // one allocation of the exact size either way.
    {
        std::string ascii(text.size(), '\0');
        char* at = ascii.data();
        char16_t units = 0; // every unit OR-ed
        for (char16_t unit : text) {
            units |= unit;
            *at++ = static_cast<char>(unit);
        }
        if (units < 0x80)
            return ascii;
    }
    size_t length = 0;
    for (size_t i = 0; i < text.size();)
        length += Utf8Length(NextUtf16CodePoint(text, i));
    std::string out(length, '\0');
    char* at = out.data();
    for (size_t i = 0; i < text.size();)
        at += EncodeUtf8(NextUtf16CodePoint(text, i), at);
    return out;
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
