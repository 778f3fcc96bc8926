// UTF-16 to UTF-8 and the ASCII test, around the places where their fast paths hand over.
#include <gtest/gtest.h>

#include <string>

#include "engine/utf8.h"

namespace {

// Each text goes through both forms: the one returning a string, and the one writing into a
// caller's buffer and returning the byte count.
TEST(Utf16ToUtf8Test, TableOfTexts) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string utf8;
    };
    // The ASCII cases of length 3, 8 and 9 end before, on and just after a group of four units.
    // Each unpaired half becomes U+FFFD, bytes EF BF BD, and a valid pair right after two lone
    // high halves still decodes.
    const Case cases[] = {
        {"empty", u"", ""},
        {"shorter than four units", u"abc", "abc"},
        {"four and four", u"abcdefgh", "abcdefgh"},
        {"a tail after the fours", u"abcdefghi", "abcdefghi"},
        {"two bytes after four ASCII", u"abcd\u00e9f",
         "abcd\xC3\xA9"
         "f"},
        {"two bytes inside the first four", u"a\u00e9bcdef",
         "a\xC3\xA9"
         "bcdef"},
        {"unit 0x7F stays ASCII, 0x80 does not", u"\u007f\u0080", "\x7F\xC2\x80"},
        {"three bytes", u"\u266a song", "\xE2\x99\xAA song"},
        {"a pair", u"x\U0001F3B5y", "x\xF0\x9F\x8E\xB5y"},
        {"a pair across the fours", u"abc\U0001F3B5", "abc\xF0\x9F\x8E\xB5"},
        {"a high half at the end", std::u16string(u"ab") + char16_t(0xD83C), "ab\xEF\xBF\xBD"},
        {"a low half alone", std::u16string(u"a") + char16_t(0xDC00) + u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"two high halves", std::u16string(1, char16_t(0xD83C)) + char16_t(0xD83C) + u"\U0001F3B5",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8) << c.what;
        // Three bytes per unit is the most any unit needs: a lone half or a unit up to U+FFFF
        // takes at most three, and a pair takes four bytes for two units. The returned count then
        // trims the buffer to what was written.
        std::string buffer(c.text.size() * 3, '\0');
        buffer.resize(Utf16ToUtf8(c.text, buffer.data()));
        EXPECT_EQ(buffer, c.utf8) << c.what << " (into a buffer)";
    }
    // Longer than the stack buffer of the string form.
    const std::u16string longText(700, u'\u00e9');
    std::string expected;
    // 700 units of U+00E9 at two bytes each: 1400 bytes expected.
    for (int i = 0; i < 700; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(Utf16ToUtf8(longText), expected);
}

// Every length from 0 to 20 is tried with the high byte at every position, so it is caught at the
// start, middle or end of the input. The empty input counts as ASCII.
TEST(IsAsciiTest, AHighByteAtAnyPlaceIsFound) {
    for (size_t length = 0; length <= 20; ++length) {
        std::string bytes(length, 'A');
        EXPECT_TRUE(IsAscii(reinterpret_cast<const uint8_t*>(bytes.data()), length)) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string high = bytes;
            // 0x80 is the lowest byte with the top bit set.
            high[at] = '\x80';
            EXPECT_FALSE(IsAscii(reinterpret_cast<const uint8_t*>(high.data()), length))
                << "0x80 at " << at << " of " << length;
        }
    }
}

} // namespace

namespace {

// Malformed UTF-8 decodes to U+FFFD one byte at a time and is found by FindMalformedUtf8;
// the well-formed sequences at the edges of each range decode to their code points.
TEST(NextCodePointTest, MalformedSequencesAreRejected) {
    // Each bad sequence must yield U+FFFD and advance exactly one byte, so decoding resumes at the
    // next byte. Inside "ok/…/ok" the malformed offset is 3, the first byte after "ok/".
    struct Bad {
        const char* what;
        std::string bytes;
    };
    // The cases cover overlong forms, surrogates, values past U+10FFFF, leads of five or more
    // bytes and cut sequences. The last case is a lead followed by ASCII, whose 'A' must be left
    // for the next call.
    const Bad bad[] = {
        {"a lone continuation byte", "\x80"},
        {"C0: overlong two bytes", "\xC0\xAF"},
        {"C1: overlong two bytes", "\xC1\xBF"},
        {"E0 80 80: overlong U+0000", "\xE0\x80\x80"},
        {"E0 9F BF: overlong U+07FF", "\xE0\x9F\xBF"},
        {"F0 8F BF BF: overlong U+FFFF", "\xF0\x8F\xBF\xBF"},
        {"ED A0 80: the surrogate U+D800", "\xED\xA0\x80"},
        {"ED BF BF: the surrogate U+DFFF", "\xED\xBF\xBF"},
        {"F4 90 80 80: U+110000", "\xF4\x90\x80\x80"},
        {"F5: beyond U+10FFFF", "\xF5\x80\x80\x80"},
        {"F8 80 80: five-byte lead", "\xF8\x80\x80"},
        {"FC: six-byte lead", "\xFC\x80\x80\x80\x80\x80"},
        {"FE", "\xFE"},
        {"FF", "\xFF"},
        {"cut after the lead", "\xC3"},
        {"cut three-byte sequence", "\xE2\x99"},
        {"cut four-byte sequence", "\xF0\x9F\x8E"},
        {"a lead followed by ASCII", "\xC3"
                                     "A"},
    };
    for (const Bad& c : bad) {
        size_t at = 0;
        EXPECT_EQ(NextCodePoint(c.bytes, at), 0xFFFDu) << c.what;
        EXPECT_EQ(at, 1u) << c.what;
        const std::string text = "ok/" + c.bytes + "/ok";
        EXPECT_EQ(FindMalformedUtf8(text), 3u) << c.what;
    }

    // The first and last code point of each sequence length, the values on either side of the
    // surrogate gap, U+FFFD itself and U+10FFFF.
    struct Good {
        std::string bytes;
        uint32_t code;
    };
    const Good good[] = {
        {"\xC2\x80", 0x80},
        {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},
        {"\xED\x9F\xBF", 0xD7FF},
        {"\xEE\x80\x80", 0xE000},
        {"\xEF\xBF\xBD", 0xFFFD},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const Good& c : good) {
        size_t at = 0;
        EXPECT_EQ(NextCodePoint(c.bytes, at), c.code) << std::hex << c.code;
        // A well-formed sequence is consumed whole, leaving at on its end.
        EXPECT_EQ(at, c.bytes.size()) << std::hex << c.code;
        // The "a" prefix moves the sequence off offset 0; npos means nothing malformed was found.
        EXPECT_EQ(FindMalformedUtf8("a" + c.bytes), std::string::npos) << std::hex << c.code;
    }
}

} // namespace
