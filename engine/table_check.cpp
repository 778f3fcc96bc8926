#include "engine/table_check.h"

#include <array>
#include <cstring>

#include "engine/fat_layout.h"
#include "engine/utilities.h"
#include "resources/strings.h"

namespace {

// Bytes a short name may hold: from the space on, less the characters FAT reserves. A table
// looked up once per byte of every name at the open.
constexpr std::array<bool, 256> kShortNameBytes = [] {
    std::array<bool, 256> allowed{};
    for (int c = 0x20; c < 256; ++c)
        allowed[c] = true;
    for (const char* p = "\"*+,./:;<=>?[\\]|"; *p; ++p)
        allowed[static_cast<uint8_t>(*p)] = false;
    return allowed;
}();

// True when the 11 bytes can be a short name: the first may also be 0x05, the stored form of a
// leading 0xE5. Every byte is looked up, with no branch per byte.
bool IsShortName(const uint8_t* name) {
    bool allowed = kShortNameBytes[name[0]] || name[0] == kSlotE5Escape;
#pragma GCC unroll 10
    for (uint32_t i = 1; i < kDirNameLength; ++i)
        allowed &= kShortNameBytes[name[i]];
    return allowed;
}

bool IsDotName(const uint8_t* s) {
    return std::memcmp(s, ".          ", 11) == 0 || std::memcmp(s, "..         ", 11) == 0;
}

const char* CheckLongSlot(const uint8_t* s) {
    const uint8_t order = s[kLfnOrder] & 0x1F;
    if ((s[kLfnOrder] & 0xA0) != 0 || order == 0 || order > 20)
        return "a long-name slot with an impossible sequence number";
    if (s[12] != 0 || LoadLe16(s + kDirFirstClusterLow) != 0)
        return "a long-name slot with fields that must be zero set";
    return nullptr;
}

const char* CheckShortSlot(const uint8_t* s, uint32_t clusterCount) {
    const uint8_t attributes = s[kDirAttributes];
    if (attributes & 0xC0)
        return "reserved attribute bits set";
    // Labels may hold more than short names can; their bytes are never written as names.
    if (!(attributes & kAttrVolume) && !(s[0] == '.' && IsDotName(s))) {
        if (s[0] == ' ')
            return "a name that starts with a space";
        if (!IsShortName(s))
            return "bytes no short name can hold";
    }
    const uint32_t cluster =
        uint32_t{LoadLe16(s + kDirFirstClusterHigh)} << 16 | LoadLe16(s + kDirFirstClusterLow);
    if (!(attributes & kAttrVolume) && cluster != 0 && (cluster < 2 || cluster - 2 >= clusterCount))
        return "a first cluster outside the data area";
    return nullptr;
}

} // namespace

std::string CheckDirectoryTable(const uint8_t* bytes, size_t slots, uint32_t clusterCount) {
    for (size_t i = 0; i < slots; ++i) {
        const uint8_t* s = bytes + i * kSlotSize;
        if (s[0] == kSlotFree || s[0] == kSlotDeleted)
            continue;
        const char* problem = (s[kDirAttributes] & kAttrLongNameMask) == kAttrLongName
                                  ? CheckLongSlot(s)
                                  : CheckShortSlot(s, clusterCount);
        if (problem)
            return FormatText("Its slot %zu has %s, so these bytes are no directory table.", i,
                              problem);
    }
    return {};
}
