// Natural order of names: runs of decimal digits compare by their value, so "Track 2" comes
// before "Track 10" and "CD1/Track 9" before "CD1/Track 10".
#pragma once

#include <string_view>

// Compares two UTF-16 texts. Outside digit runs the code units compare one by one, with the
// letters A-Z folded to lower case. Two digit runs compare by value, whatever their length
// (leading zeros are skipped, so a 30-digit run never overflows anything); runs of equal
// value are equal here, "007" and "7" included: the caller breaks such ties. A digit against
// any other character orders as in plain code-unit order, and a shorter text that is a
// prefix of the other comes first.
int CompareNatural(std::u16string_view a, std::u16string_view b);
