#include "engine/drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "app/settings.h"
#include "engine/utilities.h"
#include "platform/ui_services.h"
#include "resources/strings.h"

Drive::Drive() = default;

Drive::~Drive() {
    CloseDisk();
}

std::string Drive::StripDiskText(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '/' || text[end - 1] == ':' || text[end - 1] == '\\'))
        --end;
    return text.substr(0, end);
}

void Drive::AddObserver(DriveObserver* observer) {
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void Drive::RemoveObserver(DriveObserver* observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void Drive::UpdateAllViews(ViewHint hint, uint32_t value) {
    std::vector<DriveObserver*> current = observers;
    for (DriveObserver* observer : current)
        observer->OnUpdate(hint, value);
}

std::string Drive::SystemText() const {
    return GetSystemErrorText(lastError);
}

uint16_t Drive::BootWord(uint32_t offset) const {
    return static_cast<uint16_t>(bootSector[offset] | (bootSector[offset + 1] << 8));
}

uint32_t Drive::BootDword(uint32_t offset) const {
    return static_cast<uint32_t>(bootSector[offset]) |
           static_cast<uint32_t>(bootSector[offset + 1]) << 8 |
           static_cast<uint32_t>(bootSector[offset + 2]) << 16 |
           static_cast<uint32_t>(bootSector[offset + 3]) << 24;
}

// ---------------------------------------------------------------------------------------
// Open and close

bool Drive::OpenDisk(const std::string& letter) {
    std::string chosen = Settings::LastDiskLetter();
    if (chosen.empty() || StripDiskText(chosen) != letter)
        chosen = letter + "/";
    return OpenDisk(letter, chosen);
}

bool Drive::OpenDisk(const std::string& letter, const std::string& chosenDiskText,
                     DriveAccess access) {
    if (IsOpen())
        return true;
    WaitCursor waitCursor;
    UpdateAllViews(ViewHint::ResetProgress);

    diskText = chosenDiskText;
    devicePath = letter;
    errno = 0;
    lastError = 0;

    if (!OpenDevice(devicePath, access))
        return false;
    QueryPartitionInfo();
    UpdateAllViews(ViewHint::SetProgress, 16);

    if (!QueryGeometry(diskText)) {
        CloseDisk();
        return false;
    }
    sectorBuffer.SetCapacity(bytesPerSector);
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

    fsType = DetectFileSystem();
    if (!SelectFatDecoder()) {
        CloseDisk();
        return false;
    }

    UpdateAllViews(ViewHint::SetProgress, 64);
    if (!LoadFat()) {
        errorText = FormatString(IDS_CANT_READ_FAT, SystemText().c_str());
        CloseDisk();
        return false;
    }

    UpdateAllViews(ViewHint::ResetProgress);
    UpdateAllViews(ViewHint::SetProgress, 80);
    std::unordered_set<uint32_t> claimed;
    claimedClusters = &claimed;
    bool loaded = LoadRootDirectory();
    if (loaded) {
        UpdateAllViews(ViewHint::SetProgress, 96);
        UpdateAllViews(ViewHint::SetProgressColour, kProgressColourLoading);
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

bool Drive::SelectFatDecoder() {
    switch (fsType) {
    case FsType::Fat12:
        readFatEntry = &Drive::ReadFat12Entry;
        return true;
    case FsType::Fat16:
        readFatEntry = &Drive::ReadFat16Entry;
        return true;
    case FsType::Fat32:
        readFatEntry = &Drive::ReadFat32Entry;
        return true;
    default:
        errorText = LoadString(fsType == FsType::Ntfs ? IDS_NTFS_UNSUPPORTED : IDS_UNKNOWN_FS);
        return false;
    }
}

bool Drive::LoadTree() {
    std::vector<Directory*> stack{root.get()};
    uint32_t lastDepth = 0;
    uint32_t scale = 128;
    const Directory* deepest = nullptr;
    const Directory* biggest = nullptr;
    while (!stack.empty()) {
        Directory* folder = stack.back();
        stack.pop_back();
        if (folder != root.get() && !LoadDirectory(folder))
            return false;
        folder->ParseTable();
        if (static_cast<int32_t>(folder->depth) > deepestLevel) {
            deepestLevel = folder->depth;
            deepest = folder;
            if (static_cast<uint32_t>(deepestLevel) * scale > 128 && scale > 1)
                scale = std::max<uint32_t>(128 / static_cast<uint32_t>(deepestLevel), 1);
        }
        if (folder->depth != lastDepth) {
            lastDepth = folder->depth;
            UpdateAllViews(ViewHint::SetProgress, std::min<uint32_t>(lastDepth * scale, 128));
        }
        auto count = static_cast<int32_t>(folder->children.size());
        if (count > biggestCount) {
            biggestCount = count;
            biggest = folder;
        }
        for (auto& child : folder->children)
            if (child->kind == EntryKind::Folder)
                stack.push_back(static_cast<Directory*>(child.get()));
    }
    BuildStatisticPaths(deepest, biggest);
    return true;
}

void Drive::BuildStatisticPaths(const Directory* deepest, const Directory* biggest) {
    deepestPath.clear();
    biggestPath.clear();
    for (const DirEntry* d = deepest; d; d = d->parent)
        deepestPath.insert(0, d->longName);
    for (const DirEntry* d = biggest; d; d = d->parent)
        biggestPath.insert(0, d->longName);
}

void Drive::CloseDisk() {
    UpdateAllViews(ViewHint::SetProgress, 100);
    if (deviceHandle.IsOpen()) {
        // Only a volume we locked is dismounted and unlocked; unlocking a volume that was never
        // locked would only replace the message of the failure that got us here.
        if (locked) {
            if (!DismountVolume())
                GetUiServices().ShowMessage(errorText, MessageIcon::Error, MessageButtons::Ok);
            UnlockVolume();
        }
        UpdateAllViews(ViewHint::SetProgress, 75);
        CloseDevice();
    }
    UpdateAllViews(ViewHint::SetProgress, 50);
    fsType = FsType::Unknown;
    std::memset(bootSector, 0, sizeof bootSector);
    bytesPerSector = sectorsPerCluster = 0;
    partitionInfo = PartitionInfo{};
    root.reset();
    ReleaseFat();
    UpdateAllViews(ViewHint::SetProgress, 25);
    fatBytes = rootDirSector = rootDirSectors = firstDataSector = dataOffset = dataSectors = 0;
    clusterCount = totalSectors = bytesPerCluster = 0;
    deepestLevel = biggestCount = -1;
    deepestPath.clear();
    biggestPath.clear();
    partitionInfoValid = false;
    UpdateAllViews(ViewHint::ResetProgress);
}

void Drive::DeleteContents() {
    CloseDisk();
    errorText.clear();
}

// ---------------------------------------------------------------------------------------
// Device access

bool Drive::OpenDevice(const std::string& path, DriveAccess access) {
    readOnly = access == DriveAccess::ReadOnly;
    const bool opened = readOnly ? deviceHandle.OpenReadOnly(path) : deviceHandle.Open(path);
    if (!opened) {
        lastError = deviceHandle.LastError();
        errorText = FormatString(IDS_CANT_OPEN_DRIVE, path.c_str(), SystemText().c_str());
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
    if (sectorSize < 512) {
        std::string cause =
            FormatText("sectors of %u bytes are not supported (512 at least).", sectorSize);
        errorText = FormatString(IDS_CANT_GET_GEOMETRY, text.c_str(), cause.c_str());
        return false;
    }
    bytesPerSector = sectorSize;
    sectorsPerCluster = 0; // the boot sector gives it
    return true;
}

bool Drive::LockVolume() {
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

bool Drive::ReadSectors(uint32_t firstSector, uint16_t count, void* destination) {
    errorText.clear();
    uint64_t offset = static_cast<uint64_t>(firstSector) * bytesPerSector;
    size_t length = static_cast<size_t>(count) * bytesPerSector;
    if (!deviceHandle.ReadAt(offset, destination, length)) {
        lastError = deviceHandle.LastError();
        return false;
    }
    return true;
}

bool Drive::WriteSectors(uint32_t firstSector, uint16_t count, const void* source) {
    errorText.clear();
    if (readOnly) {
        lastError = EROFS;
        return false;
    }
    uint64_t offset = static_cast<uint64_t>(firstSector) * bytesPerSector;
    size_t length = static_cast<size_t>(count) * bytesPerSector;
    if (!deviceHandle.WriteAt(offset, source, length)) {
        lastError = deviceHandle.LastError();
        return false;
    }
    return true;
}

uint32_t Drive::ClusterToSector(uint32_t cluster) const {
    return (cluster - 2) * sectorsPerCluster + firstDataSector;
}

bool Drive::ReadCluster(uint32_t cluster, void* destination) {
    if (!IsOpen())
        return false;
    if (!IsValidCluster(cluster)) {
        lastError = EINVAL;
        return false;
    }
    return ReadSectors(ClusterToSector(cluster), static_cast<uint16_t>(sectorsPerCluster),
                       destination);
}

bool Drive::WriteCluster(uint32_t cluster, const void* source) {
    if (!IsOpen())
        return false;
    if (!IsValidCluster(cluster)) {
        lastError = EINVAL;
        return false;
    }
    return WriteSectors(ClusterToSector(cluster), static_cast<uint16_t>(sectorsPerCluster), source);
}

void Drive::CloseDevice() {
    deviceHandle.Close();
    locked = false;
    readOnly = false;
}

// ---------------------------------------------------------------------------------------
// Boot sector

bool Drive::ReadBootSector() {
    uint8_t* data = sectorBuffer.GetData();
    if (!data || sectorBuffer.GetCapacity() < sizeof bootSector) {
        lastError = EINVAL;
        return false;
    }
    if (!ReadSectors(0, 1, data))
        return false;
    sectorBuffer.SetLength(bytesPerSector);
    std::memcpy(bootSector, data, sizeof bootSector);
    return true;
}

FsType Drive::DetectFileSystem() {
    if (partitionInfoValid && partitionInfo.partitionType == 7)
        return FsType::Ntfs;
    const uint32_t sectorSize = BootWord(bpb::kBytesPerSector);
    const uint32_t clusterSectors = bootSector[bpb::kSectorsPerCluster];
    if (sectorSize == 0 || clusterSectors == 0)
        return FsType::Unknown;
    bytesPerSector = sectorSize;
    sectorsPerCluster = clusterSectors;
    totalSectors = BootWord(bpb::kTotalSectors16) ? BootWord(bpb::kTotalSectors16)
                                                  : BootDword(bpb::kTotalSectors32);
    sectorsPerFat = BootWord(bpb::kSectorsPerFat16) ? BootWord(bpb::kSectorsPerFat16)
                                                    : BootDword(bpb::kSectorsPerFat32);
    const uint64_t reserved = BootWord(bpb::kReservedSectors);
    const uint64_t fatCount = bootSector[bpb::kFatCount];
    const uint64_t rootEntries = BootWord(bpb::kRootEntries);

    const uint64_t rootStart = reserved + fatCount * sectorsPerFat;
    const uint64_t rootSectors = (rootEntries * 32 + sectorSize - 1) / sectorSize;
    const uint64_t dataStart = rootStart + rootSectors;

    // Values no FAT volume can have: sectors smaller than the boot sector copy, no FAT, the
    // boot sector inside the FAT, a FAT or root that reaches past the end, offsets beyond
    // 32 bits, or a volume larger than its device.
    if (sectorSize < 512 || sectorsPerFat == 0 || fatCount == 0 || reserved == 0 ||
        dataStart >= totalSectors || dataStart * sectorSize > UINT32_MAX)
        return FsType::Unknown;
    uint64_t deviceBytes = 0;
    if (deviceHandle.GetSize(deviceBytes) &&
        static_cast<uint64_t>(totalSectors) * sectorSize > deviceBytes)
        return FsType::Unknown;

    rootDirSector = static_cast<uint32_t>(rootStart);
    rootDirSectors = static_cast<uint32_t>(rootSectors);
    bytesPerCluster = sectorSize * clusterSectors;
    firstDataSector = static_cast<uint32_t>(dataStart);
    dataOffset = static_cast<uint32_t>(dataStart * sectorSize);
    dataSectors = totalSectors - firstDataSector;
    clusterCount = dataSectors / sectorsPerCluster;

    if (clusterCount == 0)
        return FsType::Unknown;
    if (clusterCount < 4085)
        return FsType::Fat12;
    if (clusterCount < 65525)
        return FsType::Fat16;
    if (clusterCount > 0x0FFFFFF5) // cluster numbers would collide with the reserved values
        return FsType::Unknown;
    rootDirSector = ClusterToSector(BootDword(bpb::kRootCluster));
    return FsType::Fat32;
}
