/*
 * Builds and runs the option menus behind the toolbar's Sort, Save and Playlist drop-down arrows.
 * Attach installs this object as event filter on those buttons; a left press inside the arrow goes
 * to OnDropDown, which builds a fresh QMenu with Fill, shows it under the button and passes the
 * chosen command to Apply. Fill adds the button's items and calls UpdateStates, which reads the
 * settings and the volume's short-name support for the marks and enabled states. Apply hands order
 * commands to ApplyOrderCommand, changes the other settings itself, and reselects the comparators
 * when a sort setting changed.
 */
#include "view/options_menus.h"

#include "app/settings.h"
#include "app/sort_settings.h"
#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "resources/option_commands.h"
#include "view/order_items.h"
#include "view/ravelin_view.h"
#include "view/short_name_commands.h"
#include "view/task_buttons.h"
#include "view/volume_access.h"

#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>

OptionsMenus::OptionsMenus(CRavelinView& view) : QObject(&view), view(view) {}

void OptionsMenus::Attach(QToolBar* toolbar) {
    for (QAction* action : toolbar->actions()) {
        // Toolbar actions carry their command in the "commandId" property; an action without it
        // reads as 0 and is passed over.
        const int command = action->property("commandId").toInt();
        if (command == ID_FOLDER_SORT || command == ID_FOLDER_SAVE || command == ID_PLAYLIST_MODE) {
            // widgetForAction gives null for an action without a widget on this toolbar, and such
            // an action gets no filter.
            if (QWidget* button = toolbar->widgetForAction(action)) {
                button->installEventFilter(this);
            }
        }
    }
}

void OptionsMenus::OnDropDown(int buttonCommand) {
    // The options are the document's, which exists without a volume: they can be set before
    // a disk is opened.
    auto* button = qobject_cast<QToolButton*>(
        view.toolbar->widgetForAction(view.ToolbarAction(buttonCommand)));
    if (!button) {
        return;
    }
    // The menu is a stack object rebuilt at each drop-down, so its marks are read from the
    // settings each time it opens; exec blocks until it closes.
    QMenu menu(&view);
    Fill(&menu, buttonCommand, &view.GetDocument());
    // The window is activated before the menu opens, for a press that came while it was inactive.
    if (!view.window()->isActiveWindow()) {
        view.window()->activateWindow();
    }
    const QAction* chosen = menu.exec(DropDownMenuCorner(view, *button));
    // exec returns null when the menu closes without a choice, and then nothing is applied.
    if (chosen) {
        Apply(chosen->property("commandId").toInt());
    }
}

bool OptionsMenus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) {
        return false;
    }
    auto* button = qobject_cast<QToolButton*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    // A watched object that is not a tool button, a press with another mouse button, or a press
    // outside the arrow goes on to the button as an ordinary click.
    if (!button || press->button() != Qt::LeftButton ||
        !DropDownArrowRect(*button).contains(press->position().toPoint())) {
        return false;
    }
    // The arrow opens the options menu instead of the button's own (empty) menu.
    OnDropDown(button->defaultAction()->property("commandId").toInt());
    return true;
}

void OptionsMenus::Fill(QMenu* menu, int buttonCommand, const Drive* drive) {
    using namespace OptionText;
    // On exFAT a greyed item's tooltip says why it is greyed (elsewhere the items have none:
    // a tooltip would only repeat their text).
    menu->setToolTipsVisible(drive && !VolumeHasShortNames(*drive));
    switch (buttonCommand) {
    case ID_FOLDER_SORT: {
        // Each radio group is parented to the menu holding its items, so it is deleted with that
        // menu and keeps its items mutually exclusive.
        auto* key = new QActionGroup(menu);
        AddOptionItem(menu, ID_SORT_SHORT_NAMES, kShortNameSort, key);
        AddOptionItem(menu, ID_SORT_LONG_NAMES, kLongNameSort, key);
        menu->addSeparator();
        QMenu* order = menu->addMenu(QString::fromUtf8(kOrder));
        auto* direction = new QActionGroup(order);
        AddOptionItem(order, ID_ORDER_ASCENDING, kAscending, direction);
        AddOptionItem(order, ID_ORDER_DESCENDING, kDescending, direction);
        QMenu* folders = menu->addMenu(QString::fromUtf8(kDirectories));
        auto* placement = new QActionGroup(folders);
        AddOptionItem(folders, ID_FOLDERS_BEFORE, kBeforeFiles, placement);
        AddOptionItem(folders, ID_FOLDERS_AFTER, kAfterFiles, placement);
        AddOptionItem(folders, ID_FOLDERS_MIXED, kMixedWithFiles, placement);
        menu->addSeparator();
        AddOptionItem(menu, ID_SORT_SUBDIRECTORIES, kSubdirectories);
        AddOrderItems(menu);
        break;
    }
    case ID_FOLDER_SAVE:
        AddOptionItem(menu, ID_SAVE_SUBDIRECTORIES, kSubdirectories);
        break;
    case ID_PLAYLIST_MODE:
        AddOptionItem(menu, ID_PLAYLIST_MODE, kPlaylistMode);
        AddOptionItem(menu, ID_PLAYLIST_UPDATE_SFN, kUpdateSfn);
        AddOptionItem(menu, ID_PLAYLIST_AUTO_SAVE, kAutoSave);
        menu->addAction(QString::fromUtf8(kExtensions))
            ->setProperty("commandId", ID_PLAYLIST_EXTENSIONS);
        break;
    // An unknown button leaves the menu empty and sets no states.
    default:
        return;
    }
    UpdateStates(menu, drive);
}

void OptionsMenus::UpdateStates(QMenu* menu, const Drive* drive) {
    const bool mixed = Settings::FoldersMixed();
    const bool after = !Settings::FoldersFirst();
    // On exFAT a stored short-name sort sorts by long names, and the marks say so.
    const bool shortNames = !drive || VolumeHasShortNames(*drive);
    const bool longSort = Settings::SortMethod() || !shortNames;
    // Playlist mode shows as off on a volume without short names even when the setting is on, and
    // auto-save is greyed then too.
    const bool playlist = Settings::PlaylistMode() && shortNames;
    // findChildren searches recursively, so the items of the Order, Directories and Sort by
    // sub-menus are reached as well.
    for (QAction* action : menu->findChildren<QAction*>()) {
        const int command = action->property("commandId").toInt();
        // Order items are set by UpdateOrderItem and skip the switch.
        if (UpdateOrderItem(action, command)) {
            continue;
        }
        switch (command) {
        case ID_SORT_SHORT_NAMES:
            action->setChecked(!longSort);
            action->setEnabled(shortNames);
            action->setToolTip(shortNames ? QString()
                                          : QString::fromUtf8(ExfatText::kNoShortNameSort));
            break;
        case ID_SORT_LONG_NAMES:
            action->setChecked(longSort);
            break;
        case ID_ORDER_ASCENDING:
            action->setChecked(Settings::Ascending());
            break;
        case ID_ORDER_DESCENDING:
            action->setChecked(!Settings::Ascending());
            break;
        // Before and After are checked only when folders are not mixed, so exactly one of the
        // three placement items is checked.
        case ID_FOLDERS_BEFORE:
            action->setChecked(!mixed && !after);
            break;
        case ID_FOLDERS_AFTER:
            action->setChecked(!mixed && after);
            break;
        case ID_FOLDERS_MIXED:
            action->setChecked(mixed);
            break;
        case ID_SORT_SUBDIRECTORIES:
            action->setChecked(Settings::SortRecursive());
            break;
        case ID_SAVE_SUBDIRECTORIES:
            action->setChecked(Settings::SaveRecursive());
            break;
        case ID_PLAYLIST_MODE:
            action->setChecked(playlist);
            action->setEnabled(shortNames);
            action->setToolTip(shortNames ? QString()
                                          : QString::fromUtf8(ExfatText::kNoPlaylistMode));
            break;
        case ID_PLAYLIST_UPDATE_SFN:
            // Shows the setting; nothing to choose.
            action->setChecked(Settings::PlaylistGenSFN());
            action->setEnabled(false);
            break;
        case ID_PLAYLIST_AUTO_SAVE:
            action->setChecked(Settings::AutoSave());
            action->setEnabled(playlist);
            break;
        default:
            break;
        }
    }
}

void OptionsMenus::Apply(int command) {
    // Order commands are handled entirely by ApplyOrderCommand and do not reselect comparators
    // here.
    if (ApplyOrderCommand(command)) {
        return;
    }
    // Checked against the open document's volume: a short-name sort is refused on a volume without
    // short names, with a message, and nothing changes.
    if (command == ID_SORT_SHORT_NAMES && !VolumeHasShortNames(view.GetDocument())) {
        GetUiServices().ShowMessage(ExfatText::kNoShortNameSort, MessageIcon::Information,
                                    MessageButtons::Ok);
        return;
    }
    // The first switch covers the settings that pick comparators; for those, SelectComparators
    // runs and the second switch is skipped.
    bool sortChanged = true;
    switch (command) {
    case ID_SORT_SHORT_NAMES:
    case ID_SORT_LONG_NAMES:
        Settings::SetSortMethod(command == ID_SORT_LONG_NAMES);
        view.UpdateSortButtonImage();
        break;
    case ID_ORDER_ASCENDING:
    case ID_ORDER_DESCENDING:
        Settings::SetAscending(command == ID_ORDER_ASCENDING);
        break;
    case ID_FOLDERS_BEFORE:
    case ID_FOLDERS_AFTER:
        Settings::SetFoldersFirst(command == ID_FOLDERS_BEFORE);
        // Choosing Before or After clears mixed, since mixed would otherwise override the choice.
        Settings::SetFoldersMixed(false);
        break;
    case ID_FOLDERS_MIXED:
        Settings::SetFoldersMixed(true);
        break;
    default:
        sortChanged = false;
        break;
    }
    if (sortChanged) {
        SelectComparators();
        return;
    }
    switch (command) {
    case ID_SORT_SUBDIRECTORIES:
        Settings::SetSortRecursive(!Settings::SortRecursive());
        break;
    case ID_SAVE_SUBDIRECTORIES:
        Settings::SetSaveRecursive(!Settings::SaveRecursive());
        break;
    case ID_PLAYLIST_MODE:
        view.OnPlaylistMode();
        break;
    case ID_PLAYLIST_AUTO_SAVE:
        // Auto-save toggles only while playlist mode is active; otherwise the command does
        // nothing, as its greyed item suggests.
        if (PlaylistModeActive(view.GetDocument())) {
            Settings::SetAutoSave(!Settings::AutoSave());
        }
        break;
    case ID_PLAYLIST_EXTENSIONS:
        view.OnPlaylistExtensions();
        break;
    default:
        break;
    }
}
