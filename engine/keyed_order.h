// The orders beyond the classic name comparisons: natural order, leading words ignored, the
// collation of a locale, by date, by size and shuffled. Each entry's key (its date, size or
// shuffle value and its name key) is worked out once per folder, then the folder is sorted on
// the keys. The order of kinds (volume label, dot entries, folder placement) stays first, and
// ties end in BreakNameTie, so every order is total and a repeat sort changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/collation.h"
#include "engine/entry_order.h"

class Directory;

class KeyedOrder {
public:
    // A locale the collation cannot open falls back to the root order; CheckSortOptions tells
    // a caller so beforehand.
    explicit KeyedOrder(const SortOptions& options);

    // Sorts the folder's children (this folder only).
    void SortFolder(Directory& folder) const;

private:
    struct Keyed;
    Keyed MakeKey(const DirEntry& entry) const;
    int Compare(const Keyed& a, const Keyed& b) const;

    SortOptions options_;
    Collation collation_;
};

// False, with the reason in error, when the options cannot be served: a locale named in them
// that ICU does not know (the user's own locale is taken as it is).
bool CheckSortOptions(const SortOptions& options, std::string& error);

// The name without a leading word of words (and its space); the name itself when none
// matches or nothing would be left.
std::string_view StripLeadingWord(std::string_view name, const std::vector<std::string>& words);

// A list of leading words as typed ("The, A,An"): split at commas, blanks around each word
// dropped, empty words left out; and back, joined with ", ".
std::vector<std::string> SplitWordList(const std::string& list);
std::string JoinWordList(const std::vector<std::string>& words);

// The shuffle value of a short entry's 11 name bytes under a seed: a 64-bit mix of both, so
// the shuffled order does not depend on where the entries stand in the table.
uint64_t ShuffleValue(uint64_t seed, const uint8_t* nameBytes);
