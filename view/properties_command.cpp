#include "view/properties_command.h"

#include "engine/drive.h"
#include "platform/ui_services.h"
#include "view/file_properties_dlg.h"

ApplyOutcome RunFileProperties(QWidget* parent, Drive& drive, const std::vector<DirEntry*>& rows,
                               const ColorTheme& theme, const QIcon& smallIcon) {
    if (!drive.IsOpen())
        return {};
    PropertiesSelection selection;
    FileProperties initial;
    const ChainWalker walk = [&drive](uint32_t first, bool* fragmented) {
        return drive.GetChainLength(first, fragmented);
    };
    if (!GatherFileProperties(rows, drive.Geometry().bytesPerCluster, walk, selection, initial))
        return {};

    CFilePropertiesDlg dialog(theme, smallIcon, parent);
    dialog.initial = initial;
    // The volume label's name is no file name: it is shown but cannot be edited either.
    dialog.dotSelected = selection.dotSelected || selection.volumeSelected;
    // exFAT entries are only shown: nothing is applied to them.
    if (dialog.exec() != QDialog::Accepted || initial.exfat)
        return {};
    ApplyOutcome outcome = ApplyFileProperties(selection, initial, dialog.result);
    const std::string refusal = RenameRefusalText(outcome.rename, dialog.result.shortName);
    if (!refusal.empty())
        GetUiServices().ShowMessage(refusal, MessageIcon::Warning, MessageButtons::Ok);
    return outcome;
}
