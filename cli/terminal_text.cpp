/*
 * Makes text from a volume fit for a terminal. Printable walks the text one UTF-8 sequence at a
 * time and writes malformed bytes and control characters as \xHH. DisplayWidth sums wcwidth over
 * the code points, so PadToWidth can align columns by what the terminal shows rather than by
 * bytes.
 */
#include "cli/terminal_text.h"

#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>

#include "engine/utf8.h"

namespace {

void AppendEscaped(std::string& out, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", value);
    out += escaped;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    size_t at = i;
    const uint32_t code = NextCodePoint(text, at);
    // A 0xFFFD result counts as malformed unless exactly the three bytes compared here were read,
    // so a replacement character really present in the text is kept.
    if (code == 0xFFFD && !(at - i == 3 && text.substr(i, 3) == "\xEF\xBF\xBD"))
        return 0;
    return at - i;
}

bool IsControl(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// wcwidth answers by the calling thread's locale: a UTF-8 one is used for the call, whatever
// the program's own locale is.
int CharacterWidth(uint32_t code) {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8)
        return 1;
    // uselocale changes only this thread and is undone right after the call; a character wcwidth
    // calls unprintable (-1) counts as 1.
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return width < 0 ? 1 : width;
}

} // namespace

std::string Printable(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        if (length == 0) {
            AppendEscaped(out, static_cast<unsigned char>(text[i++]));
            continue;
        }
        size_t at = i;
        const uint32_t code = NextCodePoint(text, at);
        // A '\r' is a line break only right before '\n'. With keepLineBreaks, "a\r\nb" stays as it
        // is, while "a\rb" gives "a\x0Db".
        const bool lineBreak =
            code == '\n' || (code == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if (IsControl(code) && !(keepLineBreaks && lineBreak))
            AppendEscaped(out, code);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();)
        width += static_cast<size_t>(CharacterWidth(NextCodePoint(text, i)));
    return width;
}

std::string PadToWidth(const std::string& text, size_t width) {
    const size_t shown = DisplayWidth(text);
    return shown >= width ? text : text + std::string(width - shown, ' ');
}
