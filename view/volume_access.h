// Everything the view asks of the Drive document, in one place: opening and closing a volume,
// its folder tree, its analysis text, the raw bytes of a folder's table and the debug switch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class Directory;
class Drive;

// Opens the volume named by a chosen disk text (a device or image path followed by '/').
bool OpenVolume(Drive& drive, const std::string& chosenDiskText);
void CloseVolume(Drive& drive);
// The device or image path of a chosen disk text (its trailing '/', ':' and '\' dropped).
std::string DevicePathOf(const std::string& chosenDiskText);
bool VolumeIsOpen(const Drive& drive);
// The text of the last failure.
std::string VolumeErrorText(const Drive& drive);
// The root of the folder tree; null while no volume is open.
Directory* RootFolder(const Drive& drive);
std::string VolumeAnalysis(const Drive& drive);
// The loaded directory table of a folder: slotCount slots of 32 bytes.
std::vector<uint8_t> RawTableBytes(const Directory& folder);

bool DebugVisible(const Drive& drive);
void SetDebugVisible(Drive& drive, bool visible);
