/*
 * Computes a 64-bit multiply-rotate digest of a byte range. Inputs of 32 bytes or more feed four
 * 8-byte lanes per 32-byte stripe, and the lanes are then folded into one value. The tail is taken
 * as 8-byte words, then at most one 4-byte word, then single bytes. A final shift-multiply mix
 * spreads every input bit over the result. All loads are little-endian, so a table gives the same
 * digest on any host.
 */
#include "engine/table_digest.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

uint64_t RotateLeft(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

// Little-endian loads, whatever the host.
uint64_t Load64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap64(value);
    return value;
}

// Assembled byte by byte, so it is little-endian without any swap.
uint64_t Load32(const uint8_t* p) {
    return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
}

uint64_t Round(uint64_t lane, uint64_t input) {
    return RotateLeft(lane + input * kPrime2, 31) * kPrime1;
}

uint64_t MergeLane(uint64_t hash, uint64_t lane) {
    return (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
}

} // namespace

// For example, 45 bytes take one 32-byte stripe, one 8-byte word at offset 32, a 4-byte word at
// offset 40 and the single byte at offset 44.
uint64_t TableDigest(const uint8_t* bytes, size_t length) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + length;
    uint64_t hash;
    if (length >= 32) {
        // Four lanes in four variables, so they stay in registers.
        uint64_t lane0 = kPrime1 + kPrime2, lane1 = kPrime2, lane2 = 0, lane3 = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            lane0 = Round(lane0, Load64(p));
            lane1 = Round(lane1, Load64(p + 8));
            lane2 = Round(lane2, Load64(p + 16));
            lane3 = Round(lane3, Load64(p + 24));
        }
        hash = RotateLeft(lane0, 1) + RotateLeft(lane1, 7) + RotateLeft(lane2, 12) +
               RotateLeft(lane3, 18);
        for (uint64_t lane : {lane0, lane1, lane2, lane3})
            hash = MergeLane(hash, lane);
    } else {
        // Under 32 bytes no lane runs, and the digest starts from kPrime5 alone.
        hash = kPrime5;
    }
    hash += length;
    for (; end - p >= 8; p += 8)
        hash = RotateLeft(hash ^ Round(0, Load64(p)), 27) * kPrime1 + kPrime4;
    if (end - p >= 4) {
        hash = RotateLeft(hash ^ Load32(p) * kPrime1, 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        hash = RotateLeft(hash ^ *p * kPrime5, 11) * kPrime1;
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}
