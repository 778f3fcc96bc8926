// The document: at most one opened FAT volume, its geometry, FAT store and folder tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/buffer.h"
#include "engine/directory.h"
#include "engine/fat_page_cache.h"
#include "engine/fs_type.h"
#include "engine/view_hint.h"
#include "platform/block_device.h"

// Boot-sector (BIOS parameter block) field offsets.
namespace bpb {
constexpr uint32_t kOemName = 3;                   // 8 bytes
constexpr uint32_t kBytesPerSector = 11;           // 16 bits
constexpr uint32_t kSectorsPerCluster = 13;        // 8 bits
constexpr uint32_t kReservedSectors = 14;          // 16 bits
constexpr uint32_t kFatCount = 16;                 // 8 bits
constexpr uint32_t kRootEntries = 17;              // 16 bits
constexpr uint32_t kTotalSectors16 = 19;           // 16 bits
constexpr uint32_t kSectorsPerFat16 = 22;          // 16 bits
constexpr uint32_t kTotalSectors32 = 32;           // 32 bits
constexpr uint32_t kSectorsPerFat32 = 36;          // 32 bits
constexpr uint32_t kRootCluster = 44;              // 32 bits
constexpr uint32_t kSerial16 = 39, kSerial32 = 67; // 32 bits
constexpr uint32_t kLabel16 = 43, kLabel32 = 71;   // 11 bytes
constexpr uint32_t kFsName16 = 54, kFsName32 = 82; // 8 bytes
} // namespace bpb

// Largest directory table FAT allows: 65536 slots of 32 bytes.
constexpr uint32_t kMaxDirectorySlots = 65536;

// How OpenDisk opens the device. ReadOnly is for the commands that only look (listing,
// analysis, a dry run): the device is opened O_RDONLY, so a read-only image or a device the
// user may only read can be opened, and every write is refused (EROFS). The lock applies in
// both modes.
enum class DriveAccess { ReadWrite, ReadOnly };

class Drive {
public:
    Drive();
    virtual ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // --- Document ---
    // Opens the volume at a device or image path (the chosen disk text without its trailing
    // '/', ':' and '\'). The chosen disk text (root folder name, messages) is taken from the
    // setting LastDiskLetter when it names this path, else it is the path followed by '/'.
    bool OpenDisk(const std::string& letter);
    // The same with an explicit chosen disk text (the command-line program's form).
    bool OpenDisk(const std::string& letter, const std::string& chosenDiskText,
                  DriveAccess access = DriveAccess::ReadWrite);
    void CloseDisk();
    const std::string& GetErrorText() const { return errorText; }
    virtual void DeleteContents();
    bool IsOpen() const { return deviceHandle.IsOpen(); }

    void AddObserver(DriveObserver* observer);
    void RemoveObserver(DriveObserver* observer);
    void UpdateAllViews(ViewHint hint, uint32_t value = 0);

    // Drops trailing '/', ':' and '\' from a chosen disk text: the device or image path.
    static std::string StripDiskText(const std::string& text);

    // --- Device access ---
    bool OpenDevice(const std::string& path, DriveAccess access = DriveAccess::ReadWrite);
    bool QueryPartitionInfo();
    bool QueryGeometry(const std::string& diskText);
    bool LockVolume();
    bool UnlockVolume();
    bool DismountVolume();
    bool ReadSectors(uint32_t firstSector, uint16_t count, void* destination);
    bool WriteSectors(uint32_t firstSector, uint16_t count, const void* source);
    uint32_t ClusterToSector(uint32_t cluster) const;
    bool ReadCluster(uint32_t cluster, void* destination);
    bool WriteCluster(uint32_t cluster, const void* source);
    void CloseDevice();

    // --- Boot sector ---
    bool ReadBootSector();
    FsType DetectFileSystem();

    // --- FAT ---
    bool LoadFat();
    bool ReadFat12Entry(uint32_t n, uint32_t& next);
    bool ReadFat16Entry(uint32_t n, uint32_t& next);
    bool ReadFat32Entry(uint32_t n, uint32_t& next);
    // Calls the decoder selected for the file system; false without one.
    bool ReadFatEntry(uint32_t n, uint32_t& next);
    // 0 loaded, -1 memory could not be allocated, -2 the sectors could not be read.
    int LoadFatPage(uint32_t offset);
    void ReleaseFat();
    // Clusters of the chain from first (bounded by clusterCount links; a link outside
    // 2..clusterCount+1 ends the chain). fragmented is set when a link does not go to the
    // very next cluster.
    uint32_t GetChainLength(uint32_t first, bool* fragmented = nullptr);
    bool IsValidCluster(uint32_t cluster) const {
        return cluster >= 2 && cluster - 2 < clusterCount;
    }
    // True for the end-of-chain values of the current FAT width.
    bool IsEndOfChain(uint32_t value) const;

    // --- Directory tables ---
    bool LoadRootDirectory();
    bool LoadDirectory(Directory* folder);
    bool SaveRootDirectory();
    bool SaveDirectory(Directory* folder);
    bool SaveDirectoryTree(Directory* folder);
    // False when the table no longer fits the clusters of its chain (one whose chain could not
    // be followed whole when it was loaded): SaveDirectory refuses it. A FAT-12/16 root,
    // which has no chain, always fits.
    bool TableFitsChain(const Directory& folder) const;

    // --- Analysis (engine/analysis.cpp) ---
    std::string GetVolumeAnalysis() const;

    // Reads a 16- or 32-bit little-endian boot-sector field.
    uint16_t BootWord(uint32_t offset) const;
    uint32_t BootDword(uint32_t offset) const;

    // --- Fields ---
    bool debugVisible = false;
    std::string devicePath;
    std::string diskText; // the chosen disk text, e.g. "/dev/sdb1/"
    BlockDevice deviceHandle;
    bool readOnly = false; // opened with DriveAccess::ReadOnly: writes are refused
    bool locked = false;
    std::string errorText;
    Buffer sectorBuffer;
    FsType fsType = FsType::Unknown;
    uint8_t bootSector[512] = {};
    PartitionInfo partitionInfo;
    bool partitionInfoValid = false;
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t totalSectors = 0;
    uint32_t rootDirSector = 0;
    uint32_t rootDirSectors = 0;
    uint32_t firstDataSector = 0;
    uint32_t dataOffset = 0;
    uint32_t dataSectors = 0;
    uint32_t clusterCount = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t fatBytes = 0;
    bool dynamicFat = false;
    // The FAT store: the whole first FAT copy in fat, or a page cache in fatCache.
    std::vector<uint8_t> fat;
    std::unique_ptr<FatPageCache> fatCache;
    bool (Drive::*readFatEntry)(uint32_t, uint32_t&) = &Drive::ReadFat16Entry;
    std::unique_ptr<Directory> root;
    std::string deepestPath;
    int32_t deepestLevel = -1;
    std::string biggestPath;
    int32_t biggestCount = -1;

private:
    enum class ChainResult { Ok, Empty, Loop, TooLong, ReadError };
    // Walks a directory chain from first, at most maxClusters clusters.
    ChainResult MeasureDirectoryChain(uint32_t first, uint32_t maxClusters,
                                      std::vector<uint32_t>& clusters);
    // Most clusters a directory table may span (65536 slots).
    uint32_t MaxDirectoryClusters() const;
    bool FailDirectoryLoad(Directory* folder, const std::string& cause);
    // Picks the FAT entry decoder for fsType; false (errorText set) when it is no FAT.
    bool SelectFatDecoder();
    bool LoadTree();
    void BuildStatisticPaths(const Directory* deepest, const Directory* biggest);
    std::string SystemText() const;

    // Any number of sectors, moved in transfers of at most 2048 sectors.
    bool ReadSectorRange(uint32_t firstSector, uint32_t count, uint8_t* destination);
    bool WriteSectorRange(uint32_t firstSector, uint32_t count, const uint8_t* source);

    std::vector<DriveObserver*> observers;
    int lastError = 0;
    bool fatReadFailed = false;
    // Clusters of the directory tables loaded so far, while the open sequence loads the tree:
    // a table whose chain reaches one of them is cross-linked and refused.
    std::unordered_set<uint32_t>* claimedClusters = nullptr;
};
