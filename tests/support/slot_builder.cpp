/*
 * Fills directory slots in place: a short entry's name, attributes and first cluster in two 16-bit
 * halves, with its other bytes untouched, or a long-name slot with sequence, checksum and text.
 */
#include "support/slot_builder.h"

#include <cstring>

#include "engine/dir_entry.h"
#include "engine/fat_layout.h"

void PutShortSlot(uint8_t* s, const char* name11, uint8_t attributes, uint32_t cluster) {
    std::memcpy(s + kDirName, name11, kDirNameLength);
    s[kDirAttributes] = attributes;
    StoreLe16(s + kDirFirstClusterHigh, static_cast<uint16_t>(cluster >> 16));
    StoreLe16(s + kDirFirstClusterLow, static_cast<uint16_t>(cluster));
}

void PutLongSlot(uint8_t* s, uint8_t sequence, const std::u16string& text, uint8_t checksum) {
    std::memset(s, 0xFF, kSlotSize);
    s[kLfnOrder] = sequence;
    s[kDirAttributes] = kAttrLongName;
    s[12] = 0;
    s[kLfnChecksum] = checksum;
    StoreLe16(s + kDirFirstClusterLow, 0);
    static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t c = 0; c < 13; ++c) {
        // The text is followed by one 0 unit, then 0xFFFF: five units leave unit 5 at 0 and units
        // 6 to 12 at 0xFFFF, while 13 units get no terminator.
        const uint16_t unit = c < text.size() ? text[c] : (c == text.size() ? 0 : 0xFFFF);
        StoreLe16(s + kOffsets[c], unit);
    }
}

uint8_t NameChecksum(const char* name11) {
    return LfnChecksum(reinterpret_cast<const uint8_t*>(name11));
}
