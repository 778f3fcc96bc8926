/*
 * Holds the process-wide short-name code page as a 128-entry table for bytes 0x80-0xFF. The table
 * is filled once through iconv when a page is chosen, and every decode and encode after that reads
 * the table without calling iconv. Until a page is set, decoding and encoding use Cp437ToUtf8 and
 * Utf8ToCp437. Lower-casing passes non-ASCII code points to ICU's u_tolower.
 */
#include "engine/codepage.h"

#include <array>
#include <cerrno>
#include <iconv.h>

#include <unicode/uchar.h>

#include "engine/dir_entry.h"
#include "engine/utf8.h"

namespace {

using HighHalf = std::array<char32_t, 128>;

// The page in use and what its bytes 0x80-0xFF stand for; 0x00-0x7F are ASCII.
struct CodePageTable {
    unsigned number = 437;
    HighHalf high{};
    bool loaded = false; // code page 437 is decoded by Cp437ToUtf8 until another is taken
};
// Replaced as a whole, only after a page has passed every check.
CodePageTable g_page;

class Iconv {
public:
    // Converting to UTF-32LE makes each character come out as exactly 4 bytes.
    explicit Iconv(const std::string& from) : handle_(iconv_open("UTF-32LE", from.c_str())) {}
    ~Iconv() {
        if (Valid())
            iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // One byte to one code point; U+FFFD when the byte alone is not a character.
    char32_t Convert(uint8_t byte) {
        // Resetting the conversion state keeps an earlier byte from affecting this one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        unsigned char out[8] = {};
        char* inPointer = &in;
        char* outPointer = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        // An error, no output, or more than one code point (anything other than 4 output bytes)
        // gives U+FFFD.
        if (iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
            sizeof out - outLeft != 4)
            return 0xFFFD;
        return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    }

private:
    iconv_t handle_;
};

} // namespace

bool SetShortNameCodePage(unsigned codePage, std::string& error) {
    // Code page 850 is asked for as "CP850".
    const std::string name = "CP" + std::to_string(codePage);
    Iconv converter(name);
    if (!converter.Valid()) {
        error = "Code page " + std::to_string(codePage) + " is not known to iconv.";
        return false;
    }
    // The low half must map to itself, because decoding and encoding pass bytes below 0x80 through
    // unchanged.
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        if (converter.Convert(static_cast<uint8_t>(byte)) != byte) {
            error = "Code page " + std::to_string(codePage) +
                    " is not a DOS code page (its bytes below 0x80 are not ASCII).";
            return false;
        }
    }
    // The table is built locally and copied in last, so any failure above leaves the current page
    // in place.
    CodePageTable table;
    table.number = codePage;
    table.loaded = true;
    for (unsigned byte = 0x80; byte < 0x100; ++byte)
        table.high[byte - 0x80] = converter.Convert(static_cast<uint8_t>(byte));
    g_page = table;
    return true;
}

unsigned ShortNameCodePage() {
    return g_page.number;
}

std::string DecodeShortName(const uint8_t* bytes, size_t count) {
    // Every code page maps the ASCII bytes to themselves: the common case, copied straight.
    if (IsAscii(bytes, count))
        return std::string(reinterpret_cast<const char*>(bytes), count);
    if (!g_page.loaded)
        return Cp437ToUtf8(bytes, count);
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        AppendUtf8(out, bytes[i] < 0x80 ? bytes[i] : g_page.high[bytes[i] - 0x80]);
    return out;
}

std::string EncodeShortName(const std::string& text) {
    if (!g_page.loaded)
        return Utf8ToCp437(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // NextCodePoint advances i past the code point it reads.
        const uint32_t code = NextCodePoint(text, i);
        char mapped = '_';
        if (code < 0x80) {
            mapped = static_cast<char>(code);
        } else {
            // The 128 entries are searched in order, so when two bytes map to one code point the
            // lower byte wins. U+FFFD is never matched, so a byte the page leaves undefined is
            // never produced.
            for (size_t b = 0; b < g_page.high.size(); ++b) {
                if (g_page.high[b] == code && code != 0xFFFD) {
                    mapped = static_cast<char>(0x80 + b);
                    break;
                }
            }
        }
        out += mapped;
    }
    return out;
}

std::string LowerCaseName(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = NextCodePoint(text, i);
        if (code < 0x80) {
            // ASCII letters are lowered without calling ICU.
            code = LowerAscii(code);
        } else {
            // Simple case mapping gives one code point for one; a code point with no lower case
            // comes back unchanged.
            code = static_cast<uint32_t>(u_tolower(static_cast<UChar32>(code)));
        }
        AppendUtf8(out, code);
    }
    return out;
}
