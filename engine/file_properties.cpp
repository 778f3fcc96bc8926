/*
 * Gathers the fields shown for several directory entries, whether FAT short entries or exFAT
 * File/Stream sets, into one FileProperties record, and writes the user's edits back into FAT
 * short-entry bytes. GatherFileProperties comes first: it fills the selection and the initial
 * record and caches cluster counts on the entries. The dialog edits a copy of that record.
 * ApplyFileProperties then compares the edited record with the initial one and writes only the
 * differences, to entries that IsEditable accepts, returning the entries whose bytes changed.
 * Renaming goes through RenameShortName, which the apply step also uses.
 */
#include "engine/file_properties.h"

#include "engine/dir_entry.h"
#include "engine/directory.h"
#include "engine/exfat_layout.h"

#include <cstring>

namespace {

// The attributes this command edits, and the two it never changes (directory, volume).
constexpr uint8_t kEditableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
constexpr uint8_t kKeptAttributes = kAttrDirectory | kAttrVolume;

// Whether some entry has a mark and whether some entry lacks it.
struct Presence {
    // With three entries of which two are hidden, both flags end up set and State gives Mixed.
    // With no entries noted it gives Off.
    bool some = false;
    bool lacking = false;
    void Note(bool has) { (has ? some : lacking) = true; }
    TriState State() const {
        return !some ? TriState::Off : lacking ? TriState::Mixed : TriState::On;
    }
};

// The fields the properties show, from a FAT short entry or an exFAT File set.
struct EntryFields {
    // Only accessedTime is given midnight here; the other members keep DateTime's default. FAT
    // keeps no access time, so FieldsOf leaves accessedTime at midnight.
    DateTime createdTime, modifiedTime, accessedTime = DateTime::Time(0, 0, 0);
    DateTime createdDate, modifiedDate, accessedDate;
    ExfatStampExtra createdExtra, modifiedExtra, accessedExtra;
    uint8_t attributes = 0;
    uint64_t size = 0;
    bool noFatChain = false;
};

// An entry whose first slot is not a File entry yields the default fields. The access timestamp
// has no 10-ms byte, so 0 is passed for it. Size and the NoFatChain flag come from the second slot
// of the set, only when the set has one.
EntryFields ExfatFieldsOf(const DirEntry& entry) {
    const uint8_t* slot = entry.ShortEntry();
    EntryFields f;
    if (slot[0] != exfat::kTypeFile)
        return f;
    const ExfatStamp created =
        DecodeExfatTimestamp(LoadLe32(slot + exfat::kCreateTimestamp), slot[exfat::kCreate10ms],
                             slot[exfat::kCreateUtcOffset]);
    const ExfatStamp modified =
        DecodeExfatTimestamp(LoadLe32(slot + exfat::kModifyTimestamp), slot[exfat::kModify10ms],
                             slot[exfat::kModifyUtcOffset]);
    const ExfatStamp accessed = DecodeExfatTimestamp(LoadLe32(slot + exfat::kAccessTimestamp), 0,
                                                     slot[exfat::kAccessUtcOffset]);
    f.createdTime = created.time;
    f.createdDate = created.date;
    f.createdExtra = created.extra;
    f.modifiedTime = modified.time;
    f.modifiedDate = modified.date;
    f.modifiedExtra = modified.extra;
    f.accessedTime = accessed.time;
    f.accessedDate = accessed.date;
    f.accessedExtra = accessed.extra;
    // Only the low byte of the 16-bit attribute field is kept, matching the FAT attribute bits
    // used elsewhere here.
    f.attributes = static_cast<uint8_t>(LoadLe16(slot + exfat::kFileAttributes));
    if (entry.slots.size() > 1) {
        f.size = LoadLe64(entry.slots[1] + exfat::kDataLength);
        f.noFatChain = (entry.slots[1][exfat::kStreamFlags] & exfat::kNoFatChain) != 0;
    }
    return f;
}

EntryFields FieldsOf(const DirEntry& entry) {
    if (entry.parent && entry.parent->IsExfat())
        return ExfatFieldsOf(entry);
    const uint8_t* slot = entry.ShortEntry();
    EntryFields f;
    f.createdTime = DecodeDosTime(LoadLe16(slot + kDirCreateTime), slot[kDirCreateTenths]);
    f.createdDate = DecodeDosDate(LoadLe16(slot + kDirCreateDate));
    // The write time is decoded without a tenths byte because the FAT short entry has none for it.
    f.modifiedTime = DecodeDosTime(LoadLe16(slot + kDirWriteTime));
    f.modifiedDate = DecodeDosDate(LoadLe16(slot + kDirWriteDate));
    f.accessedDate = DecodeDosDate(LoadLe16(slot + kDirAccessDate));
    f.attributes = slot[kDirAttributes];
    f.size = LoadLe32(slot + kDirFileSize);
    return f;
}

// Invalid values are ignored, so if no entry has a valid date, the starting value remains.
void KeepLatest(DateTime& latest, const DateTime& value) {
    if (value.valid && latest.IsEarlierThan(value))
        latest = value;
}

// A time of day with its exFAT extras: the extras go with the time they belong to.
void KeepLatestTime(DateTime& latest, ExfatStampExtra& latestExtra, const DateTime& value,
                    const ExfatStampExtra& extra) {
    if (!value.valid)
        return;
    // An equal time is settled by its milliseconds. The extras are copied together with the time,
    // so the shown 10-ms part and UTC offset belong to the shown time.
    if (latest.IsEarlierThan(value) ||
        (latest == value && latestExtra.milliseconds < extra.milliseconds)) {
        latest = value;
        latestExtra = extra;
    }
}

// Drops the final character of a folder or dot entry's name, the trailing backslash these names
// carry here. File names are returned unchanged.
std::string WithoutTrailingBackslash(const std::string& name, const DirEntry& entry) {
    const bool folderLike = entry.kind == EntryKind::Folder || entry.kind == EntryKind::Dot;
    if (folderLike && !name.empty())
        return name.substr(0, name.size() - 1);
    return name;
}

// The long names of the folders from the root down to the entry's own folder.
std::string FolderPath(const DirEntry& entry) {
    std::string path;
    // Each ancestor's long name is prepended with nothing inserted between them. The root alone
    // gives an empty string, which becomes "\".
    for (const Directory* folder = entry.parent; folder; folder = folder->parent)
        path.insert(0, folder->longName);
    return path.empty() ? "\\" : path;
}

// An exFAT entry is never edited here: its fields lie elsewhere, and a change would have to
// renew its set checksum.
bool IsEditable(const DirEntry& entry) {
    return (entry.kind == EntryKind::File || entry.kind == EntryKind::Folder) &&
           entry.ShortEntry() != nullptr && !(entry.parent && entry.parent->IsExfat());
}

// The written date or time fields of one entry; true when a byte changed.
bool WriteDates(uint8_t* slot, const FileProperties& initial, const FileProperties& result) {
    struct Item {
        PropertyField bit;
        const DateTime FileProperties::*value;
        uint32_t offset;
    };
    static constexpr Item kDates[] = {
        {kFieldCreatedDate, &FileProperties::createdDate, kDirCreateDate},
        {kFieldModifiedDate, &FileProperties::modifiedDate, kDirWriteDate},
        {kFieldAccessedDate, &FileProperties::accessedDate, kDirAccessDate},
    };
    bool changed = false;
    for (const Item& item : kDates) {
        const DateTime& value = result.*item.value;
        if (!(result.touched & item.bit) && value == initial.*item.value)
            continue;
        uint16_t field = 0;
        if (EncodeDosDate(value, field) && LoadLe16(slot + item.offset) != field) {
            StoreLe16(slot + item.offset, field);
            changed = true;
        }
    }
    return changed;
}

bool WriteTimes(uint8_t* slot, const FileProperties& initial, const FileProperties& result) {
    bool changed = false;
    uint16_t field = 0;
    uint8_t tenMs = 0;
    // The creation time also stores its tenths byte, which carries the odd second. The result
    // reports a change only when either byte differs, even though both are rewritten.
    if (((result.touched & kFieldCreatedTime) || !(result.createdTime == initial.createdTime)) &&
        EncodeDosTime(result.createdTime, field, tenMs)) {
        changed |= LoadLe16(slot + kDirCreateTime) != field || slot[kDirCreateTenths] != tenMs;
        StoreLe16(slot + kDirCreateTime, field);
        slot[kDirCreateTenths] = tenMs;
    }
    // The write time has no tenths byte, so tenMs from the encoding is ignored here.
    if (((result.touched & kFieldModifiedTime) || !(result.modifiedTime == initial.modifiedTime)) &&
        EncodeDosTime(result.modifiedTime, field, tenMs)) {
        changed |= LoadLe16(slot + kDirWriteTime) != field;
        StoreLe16(slot + kDirWriteTime, field);
    }
    return changed;
}

struct AttributeMasks {
    uint8_t set = 0;
    uint8_t clear = 0;
};

// An attribute whose state is unchanged, or which went to Mixed, gets no mask bit, so each entry
// keeps its own value for it.
AttributeMasks MasksOf(const FileProperties& initial, const FileProperties& result) {
    struct Item {
        TriState FileProperties::*state;
        uint8_t bit;
    };
    static constexpr Item kItems[] = {
        {&FileProperties::readOnly, kAttrReadOnly},
        {&FileProperties::hidden, kAttrHidden},
        {&FileProperties::system, kAttrSystem},
        {&FileProperties::archive, kAttrArchive},
    };
    AttributeMasks masks;
    for (const Item& item : kItems) {
        const TriState now = result.*item.state;
        if (now == initial.*item.state)
            continue;
        if (now == TriState::Off)
            masks.clear |= item.bit;
        else if (now == TriState::On)
            masks.set |= item.bit;
    }
    return masks;
}

bool WriteAttributes(uint8_t* slot, AttributeMasks masks) {
    const uint8_t old = slot[kDirAttributes];
    // For example, old = Directory | ReadOnly, set = Hidden and clear = ReadOnly give edited =
    // Hidden, so now = Directory | Hidden.
    const uint8_t edited = static_cast<uint8_t>(((old & kEditableAttributes) | masks.set) &
                                                ~masks.clear & kEditableAttributes);
    // The directory and volume bits stay; the two reserved bits are cleared.
    const uint8_t now = static_cast<uint8_t>((old & kKeptAttributes) | edited);
    slot[kDirAttributes] = now;
    return now != old;
}

} // namespace

bool GatherFileProperties(const std::vector<DirEntry*>& rows, uint32_t bytesPerCluster,
                          const ChainWalker& walk, PropertiesSelection& selection,
                          FileProperties& initial) {
    selection = {};
    FileProperties record;
    // These starting values are the floor for KeepLatest, so the record shows the latest valid
    // value, or this floor when none is valid.
    record.createdTime = record.modifiedTime = record.accessedTime = DateTime::Time(0, 0, 0);
    record.createdDate = record.modifiedDate = record.accessedDate = DateTime::Date(1980, 1, 1);
    Presence readOnly, hidden, system, archive, fragmented;
    for (DirEntry* entry : rows) {
        const uint8_t* slot = entry ? entry->ShortEntry() : nullptr;
        if (!slot)
            continue;
        // The path comes from the first gathered entry. The names below are overwritten by each
        // entry, so the last gathered entry's names remain.
        if (selection.entries.empty())
            record.path = FolderPath(*entry);
        selection.entries.push_back(entry);
        if (entry->kind == EntryKind::Dot)
            selection.dotSelected = true;
        if (entry->kind == EntryKind::Volume)
            selection.volumeSelected = true;
        record.shortName = WithoutTrailingBackslash(entry->shortName, *entry);
        record.longName = WithoutTrailingBackslash(entry->longName, *entry);

        const EntryFields fields = FieldsOf(*entry);
        // The chain is walked only once per entry. Later gatherings reuse the cached chainLength
        // and the Fragmented flag.
        if (!entry->HasFlag(DirEntry::ClustersCounted)) {
            bool split = false;
            // An exFAT file without a FAT chain is one run of clusters its size gives.
            const uint32_t count =
                fields.noFatChain && bytesPerCluster
                    ? static_cast<uint32_t>((fields.size + bytesPerCluster - 1) / bytesPerCluster)
                : walk ? walk(entry->firstCluster, &split)
                       : 0;
            // A folder's chainLength is the cluster count of its loaded table, which saving
            // checks the chain against: it stays as the loader measured it.
            if (entry->kind != EntryKind::Folder)
                entry->chainLength = count;
            if (split)
                entry->flags |= DirEntry::Fragmented;
            else
                entry->flags &= static_cast<uint8_t>(~DirEntry::Fragmented);
            entry->flags |= DirEntry::ClustersCounted;
        }
        // Folders add the chainLength measured by the loader, because the branch above does not
        // overwrite it.
        record.clusters += entry->chainLength;
        record.size += fields.size;

        if (entry->parent && entry->parent->IsExfat())
            record.exfat = true;
        KeepLatestTime(record.createdTime, record.createdExtra, fields.createdTime,
                       fields.createdExtra);
        KeepLatestTime(record.modifiedTime, record.modifiedExtra, fields.modifiedTime,
                       fields.modifiedExtra);
        KeepLatestTime(record.accessedTime, record.accessedExtra, fields.accessedTime,
                       fields.accessedExtra);
        KeepLatest(record.createdDate, fields.createdDate);
        KeepLatest(record.modifiedDate, fields.modifiedDate);
        KeepLatest(record.accessedDate, fields.accessedDate);

        const uint8_t attributes = fields.attributes;
        readOnly.Note(attributes & kAttrReadOnly);
        hidden.Note(attributes & kAttrHidden);
        system.Note(attributes & kAttrSystem);
        archive.Note(attributes & kAttrArchive);
        fragmented.Note(entry->HasFlag(DirEntry::Fragmented));
    }
    if (selection.entries.empty())
        return false;
    // The multiplication is done in 64 bits, so a large cluster total cannot overflow it.
    record.diskSize = record.clusters * static_cast<uint64_t>(bytesPerCluster);
    record.multiple = selection.entries.size() > 1;
    record.readOnly = readOnly.State();
    record.hidden = hidden.State();
    record.system = system.State();
    record.archive = archive.State();
    record.fragmented = fragmented.State();
    initial = record;
    return true;
}

// Besides non-editable kinds, an entry without a parent table is refused, since its siblings
// cannot be checked.
RenameResult RenameShortName(DirEntry& entry, const std::string& typedName) {
    if (!IsEditable(entry) || !entry.parent)
        return RenameResult::NotRenameable;
    if (typedName.empty())
        return RenameResult::Empty;
    std::string base, extension;
    // A first byte 0x05 is the escape of 0xE5 and would read back as another character.
    if (!SplitShortName(typedName, base, extension) || base[0] == kSlotE5Escape)
        return RenameResult::InvalidName;
    // The 11 name bytes are the base in bytes 0-7 and the extension in bytes 8-10, padded with
    // spaces.
    uint8_t bytes[11];
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, base.data(), base.size());
    std::memcpy(bytes + 8, extension.data(), extension.size());
    // 0xE5 in the first byte marks a deleted slot; a name starting with that character is
    // stored with 0x05 instead.
    if (bytes[0] == kSlotDeleted)
        bytes[0] = 0x05;
    if (std::memcmp(entry.ShortEntry() + kDirName, bytes, sizeof bytes) == 0)
        return RenameResult::Unchanged;
    // Siblings are compared by their raw 11 bytes after the 0xE5 mapping, and the entry itself is
    // skipped.
    for (const auto& sibling : entry.parent->children) {
        const uint8_t* other = sibling->ShortEntry();
        if (sibling.get() != &entry && other &&
            std::memcmp(other + kDirName, bytes, sizeof bytes) == 0)
            return RenameResult::NameTaken;
    }
    if (!entry.WriteShortName(bytes))
        return RenameResult::NotRenameable;
    // Runs only after WriteShortName succeeds, so the displayed names follow the bytes now stored.
    entry.AssembleNames();
    return RenameResult::Renamed;
}

std::string RenameRefusalText(RenameResult result, const std::string& typedName) {
    switch (result) {
    case RenameResult::Empty:
        return "A short name cannot be empty.";
    case RenameResult::InvalidName:
        return "\"" + typedName +
               "\" is not a valid short name: at most 8 characters, optionally a dot and 3 "
               "more, none of \" * + , / : ; < = > ? [ \\ ] |.";
    case RenameResult::NameTaken:
        return "Another entry of this folder already has the short name \"" + typedName + "\".";
    case RenameResult::NotRenameable:
        return "The name of this entry cannot be changed.";
    // Renamed and Unchanged fall here and give an empty text.
    default:
        return {};
    }
}

ApplyOutcome ApplyFileProperties(const PropertiesSelection& selection,
                                 const FileProperties& initial, const FileProperties& result) {
    ApplyOutcome outcome;
    const AttributeMasks masks = MasksOf(initial, result);
    const bool attributes = masks.set != 0 || masks.clear != 0;
    // A rename is tried only for a single entry that is not a dot entry and only when the short
    // name text changed. outcome.rename keeps the result for that entry.
    const bool rename =
        !initial.multiple && !selection.dotSelected && result.shortName != initial.shortName;
    for (DirEntry* entry : selection.entries) {
        if (!entry)
            continue;
        bool changed = false;
        if (rename) {
            // The rename runs before the IsEditable check; RenameShortName applies the same test
            // itself and refuses with NotRenameable.
            outcome.rename = RenameShortName(*entry, result.shortName);
            changed = outcome.rename == RenameResult::Renamed;
        }
        // Dot entries, the volume label and exFAT entries are skipped here, so their dates, times
        // and attributes are never written.
        if (!IsEditable(*entry))
            continue;
        uint8_t* slot = entry->ShortEntry();
        changed |= WriteDates(slot, initial, result);
        changed |= WriteTimes(slot, initial, result);
        if (attributes)
            changed |= WriteAttributes(slot, masks);
        if (changed)
            outcome.changed.push_back(entry);
    }
    return outcome;
}
