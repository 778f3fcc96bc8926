/*
 * Thin wrappers that pass the view's requests straight to Drive, so the view reaches the Drive
 * only through them. OpenVolume always asks for read-write access and takes the device path from
 * the chosen text through DevicePathOf.
 */
#include "view/volume_access.h"

#include "engine/drive.h"

#include <algorithm>

bool OpenVolume(Drive& drive, const std::string& chosenDiskText) {
    return drive.OpenDisk(DevicePathOf(chosenDiskText), chosenDiskText, DriveAccess::ReadWrite);
}

std::string DevicePathOf(const std::string& chosenDiskText) {
    return Drive::StripDiskText(chosenDiskText);
}

void CloseVolume(Drive& drive) {
    drive.CloseDisk();
}

bool VolumeIsOpen(const Drive& drive) {
    return drive.IsOpen();
}

std::string VolumeErrorText(const Drive& drive) {
    return drive.GetErrorText();
}

Directory* RootFolder(const Drive& drive) {
    return drive.root.get();
}

std::string VolumeAnalysis(const Drive& drive) {
    return drive.GetVolumeAnalysis();
}

std::span<const uint8_t> RawTableBytes(const Directory& folder) {
    // Clipped to the loaded table: when the table holds fewer than slotCount slots, the span ends
    // at the table's end.
    const size_t bytes =
        std::min<size_t>(folder.table.size(), size_t{folder.slotCount} * kSlotSize);
    return {folder.table.data(), bytes};
}

bool DebugVisible(const Drive& drive) {
    return drive.debugVisible;
}

void SetDebugVisible(Drive& drive, bool visible) {
    drive.debugVisible = visible;
}
