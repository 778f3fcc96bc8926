#include "view/short_name_commands.h"

#include "app/settings.h"
#include "engine/drive.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "view/ravelin_view.h"
#include "view/volume_access.h"

#include <QAction>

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
    auto tip = [shortNames](int textId, const char* why) {
        const QString text = QString::fromUtf8(LoadString(textId));
        return shortNames ? text : text + "\n" + QString::fromUtf8(why);
    };
    if (QAction* sort = view.ToolbarAction(ID_FOLDER_SORT)) {
        sort->setToolTip(tip(IDS_TOOLTIP_SORT, ExfatText::kNoShortNameSort));
    }
    if (QAction* playlist = view.ToolbarAction(ID_PLAYLIST_MODE)) {
        playlist->setEnabled(shortNames);
        playlist->setToolTip(tip(IDS_TOOLTIP_PLAYLIST, ExfatText::kNoPlaylistMode));
    }
    view.UpdateSortButtonImage();
    view.ShowFirstColumn(PlaylistModeActive(view.GetDocument()));
}
