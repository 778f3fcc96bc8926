// A popup menu whose items draw themselves: a text with an optional icon in a column on
// the left. Each item's action carries a 16-bit key (QAction::data) that names its entry.
#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class FlatMenuStyle;

struct MenuEntry {
    QString entryText;
    int iconWidth = 0;
    int iconHeight = 0;
    std::optional<QIcon> entryIcon;
};

class FlatMenu {
public:
    explicit FlatMenu(QWidget* ownerWindow);
    ~FlatMenu();
    FlatMenu(const FlatMenu&) = delete;
    FlatMenu& operator=(const FlatMenu&) = delete;

    // The platform menu; its items are drawn and measured by this object.
    QMenu* Menu() const { return menu; }

    // Appends an item that shows the entry of key and triggers commandId; the action's
    // "commandId" property holds the command, its data the key.
    QAction* AppendItem(uint32_t commandId, uint16_t key);

    // Sets an entry's label and icon. iconId 0: no icon. width/height 0: the icon's own size.
    // Returns false when the icon cannot be loaded (the label is kept, without an icon).
    bool SetEntry(uint16_t key, const QString& label, int iconId, int width, int height);
    // The same with an icon file or resource path instead of a number.
    bool SetEntry(uint16_t key, const QString& label, const QString& iconPath, int width,
                  int height);

    // Measure and draw requests for an item (the action's data names the entry).
    // MeasureItem leaves size unchanged when no entry has the key.
    void MeasureItem(const QAction* action, QSize& size) const;
    void DrawItem(QPainter* dc, const QRect& rect, const QAction* action, bool selected) const;

    const MenuEntry* Entry(uint16_t key) const;

    const QFont* menuFont = nullptr;
    int maxIconWidth = 0;
    int maxIconHeight = 0;
    QPointer<QWidget> ownerWindow;

private:
    // The items' font: menuFont, else the owner window's, else the application's.
    QFont ItemFont() const;

    QHash<uint16_t, MenuEntry> menuEntries;
    std::unique_ptr<FlatMenuStyle> style;
    QPointer<QMenu> menu;
};
