// The entry list's context menu: "&Remove LFN" (greyed in playlist mode, and on exFAT, which
// has no short names), a separator and "&Properties", shown at a screen point; it answers with
// the chosen command.
#pragma once

#include <QPoint>

#include <memory>

class QMenu;
class QWidget;

// The menu as it is shown; its actions carry their command in "commandId".
std::unique_ptr<QMenu> BuildEntryContextMenu(QWidget* parent, bool playlistMode,
                                             bool shortNames = true);

// Brings parent's window to the front, shows the menu at screenPos and waits for the choice:
// ID_REMOVE_LFN, ID_ENTRY_PROPERTIES, or 0 when the menu was closed without one.
int RunEntryContextMenu(QWidget* parent, QPoint screenPos, bool playlistMode,
                        bool shortNames = true);
