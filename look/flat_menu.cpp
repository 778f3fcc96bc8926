/*
 * Lets a QMenu's items be measured and painted by a FlatMenu. FlatPopupMenu notes the action whose
 * style option it just prepared. FlatMenuStyle, installed as the menu's style, reads that action
 * back in sizeFromContents and drawControl and hands it to FlatMenu::MeasureItem and DrawItem,
 * which look its entry up by the 16-bit key in the action's data. SetEntry fills the entries and
 * keeps the widest and tallest icon size; those maxima fix the icon column's width and the minimum
 * row height for every item.
 */
#include "look/flat_menu.h"

#include "look/icons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

// The platform menu: remembers the action whose style option it prepared last, which is
// the action the style is asked to measure or draw next.
class FlatPopupMenu : public QMenu {
public:
    using QMenu::QMenu;
    // Mutable because initStyleOption is const. It is the only link from a style call back to its
    // action, so measuring and drawing rely on each item's option being prepared just before the
    // style is asked about that item.
    mutable const QAction* currentAction = nullptr;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        currentAction = action;
    }
};

// Routes the menu's item measuring and drawing to its FlatMenu and removes the frame and
// margins around the items, so an item is exactly as large as its entry asks.
class FlatMenuStyle : public QProxyStyle {
public:
    explicit FlatMenuStyle(const FlatMenu& owner) : QProxyStyle(), owner(owner) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            if (const QAction* action = ActionOf(option, widget)) {
                QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
                owner.MeasureItem(action, result);
                return result;
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem) {
            const QAction* action = ActionOf(option, widget);
            // Items whose key has no entry are drawn by the base style, as are all other elements.
            if (action && owner.Entry(static_cast<uint16_t>(action->data().toUInt()))) {
                const bool selected = option->state & State_Selected;
                owner.DrawItem(painter, option->rect, action, selected);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        // With zero frame and margins, the menu's size is just the sum of the item sizes
        // MeasureItem returns.
        case PM_MenuPanelWidth:
        case PM_MenuHMargin:
        case PM_MenuVMargin:
        case PM_MenuDesktopFrameWidth:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

private:
    static const QAction* ActionOf(const QStyleOption*, const QWidget* widget) {
        const auto* menu = dynamic_cast<const FlatPopupMenu*>(widget);
        return menu ? menu->currentAction : nullptr;
    }

    const FlatMenu& owner;
};

FlatMenu::FlatMenu(QWidget* owner)
    : ownerWindow(owner), style(std::make_unique<FlatMenuStyle>(*this)),
      menu(new FlatPopupMenu(owner)) {
    // The style is owned by the unique_ptr, not by the menu. It is declared before menu, so it is
    // built first. It is destroyed after the destructor body has deleted the menu, so the menu
    // never points to a dead style.
    menu->setStyle(style.get());
}

FlatMenu::~FlatMenu() {
    // menu is a QPointer: if the owner window has already destroyed its child menu, it is null and
    // the delete does nothing.
    delete menu;
}

QAction* FlatMenu::AppendItem(uint32_t commandId, uint16_t key) {
    QAction* action = menu->addAction(QString::number(key));
    action->setData(static_cast<uint>(key));
    action->setProperty("commandId", static_cast<uint>(commandId));
    return action;
}

const MenuEntry* FlatMenu::Entry(uint16_t key) const {
    auto it = menuEntries.constFind(key);
    return it == menuEntries.constEnd() ? nullptr : &it.value();
}

bool FlatMenu::SetEntry(uint16_t key, const QString& label, int iconId, int width, int height) {
    return SetEntry(key, label, iconId == 0 ? QString() : IconPath(iconId), width, height);
}

bool FlatMenu::SetEntry(uint16_t key, const QString& label, const QString& iconPath, int width,
                        int height) {
    // operator[] creates the entry when the key is new, so the label is stored even when the icon
    // load below fails.
    MenuEntry& entry = menuEntries[key];
    entry.entryText = label;
    // Every non-separator action sharing the key gets the label, so one entry can back several
    // items.
    for (QAction* action : menu->actions()) {
        if (action->data().toUInt() == key && !action->isSeparator()) {
            action->setText(label);
        }
    }
    // The old icon is dropped first, so a failed load leaves the entry without an icon rather than
    // with the previous one.
    entry.entryIcon.reset();
    entry.iconWidth = 0;
    entry.iconHeight = 0;
    if (iconPath.isEmpty()) {
        return true;
    }
    QImageReader reader(iconPath);
    const QSize natural = reader.size();
    if (!reader.canRead() || !natural.isValid()) {
        return false;
    }
    // A single 0 does not select the natural size; only width and height both being 0 does.
    const QSize size = (width != 0 || height != 0) ? QSize(width, height) : natural;
    reader.setScaledSize(size);
    const QImage image = reader.read();
    if (image.isNull()) {
        return false;
    }
    entry.entryIcon = QIcon(QPixmap::fromImage(image));
    entry.iconWidth = size.width();
    entry.iconHeight = size.height();
    // The maxima only grow: replacing or dropping an icon never narrows the icon column.
    maxIconWidth = std::max(maxIconWidth, entry.iconWidth);
    maxIconHeight = std::max(maxIconHeight, entry.iconHeight);
    return true;
}

QFont FlatMenu::ItemFont() const {
    if (menuFont) {
        return *menuFont;
    }
    return ownerWindow ? ownerWindow->font() : QApplication::font();
}

void FlatMenu::MeasureItem(const QAction* action, QSize& size) const {
    const MenuEntry* entry = Entry(static_cast<uint16_t>(action->data().toUInt()));
    if (!entry) {
        return;
    }
    const QFont font = ItemFont();
    const QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(entry->entryText);
    if (maxIconWidth > 0) {
        width += maxIconWidth + 6;
    }
    // Example: text 80 pixels wide, widest icon 16, font height 15 and tallest icon 16 give a
    // width of 80 + 16 + 6 = 102 and a height of max(17, 18) = 18. With no icons at all, the width
    // is the text alone.
    const int height = std::max(metrics.height() + 2, maxIconHeight + 2);
    size = QSize(width, height);
}

void FlatMenu::DrawItem(QPainter* dc, const QRect& rect, const QAction* action,
                        bool selected) const {
    if (!dc) {
        return;
    }
    const MenuEntry* entry = Entry(static_cast<uint16_t>(action->data().toUInt()));
    if (!entry) {
        return;
    }
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    const QFont font = ItemFont();
    dc->setFont(font);
    const QPalette palette = QApplication::palette();
    const QColor menuColor = palette.color(QPalette::Window);
    const QColor background = selected ? palette.color(QPalette::Highlight) : menuColor;
    const QColor foreground =
        selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::WindowText);

    // The icon column is maxIconWidth + 2 wide. With left 0 and icons 16 wide, split is 18 and the
    // column covers x 0 to 17. Its one-pixel frame leaves exactly 16 inside, and the text starts
    // at 18 plus a 3-pixel gap.
    const int split = rect.left() + maxIconWidth + 2;
    QRect iconColumn(QPoint(rect.left(), rect.top()), QPoint(split - 1, rect.bottom()));
    QRect textPart(QPoint(split, rect.top()), rect.bottomRight());

    dc->fillRect(textPart, background);
    textPart.setLeft(textPart.left() + 3);

    if (!entry->entryText.isEmpty()) {
        const QFontMetrics metrics(font);
        int y = textPart.top();
        // The text is centred vertically only when the font is shorter than the row; otherwise it
        // starts at the top and is clipped.
        if (metrics.height() < textPart.height()) {
            y += (textPart.height() - metrics.height()) / 2;
        }
        dc->setClipRect(textPart);
        dc->setPen(foreground);
        dc->drawText(QPoint(textPart.left(), y + metrics.ascent()), entry->entryText);
        dc->setClipping(false);
    }

    if (entry->entryIcon) {
        // When unselected, both edges take the menu colour, so the raised frame shows only on the
        // selected item.
        const QColor lightEdge = selected ? palette.color(QPalette::Light) : menuColor;
        const QColor darkEdge = selected ? palette.color(QPalette::Dark) : menuColor;
        // Raised frame: light top and left, dark bottom and right.
        dc->fillRect(iconColumn.left(), iconColumn.top(), iconColumn.width(), 1, lightEdge);
        dc->fillRect(iconColumn.left(), iconColumn.top(), 1, iconColumn.height(), lightEdge);
        dc->fillRect(iconColumn.left(), iconColumn.bottom(), iconColumn.width(), 1, darkEdge);
        dc->fillRect(iconColumn.right(), iconColumn.top(), 1, iconColumn.height(), darkEdge);
        const QRect inner = iconColumn.adjusted(1, 1, -1, -1);
        dc->fillRect(inner, menuColor);
        QPoint at = inner.topLeft();
        if (entry->iconWidth < inner.width()) {
            at.rx() += (inner.width() - entry->iconWidth) / 2;
        }
        if (entry->iconHeight < inner.height()) {
            at.ry() += (inner.height() - entry->iconHeight) / 2;
        }
        dc->drawPixmap(at, entry->entryIcon->pixmap(QSize(entry->iconWidth, entry->iconHeight)));
    } else {
        // Without an icon the column takes the row's background, so a selected row is highlighted
        // across its full width.
        dc->fillRect(iconColumn, background);
    }
    dc->restore();
}
