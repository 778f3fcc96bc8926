// The document: at most one opened FAT volume, its geometry, FAT and folder tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/buffer.h"
#include "engine/cluster_set.h"
#include "engine/directory.h"
#include "engine/exfat_upcase.h"
#include "engine/fat_layout.h"
#include "engine/fat_table.h"
#include "engine/fs_type.h"
#include "engine/save_journal.h"
#include "engine/table_write.h"
#include "engine/view_hint.h"
#include "engine/volume_geometry.h"
#include "platform/block_device.h"

// How OpenDisk opens the device. ReadOnly is for the commands that only look (listing,
// analysis, a dry run): the device is opened O_RDONLY, so a read-only image or a device the
// user may only read can be opened, and every write is refused (EROFS). The lock applies in
// both modes.
enum class DriveAccess { ReadWrite, ReadOnly };

// What the open sequence found about the folder tree.
struct TreeStatistics {
    std::string deepestPath;
    int32_t deepestLevel = -1;
    std::string biggestPath;
    int32_t biggestCount = -1;
};

class Drive {
public:
    Drive();
    virtual ~Drive();
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // --- Document ---
    // Opens the volume at a device or image path (the chosen disk text without its trailing
    // '/', ':' and '\'); chosenDiskText names the root folder and the volume in messages.
    // True at once when a volume is already open.
    bool OpenDisk(const std::string& devicePath, const std::string& chosenDiskText,
                  DriveAccess access = DriveAccess::ReadWrite);
    void CloseDisk();
    const std::string& GetErrorText() const { return errorText; }
    // A problem at close that did not stop it: the device would not drop its cached view of
    // the volume (BLKFLSBUF refused), so other programs may see the old tables until it is
    // re-read. Empty when there was none; emptied by the next OpenDisk.
    const std::string& GetCloseWarning() const { return closeWarning; }
    virtual void DeleteContents();
    bool IsOpen() const { return deviceHandle.IsOpen(); }

    void AddObserver(DriveObserver* observer);
    void RemoveObserver(DriveObserver* observer);
    void UpdateAllViews(ViewHint hint, uint32_t value = 0);

    // Drops trailing '/', ':' and '\' from a chosen disk text: the device or image path.
    static std::string StripDiskText(const std::string& text);

    // --- What is open ---
    Directory* Root() const { return root.get(); }
    FsType GetFsType() const { return fsType; }
    const VolumeGeometry& Geometry() const { return geometry; }
    const uint8_t* BootSector() const { return bootSector; }
    // The partition record, or nullptr when the platform gave none.
    const PartitionInfo* Partition() const { return partitionInfoValid ? &partitionInfo : nullptr; }
    const TreeStatistics& Statistics() const { return statistics; }
    // A FAT-12/16 volume, whose root table is a fixed region instead of a cluster chain.
    bool HasFixedRoot() const { return fsType == FsType::Fat12 || fsType == FsType::Fat16; }
    FatTable& Fat() { return fat; }
    const FatTable& Fat() const { return fat; }
    const std::string& DevicePath() const { return devicePath; }
    const std::string& DiskText() const { return diskText; }
    bool IsReadOnly() const { return readOnly; }
    bool IsLocked() const { return locked; }
    const BlockDevice& Device() const { return deviceHandle; }
    // Whether the view shows its debug panel; kept in the document across closes.
    bool debugVisible = false;

    // --- Device access ---
    bool ReadSectors(uint32_t firstSector, uint32_t count, void* destination);
    bool WriteSectors(uint32_t firstSector, uint32_t count, const void* source);
    uint32_t ClusterToSector(uint32_t cluster) const { return geometry.ClusterToSector(cluster); }
    bool ReadCluster(uint32_t cluster, void* destination);
    bool WriteCluster(uint32_t cluster, const void* source);

    // --- FAT ---
    bool ReadFatEntry(uint32_t n, uint32_t& next) { return fat.ReadEntry(n, next); }
    uint32_t GetChainLength(uint32_t first, bool* fragmented = nullptr) {
        return fat.GetChainLength(first, fragmented);
    }
    bool IsValidCluster(uint32_t cluster) const { return geometry.IsValidCluster(cluster); }

    // --- Directory tables ---
    bool LoadRootDirectory();
    bool LoadDirectory(Directory* folder);
    bool SaveRootDirectory();
    bool SaveDirectory(Directory* folder);
    // Saves folder and every folder below it; a failure closes the volume.
    bool SaveDirectoryTree(Directory* folder);
    // Saves the given tables (already rebuilt) as one save: each is checked first and nothing
    // is written unless all of them can be. False with errorText on failure.
    bool SaveTables(const std::vector<Directory*>& folders);
    // False when the table no longer fits the clusters of its chain (one whose chain could not
    // be followed whole when it was loaded). A FAT-12/16 root, which has no chain, always fits.
    bool TableFitsChain(const Directory& folder) const;
    // Where a folder's table lies on the device, checked against the FAT as it is now; false
    // (errorText 61216 / 61214) when the table cannot be written there.
    bool PlanTableWrite(Directory* folder, TableWrite& write);

    // --- Safety of saves (engine/drive_save.cpp) ---
    // Where undo journals go; empty (the default): JournalFolder() when a save starts.
    void SetJournalFolder(const std::string& folder) { journalFolder = folder; }
    // A save of this volume was cut off: its journal is pending. Saving is refused until it is
    // rolled back or discarded (RecoverVolume, with the volume closed).
    bool HasPendingJournal() const { return journalPending; }
    std::string PendingJournalFile() const;
    const VolumeIdentity& Identity() const { return identity; }
    // Asked between two tables of a save: true stops the save, and the tables written so far
    // are put back as they were.
    void SetStopCheck(std::function<bool()> check) { stopRequested = std::move(check); }
    // For a program that ends once the volume is closed (ravelin-cli): the close leaves the
    // folder tree to the process exit instead of freeing it entry by entry, which took as long
    // as sorting the tree. The tree stays reachable, so leak checkers do not report it.
    void SetFreeTreeOnClose(bool free) { freeTreeOnClose = free; }
    // For the benchmark of the bare write path only: saves without journal and read-back. Such
    // a save neither reads nor checks the bytes it replaces, and one that fails part way cannot
    // put back the tables it wrote.
    void SetSaveChecks(bool journal, bool verify) {
        journalSaves = journal;
        verifySaves = verify;
    }

    // --- Analysis (engine/analysis.cpp) ---
    std::string GetVolumeAnalysis() const;

private:
    bool OpenDevice(const std::string& path, DriveAccess access);
    bool QueryPartitionInfo();
    bool QueryGeometry(const std::string& diskText);
    bool LockVolume();
    bool UnlockVolume();
    bool DismountVolume();
    void CloseDevice();
    bool ReadBootSector();
    bool LoadFat();
    bool LoadTree();
    // exFAT (engine/drive_exfat.cpp): the boot region with its checksum and the geometry;
    // the volume's up-case table, found in the root table and checked against its checksum;
    // the checks before a save. False with errorText.
    bool DetectExfat(uint64_t deviceBytes);
    bool LoadExfatUpcase();
    // The clusters of a file of length bytes from first: its FAT chain, or one run when the
    // FAT holds none. Empty when neither lies inside the cluster heap.
    std::vector<uint32_t> ExfatDataClusters(uint32_t first, uint64_t length);
    bool CheckExfatForWriting();
    std::string ExfatVolumeBlock() const;
    // The clusters of a folder's table: its FAT chain, or the contiguous run an exFAT stream
    // extension gives when it says the FAT holds no chain. False with the cause on failure.
    bool DirectoryClusters(const Directory* folder, std::vector<uint32_t>& clusters,
                           std::string& cause);
    void BuildStatisticPaths(const Directory* deepest, const Directory* biggest);
    // Most clusters a directory table may span (65536 slots).
    uint32_t MaxDirectoryClusters() const;
    bool FailDirectoryLoad(Directory* folder, const std::string& cause);
    std::string SystemText() const;
    // Reads the extents into destination, one transfer per extent.
    bool ReadExtents(const std::vector<TableExtent>& extents, uint8_t* destination);
    bool WriteExtents(const std::vector<TableExtent>& extents, const uint8_t* source);
    // The extents of a chain: runs of adjacent clusters merged into one extent.
    std::vector<TableExtent> ChainExtents(const std::vector<uint32_t>& clusters) const;
    bool WritePlanned(std::vector<TableWrite>& writes);
    // Looks for the journal of a cut-off save of this volume (journalPending).
    void FindPendingJournal();
    std::string JournalFolderPath() const;
    // The volume label a journal records: the root's label entry, else the boot sector's.
    std::string JournalLabel() const;
    // The boot sector against the FAT: media byte, FAT size, the FAT copies' first sectors.
    bool CheckVolumeForWriting();
    // Reads the bytes a save will overwrite, checks they are directory tables and writes the
    // journal. False (errorText) refuses the save with nothing written.
    bool JournalOriginals(std::vector<TableWrite>& writes, SaveJournal& journal);
    // Writes the original tables (as they were before this save) from the journal file back
    // over the first count tables of writes; true when all went back.
    bool PutBack(const std::vector<TableWrite>& writes, size_t count, SaveJournal& journal,
                 std::string& cause);
    bool VerifyWritten(const std::vector<TableWrite>& writes);
    // After a failed or stopped save: puts the written tables back, or keeps the journal.
    bool UndoPartialSave(const std::vector<TableWrite>& writes, size_t written,
                         SaveJournal& journal);
    std::string TableName(const Directory* folder) const;
    // The new bytes of a planned table, at least write.Bytes() of them, in the reused buffer.
    const uint8_t* StageTable(const TableWrite& write);
    // Message 61214 for the fixed FAT-12/16 root, else 61216 with the folder's name.
    std::string SaveErrorText(const Directory* folder, const std::string& cause) const;

    std::string devicePath;
    std::string diskText; // the chosen disk text, e.g. "/dev/sdb1/"
    BlockDevice deviceHandle;
    bool readOnly = false;
    bool locked = false;
    std::string errorText;
    std::string closeWarning;
    Buffer sectorBuffer;
    FsType fsType = FsType::Unknown;
    uint8_t bootSector[bpb::kBootSectorSize] = {};
    PartitionInfo partitionInfo;
    bool partitionInfoValid = false;
    VolumeGeometry geometry;
    FatTable fat;
    std::unique_ptr<ExfatUpcase> exfatUpcase; // on an exFAT volume
    // Clusters of the up-case table and the allocation bitmaps, which no folder's table may use.
    ClusterSet exfatSystemClusters;
    std::unique_ptr<Directory> root;
    TreeStatistics statistics;

    std::vector<DriveObserver*> observers;
    int lastError = 0;
    // One table's bytes on their way from or to the device, reused from table to table.
    std::vector<uint8_t> scratch;
    // The table a failed SaveTables stopped at.
    Directory* failedFolder = nullptr;
    std::string journalFolder;
    VolumeIdentity identity;
    bool journalPending = false;
    std::string pendingJournalName; // its name in the journal folder
    bool freeTreeOnClose = true;
    bool journalSaves = true;
    bool verifySaves = true;
    std::function<bool()> stopRequested;
    // Clusters of the directory tables loaded so far, while the open sequence loads the tree:
    // a table whose chain reaches one of them is cross-linked and refused.
    ClusterSet* claimedClusters = nullptr;
};
