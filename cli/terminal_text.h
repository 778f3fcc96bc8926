// Text for the terminal: names from a volume are data, not commands, so control characters in
// them are shown escaped; columns are padded by the width a terminal gives each character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// text with every control character (U+0000-U+001F, U+007F, U+0080-U+009F) written as \xHH
// and every byte that is not part of valid UTF-8 as \xHH too; everything else unchanged.
// keepLineBreaks leaves '\n' and "\r\n" as they are (for texts of several lines).
std::string Printable(std::string_view text, bool keepLineBreaks = false);

// Columns a terminal takes for a UTF-8 text (wcwidth: wide CJK characters 2, combining marks
// 0); a character wcwidth does not know counts 1.
size_t DisplayWidth(std::string_view text);

// text followed by spaces up to width columns (nothing added when it is as wide or wider).
std::string PadToWidth(const std::string& text, size_t width);
