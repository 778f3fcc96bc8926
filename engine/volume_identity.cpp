/*
 * Builds the identity that names a volume and converts it to and from text. IdentifyVolume reads
 * the serial from the boot sector and hashes a copy of that sector with its in-use bytes zeroed.
 * Key prints serial, size and hash, and ParseVolumeKey reads exactly that text back, using
 * ParseDigits for both hex parts. Checksum64 is the hash, and it can be chained through its seed.
 */
#include "engine/volume_identity.h"

#include <cstring>

#include "engine/exfat_layout.h"
#include "engine/fat_layout.h"
#include "engine/utilities.h"
#include "resources/strings.h"

namespace {

// Parses exactly count digits of base 16 (upper or lower case as asked) or base 10.
bool ParseDigits(const std::string& text, size_t& at, size_t count, int base, bool upper,
                 uint64_t& value) {
    value = 0;
    // Fails before reading when fewer than count characters remain. After a bad digit, at is left
    // pointing at that digit.
    if (at + count > text.size())
        return false;
    for (size_t i = 0; i < count; ++i, ++at) {
        const char c = text[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && upper && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else if (base == 16 && !upper && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        // Sixteen hex digits fill 64 bits exactly, so the hash can't overflow here, and eight hex
        // digits of serial stay within 32 bits.
        value = value * static_cast<unsigned>(base) + digit;
    }
    return true;
}

} // namespace

uint64_t Checksum64(const uint8_t* bytes, size_t length, uint64_t seed) {
    uint64_t hash = seed;
    for (size_t i = 0; i < length; ++i) {
        // Xor before multiply is the FNV-1a order. An empty input returns seed unchanged.
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

VolumeIdentity IdentifyVolume(const uint8_t* boot, uint64_t bytes) {
    uint8_t masked[bpb::kBootSectorSize];
    // Masking works on a copy, so the serial is still read from the unmasked bytes and boot is
    // left as it was.
    std::memcpy(masked, boot, sizeof masked);
    VolumeIdentity identity;
    identity.bytes = bytes;
    if (std::memcmp(boot + exfat::kFsName, "EXFAT   ", 8) == 0) {
        identity.serial = LoadLe32(boot + exfat::kVolumeSerial);
        masked[exfat::kVolumeFlags] = masked[exfat::kVolumeFlags + 1] = 0;
        masked[exfat::kPercentInUse] = 0;
    } else if (LoadLe16(boot + bpb::kSectorsPerFat16) == 0) {
        identity.serial = LoadLe32(boot + bpb::kSerial32);
        masked[bpb::kDirtyFlags32] = 0;
    } else {
        identity.serial = LoadLe32(boot + bpb::kSerial16);
        masked[bpb::kDirtyFlags16] = 0;
    }
    identity.bootHash = Checksum64(masked, sizeof masked);
    return identity;
}

std::string VolumeIdentity::Key() const {
    return FormatText("%08X-%llu-%016llx", serial, static_cast<unsigned long long>(bytes),
                      static_cast<unsigned long long>(bootHash));
}

std::string VolumeIdentity::Describe() const {
    return FormatText("serial %04X-%04X, %s", serial >> 16, serial & 0xFFFF,
                      FormatByteSize(static_cast<double>(bytes)).c_str());
}

bool ParseVolumeKey(const std::string& key, VolumeIdentity& identity) {
    size_t at = 0;
    uint64_t serial = 0, hash = 0;
    // Lower-case serial digits are refused, so "1a2b3c4d-..." is no key even though it names the
    // same number as "1A2B3C4D-...".
    if (!ParseDigits(key, at, 8, 16, true, serial) || at >= key.size() || key[at++] != '-')
        return false;
    // The size: 1 to 20 decimal digits, no leading zero (but "0" itself), within 64 bits.
    const size_t dash = key.find('-', at);
    if (dash == std::string::npos || dash == at || dash - at > 20 ||
        (key[at] == '0' && dash - at > 1))
        return false;
    uint64_t bytes = 0;
    for (; at < dash; ++at) {
        const char c = key[at];
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checks before multiplying: with bytes 1844674407370955161, digit 5 still fits
        // (UINT64_MAX itself), but digit 6 gives 1844674407370955161 > 1844674407370955160 and
        // fails.
        if (bytes > (UINT64_MAX - digit) / 10)
            return false;
        bytes = bytes * 10 + digit;
    }
    // Steps over the dash found above.
    ++at;
    // The hash must be lower-case and end the text exactly, so a trailing character or a
    // seventeenth digit fails.
    if (!ParseDigits(key, at, 16, 16, false, hash) || at != key.size())
        return false;
    identity.serial = static_cast<uint32_t>(serial);
    identity.bytes = bytes;
    identity.bootHash = hash;
    return true;
}
