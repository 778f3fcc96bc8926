/*
 * Converts between the names a FAT directory entry stores and the text the program shows, and
 * places entries in memory. Cp437ToUtf8 and Utf8ToCp437 translate short-name bytes. AssembleNames
 * rebuilds shortName and longName from the slots the entry points at in its folder's table, and
 * hands exFAT tables to AssembleExfatNames. WriteShortName writes name bytes and checksum back
 * into those slots, after SplitShortName has vetted a typed name. Allocations of exactly
 * DirEntry's size go through a shared block pool whenever pooling is enabled.
 */
#include "engine/dir_entry.h"

#include <algorithm>
#include <bit>

#include "engine/block_pool.h"
#include "engine/codepage.h"
#include "engine/directory.h"
#include "engine/exfat_entry_set.h"
#include "engine/short_name_case.h"
#include "engine/utf8.h"
#include "resources/strings.h"

namespace {

// Code page 437, bytes 0x80-0xFF. Bytes below 0x80 are ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Where the 13 UTF-16 units of a long-name slot stand: characters 1-5, 6-11 and 12-13.
constexpr uint8_t kUnitOffsets[kLfnCharsPerSlot] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

} // namespace

// Each byte yields exactly one code point, so count is only a lower bound for the UTF-8 length. A
// byte of 0x80 or more indexes the table at byte - 0x80, so 0x81 reads kCp437High[1].
std::string Cp437ToUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        AppendUtf8(out, bytes[i] < 0x80 ? bytes[i] : kCp437High[bytes[i] - 0x80]);
    return out;
}

// The loop has no step of its own: NextCodePoint must move i past the code point it reads. Any
// code point the table lacks becomes '_'. Since the table holds char16_t, every code point above
// U+FFFF falls into that case.
std::string Utf8ToCp437(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t code = NextCodePoint(text, i);
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        char mapped = '_';
        for (int b = 0; b < 128; ++b) {
            if (kCp437High[b] == code) {
                mapped = static_cast<char>(0x80 + b);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

// rotr on a uint8_t rotates within 8 bits, and the cast keeps the sum modulo 256. Starting from 0,
// a first byte 'A' (0x41) gives 0x41. That value rotates to 0xA0 before the second byte is added.
uint8_t LfnChecksum(const uint8_t name[11]) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(std::rotr(sum, 1) + name[i]);
    return sum;
}

// Keeps the layout of the fields after slots in step with the comment there.
static_assert(sizeof(void*) != 8 || sizeof(DirEntry) <= 104);

namespace {

// Made on first use and never destroyed: entries may outlive every other static object.
BlockPool& EntryBlocks() {
    static BlockPool* const pool = new BlockPool(sizeof(DirEntry), alignof(DirEntry));
    return *pool;
}

} // namespace

// Only a request of exactly sizeof(DirEntry) uses the pool. Directory is larger and so always
// reaches the global operator new.
void* DirEntry::operator new(size_t size) {
    if (BlockPool::Enabled() && size == sizeof(DirEntry))
        return EntryBlocks().Take();
    return ::operator new(size);
}

// A pooled block goes back to the pool only if Enabled() still holds at delete time. The check
// therefore has to give the same answer at allocation and at deletion.
void DirEntry::operator delete(void* block, size_t size) {
    if (BlockPool::Enabled() && size == sizeof(DirEntry))
        EntryBlocks().Give(block);
    else
        ::operator delete(block, size);
}

DirEntry::~DirEntry() {
    kind = EntryKind::None;
}

const char* DirEntry::GetTypeText() const {
    switch (kind) {
    case EntryKind::File:
        return LoadString(IDS_TYPE_FILE);
    case EntryKind::Folder:
        return LoadString(IDS_TYPE_FOLDER);
    case EntryKind::Volume:
        return LoadString(IDS_TYPE_VOLUME);
    default:
        return LoadString(IDS_TYPE_OTHER);
    }
}

void DirEntry::AssembleNames() {
    if (parent && parent->IsExfat()) {
        AssembleExfatNames(*this);
        return;
    }
    shortName.clear();
    longName.clear();
    const uint8_t* entry = ShortEntry();
    if (!entry)
        return;
    AssembleShortName(entry);

    // Long name: the units of each slot in turn; a 0x0000 ends the slot's part.
    std::u16string units;
    // ShortEntry was non-null, so slots holds at least one slot and size() - 1 cannot wrap.
    units.reserve((slots.size() - 1) * kLfnCharsPerSlot);
    for (size_t s = 1; s < slots.size(); ++s) {
        // A 0x0000 unit ends only this slot's part, and the next slot still appends. slots[1] has
        // the lowest sequence number, so the parts join in name order.
        for (uint8_t offset : kUnitOffsets) {
            const uint16_t unit = LoadLe16(slots[s] + offset);
            if (unit == 0)
                break;
            units += static_cast<char16_t>(unit);
        }
    }
    // With no long-name units, the shown short name stands in for longName and the HasLongName
    // flag is cleared.
    if (units.empty()) {
        longName = ShownShortName(entry, kind, shortName);
        flags &= static_cast<uint8_t>(~HasLongName);
        return;
    }
    longName = Utf16ToUtf8(units);
    if (kind == EntryKind::Folder || kind == EntryKind::Dot)
        longName += '\\';
    flags |= HasLongName;
}

void DirEntry::AssembleShortName(const uint8_t* entry) {
    // The name as the table holds it, spaces left out: the base, then by kind a dot and the
    // extension, the extension, or the extension and a backslash.
    uint8_t bytes[13];
    // The longest result is 12 bytes: 8 base, then either a dot and 3 extension bytes or 3
    // extension bytes and a backslash.
    size_t count = 0;
    auto put = [&](uint8_t c) {
        if (c != ' ')
            bytes[count++] = c;
    };
    // A name whose first character is 0xE5 is stored as 0x05, since 0xE5 marks a deleted slot.
    put(entry[0] == kSlotE5Escape ? kSlotDeleted : entry[0]);
    for (int i = 1; i < 8; ++i)
        put(entry[i]);
    // Example: a file "README  TXT" gives "README.TXT", and a folder "DOCS       " gives "DOCS\".
    switch (kind) {
    case EntryKind::File:
        if (entry[8] != ' ') {
            put('.');
            for (int i = 8; i < 11; ++i)
                put(entry[i]);
        }
        break;
    case EntryKind::Folder:
    case EntryKind::Dot:
        for (int i = 8; i < 11; ++i)
            put(entry[i]);
        put('\\');
        break;
    case EntryKind::Volume:
        for (int i = 8; i < 11; ++i)
            put(entry[i]);
        break;
    default:
        break;
    }
    shortName = DecodeShortName(bytes, count);
}

bool DirEntry::WriteShortName(const uint8_t name[11]) {
    if (slots.empty() || (parent && parent->IsExfat()))
        return false;
    for (int i = 0; i < 11; ++i)
        slots[0][kDirName + i] = name[i];
    // Every long-name slot gets the new checksum. Without it, ParseTable would find the checksums
    // mismatched and stop attaching those slots to this entry on the next parse.
    uint8_t sum = LfnChecksum(name);
    for (size_t s = 1; s < slots.size(); ++s)
        slots[s][kLfnChecksum] = sum;
    return true;
}

bool SplitShortName(const std::string& name, std::string& base, std::string& extension) {
    if (FindMalformedUtf8(name) != std::string::npos)
        return false; // no text: its bytes would become characters nobody typed
    std::string text = EncodeShortName(name);
    // A name of 13 or more bytes cannot fit 8 + dot + 3.
    if (text.empty() || text.size() >= 13)
        return false;
    // Only ASCII letters are upper-cased, and code page bytes of 0x80 and above stay as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    auto invalid = [](char ch) {
        auto c = static_cast<uint8_t>(ch);
        if ((c >= 0x01 && c <= 0x04) || (c >= 0x06 && c <= 0x1F))
            return true;
        static const char kInvalid[] = "\"*+,./:;<=>?[\\]|";
        for (const char* p = kInvalid; *p; ++p)
            if (*p == ch)
                return true;
        return false;
    };
    // The base runs up to the first invalid character, which must be the dot. "track1.mp3" gives
    // base "TRACK1" and extension "MP3". "a.b.c" fails because its extension "B.C" holds a dot.
    size_t end = 0;
    while (end < text.size() && !invalid(text[end]))
        ++end;
    std::string b = text.substr(0, end);
    // 0x05 may stand only first, where it is the escape for 0xE5.
    if (b.empty() || b.size() > 8 || b.find('\x05', 1) != std::string::npos)
        return false;
    std::string e;
    if (end < text.size()) {
        if (text[end] != '.')
            return false;
        e = text.substr(end + 1);
        if (e.size() > 3)
            return false;
        for (char c : e)
            if (invalid(c))
                return false;
    }
    // base and extension are written only on success.
    base = b;
    extension = e;
    return true;
}
