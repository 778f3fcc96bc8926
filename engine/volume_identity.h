// What tells one volume from another, wherever it shows up: the same stick as /dev/sdb or
// /dev/sdc, a loop device attached again under another number, an image file moved or
// renamed, a partition given as IMAGE@N or as its own device. The undo journal and the sort
// rules remembered per volume both find their volume by it; a path is only where a volume was
// last seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A volume's identity: its serial number, its size and a hash of its boot sector with the
// bytes that change while it is in use left out. Those are the dirty flags of FAT-12/16 (byte
// 0x25) and FAT-32 (byte 0x41), which Linux sets at mount and clears at unmount, and exFAT's
// VolumeFlags (bytes 106-107) and PercentInUse (byte 112), which the exFAT boot checksum leaves
// out for the same reason. A save changes no boot sector byte, so a volume keeps its identity
// across saves, mounts and unmounts; formatting it again (even with the same serial) makes a
// new one.
struct VolumeIdentity {
    uint32_t serial = 0;   // FAT-12/16 at 0x27, FAT-32 at 0x43, exFAT at offset 100
    uint64_t bytes = 0;    // the size of the device or image (partition) it was read from
    uint64_t bootHash = 0; // 64-bit FNV-1a of the masked 512-byte boot sector

    bool operator==(const VolumeIdentity&) const = default;

    // The stable text form, for file names and settings keys: the serial as 8 upper-case hex
    // digits, the size in decimal and the hash as 16 lower-case hex digits, joined by '-'
    // ("1A2B3C4D-17825792-0123456789abcdef"). Only [0-9A-Fa-f-] appear; ParseKey reads it back.
    std::string Key() const;
    // "serial 1A2B-3C4D, 17 MB": what a person recognises of the volume.
    std::string Describe() const;
};

// The identity of a volume whose boot sector (at least its first 512 bytes) is boot and whose
// device or image holds bytes bytes. Which bytes are masked is decided by the boot sector
// itself: "EXFAT   " at offset 3 is exFAT, a zero 16-bit FAT size (offset 22) is FAT-32,
// anything else FAT-12/16.
VolumeIdentity IdentifyVolume(const uint8_t* boot, uint64_t bytes);

// Reads a key made by VolumeIdentity::Key. False for any other text (nothing else accepted:
// no spaces, signs, missing or extra parts, lower-case serial digits or upper-case hash digits).
bool ParseVolumeKey(const std::string& key, VolumeIdentity& identity);

// 64-bit FNV-1a of bytes, continuing from seed.
uint64_t Checksum64(const uint8_t* bytes, size_t length, uint64_t seed = 0xcbf29ce484222325ull);
