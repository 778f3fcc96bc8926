/*
 * Applies the exFAT rule to the short-name commands: three small tests decide from the open volume
 * and the stored settings, and UpdateShortNameCommands applies them to the toolbar's tooltips,
 * enabled states and sort image and to the list's first column. Nothing here writes a setting, so
 * the stored choices hold again once a FAT volume is open.
 */
#include "view/short_name_commands.h"

#include "app/settings.h"
#include "engine/drive.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "view/ravelin_view.h"
#include "view/volume_access.h"

#include <QAction>
#include <QKeySequence>

// A shortcut that parses to nothing leaves the text alone; otherwise its native form goes in
// parentheses after it.
QString CommandToolTip(int command, const QString& text) {
    const QKeySequence shortcut(QString::fromUtf8(ShortcutOf(command)));
    return shortcut.isEmpty() ? text
                              : text + " (" + shortcut.toString(QKeySequence::NativeText) + ")";
}

bool VolumeHasShortNames(const Drive& drive) {
    return !(VolumeIsOpen(drive) && drive.GetFsType() == FsType::Exfat);
}

bool PlaylistModeActive(const Drive& drive) {
    return Settings::PlaylistMode() && VolumeHasShortNames(drive);
}

bool LongNameSortActive(const Drive& drive) {
    return Settings::SortMethod() || !VolumeHasShortNames(drive);
}

void UpdateShortNameCommands(CRavelinView& view) {
    if (!view.ControlsReady()) {
        return;
    }
    const bool shortNames = VolumeHasShortNames(view.GetDocument());
    // On exFAT the reason goes on a second line below the tooltip.
    auto tip = [shortNames](int command, int textId, const char* why) {
        const QString text = CommandToolTip(command, QString::fromUtf8(LoadString(textId)));
        return shortNames ? text : text + "\n" + QString::fromUtf8(why);
    };
    if (QAction* sort = view.ToolbarAction(ID_FOLDER_SORT)) {
        sort->setToolTip(tip(ID_FOLDER_SORT, IDS_TOOLTIP_SORT, ExfatText::kNoShortNameSort));
    }
    if (QAction* playlist = view.ToolbarAction(ID_PLAYLIST_MODE)) {
        playlist->setEnabled(shortNames);
        playlist->setToolTip(
            tip(ID_PLAYLIST_MODE, IDS_TOOLTIP_PLAYLIST, ExfatText::kNoPlaylistMode));
    }
    // What acts on a volume is greyed without one; the options stay reachable.
    const bool open = VolumeIsOpen(view.GetDocument());
    for (const int command : {ID_DISK_CLOSE, ID_FOLDER_SORT, ID_FOLDER_SAVE}) {
        if (QAction* action = view.ToolbarAction(command)) {
            action->setEnabled(open);
        }
    }
    Q_EMIT view.VolumeOpenChanged(open);
    view.UpdateSortButtonImage();
    // Last, since the first column's title follows playlist mode, which is off on exFAT.
    view.ShowFirstColumn(PlaylistModeActive(view.GetDocument()));
}
