/*
 * Builds and runs the disk selection dialog: a tree of the recent image files that still exist,
 * then each listed disk with its volumes beneath it. Each node is owned as a DriveItem in the
 * items vector and linked to its tree node through treeItem, and ItemOf maps a node back by a
 * linear search. Refresh runs first on the single-shot timer that the first resize starts, then on
 * each change the device monitor signals. It saves the chosen root, rebuilds both groups and
 * reselects the item whose RootText matches. OK, a double-click or a chosen image file store
 * chosenRoot and accept the dialog.
 */
#include "tasks/drive_sel_dlg.h"

#include "engine/utilities.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "tasks/block_device_monitor.h"
#include "tasks/volume_list.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

constexpr int kButtonWidth = 48;
constexpr int kButtonHeight = 18;
const char kRecentImagesText[] = "Recent images";
const char kOpenImageText[] = "Open an image file...";
const char kImageFilter[] = "Disk images (*.img *.ima *.image *.bin *.raw *.dd *.iso);;"
                            "All files (*)";

// The file system's name as the node shows it: FAT volumes by their FAT width.
std::string FsDisplayName(const VolumeInfo& volume) {
    if (volume.fsType.empty()) {
        return "???";
    }
    if (volume.fsType == "vfat" && !volume.fsVersion.empty()) {
        return volume.fsVersion;
    }
    if (volume.fsType == "exfat") {
        return "exFAT";
    }
    std::string name = volume.fsType;
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

bool IsBlank(const std::string& text) {
    // True for an empty label or one of spaces only; tabs and other white space count as text.
    return text.find_first_not_of(' ') == std::string::npos;
}

int ImageOfDisk(DiskKind kind) {
    switch (kind) {
    case DiskKind::Removable:
        return kDriveImageRemovable;
    case DiskKind::CdRom:
        return kDriveImageCd;
    case DiskKind::Memory:
    // Memory and loop devices share one icon, and every other kind, unknown ones included, gets
    // the plain disk icon.
    case DiskKind::Loop:
        return kDriveImageMemory;
    default:
        return kDriveImageDisk;
    }
}

} // namespace

std::string VolumeNodeText(const std::string& fsName, const std::string& devicePath,
                           const std::string& label, uint64_t sizeBytes,
                           const std::string& mountPoint) {
    std::string text = IsBlank(label)
                           ? FormatString(IDS_VOLUME_NO_LABEL, fsName.c_str(), devicePath.c_str())
                           : FormatString(IDS_VOLUME_WITH_LABEL, fsName.c_str(), devicePath.c_str(),
                                          label.c_str());
    // A zero size adds no size detail to the text.
    if (sizeBytes != 0) {
        text = FormatString(IDS_NAME_WITH_DETAIL, text.c_str(),
                            FormatByteSize(static_cast<double>(sizeBytes)).c_str());
    }
    if (!mountPoint.empty()) {
        text += " - mounted on " + mountPoint;
    }
    return text;
}

CDriveSelDlg::CDriveSelDlg(const DialogLook& look, const DriveSelPlacement& placement,
                           TaskManager& taskManager, MessageSink* taskDone, MessageSink* taskFailed,
                           QWidget* parent)
    : QDialog(parent), look(look), placement(placement), keptSize(placement.size),
      taskManager(taskManager), taskDone(taskDone), taskFailed(taskFailed) {
    setObjectName("driveSelDlg");
    setWindowTitle("Select a disk to process");
    setWindowIcon(look.smallIcon);
    setSizeGripEnabled(true);
    CreateControls();
    // The tree is filled half a second after the dialog first gets its size.
    refreshTimer.setSingleShot(true);
    // The timer is started only by the first resizeEvent, so the tree is filled once the dialog
    // has its layout, not during construction.
    refreshTimer.setInterval(kFirstRefreshMs);
    connect(&refreshTimer, &QTimer::timeout, this, &CDriveSelDlg::Refresh);
    monitor = new BlockDeviceMonitor(this);
    connect(monitor, &BlockDeviceMonitor::Changed, this, &CDriveSelDlg::Refresh);
    // While the frame is not yet known the border works out as zero, so the stored outer size is
    // applied here as the inner size; showEvent applies it again once the frame exists.
    ApplyOuterSizes();
}

void CDriveSelDlg::ApplyOuterSizes() {
    // The stored size and the minimum are the window's outer size; Qt's sizes leave out the
    // border and caption that the window system adds (known once the window is shown).
    const QSize border = (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    setMinimumSize((placement.minimum - border).expandedTo(QSize(0, 0)));
    resize((placement.size - border).expandedTo(minimumSize()));
}

void CDriveSelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show reapplies the sizes, and only when the window system actually added a
    // frame; later shows keep the size the user left.
    if (!outerSizesApplied) {
        outerSizesApplied = true;
        // The window system has framed the window only once the show has been handled.
        QTimer::singleShot(0, this, [this] {
            if (frameGeometry().size() != size()) {
                ApplyOuterSizes();
            }
        });
    }
}

CDriveSelDlg::~CDriveSelDlg() {
    // The tree nodes are removed before the DriveItems that point at them are destroyed.
    ClearItems();
}

void CDriveSelDlg::CreateControls() {
    progress = new QProgressBar(this);
    progress->setProperty("controlId", kProgressId);
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(0);
    QPalette palette = progress->palette();
    palette.setColor(QPalette::Highlight, QColor(0, 102, 204));
    progress->setPalette(palette);

    tree = new QTreeWidget(this);
    tree->setProperty("controlId", kTreeId);
    tree->setHeaderHidden(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setDragEnabled(false);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setIconSize(QSize(16, 16));
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { OnOk(); });
    connect(tree, &QWidget::customContextMenuRequested, this, &CDriveSelDlg::OnContextMenu);

    okButton = look.Button("Ok", this);
    okButton->setProperty("controlId", IDC_OK);
    okButton->setDefault(true);
    cancelButton = look.Button("Cancel", this);
    cancelButton->setProperty("controlId", 2);
    imageButton = look.Button(kOpenImageText, this);
    imageButton->setProperty("controlId", kImageButtonId);
    connect(okButton, &QPushButton::clicked, this, &CDriveSelDlg::OnOk);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(imageButton, &QPushButton::clicked, this, &CDriveSelDlg::OnOpenImage);

    images = look.driveImages;
    // Icons are set only when the look supplies exactly the six images the DriveImage indexes use;
    // otherwise nodes show text only.
    imagesReady = images.size() == 6;
}

void CDriveSelDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize outer = frameGeometry().size();
    // keptSize follows the outer size only while it reaches the minimum in both directions, so a
    // window shrunk below it keeps the last size that did.
    if (outer.width() >= placement.minimum.width() &&
        outer.height() >= placement.minimum.height()) {
        keptSize = outer;
    }
    const int cx = width();
    const int cy = height();
    // Cancel sits at the bottom left, OK at the bottom right and the image button fills the gap;
    // at a width of 300 the image button spans 52 to 248 and OK starts at 250. The max calls keep
    // sizes from going negative in a tiny window.
    okButton->setGeometry(cx - 50, cy - 19, kButtonWidth, kButtonHeight);
    cancelButton->setGeometry(2, cy - 19, kButtonWidth, kButtonHeight);
    imageButton->setGeometry(52, cy - 19, std::max(0, cx - 104), kButtonHeight);
    progress->setGeometry(2, 2, std::max(0, cx - 4), 6);
    tree->setGeometry(2, 10, std::max(0, cx - 4), std::max(0, cy - 21 - 10));
    if (!firstSizeSeen) {
        firstSizeSeen = true;
        refreshTimer.start();
    }
}

QString CDriveSelDlg::MonitorSource() const {
    return monitor && monitor->IsListening() ? QString::fromUtf8(monitor->Source()) : QString();
}

DriveItem* CDriveSelDlg::ItemOf(const QTreeWidgetItem* node) const {
    // A null node, or one not linked to any current item, yields null.
    if (!node) {
        return nullptr;
    }
    for (const std::unique_ptr<DriveItem>& item : items) {
        if (item->treeItem == node) {
            return item.get();
        }
    }
    return nullptr;
}

void CDriveSelDlg::ClearItems() {
    // selectedItem points into items, so it is cleared before they are freed.
    selectedItem = nullptr;
    if (tree) {
        tree->clear();
    }
    items.clear();
}

DriveItem* CDriveSelDlg::AddItem(std::unique_ptr<DriveItem> item, QTreeWidgetItem* parent,
                                 int image, const QString& text) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    node->setText(0, text);
    // An image of -1, as the recent images heading uses, leaves the node without an icon.
    if (imagesReady && image >= 0) {
        node->setIcon(0, images[image]);
    }
    if (item->isDisk || item->isGroup) {
        QFont bold = node->font(0);
        bold.setBold(true);
        node->setFont(0, bold);
    }
    item->treeItem = node;
    // Only volumes and images can match; when several match chosenRoot, the last one added stays
    // selected.
    if (item->CanBeOpened() && item->RootText() == chosenRoot) {
        selectedItem = item.get();
    }
    items.push_back(std::move(item));
    return items.back().get();
}

void CDriveSelDlg::Refresh() {
    ++refreshCount;
    // The node the user is on stays selected when it is still there after the refresh.
    const DriveItem* current = ItemOf(tree->currentItem());
    if (current && current->CanBeOpened()) {
        chosenRoot = current->RootText();
    } else if (selectedItem && selectedItem->CanBeOpened()) {
        chosenRoot = selectedItem->RootText();
    }
    progress->setValue(0);
    ClearItems();
    AddRecentImages();
    AddDisks();
    tree->expandAll();
    // AddItem has set selectedItem again if a rebuilt node matched chosenRoot.
    if (selectedItem) {
        tree->setCurrentItem(selectedItem->treeItem);
    }
    // The bar goes back to an empty 0..100 range after AddDisks used it as a counter.
    progress->setRange(0, 100);
    progress->setValue(0);
}

void CDriveSelDlg::AddRecentImages() {
    std::vector<std::string> present;
    for (const std::string& path : placement.recentImages) {
        struct stat status {};
        // Images that are gone or are not regular files are skipped; when none is left the heading
        // is not added.
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            present.push_back(path);
        }
    }
    if (present.empty()) {
        return;
    }
    auto group = std::make_unique<DriveItem>();
    group->isGroup = true;
    QTreeWidgetItem* heading =
        AddItem(std::move(group), nullptr, -1, QString::fromUtf8(kRecentImagesText))->treeItem;
    for (const std::string& path : present) {
        auto image = std::make_unique<DriveItem>();
        image->isImage = true;
        image->name = path;
        image->devicePath = path;
        image->sizeBytes = QFileInfo(QString::fromStdString(path)).size();
        // Images are counted in 512-byte sectors and a remainder is dropped, so a 1000-byte file
        // counts as one sector.
        image->bytesPerSector = 512;
        image->sectorCount = image->sizeBytes / 512;
        const std::string text =
            FormatString(IDS_NAME_WITH_DETAIL, path.c_str(),
                         FormatByteSize(static_cast<double>(image->sizeBytes)).c_str());
        AddItem(std::move(image), heading, kDriveImagePartition, QString::fromStdString(text));
    }
}

void CDriveSelDlg::AddDisks() {
    const std::vector<DiskInfo> disks = ListDisks();
    size_t volumeCount = 0;
    for (const DiskInfo& disk : disks) {
        volumeCount += disk.volumes.size();
    }
    // The bar advances once per disk and once per volume.
    progress->setRange(0, static_cast<int>(2 * volumeCount));
    uint32_t number = 0;
    for (const DiskInfo& disk : disks) {
        progress->setValue(progress->value() + 1);
        auto diskItem = std::make_unique<DriveItem>();
        diskItem->isDisk = true;
        // Disks are numbered from zero in the order ListDisks returns them.
        diskItem->number = static_cast<int32_t>(number);
        diskItem->devicePath = disk.devicePath;
        diskItem->model = disk.model;
        diskItem->bytesPerSector = disk.bytesPerSector;
        diskItem->sizeBytes = disk.sizeBytes;
        // A zero sector size leaves the sector count at zero instead of dividing by it.
        diskItem->sectorCount = disk.bytesPerSector ? disk.sizeBytes / disk.bytesPerSector : 0;
        const std::string diskText =
            disk.sizeBytes != 0
                ? FormatString(IDS_DISK_WITH_SIZE, static_cast<unsigned long>(number),
                               FormatByteSize(static_cast<double>(disk.sizeBytes)).c_str())
                : FormatString(IDS_DISK, static_cast<unsigned long>(number));
        QTreeWidgetItem* diskNode = AddItem(std::move(diskItem), nullptr, ImageOfDisk(disk.kind),
                                            QString::fromStdString(diskText))
                                        ->treeItem;
        ++number;
        for (const VolumeInfo& volume : disk.volumes) {
            progress->setValue(progress->value() + 1);
            auto volumeItem = std::make_unique<DriveItem>();
            volumeItem->number = volume.partitionNumber;
            // A volume's name is its device path, so its RootText is that path followed by '/'.
            // Volume items keep a sector size and count of zero.
            volumeItem->name = volume.devicePath;
            volumeItem->devicePath = volume.devicePath;
            volumeItem->mountPoint = volume.mountPoint;
            volumeItem->model = disk.model;
            volumeItem->sizeBytes = volume.sizeBytes;
            const std::string text =
                VolumeNodeText(FsDisplayName(volume), volume.devicePath, volume.label,
                               volume.sizeBytes, volume.mountPoint);
            const int image =
                volume.partitionNumber >= 0 ? kDriveImagePartition : ImageOfDisk(disk.kind);
            AddItem(std::move(volumeItem), diskNode, image, QString::fromStdString(text));
        }
    }
}

void CDriveSelDlg::OnOk() {
    DriveItem* item = ItemOf(tree->currentItem());
    if (!item) {
        return;
    }
    // selectedItem is updated even for a disk or the heading, but only a node that can be opened
    // closes the dialog.
    selectedItem = item;
    if (!item->CanBeOpened()) {
        return;
    }
    chosenRoot = item->RootText();
    accept();
}

void CDriveSelDlg::OnOpenImage() {
    QString folder;
    if (!placement.recentImages.empty()) {
        // The box opens in the folder of the newest recent image; with no recent images no folder
        // is given.
        folder = QFileInfo(QString::fromStdString(placement.recentImages.front())).path();
    }
    QFileDialog box(this, QString::fromUtf8(kOpenImageText), folder,
                    QString::fromUtf8(kImageFilter));
    box.setObjectName("imageFileBox");
    box.setFileMode(QFileDialog::ExistingFile);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) {
        return;
    }
    // The chosen file has no node in the tree, so selectedItem is cleared and chosenRoot takes the
    // path plus '/', the same form RootText gives.
    selectedItem = nullptr;
    chosenRoot = box.selectedFiles().first().toStdString() + "/";
    accept();
}
