// The disk selection dialog: the machine's volumes grouped under their disks, the image files
// opened last, and a choice of another image file; kept current as devices come and go. A
// right-click offers the disk tools (first-sector and sector-range backup and restore).
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tasks/dialog_look.h"

// Where the dialog opens, as the settings hold it: its minimum and last size, and the recent
// images ("RecentImage1..5"), newest first.
struct DriveSelPlacement {
    QSize minimum;
    QSize size;
    std::vector<std::string> recentImages;
};

class BlockDeviceMonitor;
class MessageSink;
class QMenu;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class TaskManager;

// Images of the dialog's tree, by index (bitmap 140).
enum DriveImage : int {
    kDriveImageDisk = 0,
    kDriveImageRemovable = 1,
    kDriveImageFloppy = 2,
    kDriveImageCd = 3,
    kDriveImageMemory = 4,
    kDriveImagePartition = 5,
};

// One node of the tree: a volume, a disk, an image file or the group of recent images.
struct DriveItem {
    QTreeWidgetItem* treeItem = nullptr;
    int32_t number = -1;         // volume: partition number (-1 none); disk: its number
    uint32_t bytesPerSector = 0; // 0 while unknown
    uint64_t sectorCount = 0;
    uint64_t sizeBytes = 0;
    std::string name;       // volume or image: its path; disk: none
    std::string devicePath; // what the disk tools open
    std::string model;      // the disk's vendor and model (a volume: its disk's); may be empty
    std::string mountPoint; // volume: where it is mounted, empty when it is not
    bool isDisk = false;
    bool isImage = false;
    bool isGroup = false; // the "Recent images" heading
    // The chosen disk text of a volume or image: its path followed by '/'.
    std::string RootText() const { return name + "/"; }
    bool CanBeOpened() const { return !isDisk && !isGroup; }
    // How a question about the disk tools names the device: path, model and size.
    std::string DeviceText() const;
};

class CDriveSelDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids.
    static constexpr int kTreeId = 1015;
    static constexpr int kProgressId = 1019;
    static constexpr int kImageButtonId = 1022;
    static constexpr int kFirstRefreshMs = 500;

    // The sector tasks started here post WM_DISK_TASK_ENDED to taskDone when they end
    // normally (result 0 done, 1 aborted) and to taskFailed when they fail (either may be null).
    CDriveSelDlg(const DialogLook& look, const DriveSelPlacement& placement,
                 TaskManager& taskManager, MessageSink* taskDone, MessageSink* taskFailed,
                 QWidget* parent = nullptr);
    // The size to remember ("DriveSelSize"): the last outer size the user gave that reaches the
    // minimum.
    QSize KeptSize() const { return keptSize; }
    ~CDriveSelDlg() override;

    // On entry the remembered disk text; on OK the chosen one.
    std::string chosenRoot;
    // The item that matched chosenRoot at the last refresh, or the one confirmed with OK.
    const DriveItem* selectedItem = nullptr;

    // A sector task started from the dialog (which then closed as with Cancel).
    struct StartedTask {
        uint16_t id;
        std::string name;
        bool backup;
    };
    std::optional<StartedTask> startedTask;

    // Rebuilds the tree from the devices present now and the recent images.
    void Refresh();
    // OK or a double-click: confirms the tree's selected node when it can be opened.
    void OnOk();
    // The file box for an image; a chosen file is confirmed at once.
    void OnOpenImage();

    QTreeWidget* Tree() const { return tree; }
    const std::vector<std::unique_ptr<DriveItem>>& Items() const { return items; }
    DriveItem* ItemOf(const QTreeWidgetItem* node) const;
    // Commands of the disk tools menu (145).
    enum DiskTool : int {
        kBackupMbr = 32791,
        kRestoreMbr = 32792,
        kBackupSectors = 32793,
        kRestoreSectors = 32794,
    };
    // Fills the disk tools menu for a node (Restore MBR only on disks: on a volume it would
    // overwrite that volume's boot sector). Each action carries its command in "commandId".
    static void BuildDiskMenu(QMenu& menu, const DriveItem& item);
    // Runs a disk tool on a node; the file boxes and the sector range dialog come up modally.
    // The item is a copy: a device arriving meanwhile rebuilds the tree and its items.
    void RunDiskTool(int command, DriveItem item);

    // Whether a hot-plug monitor runs ("udev", "kernel" or empty).
    QString MonitorSource() const;
    // Number of refreshes so far (tests wait for the next one).
    int RefreshCount() const { return refreshCount; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    // Applies the stored size and the minimum to the outer frame.
    void ApplyOuterSizes();
    void ClearItems();
    DriveItem* AddItem(std::unique_ptr<DriveItem> item, QTreeWidgetItem* parent, int image,
                       const QString& text);
    void AddDisks();
    void AddRecentImages();
    void OnContextMenu(const QPoint& position);
    // The dump file of a first-sector tool; empty when the box was cancelled.
    std::string ChooseDumpFile(bool save);
    void StartSectorTask(bool backup, const DriveItem& item);

    const DialogLook look;
    const DriveSelPlacement placement;
    QSize keptSize;
    TaskManager& taskManager;
    MessageSink* taskDone;
    MessageSink* taskFailed;
    QTreeWidget* tree = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* imageButton = nullptr;
    QList<QIcon> images;
    bool imagesReady = false;
    std::vector<std::unique_ptr<DriveItem>> items;
    BlockDeviceMonitor* monitor = nullptr;
    QTimer refreshTimer;
    bool firstSizeSeen = false;
    bool outerSizesApplied = false;
    int refreshCount = 0;
};

// The text a volume's node shows: "[type] path label (size)", and where it is mounted.
std::string VolumeNodeText(const std::string& fsName, const std::string& devicePath,
                           const std::string& label, uint64_t sizeBytes,
                           const std::string& mountPoint);
