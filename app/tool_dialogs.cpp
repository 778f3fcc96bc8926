/*
 * Builds the updates dialog from the stored update choices and writes the choices back when the
 * dialog is accepted. It also carries the disk selection dialog's sizes and the recent images
 * between the settings and that dialog.
 */
#include "app/tool_dialogs.h"

#include "app/settings.h"
#include "app/update_schedule.h"
#include "look/dialog_look_of.h"

std::unique_ptr<CUpdatesDlg> MakeUpdatesDialog(const ColorTheme& theme, const QIcon& smallIcon,
                                               TaskManager& taskManager, MessageSink* mainWindow,
                                               QWidget* parent) {
    DialogLook look = DialogLookOf(theme);
    look.smallIcon = smallIcon;
    // taskManager is captured by reference, so it must outlive the dialog; the schedule is read
    // from the settings at each click.
    auto checkNow = [&taskManager, mainWindow] {
        CheckForUpdates(taskManager, mainWindow, true, UpdateScheduleFromSettings());
    };
    auto dialog = std::make_unique<CUpdatesDlg>(
        look,
        UpdatePreferences{.allowed = Settings::UpdateAllowed(),
                          .frequencyHours = Settings::UpdateFrequency(),
                          .serverConfigured = !Settings::UpdateHost().empty()},
        checkNow, parent);
    CUpdatesDlg* shown = dialog.get();
    // shown is the connection's context, so the handler goes away with the dialog; the frequency
    // passes through SetUpdateFrequency's 16-bit cut.
    QObject::connect(shown, &QDialog::accepted, shown, [shown] {
        Settings::SetUpdateAllowed(shown->Chosen().allowed);
        Settings::SetUpdateFrequency(shown->Chosen().frequencyHours);
    });
    return dialog;
}

DriveSelPlacement DriveSelPlacementFromSettings() {
    const SizePair minimum = Settings::DriveSelMinimumSize();
    const SizePair size = Settings::DriveSelSize();
    return {QSize(minimum.width, minimum.height), QSize(size.width, size.height),
            Settings::RecentImages()};
}

void KeepDriveSelSize(const CDriveSelDlg& dialog) {
    const QSize size = dialog.KeptSize();
    // Stored as given; the size bounds are applied when the settings are next loaded.
    Settings::SetDriveSelSize({size.width(), size.height()});
}
