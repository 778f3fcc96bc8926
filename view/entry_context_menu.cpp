/*
 * Builds and runs the entry list's context menu, and reports the chosen command by the "commandId"
 * property of its action.
 */
#include "view/entry_context_menu.h"

#include "resources/entry_menu.h"
#include "view/short_name_commands.h"

#include <QAction>
#include <QMenu>

std::unique_ptr<QMenu> BuildEntryContextMenu(QWidget* parent, bool playlistMode, bool shortNames) {
    auto menu = std::make_unique<QMenu>(QString::fromUtf8(EntryMenuText::kTitle), parent);
    menu->setObjectName("entryContextMenu");
    QAction* removeLfn = menu->addAction(QString::fromUtf8(EntryMenuText::kRemoveLfn));
    removeLfn->setProperty("commandId", ID_REMOVE_LFN);
    // Playlist mode shows the long names as the tracks' titles: they stay.
    removeLfn->setEnabled(!playlistMode && shortNames);
    if (!shortNames) {
        removeLfn->setToolTip(QString::fromUtf8(ExfatText::kNoRemoveLfn));
        menu->setToolTipsVisible(true);
    }
    menu->addSeparator();
    QAction* properties = menu->addAction(QString::fromUtf8(EntryMenuText::kProperties));
    properties->setProperty("commandId", ID_ENTRY_PROPERTIES);
    return menu;
}

int RunEntryContextMenu(QWidget* parent, QPoint screenPos, bool playlistMode, bool shortNames) {
    // Activating the window first lets the popup menu work when the click came to an inactive
    // window.
    if (parent && !parent->window()->isActiveWindow())
        parent->window()->activateWindow();
    const std::unique_ptr<QMenu> menu = BuildEntryContextMenu(parent, playlistMode, shortNames);
    const QAction* chosen = menu->exec(screenPos);
    // The menu is deleted on return. A dismissed menu gives 0, which matches neither command id.
    return chosen ? chosen->property("commandId").toInt() : 0;
}
