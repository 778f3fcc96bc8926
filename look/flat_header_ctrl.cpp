/*
 * Paints every visible section of a horizontal header itself: the viewport is filled with the
 * theme's face brush, each section gets a notched frame sized by NotchSize, and its title is drawn
 * clipped between the notches. A section reads as pushed when bit 0 of the model's Qt::UserRole
 * header data is set, which swaps the light and dark pens so the frame looks sunken.
 */
#include "look/flat_header_ctrl.h"

#include "look/color_theme.h"
#include "look/notched_frame.h"

#include <QFontMetrics>
#include <QPainter>

FlatHeaderCtrl::FlatHeaderCtrl(const ColorTheme& theme, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), headerFont(theme.themeFont), colorTheme(theme) {
    // The size is set on a copy of the theme font, so the theme's own font keeps its size.
    headerFont.setPixelSize(13);
    setFont(headerFont);
}

int FlatHeaderCtrl::NotchSize(int width) {
    // Example: a 40-pixel section gives 2, a 100-pixel one gives 5, which is capped to 3.
    int notch = width * 5 / 100;
    return notch > 3 ? 3 : notch;
}

void FlatHeaderCtrl::paintEvent(QPaintEvent*) {
    QPainter dc(viewport());
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setFont(headerFont);
    dc.setBackgroundMode(Qt::TransparentMode);
    dc.fillRect(viewport()->rect(), colorTheme.faceBrush);

    const QFontMetrics metrics(headerFont);
    const int height = viewport()->height();
    for (int section = 0; section < count(); ++section) {
        if (isSectionHidden(section)) {
            continue;
        }
        const QRect item(sectionViewportPosition(section), 0, sectionSize(section), height);
        const int w = item.width();
        const int c = NotchSize(w);
        const QString title =
            model() ? model()->headerData(section, orientation()).toString().left(255) : QString();
        const bool pressed =
            model() && (model()->headerData(section, orientation(), Qt::UserRole).toInt() & 1);
        DrawNotchedFrame(dc, item, c, c, pressed ? colorTheme.shadowPen : colorTheme.highlightPen,
                         pressed ? colorTheme.highlightPen : colorTheme.shadowPen);
        // Sections of 8 pixels or less get only the frame and no title.
        if (w > 8) {
            const QRect textRect = item.adjusted(c + 1, 0, -(c + 1), 0);
            const int textWidth = metrics.horizontalAdvance(title);
            const int y = item.top() + (item.height() - metrics.height()) / 2;
            int x = textRect.left();
            const int g = (textRect.width() - textWidth) / 2;
            // Centres only when the title fits. Width 100 and title 60 give g = 20, and x moves by
            // 20. A 140-pixel title gives g = -20, fails the test, and starts at the left edge,
            // cut by the clip.
            if (textRect.width() - g >= textWidth) {
                x += g;
            }
            dc.save();
            dc.setClipRect(textRect);
            dc.setPen(colorTheme.textColor);
            dc.drawText(QPoint(x, y + metrics.ascent()), title);
            dc.restore();
        }
    }
}
