/*
 * Rebuilds the shown form of a short name from the entry's 11 stored bytes when its case flags ask
 * for lower case, leaving the entry itself untouched; otherwise the display form passed in is
 * returned as it is.
 */
#include "engine/short_name_case.h"

#include "engine/codepage.h"

namespace {

constexpr uint8_t kLowerBase = 0x08;
constexpr uint8_t kLowerExtension = 0x10;

std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

} // namespace

std::string ShownShortName(const uint8_t* entry, EntryKind kind, const std::string& shortName) {
    const uint8_t flags = entry[kDirCaseFlags];
    if ((kind != EntryKind::File && kind != EntryKind::Folder) ||
        (flags & (kLowerBase | kLowerExtension)) == 0)
        return shortName;
    uint8_t base[8];
    std::copy(entry, entry + 8, base);
    // The bytes are copied so the leading escape byte can become kSlotDeleted before decoding.
    // With both flags set, "ZULU    MP3" shows as "zulu.mp3".
    if (base[0] == kSlotE5Escape)
        base[0] = kSlotDeleted;
    std::string shownBase = WithoutSpaces(DecodeShortName(base, 8));
    std::string shownExtension = WithoutSpaces(DecodeShortName(entry + 8, 3));
    if (flags & kLowerBase)
        shownBase = LowerCaseName(shownBase);
    if (flags & kLowerExtension)
        shownExtension = LowerCaseName(shownExtension);
    if (kind == EntryKind::Folder)
        return shownBase + shownExtension + "\\";
    return shownExtension.empty() ? shownBase : shownBase + "." + shownExtension;
}
