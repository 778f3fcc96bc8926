// The options menus of the toolbar's drop-down buttons: Sort (menu 135), Save (136) and
// Playlist (139). Each is made when its arrow is pressed, its check marks and greyed states
// taken from the settings, and a chosen item changes its setting at once; sort options take
// effect at the next Sort.
#pragma once

#include <QObject>

class CRavelinView;
class Drive;
class QAction;
class QMenu;
class QToolBar;

class OptionsMenus : public QObject {
    Q_OBJECT
public:
    explicit OptionsMenus(CRavelinView& view);

    // Takes over the drop-down arrows of the toolbar's Sort, Save and Playlist buttons.
    void Attach(QToolBar* toolbar);
    // The arrow of a button (32777, 32778 or 106): shows its menu below the button and applies
    // the chosen item. Nothing happens without an open volume.
    void OnDropDown(int buttonCommand);
    // Fills menu with the options menu of a button and sets its marks and states. With an
    // exFAT volume (drive) the short-name items are greyed and say why.
    static void Fill(QMenu* menu, int buttonCommand, const Drive* drive = nullptr);
    // Sets the check marks and greyed states of every option item under menu.
    static void UpdateStates(QMenu* menu, const Drive* drive = nullptr);
    // Applies a chosen option command.
    void Apply(int command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CRavelinView& view;
};
