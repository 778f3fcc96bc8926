#include "engine/directory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/exfat_entry_set.h"
#include "engine/table_digest.h"

Directory::Directory() {
    kind = EntryKind::Folder;
    ResizeTable(16, 16 * kSlotSize);
}

Directory::~Directory() {
    Clear();
    kind = EntryKind::None;
}

namespace {

// Length of bytes without its trailing all-zero slots.
size_t SignificantLength(const uint8_t* bytes, size_t length) {
    size_t end = length - length % kSlotSize;
    while (end > 0) {
        // A slot is four 8-byte words: OR-ed, zero only when all 32 bytes are.
        uint64_t words[kSlotSize / 8];
        std::memcpy(words, bytes + end - kSlotSize, kSlotSize);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            break;
        end -= kSlotSize;
    }
    // A length that is not a whole number of slots keeps its last partial slot.
    if (length % kSlotSize && std::any_of(bytes + length - length % kSlotSize, bytes + length,
                                          [](uint8_t b) { return b != 0; }))
        return length;
    return end;
}

} // namespace

void Directory::ResizeTable(uint32_t slots, size_t bytes) {
    if (bytes < static_cast<size_t>(slots) * kSlotSize)
        bytes = static_cast<size_t>(slots) * kSlotSize;
    table.assign(bytes, 0);
    MarkSaved();
    tableBytes = bytes;
    capacity = slots;
    endSlot = UINT32_MAX;
}

void Directory::AdoptTable(uint32_t slots, const uint8_t* bytes, size_t byteCount) {
    Clear();
    capacity = slots;
    endSlot = UINT32_MAX;
    tableBytes = std::max(byteCount, static_cast<size_t>(slots) * kSlotSize);
    table.assign(bytes, bytes + SignificantLength(bytes, byteCount));
    MarkSaved();
}

void Directory::MarkSaved() {
    MarkSaved(TableDigest(table.data(), table.size()));
}

void Directory::MarkSaved(uint64_t digest) {
    savedBytes = table.size();
    savedDigest = digest;
}

bool Directory::TableChanged() const {
    return table.size() != savedBytes || TableDigest(table.data(), table.size()) != savedDigest;
}

bool Directory::HoldsSavedTable(const uint8_t* bytes, size_t count) const {
    return count >= savedBytes && TableDigest(bytes, savedBytes) == savedDigest &&
           std::all_of(bytes + savedBytes, bytes + count, [](uint8_t b) { return b == 0; });
}

void Directory::CopyHead(size_t count, std::vector<uint8_t>& out) const {
    out.resize(count);
    const size_t kept = std::min(table.size(), count);
    std::memcpy(out.data(), table.data(), kept);
    std::memset(out.data() + kept, 0, count - kept);
}

const uint8_t* Directory::TableHead(size_t count, std::vector<uint8_t>& spare) const {
    if (table.size() >= count)
        return table.data();
    CopyHead(count, spare);
    return spare.data();
}

std::vector<uint8_t> Directory::RawTable() const {
    std::vector<uint8_t> bytes;
    CopyHead(tableBytes, bytes);
    return bytes;
}

void Directory::Clear() {
    children.clear();
}

uint32_t Directory::CountSlots() const {
    if (kind != EntryKind::Folder)
        return 0;
    uint32_t count = 0;
    for (const auto& child : children)
        count += child->SlotCount();
    return count;
}

void Directory::ParseTable() {
    if (IsExfat()) {
        ParseExfatTable(*this);
        return;
    }
    Clear();
    slotCount = capacity;
    usedSlots = fileCount = folderCount = otherCount = 0;
    const bool isRoot = HasFlag(Root);

    std::vector<std::unique_ptr<DirEntry>> found; // in reverse table order
    found.reserve(table.size() / kSlotSize / 2);
    std::unique_ptr<DirEntry> current;
    uint8_t checksum = 0; // of current's short name, which its long-name slots repeat
    // The folder ends at its first free slot: what stands after it is no entry (mtools and
    // players stop there too). Slots past the kept bytes are all zero: free.
    const uint32_t kept =
        std::min<uint32_t>(capacity, static_cast<uint32_t>(table.size() / kSlotSize));
    endSlot = 0;
    while (endSlot < kept && table[static_cast<size_t>(endSlot) * kSlotSize] != kSlotFree)
        ++endSlot;
    // The first two slots of a folder below the root, named "." and "..", are its dot entries
    // whatever their attribute bits: they stay first.
    auto dotPlace = [&](uint32_t index, const uint8_t* slot) {
        return !isRoot && ((index == 0 && std::memcmp(slot, ".          ", 11) == 0) ||
                           (index == 1 && std::memcmp(slot, "..         ", 11) == 0));
    };
    uint32_t i = endSlot;
    while (i > 0) {
        const uint32_t index = i - 1;
        uint8_t* slot = table.data() + static_cast<size_t>(index) * kSlotSize;
        bool finish = false;
        bool again = false;
        const uint8_t first = slot[0];
        const uint8_t attributes = slot[kDirAttributes];
        const bool dot = index < 2 && dotPlace(index, slot);
        if (first == kSlotDeleted) {
            finish = true;
        } else if (!dot && (attributes & kAttrLongNameMask) == kAttrLongName) {
            if (current) {
                if (slot[kLfnChecksum] == checksum) {
                    current->slots.Extend(); // the slot just before the run
                    if (first > 0x40)
                        finish = true;
                } else {
                    finish = true;
                }
            }
        } else if (current) {
            finish = true;
            again = true;
        } else {
            std::unique_ptr<DirEntry> entry;
            switch (dot ? kAttrDirectory : attributes & (kAttrVolume | kAttrDirectory)) {
            case 0x00:
                entry = std::make_unique<DirEntry>();
                entry->kind = EntryKind::File;
                ++fileCount;
                break;
            case kAttrDirectory:
                if (dot) {
                    entry = std::make_unique<DirEntry>();
                    entry->kind = EntryKind::Dot;
                    flags |= HasDotEntries;
                    ++otherCount;
                } else if (first == '.' && (slot[1] == ' ' || (slot[1] == '.' && slot[2] == ' '))) {
                    // A dot name out of its place: kept where it is among the other entries,
                    // never followed as a folder (it points at this table or its parent's).
                    entry = std::make_unique<DirEntry>();
                    entry->kind = EntryKind::Other;
                    ++otherCount;
                } else {
                    entry = std::make_unique<Directory>();
                    ++folderCount;
                }
                break;
            case kAttrVolume:
                entry = std::make_unique<DirEntry>();
                if (isRoot) {
                    entry->kind = EntryKind::Volume;
                    flags |= HasVolumeLabel;
                } else {
                    entry->kind = EntryKind::Other;
                }
                ++otherCount;
                break;
            default: // volume and directory bits together
                entry = std::make_unique<DirEntry>();
                entry->kind = EntryKind::Other;
                ++otherCount;
                break;
            }
            if (entry) {
                entry->parent = this;
                entry->depth = static_cast<uint16_t>(depth + 1);
                entry->slots = SlotRun(slot, 1, SlotRun::Direction::Backward);
                checksum = LfnChecksum(slot + kDirName);
                entry->firstCluster = static_cast<uint32_t>(slot[kDirFirstClusterHigh] |
                                                            (slot[kDirFirstClusterHigh + 1] << 8))
                                          << 16 |
                                      static_cast<uint32_t>(slot[kDirFirstClusterLow] |
                                                            (slot[kDirFirstClusterLow + 1] << 8));
                current = std::move(entry);
            }
        }
        if (finish || index == 0) {
            if (current) {
                current->AssembleNames();
                found.push_back(std::move(current));
            }
        }
        if (!again)
            --i;
    }
    children.reserve(found.size());
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        children.push_back(std::move(*it));
    usedSlots = CountSlots();
}

bool Directory::RebuildTable(bool recursive) {
    if (kind != EntryKind::Folder)
        return false;
    // The entries fill the slots up to the first end mark; from there on every byte stays as
    // it is (entries behind an end mark, and the tail of a FAT-12/16 root's last sector past
    // its declared slots), and the slots between are zeroed.
    const uint32_t slotsUsed = CountSlots();
    const uint32_t entrySlots = std::min(capacity, endSlot);
    if (slotsUsed > entrySlots)
        return false;
    const size_t keptFrom = static_cast<size_t>(entrySlots) * kSlotSize;
    size_t length = static_cast<size_t>(slotsUsed) * kSlotSize;
    if (table.size() > keptFrom) {
        const size_t tail = SignificantLength(table.data() + keptFrom, table.size() - keptFrom);
        if (tail > 0)
            length = keptFrom + tail;
    }
    // The entries are gathered in a new buffer, which then becomes the table; the old table
    // goes, so a recursive rebuild of a whole volume holds one extra table at a time.
    std::vector<uint8_t> rebuilt(length);
    if (length > keptFrom)
        std::memcpy(rebuilt.data() + keptFrom, table.data() + keptFrom, length - keptFrom);
    size_t next = 0;
    for (auto& child : children) {
        // On disk: the entry's slots in table order (on FAT, long-name slots from the highest
        // sequence number down, then the short entry).
        child->slots.MoveTo(rebuilt.data() + next * kSlotSize);
        next += child->slots.size();
    }
    table.swap(rebuilt);
    if (!recursive)
        return true;
    // A folder below that cannot be rebuilt keeps its table; the others go on.
    bool below = true;
    for (auto& child : children)
        if (child->kind == EntryKind::Folder &&
            !static_cast<Directory*>(child.get())->RebuildTable(true))
            below = false;
    return below;
}

DirEntry* Directory::FindByShortName(const uint8_t name[11]) const {
    const uint8_t sum = LfnChecksum(name);
    for (const auto& child : children) {
        if (child->slots.empty())
            continue;
        if (child->slots.size() > 1 && child->slots[1][kLfnChecksum] != sum)
            continue;
        if (std::memcmp(child->slots[0] + kDirName, name, 11) == 0)
            return child.get();
    }
    return nullptr;
}

bool Directory::SetShortName(DirEntry* entry, const std::string& typedName, uint32_t number,
                             bool generate) {
    if (!entry || IsExfat()) // exFAT has no short names
        return false;
    std::string name;
    if (generate) {
        size_t dot = entry->shortName.rfind('.');
        std::string extension =
            dot == std::string::npos ? std::string() : entry->shortName.substr(dot);
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08u", number + 1);
        name = digits + extension;
    } else {
        if (typedName.empty())
            return false;
        name = typedName;
    }
    std::string base, extension;
    if (!SplitShortName(name, base, extension))
        return false;
    uint8_t bytes[11];
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, base.data(), base.size());
    std::memcpy(bytes + 8, extension.data(), extension.size());
    // 0xE5 first would mark the slot deleted: the FAT format stores it as 0x05.
    if (bytes[0] == kSlotDeleted)
        bytes[0] = kSlotE5Escape;
    if (!generate && FindByShortName(bytes))
        return false;
    if (!entry->WriteShortName(bytes))
        return false;
    entry->AssembleNames();
    return true;
}

bool Directory::RemoveLongName(DirEntry* entry) {
    // An exFAT set without its name entries would be damaged.
    if (!entry || entry->slots.empty() || entry->parent != this || IsExfat())
        return false;
    entry->slots.resize(1);
    entry->flags &= static_cast<uint8_t>(~HasLongName);
    usedSlots = CountSlots();
    return true;
}
