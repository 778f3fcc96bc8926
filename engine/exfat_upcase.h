// The up-case table of an exFAT volume: how the volume folds names to compare them. exFAT
// defines two names as equal when their up-cased UTF-16 code units are, so the names of a
// folder are ordered by those code units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ExfatUpcase {
public:
    // The identity table (every unit maps to itself) until Decode succeeds.
    ExfatUpcase();

    // The checksum of the table as stored (the rotate-right-and-add of the exFAT format).
    static uint32_t Checksum(const uint8_t* bytes, size_t length);
    // Reads a stored table: plain 16-bit mappings from unit 0 on, where 0xFFFF followed by a
    // count N leaves the next N units mapped to themselves (0xFFFF as the last word is the
    // mapping of U+FFFF); units past the end map to themselves. False (and the table
    // unchanged) when the bytes are no table: an odd length or mappings past U+FFFF.
    bool Decode(const uint8_t* bytes, size_t length);

    char16_t Upper(char16_t unit) const { return map[unit]; }
    // Compares two UTF-8 names by their up-cased UTF-16 code units; a name that is a prefix of
    // the other comes first.
    int Compare(std::string_view a, std::string_view b) const;

private:
    std::vector<char16_t> map; // 65536 entries
};
