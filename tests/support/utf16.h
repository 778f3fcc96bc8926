// UTF-8 to UTF-16 for the ordering oracles of the tests, written apart from the engine's own
// conversion.
#pragma once

#include <string>

std::u16string ToUtf16(const std::string& text);
