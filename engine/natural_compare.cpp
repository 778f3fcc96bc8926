#include "engine/natural_compare.h"

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// The digit run starting at text[i], without its leading zeros; moves i past the run.
std::u16string_view TakeDigitRun(std::u16string_view text, size_t& i) {
    while (i < text.size() && text[i] == u'0')
        ++i;
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return text.substr(start, i - start);
}

// Two runs of significant digits: the longer is the bigger number; at equal length the first
// differing digit decides.
int CompareRuns(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int CompareNatural(std::u16string_view a, std::u16string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = IsDigit(a[i]);
        const bool digitB = IsDigit(b[j]);
        if (digitA && digitB) {
            if (int order = CompareRuns(TakeDigitRun(a, i), TakeDigitRun(b, j)))
                return order;
            continue;
        }
        // A digit against another character: every digit orders the same way against it
        // (the digits are one block of code units), so the plain order holds.
        const char16_t x = FoldAscii(a[i++]);
        const char16_t y = FoldAscii(b[j++]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}
