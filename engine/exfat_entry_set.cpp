/*
 * Checks and parses exFAT directory tables held as arrays of 32-byte entries. CheckExfatTable
 * walks a table set by set up to the end-of-directory mark. It hands File sets to CheckFileSet and
 * the entries after the mark to CheckAfterTheEnd. ParseExfatTable walks a Directory's table the
 * same way and builds one child per set whose slots cover that set; AssembleExfatNames then names
 * each child from those slots. Both walks step by SetLength, so they agree on where each set
 * begins.
 */
#include "engine/exfat_entry_set.h"

#include <algorithm>

#include "engine/directory.h"
#include "engine/exfat_layout.h"
#include "engine/utf8.h"
#include "engine/utilities.h"
#include "resources/strings.h"

using namespace exfat;

namespace {

bool IsBenignPrimary(uint8_t type) {
    // The in-use and benign bits must be set and the secondary bit clear: 0xA0 masks to 0xA0 and
    // passes, while 0xC0 keeps its secondary bit and fails.
    return (type & (kInUse | kSecondary | kBenign)) == (kInUse | kBenign);
}

bool IsCriticalRootEntry(uint8_t type) {
    return type == kTypeBitmap || type == kTypeUpcase || type == kTypeLabel;
}

bool IsInUseSecondary(uint8_t type) {
    // Only bits 7 and 6 are tested, so every type from 0xC0 to 0xFF passes, benign secondaries
    // included.
    return (type & (kInUse | kSecondary)) == (kInUse | kSecondary);
}

// Entries of the set that starts with this primary entry (itself included).
size_t SetLength(const uint8_t* primary) {
    const uint8_t type = primary[0];
    // Only File entries and benign primaries own secondaries. A critical root entry is one entry
    // whatever its byte 1 holds; a label keeps its character count there. A File with secondary
    // count 2 spans 3 entries.
    return type == kTypeFile || IsBenignPrimary(type) ? 1 + size_t{primary[kSecondaryCount]} : 1;
}

// The name of the File set at entries (count entries of it are there), as far as it can be read.
std::u16string SetName(const uint8_t* entries, size_t count) {
    std::u16string name;
    // Without a Stream Extension right after the File entry there is no name length to go by, so
    // the name stays empty.
    if (count < 2 || entries[kSlotSize] != kTypeStream)
        return name;
    const uint32_t length = entries[kSlotSize + kNameLength];
    // Stops at count, at the first entry that is not a File Name, or once length units are read:
    // length 20 takes 15 units from entry 2 and 5 from entry 3.
    for (size_t k = 2; k < count && entries[k * kSlotSize] == kTypeName && name.size() < length;
         ++k) {
        const uint8_t* chars = entries + k * kSlotSize + kNameChars;
        for (uint32_t c = 0; c < kCharsPerNameEntry && name.size() < length; ++c)
            name += static_cast<char16_t>(LoadLe16(chars + 2 * c));
    }
    return name;
}

// Why the File set at entries (left entries of the table from there on) is damaged; empty when
// it is sound.
std::string CheckFileSet(const uint8_t* entries, size_t left) {
    const uint32_t secondaries = entries[kSecondaryCount];
    if (secondaries < kMinFileSecondaries)
        return FormatText("has %u secondary entries (2 at least)", secondaries);
    // The whole set is secondaries plus the File entry, and it must fit in the entries left.
    if (secondaries + 1 > left)
        return FormatText("counts %u secondary entries, which run past the end of the table",
                          secondaries);
    // Every counted secondary must be in use before any type is checked, so a count that runs into
    // deleted or primary entries is caught here.
    for (uint32_t k = 1; k <= secondaries; ++k) {
        const uint8_t type = entries[k * kSlotSize];
        if (!IsInUseSecondary(type))
            return FormatText("counts %u secondary entries, but its entry %u (type %02X) is "
                              "none",
                              secondaries, k, type);
    }
    if (entries[kSlotSize] != kTypeStream)
        return "does not go on with a Stream Extension entry";
    const uint32_t length = entries[kSlotSize + kNameLength];
    // Name entries needed, rounded up: a 31-unit name needs (31 + 14) / 15 = 3.
    const uint32_t nameEntries = (length + kCharsPerNameEntry - 1) / kCharsPerNameEntry;
    // The Stream Extension takes one secondary, which leaves secondaries - 1 for name entries; a
    // zero length is refused.
    if (length == 0 || nameEntries > secondaries - 1)
        return FormatText("has a name of %u characters that its %u secondary entries cannot "
                          "hold",
                          length, secondaries);
    for (uint32_t k = 2; k < 2 + nameEntries; ++k)
        if (entries[k * kSlotSize] != kTypeName)
            return FormatText("lacks File Name entry %u of its name", k - 1);
    const uint16_t stored = LoadLe16(entries + kSetChecksum);
    // The checksum covers every secondary the File entry counts, benign ones after the name
    // included.
    const uint16_t computed = ExfatSetChecksum(entries, secondaries + 1);
    if (stored != computed)
        return FormatText("has a bad set checksum (%04X stored, %04X computed)", stored, computed);
    return {};
}

// Every entry after the end-of-directory mark is unused; one in use there means these bytes
// are not what they claim (a table over other data), and a rebuild would zero it.
std::string CheckAfterTheEnd(const uint8_t* bytes, size_t end, size_t slots) {
    // Scans from the entry after the mark to the last slot; an in-use bit anywhere there fails the
    // table.
    for (size_t i = end + 1; i < slots; ++i) {
        const uint8_t type = bytes[i * kSlotSize];
        if (type & kInUse)
            return FormatText("Its entry %zu (type %02X) is in use but stands after the end of "
                              "the table (entry %zu).",
                              i, type, end);
    }
    return {};
}

} // namespace

// Rotates the 16-bit sum right by one bit and adds each byte, skipping bytes 2 and 3 of the first
// entry. For example, a sum of 1 followed by a byte of 0 gives 0x8000.
uint16_t ExfatSetChecksum(const uint8_t* entries, size_t count) {
    uint16_t sum = 0;
    const size_t bytes = count * kSlotSize;
    for (size_t i = 0; i < bytes; ++i) {
        if (i == kSetChecksum || i == kSetChecksum + 1)
            continue;
        // The addition runs in int, and the cast wraps it modulo 65536.
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + entries[i]);
    }
    return sum;
}

std::string CheckExfatTable(const uint8_t* bytes, size_t slots, uint32_t clusterCount) {
    // i moves by whole sets, so each secondary is judged only as part of the set that counts it.
    for (size_t i = 0; i < slots;) {
        const uint8_t* entry = bytes + i * kSlotSize;
        const uint8_t type = entry[0];
        if (type == kTypeEndOfDirectory)
            return CheckAfterTheEnd(bytes, i, slots);
        if (!(type & kInUse)) { // deleted
            ++i;
            continue;
        }
        // A secondary reached here follows no primary that counted it, because every set's
        // secondaries are stepped over.
        if (type & kSecondary)
            return FormatText("Its entry %zu (type %02X) is a secondary entry outside any entry "
                              "set.",
                              i, type);
        const size_t left = slots - i;
        if (type == kTypeFile) {
            const std::string problem = CheckFileSet(entry, left);
            if (!problem.empty()) {
                // The name is read from no more than the set's own entries and the entries left in
                // the table, even when the count is damaged.
                const size_t readable = std::min<size_t>(left, size_t{entry[kSecondaryCount]} + 1);
                const std::string name = Utf16ToUtf8(SetName(entry, readable));
                return FormatText("The entry set of \"%s\" at its entry %zu %s.", name.c_str(), i,
                                  problem.c_str());
            }
        } else if (IsBenignPrimary(type)) {
            const size_t length = SetLength(entry);
            if (length > left)
                return FormatText("Its entry %zu (type %02X) counts %zu secondary entries, which "
                                  "run past the end of the table.",
                                  i, type, length - 1);
            for (size_t k = 1; k < length; ++k)
                if (!IsInUseSecondary(entry[k * kSlotSize]))
                    return FormatText("Its entry %zu (type %02X) counts %zu secondary entries, "
                                      "but its entry %zu is none.",
                                      i, type, length - 1, k);
        } else if (IsCriticalRootEntry(type)) {
            const uint32_t first = LoadLe32(entry + kFirstCluster);
            // Clusters are numbered from 2, so with clusterCount 100, clusters 2 to 101 pass and
            // 102 fails. The first < 2 test catches 0 and 1 before first - 2 can wrap. A label
            // holds no cluster.
            if (type != kTypeLabel && (first < 2 || first - 2 >= clusterCount))
                return FormatText("Its entry %zu (type %02X) starts at cluster %u, outside the "
                                  "cluster heap.",
                                  i, type, first);
        } else {
            // An in-use primary that is not benign and not one of the known critical types is
            // refused.
            return FormatText("Its entry %zu has a critical type this program does not know "
                              "(%02X).",
                              i, type);
        }
        i += SetLength(entry);
    }
    return {};
}

void ParseExfatTable(Directory& folder) {
    folder.Clear();
    // slotCount is the whole capacity, while the walk reads only as many slots as the table bytes
    // hold.
    folder.slotCount = folder.capacity;
    folder.usedSlots = folder.fileCount = folder.folderCount = folder.otherCount = 0;
    const size_t slots = std::min<size_t>(folder.capacity, folder.table.size() / kSlotSize);
    for (size_t i = 0; i < slots;) {
        uint8_t* entry = folder.table.data() + i * kSlotSize;
        const uint8_t type = entry[0];
        if (type == kTypeEndOfDirectory)
            break;
        if (!(type & kInUse)) {
            ++i;
            continue;
        }
        // Clamped to the table's end, so a child's slots stay inside the table even if the count
        // claims more.
        const size_t length = std::min(SetLength(entry), slots - i);
        std::unique_ptr<DirEntry> child;
        // The directory bit is read from the File entry's attribute field. A directory child is a
        // Directory that gets folder's exfatUpcase.
        if (type == kTypeFile && (LoadLe16(entry + kFileAttributes) & kAttrDirectory)) {
            auto sub = std::make_unique<Directory>();
            sub->exfatUpcase = folder.exfatUpcase;
            child = std::move(sub);
            ++folder.folderCount;
        } else {
            child = std::make_unique<DirEntry>();
            child->kind = type == kTypeFile ? EntryKind::File : EntryKind::Other;
            ++(type == kTypeFile ? folder.fileCount : folder.otherCount);
        }
        child->parent = &folder;
        child->depth = static_cast<uint16_t>(folder.depth + 1);
        child->slots = SlotRun(entry, length, SlotRun::Direction::Forward);
        // A File keeps its first cluster in the Stream Extension, its set's second entry, so only
        // sets of two or more slots get one. The bitmap and the up-case table keep theirs in the
        // primary, and other entries keep the default.
        if (type == kTypeFile && length > 1)
            child->firstCluster = LoadLe32(entry + kSlotSize + kFirstCluster);
        else if (type == kTypeBitmap || type == kTypeUpcase)
            child->firstCluster = LoadLe32(entry + kFirstCluster);
        // Runs after slots is set, because the names are read from those slots.
        AssembleExfatNames(*child);
        folder.children.push_back(std::move(child));
        i += length;
    }
    // Counted once every child has been added.
    folder.usedSlots = folder.CountSlots();
}

void AssembleExfatNames(DirEntry& entry) {
    // Both names and the long-name flag are reset first, so a reused entry keeps nothing from
    // before.
    entry.shortName.clear();
    entry.longName.clear();
    entry.flags &= static_cast<uint8_t>(~DirEntry::HasLongName);
    const uint8_t* first = entry.ShortEntry();
    // When ShortEntry gives null, the names stay empty.
    if (!first)
        return;
    switch (first[0]) {
    case kTypeFile: {
        std::u16string name;
        // Collects every whole File Name entry from slot 2 on, 15 units each, and then cuts the
        // name to the Stream Extension's length: length 17 reads 30 units and keeps 17.
        for (size_t k = 2; k < entry.slots.size(); ++k) {
            if (entry.slots[k][0] != kTypeName)
                break;
            for (uint32_t c = 0; c < kCharsPerNameEntry; ++c)
                name += static_cast<char16_t>(LoadLe16(entry.slots[k] + kNameChars + 2 * c));
        }
        // Without a Stream Extension slot the length is 0, so the name comes out empty.
        const size_t length = entry.slots.size() > 1 ? entry.slots[1][kNameLength] : 0;
        name.resize(std::min(name.size(), length));
        entry.longName = Utf16ToUtf8(name);
        if (entry.kind == EntryKind::Folder)
            entry.longName += '\\';
        entry.flags |= DirEntry::HasLongName;
        break;
    }
    case kTypeLabel: {
        std::u16string label;
        // Capped at 11 so that a larger count byte cannot read past the entry's 32 bytes (2 + 11 ×
        // 2 = 24).
        const uint32_t length = std::min<uint32_t>(first[kLabelLength], kMaxLabelChars);
        for (uint32_t c = 0; c < length; ++c)
            label += static_cast<char16_t>(LoadLe16(first + kLabelChars + 2 * c));
        // An empty label still gets a readable placeholder.
        entry.longName = label.empty() ? "[volume label]" : Utf16ToUtf8(label);
        break;
    }
    case kTypeBitmap:
        entry.longName = "[allocation bitmap]";
        break;
    case kTypeUpcase:
        entry.longName = "[up-case table]";
        break;
    case kTypeGuid:
        entry.longName = "[volume GUID]";
        break;
    default:
        entry.longName = FormatText("[entry type %02X]", first[0]);
        break;
    }
}

std::string ExfatVolumeLabel(const Directory& root) {
    for (const auto& child : root.children) {
        const uint8_t* first = child->ShortEntry();
        // Only a label entry with a nonzero count qualifies, and the first such child in table
        // order wins.
        if (first && first[0] == kTypeLabel && first[kLabelLength] != 0)
            return child->longName;
    }
    return {};
}
