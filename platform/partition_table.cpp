/*
 * Reads the partition table of a raw disk image with pread, one 512-byte sector at a time.
 * ReadPartitionTable requires the 0x55 0xAA signature in sector 0 and rejects a bare FAT or exFAT
 * boot sector. It then walks the four primary MBR entries: a 0xEE entry hands the work to ReadGpt,
 * and an extended entry to ReadLogical's chain of boot records. Fits checks every entry against
 * the image size, so entries of a damaged table are dropped rather than pointing past the end. The
 * remaining functions parse "IMAGE@N" paths and format sizes.
 */
#include "platform/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unistd.h>

namespace {

// Used as the byte offset of the first of the four MBR entries. Each entry is kMbrEntrySize bytes,
// with its type at +4, first sector at +8 and sector count at +12.
constexpr size_t kMbrEntries = 446;
constexpr size_t kMbrEntrySize = 16;
// Limits the logical chain to numbers 5 through 132.
constexpr unsigned kMaxLogical = 128;
constexpr uint32_t kMaxGptEntries = 1024;

uint32_t Le32(const uint8_t* p) {
    // Little-endian. The top byte is widened before the shift, so p[3] << 24 is not done in signed
    // int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t Le64(const uint8_t* p) {
    return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

bool ReadSector(int fd, uint64_t sector, uint8_t* out) {
    // A short read, as when the image ends inside the sector, counts as failure.
    const ssize_t got =
        ::pread(fd, out, kImageSectorSize, static_cast<off_t>(sector * kImageSectorSize));
    return got == static_cast<ssize_t>(kImageSectorSize);
}

bool HasSignature(const uint8_t* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

// A FAT or exFAT boot sector: a jump, and a power-of-two sector size (FAT) or "EXFAT   ".
bool IsBootSector(const uint8_t* sector) {
    // A sector holding a table can also carry the signature, so a volume boot sector is told apart
    // by its jump opcode and its bytes-per-sector field. For example, 0x00 0x02 at bytes 11 and 12
    // gives 512.
    if (sector[0] != 0xEB && sector[0] != 0xE9)
        return false;
    const uint32_t bytes = sector[11] | (sector[12] << 8);
    const bool fat = bytes >= 512 && bytes <= 4096 && (bytes & (bytes - 1)) == 0;
    const bool exfat = std::string(reinterpret_cast<const char*>(sector + 3), 8) == "EXFAT   ";
    return fat || exfat;
}

std::string MbrTypeName(uint8_t type) {
    switch (type) {
    case 0x01:
        return "FAT12";
    case 0x04:
        return "FAT16 (<32M)";
    case 0x06:
        return "FAT16";
    case 0x07:
        return "NTFS/exFAT";
    case 0x0B:
        return "FAT32";
    case 0x0C:
        return "FAT32 (LBA)";
    case 0x0E:
        return "FAT16 (LBA)";
    case 0x82:
        return "Linux swap";
    case 0x83:
        return "Linux";
    case 0xEF:
        return "EFI System";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "type 0x%02x", type);
        return text;
    }
    }
}

bool IsExtended(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// Sector 0 never starts a partition. The count is compared with sectors - first, which cannot
// overflow. For example, a 1 MiB image has 2048 sectors: first 63 with count 1985 fits, but count
// 1986 does not.
bool Fits(uint64_t first, uint64_t count, uint64_t imageBytes) {
    const uint64_t sectors = imageBytes / kImageSectorSize;
    return first > 0 && count > 0 && first < sectors && count <= sectors - first;
}

// Logical partitions: a chain of extended boot records, each link relative to the start of
// the extended partition; a record already read ends it, so a looping chain ends.
void ReadLogical(int fd, uint64_t extendedStart, uint64_t imageBytes,
                 std::vector<PartitionEntry>& out) {
    uint8_t sector[kImageSectorSize];
    uint64_t ebr = extendedStart;
    std::vector<uint64_t> seen;
    for (unsigned number = 5; number < 5 + kMaxLogical; ++number) {
        // An offset already visited ends the chain, so a record linking back to itself or to an
        // earlier one cannot loop.
        if (std::find(seen.begin(), seen.end(), ebr) != seen.end())
            return;
        seen.push_back(ebr);
        if (!ReadSector(fd, ebr, sector) || !HasSignature(sector))
            return;
        const uint8_t* entry = sector + kMbrEntries;
        // The logical entry's start is relative to this EBR, while the link below is relative to
        // the start of the extended partition.
        const uint64_t first = ebr + Le32(entry + 8);
        const uint64_t count = Le32(entry + 12);
        if (entry[4] != 0 && Fits(first, count, imageBytes))
            out.push_back({number, first, count, MbrTypeName(entry[4])});
        const uint8_t* next = entry + kMbrEntrySize;
        // The second entry is the link to the next record. A non-extended type or a zero offset
        // ends the chain.
        if (!IsExtended(next[4]) || Le32(next + 8) == 0)
            return;
        ebr = extendedStart + Le32(next + 8);
    }
}

std::string GuidText(const uint8_t* g) {
    char text[40];
    // The first three GUID fields are stored little-endian, and the last eight bytes are printed
    // in stored order.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(g),
                  g[4] | (g[5] << 8), g[6] | (g[7] << 8), g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

std::string GptTypeName(const uint8_t* guid) {
    const std::string text = GuidText(guid);
    if (text == "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7")
        return "Microsoft basic data";
    if (text == "C12A7328-F81F-11D2-BA4B-00A0C93EC93B")
        return "EFI System";
    if (text == "0FC63DAF-8483-4772-8E79-3D69D8477DE4")
        return "Linux filesystem";
    return text;
}

std::vector<PartitionEntry> ReadGpt(int fd, uint64_t imageBytes) {
    std::vector<PartitionEntry> out;
    uint8_t header[kImageSectorSize];
    // The GPT header is read from sector 1.
    if (!ReadSector(fd, 1, header) || std::string(reinterpret_cast<char*>(header), 8) != "EFI PART")
        return out;
    const uint64_t entriesAt = Le64(header + 72);
    const uint32_t count = Le32(header + 80);
    const uint32_t size = Le32(header + 84);
    // Entries must be at least 128 bytes and divide the sector evenly, so each sector holds whole
    // entries. With 128-byte entries, perSector is 4.
    if (size < 128 || size > kImageSectorSize || kImageSectorSize % size != 0 ||
        count > kMaxGptEntries)
        return out;
    const uint32_t perSector = kImageSectorSize / size;
    uint8_t sector[kImageSectorSize];
    for (uint32_t i = 0; i < count; ++i) {
        // A new sector is read whenever i enters one: for example, entries 4 to 7 come from
        // entriesAt + 1. An unreadable sector ends the scan, keeping what was found so far.
        if (i % perSector == 0 && !ReadSector(fd, entriesAt + i / perSector, sector))
            break;
        const uint8_t* entry = sector + (i % perSector) * size;
        static const uint8_t kUnused[16] = {};
        // An all-zero type GUID marks an unused slot.
        if (std::equal(entry, entry + 16, kUnused))
            continue;
        const uint64_t first = Le64(entry + 32);
        const uint64_t last = Le64(entry + 40);
        // GPT gives an inclusive last sector, so the count is last - first + 1.
        if (last >= first && Fits(first, last - first + 1, imageBytes))
            out.push_back({i + 1, first, last - first + 1, GptTypeName(entry)});
    }
    return out;
}

} // namespace

std::vector<PartitionEntry> ReadPartitionTable(int fd, uint64_t imageBytes) {
    std::vector<PartitionEntry> out;
    uint8_t mbr[kImageSectorSize];
    if (!ReadSector(fd, 0, mbr) || !HasSignature(mbr) || IsBootSector(mbr))
        return out;
    for (unsigned i = 0; i < 4; ++i) {
        const uint8_t* entry = mbr + kMbrEntries + i * kMbrEntrySize;
        // The boot flag must be 0x00 or 0x80, otherwise the entry is skipped. Type 0 means the
        // entry is empty.
        if ((entry[0] != 0x00 && entry[0] != 0x80) || entry[4] == 0)
            continue;
        // The whole result comes from the GPT, and any primary entries gathered so far are
        // dropped.
        if (entry[4] == 0xEE)
            return ReadGpt(fd, imageBytes);
        const uint64_t first = Le32(entry + 8);
        const uint64_t count = Le32(entry + 12);
        if (!Fits(first, count, imageBytes))
            continue;
        if (IsExtended(entry[4]))
            ReadLogical(fd, first, imageBytes, out);
        else
            out.push_back({i + 1, first, count, MbrTypeName(entry[4])});
    }
    return out;
}

bool SplitPartitionPath(const std::string& path, std::string& image, unsigned& number) {
    const size_t at = path.rfind('@');
    // Accepts one to three digits after the '@', which must not be the path's first character.
    if (at == std::string::npos || at == 0 || at + 1 >= path.size() || path.size() - at > 4)
        return false;
    const std::string digits = path.substr(at + 1);
    // A leading zero, as in "@02", is refused, so each number has one spelling.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
        return false;
    image = path.substr(0, at);
    number = static_cast<unsigned>(std::stoul(digits));
    return true;
}

std::string FormatPartitionSize(const PartitionEntry& entry) {
    const double bytes = static_cast<double>(entry.sectorCount) * kImageSectorSize;
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = bytes;
    size_t unit = 0;
    // Divides by 1024 while a larger unit remains. For example, 122880 sectors is 62914560 bytes,
    // shown as "60.0 MB". Plain bytes print with no decimals.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}
