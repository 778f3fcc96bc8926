// The Properties command: the properties of the entries of the selected rows, shown in the
// properties dialog and, on OK, applied to the entries in memory (the next save writes them).
#pragma once

#include "engine/file_properties.h"

#include <vector>

class ColorTheme;
class DirEntry;
class Drive;
class QIcon;
class QWidget;

// rows: the entries of the selected rows in list order (null for a row without one). Does
// nothing without an open volume or without an entry. A refused rename is explained in a
// message box. Returns what changed (nothing when the dialog was cancelled).
ApplyOutcome RunFileProperties(QWidget* parent, Drive& drive, const std::vector<DirEntry*>& rows,
                               const ColorTheme& theme, const QIcon& smallIcon);
