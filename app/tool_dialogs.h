// The dialogs of the disk and update tools joined to the settings store, the flat look and the
// task manager: the dialogs themselves take only plain values.
#pragma once

#include <memory>

#include "tasks/drive_sel_dlg.h"
#include "tasks/updates_dlg.h"

class ColorTheme;
class MessageSink;
class TaskManager;

// The updates dialog showing the stored "UpdateAllowed" and "UpdateFrequency"; OK stores the
// choice, and Check now starts a manual check whose answer goes to mainWindow.
std::unique_ptr<CUpdatesDlg> MakeUpdatesDialog(const ColorTheme& theme, const QIcon& smallIcon,
                                               TaskManager& taskManager, MessageSink* mainWindow,
                                               QWidget* parent);

// Where the disk selection dialog opens: "DriveSelMinimumSize", "DriveSelSize" and the recent
// images; and the size to store once it closes.
DriveSelPlacement DriveSelPlacementFromSettings();
void KeepDriveSelSize(const CDriveSelDlg& dialog);
