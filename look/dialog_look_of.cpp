/*
 * Fills a DialogLook with a FlatButton factory, the program's icon and the drive images.
 */
#include "look/dialog_look_of.h"

#include "look/flat_button.h"
#include "look/icons.h"
#include "resources/command_ids.h"

DialogLook DialogLookOf(const ColorTheme& theme) {
    DialogLook look;
    // theme is captured by reference.
    look.makeButton = [&theme](const QString& text, QWidget* parent) -> QPushButton* {
        return new FlatButton(theme, text, parent);
    };
    look.smallIcon = QIcon(IconPath(IDI_RAVELIN));
    look.driveImages = LoadImageStrip(IDB_DRIVES, 16);
    return look;
}
