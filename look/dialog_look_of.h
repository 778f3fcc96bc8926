// The flat look handed to the dialogs of the disk and update tools.
#pragma once

#include "tasks/dialog_look.h"

class ColorTheme;

// Flat buttons of theme (which must outlive the dialogs), the program's small icon and the
// disk tree's node images.
DialogLook DialogLookOf(const ColorTheme& theme);
