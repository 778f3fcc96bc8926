#include "view/volume_access.h"

#include "engine/drive.h"
#include "engine/volume_recovery.h"
#include "platform/ui_services.h"
#include "resources/strings.h"

#include <algorithm>

namespace {

// A save of this volume was cut off and left its undo journal: the user decides, before the
// volume is loaded (its tables may be half written), whether to roll that save back or to keep
// the volume as it is. Nothing is done silently.
void OfferRecovery(const std::string& path) {
    std::string journal;
    if (!HasPendingJournal(path, "", &journal))
        return;
    const std::string question = FormatText(
        "A save of %s was cut off before it finished (power loss, unplugged device or a "
        "program stopped), so some of its folders may be half written.\n\nRoll that save "
        "back, so the volume is exactly as it was before it?\n\nYes: roll it back.\nNo: keep "
        "the volume as it is and drop the undo journal (%s).",
        path.c_str(), journal.c_str());
    const bool rollBack = GetUiServices().ShowMessage(question, MessageIcon::Question,
                                                      MessageButtons::YesNo) == AnswerYes;
    std::string report;
    const RecoveryResult result = RecoverVolume(
        path, "", rollBack ? RecoveryAction::RollBack : RecoveryAction::Discard, report);
    GetUiServices().ShowMessage(
        report, result == RecoveryResult::Failed ? MessageIcon::Error : MessageIcon::Information,
        MessageButtons::Ok);
}

} // namespace

bool OpenVolume(Drive& drive, const std::string& chosenDiskText) {
    const std::string path = DevicePathOf(chosenDiskText);
    OfferRecovery(path);
    return drive.OpenDisk(path, chosenDiskText, DriveAccess::ReadWrite);
}

std::string DevicePathOf(const std::string& chosenDiskText) {
    return Drive::StripDiskText(chosenDiskText);
}

void CloseVolume(Drive& drive) {
    drive.CloseDisk();
    // Written, but the system kept its cached copy: say so rather than stay silent.
    if (!drive.GetCloseWarning().empty())
        GetUiServices().ShowMessage(drive.GetCloseWarning(), MessageIcon::Warning,
                                    MessageButtons::Ok);
}

bool VolumeIsOpen(const Drive& drive) {
    return drive.IsOpen();
}

std::string VolumeErrorText(const Drive& drive) {
    return drive.GetErrorText();
}

Directory* RootFolder(const Drive& drive) {
    return drive.Root();
}

std::string VolumeAnalysis(const Drive& drive) {
    return drive.GetVolumeAnalysis();
}

std::vector<uint8_t> RawTableBytes(const Directory& folder) {
    // A folder keeps only the used part of its table; the rest is zeros.
    std::vector<uint8_t> bytes = folder.RawTable();
    bytes.resize(std::min<size_t>(bytes.size(), size_t{folder.slotCount} * kSlotSize));
    return bytes;
}

bool DebugVisible(const Drive& drive) {
    return drive.debugVisible;
}

void SetDebugVisible(Drive& drive, bool visible) {
    drive.debugVisible = visible;
}
