/*
 * Opens one FAT-12/16/32 or exFAT volume from a device or image and keeps it until it is closed.
 * OpenDisk runs a fixed sequence: open the device, read the partition record and sector size,
 * lock, read the boot sector, identify the file system, load the FAT, then the root table and the
 * whole folder tree, sending progress hints to observers along the way. Every failure after the
 * device opens leaves errorText set and goes through CloseDisk. CloseDisk dismounts and unlocks
 * only a volume it locked, then clears every per-volume field, so the same object can open another
 * volume. Sector and cluster reads and writes go straight to deviceHandle, with lastError holding
 * the errno-style cause.
 */
#include "engine/drive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/exfat_boot.h"
#include "engine/folder_walk.h"
#include "engine/utilities.h"
#include "platform/ui_services.h"
#include "resources/strings.h"

Drive::Drive() = default;

namespace {

// Folder trees left to the process exit, reachable from here until then.
void KeepUntilExit(std::unique_ptr<Directory> tree) {
    // A null tree is ignored.
    if (!tree)
        return;
    // The vector is allocated once and never deleted, so the trees in it are neither destroyed at
    // exit nor lost to leak checkers.
    static auto* kept = new std::vector<std::unique_ptr<Directory>>;
    kept->push_back(std::move(tree));
}

} // namespace

Drive::~Drive() {
    CloseDisk();
}

std::string Drive::StripDiskText(const std::string& text) {
    // For example, "/dev/sdb1/" gives "/dev/sdb1". A text made only of these characters gives an
    // empty string.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '/' || text[end - 1] == ':' || text[end - 1] == '\\'))
        --end;
    return text.substr(0, end);
}

void Drive::AddObserver(DriveObserver* observer) {
    // A null or already registered observer is not added twice.
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void Drive::RemoveObserver(DriveObserver* observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void Drive::UpdateAllViews(ViewHint hint, uint32_t value) {
    // The loop runs over a copy, so an observer may add or remove observers inside OnUpdate
    // without upsetting the iteration.
    std::vector<DriveObserver*> current = observers;
    for (DriveObserver* observer : current)
        observer->OnUpdate(hint, value);
}

std::string Drive::SystemText() const {
    return GetSystemErrorText(lastError);
}

// ---------------------------------------------------------------------------------------
// Open and close

bool Drive::OpenDisk(const std::string& path, const std::string& chosenDiskText,
                     DriveAccess access) {
    // An open volume is kept as is, and the new path, text and access mode are ignored.
    if (IsOpen())
        return true;
    WaitCursor waitCursor;
    UpdateAllViews(ViewHint::ResetProgress);

    diskText = chosenDiskText;
    devicePath = path;
    closeWarning.clear();
    // Both causes are reset so that a failure reports what this attempt hit, not an earlier one.
    errno = 0;
    lastError = 0;

    if (!OpenDevice(devicePath, access))
        return false;
    QueryPartitionInfo();
    UpdateAllViews(ViewHint::SetProgress, 16);

    // From here on the device is open, so every failure closes it again through CloseDisk.
    if (!QueryGeometry(diskText)) {
        CloseDisk();
        return false;
    }
    // The sector buffer must be sized before ReadBootSector, which refuses a buffer smaller than a
    // boot sector.
    sectorBuffer.SetCapacity(geometry.bytesPerSector);
    UpdateAllViews(ViewHint::SetProgress, 32);

    if (!LockVolume()) {
        CloseDisk();
        return false;
    }
    UpdateAllViews(ViewHint::SetProgress, 48);
    if (!ReadBootSector()) {
        errorText = FormatString(IDS_CANT_READ_BOOT, SystemText().c_str());
        CloseDisk();
        return false;
    }

    uint64_t deviceBytes = 0;
    // A size that cannot be read is passed on as 0.
    if (!deviceHandle.GetSize(deviceBytes))
        deviceBytes = 0;
    // A save of this very volume that was cut off left its undo journal behind.
    identity = IdentifyVolume(bootSector, deviceBytes);
    FindPendingJournal();
    // DetectExfat fills fsType and the geometry itself, and sets errorText when it fails.
    if (IsExfatBootSector(bootSector)) {
        if (!DetectExfat(deviceBytes)) {
            CloseDisk();
            return false;
        }
    } else {
        fsType = DetectFileSystem(bootSector, deviceBytes,
                                  partitionInfoValid && partitionInfo.partitionType == 7, geometry);
    }
    // Any other outcome, NTFS included, is refused. NTFS only gets a message of its own.
    if (fsType != FsType::Fat12 && fsType != FsType::Fat16 && fsType != FsType::Fat32 &&
        fsType != FsType::Exfat) {
        errorText = LoadString(fsType == FsType::Ntfs ? IDS_NTFS_UNSUPPORTED : IDS_UNKNOWN_FS);
        CloseDisk();
        return false;
    }

    UpdateAllViews(ViewHint::SetProgress, 64);
    if (!LoadFat()) {
        // The FAT's own cause is copied so SystemText describes the failed FAT read.
        lastError = fat.LastError();
        errorText = FormatString(IDS_CANT_READ_FAT, SystemText().c_str());
        CloseDisk();
        return false;
    }

    UpdateAllViews(ViewHint::ResetProgress);
    UpdateAllViews(ViewHint::SetProgress, 80);
    // The set lives only for the loading below. The pointer is reset before any return, so it
    // never outlives the set.
    ClusterSet claimed;
    claimedClusters = &claimed;
    // The up-case table is looked up only on exFAT and only after the root table, where it is
    // listed, has loaded.
    bool loaded = LoadRootDirectory() && (fsType != FsType::Exfat || LoadExfatUpcase());
    if (loaded) {
        UpdateAllViews(ViewHint::SetProgress, 96);
        UpdateAllViews(ViewHint::SetProgressColour, kProgressColourLoading);
        // Progress restarts at 0 in the loading colour; LoadTree then moves it by folder depth up
        // to 128.
        UpdateAllViews(ViewHint::SetProgress, 0);
        loaded = LoadTree();
    }
    claimedClusters = nullptr;
    if (!loaded) {
        CloseDisk();
        return false;
    }
    UpdateAllViews(ViewHint::SetProgressColour, kProgressColourDone);
    UpdateAllViews(ViewHint::SetProgress, 128);
    return true;
}

bool Drive::LoadTree() {
    // Progress is depth × scale, capped at 128. The first deeper level where level × scale passes
    // 128 cuts scale to 128 / level, and never below 1. Traced: level 2 gives 64, level 3 gives 42
    // (so depth 3 shows 126), and level 200 gives 1.
    uint32_t lastDepth = 0;
    uint32_t scale = 128;
    const Directory* deepest = nullptr;
    const Directory* biggest = nullptr;
    const bool loaded =
        ForEachFolder(root.get(), true, WalkOrder::LastChildFirst, [&](Directory* folder) {
            // The root was loaded by LoadRootDirectory and is only parsed here.
            if (folder != root.get() && !LoadDirectory(folder))
                return false;
            folder->ParseTable();
            // deepestLevel starts at −1, so the first folder visited is recorded as the deepest.
            if (static_cast<int32_t>(folder->depth) > statistics.deepestLevel) {
                statistics.deepestLevel = folder->depth;
                deepest = folder;
                if (static_cast<uint32_t>(statistics.deepestLevel) * scale > 128 && scale > 1)
                    scale =
                        std::max<uint32_t>(128 / static_cast<uint32_t>(statistics.deepestLevel), 1);
            }
            // A hint is sent only when the depth changes, not once per folder.
            if (folder->depth != lastDepth) {
                lastDepth = folder->depth;
                UpdateAllViews(ViewHint::SetProgress, std::min<uint32_t>(lastDepth * scale, 128));
            }
            // The count is taken after ParseTable. With biggestCount starting at −1, even a first
            // folder with no children is recorded.
            const auto count = static_cast<int32_t>(folder->children.size());
            if (count > statistics.biggestCount) {
                statistics.biggestCount = count;
                biggest = folder;
            }
            return true;
        });
    if (!loaded)
        return false;
    BuildStatisticPaths(deepest, biggest);
    return true;
}

void Drive::BuildStatisticPaths(const Directory* deepest, const Directory* biggest) {
    statistics.deepestPath.clear();
    statistics.biggestPath.clear();
    // Each ancestor's long name is prepended up to the entry with no parent, joined as it stands
    // with no separator added here. A null folder leaves its path empty.
    for (const DirEntry* d = deepest; d; d = d->parent)
        statistics.deepestPath.insert(0, d->longName);
    for (const DirEntry* d = biggest; d; d = d->parent)
        statistics.biggestPath.insert(0, d->longName);
}

void Drive::CloseDisk() {
    // Runs whether or not a device is open, so every per-volume field is reset either way.
    UpdateAllViews(ViewHint::SetProgress, 100);
    if (deviceHandle.IsOpen()) {
        // Only a volume we locked is dismounted and unlocked; unlocking a volume that was never
        // locked would only replace the message of the failure that got us here.
        if (locked) {
            // A failed dismount shows the errorText DismountVolume set. The cache warning applies
            // only to a read-write open whose cache was not dropped.
            if (!DismountVolume())
                GetUiServices().ShowMessage(errorText, MessageIcon::Error, MessageButtons::Ok);
            else if (!readOnly && !deviceHandle.CacheDropped())
                closeWarning = FormatText(
                    "The system kept its cached copy of %s (%s), so other programs may see the "
                    "old directory tables until the device is re-read (unplug it, or run "
                    "\"blockdev --flushbufs %s\" as root).",
                    diskText.c_str(), GetSystemErrorText(deviceHandle.LastError()).c_str(),
                    devicePath.c_str());
            // The volume is unlocked whether or not the dismount worked.
            UnlockVolume();
        }
        UpdateAllViews(ViewHint::SetProgress, 75);
        CloseDevice();
    }
    UpdateAllViews(ViewHint::SetProgress, 50);
    fsType = FsType::Unknown;
    std::memset(bootSector, 0, sizeof bootSector);
    partitionInfo = PartitionInfo{};
    // Either way root is null afterwards; only the cost of freeing the tree differs.
    if (freeTreeOnClose)
        root.reset();
    else
        KeepUntilExit(std::move(root));
    exfatUpcase.reset();
    exfatSystemClusters.Clear();
    fat.Release();
    // Swapping with an empty vector releases the scratch capacity, which clear() would keep.
    std::vector<uint8_t>().swap(scratch);
    UpdateAllViews(ViewHint::SetProgress, 25);
    geometry = VolumeGeometry{};
    statistics = TreeStatistics{};
    identity = VolumeIdentity{};
    journalPending = false;
    pendingJournalName.clear();
    partitionInfoValid = false;
    // errorText is kept, so a caller can still read why OpenDisk failed after its CloseDisk;
    // DeleteContents clears it.
    UpdateAllViews(ViewHint::ResetProgress);
}

void Drive::DeleteContents() {
    CloseDisk();
    errorText.clear();
}

// ---------------------------------------------------------------------------------------
// Device access

bool Drive::OpenDevice(const std::string& path, DriveAccess access) {
    // readOnly is set before the open, and WriteSectors checks it.
    readOnly = access == DriveAccess::ReadOnly;
    const bool opened = readOnly ? deviceHandle.OpenReadOnly(path) : deviceHandle.Open(path);
    if (!opened) {
        lastError = deviceHandle.LastError();
        // When UDisks2 was asked and answered, its answer is the cause; without UDisks2 the
        // open's own error ("Permission denied") is.
        const UdisksResult& udisks = deviceHandle.UdisksOutcome();
        // UDisks2 counts as having answered when it failed for a reason other than a missing bus
        // or service.
        const bool udisksAnswered = !udisks.Ok() && udisks.status != UdisksStatus::NoBus &&
                                    udisks.status != UdisksStatus::NoService;
        errorText = FormatString(IDS_CANT_OPEN_DRIVE, path.c_str(),
                                 udisksAnswered ? DescribeUdisksResult(udisks).c_str()
                                                : SystemText().c_str());
        return false;
    }
    return true;
}

bool Drive::QueryPartitionInfo() {
    partitionInfoValid = deviceHandle.GetPartitionInfo(partitionInfo);
    if (!partitionInfoValid)
        partitionInfo = PartitionInfo{};
    return partitionInfoValid;
}

bool Drive::QueryGeometry(const std::string& text) {
    uint32_t sectorSize = 0;
    if (!deviceHandle.GetSectorSize(sectorSize)) {
        lastError = deviceHandle.LastError();
        errorText = FormatString(IDS_CANT_GET_GEOMETRY, text.c_str(), SystemText().c_str());
        return false;
    }
    // The cause is given as text here, since the size query itself worked and lastError holds
    // nothing new.
    if (sectorSize < 512) {
        std::string cause =
            FormatText("sectors of %u bytes are not supported (512 at least).", sectorSize);
        errorText = FormatString(IDS_CANT_GET_GEOMETRY, text.c_str(), cause.c_str());
        return false;
    }
    geometry.bytesPerSector = sectorSize;
    geometry.sectorsPerCluster = 0; // the boot sector gives it
    return true;
}

bool Drive::LockVolume() {
    // locked records the outcome, which is what CloseDisk checks before dismounting and unlocking.
    locked = deviceHandle.Lock();
    if (!locked) {
        lastError = deviceHandle.LastError();
        errorText = FormatString(IDS_CANT_LOCK, diskText.c_str(), SystemText().c_str());
    }
    return locked;
}

bool Drive::UnlockVolume() {
    if (!deviceHandle.Unlock()) {
        lastError = deviceHandle.LastError();
        errorText = FormatString(IDS_CANT_UNLOCK, diskText.c_str(), SystemText().c_str());
        return false;
    }
    // locked stays set when the unlock fails.
    locked = false;
    return true;
}

bool Drive::DismountVolume() {
    if (!deviceHandle.Dismount()) {
        lastError = deviceHandle.LastError();
        errorText = FormatString(IDS_CANT_DISMOUNT, diskText.c_str(), SystemText().c_str());
        return false;
    }
    return true;
}

bool Drive::ReadSectors(uint32_t firstSector, uint32_t count, void* destination) {
    // Every transfer clears errorText. A failure leaves only lastError, so callers must build
    // their own message.
    errorText.clear();
    // The offset is 64-bit. Sector 10,000,000 × 512 bytes is about 5.1 × 10⁹, which would overflow
    // 32 bits.
    const uint64_t offset = uint64_t{firstSector} * geometry.bytesPerSector;
    const size_t length = static_cast<size_t>(count) * geometry.bytesPerSector;
    if (!deviceHandle.ReadAt(offset, destination, length)) {
        lastError = deviceHandle.LastError();
        return false;
    }
    return true;
}

bool Drive::WriteSectors(uint32_t firstSector, uint32_t count, const void* source) {
    errorText.clear();
    // A read-only open refuses every write before the device is touched.
    if (readOnly) {
        lastError = EROFS;
        return false;
    }
    const uint64_t offset = uint64_t{firstSector} * geometry.bytesPerSector;
    const size_t length = static_cast<size_t>(count) * geometry.bytesPerSector;
    if (!deviceHandle.WriteAt(offset, source, length)) {
        lastError = deviceHandle.LastError();
        return false;
    }
    return true;
}

bool Drive::ReadCluster(uint32_t cluster, void* destination) {
    if (!IsOpen())
        return false;
    // A closed volume returns false without setting lastError, while a cluster outside the volume
    // sets EINVAL. Destination must hold a whole cluster of bytes.
    if (!IsValidCluster(cluster)) {
        lastError = EINVAL;
        return false;
    }
    return ReadSectors(ClusterToSector(cluster), geometry.sectorsPerCluster, destination);
}

bool Drive::WriteCluster(uint32_t cluster, const void* source) {
    if (!IsOpen())
        return false;
    if (!IsValidCluster(cluster)) {
        lastError = EINVAL;
        return false;
    }
    return WriteSectors(ClusterToSector(cluster), geometry.sectorsPerCluster, source);
}

void Drive::CloseDevice() {
    deviceHandle.Close();
    // locked and readOnly are cleared along with the handle, so a later open starts from neither.
    locked = false;
    readOnly = false;
}

// ---------------------------------------------------------------------------------------
// Boot sector and FAT

bool Drive::ReadBootSector() {
    uint8_t* data = sectorBuffer.GetData();
    // The whole of sector 0 is read, but only its first sizeof bootSector bytes are copied.
    if (!data || sectorBuffer.GetCapacity() < sizeof bootSector) {
        lastError = EINVAL;
        return false;
    }
    if (!ReadSectors(0, 1, data))
        return false;
    sectorBuffer.SetLength(geometry.bytesPerSector);
    std::memcpy(bootSector, data, sizeof bootSector);
    return true;
}

bool Drive::LoadFat() {
    // Sectors of a FAT are read in transfers of at most 2048 sectors (1 MiB and more).
    auto read = [this](uint32_t first, uint32_t count, uint8_t* out) {
        constexpr uint32_t kMaxSectorsPerTransfer = 2048;
        while (count > 0) {
            const uint32_t chunk = std::min(count, kMaxSectorsPerTransfer);
            if (!ReadSectors(first, chunk, out)) {
                errno = lastError;
                return false;
            }
            first += chunk;
            count -= chunk;
            out += static_cast<size_t>(chunk) * geometry.bytesPerSector;
        }
        return true;
    };
    return fat.Load(fsType, geometry.clusterCount, geometry.reservedSectors, geometry.sectorsPerFat,
                    geometry.bytesPerSector, read);
}
