// UTF-8 and UTF-16: the one set of conversions the engine uses for names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
// Decodes the character at text[i] and moves i past it. A malformed sequence (a byte that
// starts none, a cut one, an overlong form, a surrogate, a code point beyond U+10FFFF) gives
// U+FFFD and moves i by one byte.
uint32_t NextCodePoint(std::string_view text, size_t& i);
// The offset of the first byte of text that is no part of well-formed UTF-8, or npos.
size_t FindMalformedUtf8(std::string_view text);
// A-Z to a-z; every other character as it is.
template <typename Char> constexpr Char LowerAscii(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}
// True when every byte is below 0x80.
bool IsAscii(const uint8_t* bytes, size_t count);
// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same, written to out, which has room for 3 bytes per unit; returns how many it wrote.
size_t Utf16ToUtf8(std::u16string_view text, char* out);
// UTF-8 to UTF-16 code units.
std::u16string Utf8ToUtf16(std::string_view text);
