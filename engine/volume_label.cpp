/*
 * Finds a volume's label: the exFAT label set, else the first label entry in the FAT root, else
 * the boot sector's label field.
 */
#include "engine/volume_label.h"

#include "engine/codepage.h"
#include "engine/drive.h"
#include "engine/exfat_entry_set.h"

namespace {

std::string TrimmedLabel(const uint8_t* bytes) {
    size_t length = kDirNameLength;
    // Trailing blanks and NULs both end the name: "DATA" followed by seven spaces gives "DATA",
    // and an all-blank field gives empty.
    while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0))
        --length;
    return DecodeShortName(bytes, length);
}

} // namespace

std::string VolumeLabel(const Drive& drive) {
    const Directory* root = drive.Root();
    if (!root)
        return {};
    if (drive.GetFsType() == FsType::Exfat)
        return ExfatVolumeLabel(*root);
    for (const auto& child : root->children)
        if (child->kind == EntryKind::Volume && child->ShortEntry())
            return TrimmedLabel(child->ShortEntry());
    const bool fat32 = drive.GetFsType() == FsType::Fat32;
    const std::string boot =
        TrimmedLabel(drive.BootSector() + (fat32 ? bpb::kLabel32 : bpb::kLabel16));
    // Compared after trimming, so the padded default label comes back empty.
    return boot == "NO NAME" ? std::string() : boot;
}
