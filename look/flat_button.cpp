/*
 * Paints a push button in the flat look. The member DrawFlatButton turns the widget's enabled,
 * down, checked and focus state into a State. It passes that, with its theme, to the static
 * DrawFlatButton, which paints a notched frame, an inner focus frame when focused, and shadowed
 * text. The static form needs no widget, so any painter can draw the same button.
 */
#include "look/flat_button.h"

#include "look/color_theme.h"
#include "look/notched_frame.h"

#include <QFontMetrics>
#include <QPainter>

FlatButton::FlatButton(const ColorTheme& theme, QWidget* parent)
    : QPushButton(parent), colorTheme(theme) {
    setFont(theme.themeFont);
}

FlatButton::FlatButton(const ColorTheme& theme, const QString& text, QWidget* parent)
    : QPushButton(text, parent), colorTheme(theme) {
    setFont(theme.themeFont);
}

void FlatButton::DrawFlatButton(QPainter& dc, const QRect& rect) const {
    State state;
    state.enabled = isEnabled();
    // A checked toggle button is drawn pushed, like one held down.
    state.pushed = isDown() || (isCheckable() && isChecked());
    state.focused = hasFocus();
    FlatButton::DrawFlatButton(dc, rect, colorTheme, text(), state, inset);
}

void FlatButton::DrawFlatButton(QPainter& dc, const QRect& rect, const ColorTheme& theme,
                                const QString& text, State state, int inset) {
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.fillRect(rect, theme.faceBrush);
    dc.setBackgroundMode(Qt::TransparentMode);

    const QPen* light;
    const QPen* dark;
    const QPen* focusLight;
    const QPen* focusDark;
    QColor textColor;
    QColor offsetColor;
    if (state.enabled) {
        // Pushing swaps the light and dark pens, so the frame looks sunken; the focus pens swap
        // too.
        light = state.pushed ? &theme.shadowPen : &theme.highlightPen;
        dark = state.pushed ? &theme.highlightPen : &theme.shadowPen;
        focusLight = state.pushed ? &theme.focusPurplePen : &theme.focusBluePen;
        focusDark = state.pushed ? &theme.focusBluePen : &theme.focusPurplePen;
        textColor = theme.textColor;
        offsetColor = theme.faceColor;
    } else {
        // Disabled buttons use the soft pens, and their focus pens never swap.
        light = state.pushed ? &theme.softShadowPen : &theme.softHighlightPen;
        dark = state.pushed ? &theme.softHighlightPen : &theme.softShadowPen;
        focusLight = &theme.focusPurplePen;
        focusDark = &theme.focusBluePen;
        textColor = state.pushed ? theme.softHighlightColor : theme.grayTextColor;
        offsetColor = state.pushed ? theme.grayTextColor : theme.softHighlightColor;
    }

    DrawNotchedFrame(dc, rect, inset, inset, *light, *dark);
    if (state.focused) {
        // The focus frame sits two pixels inside the outer frame.
        DrawNotchedFrame(dc, rect.adjusted(2, 2, -2, -2), inset, inset, *focusLight, *focusDark);
    }

    dc.setFont(theme.themeFont);
    const QFontMetrics metrics(theme.themeFont);
    const QRect textRect = rect.adjusted(inset + 1, 0, -(inset + 1), 0);
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    int x = rect.left() + inset + 1;
    const int y = rect.top() + (rect.height() - textHeight) / 2;
    // Holds when the text fits textRect (up to rounding). Width 60 with text 40 gives 50 >= 40, so
    // x moves 10 right; text 80 gives 70 < 80, so it stays left and is clipped.
    if ((textRect.width() + textWidth) / 2 >= textWidth) {
        x += (textRect.width() - textWidth) / 2;
    }

    dc.setClipRect(textRect, Qt::IntersectClip);
    // The offset copy goes first, one pixel down and right, so the text lies over it.
    dc.setPen(offsetColor);
    dc.drawText(QPoint(x + 1, y + 1 + metrics.ascent()), text);
    dc.setPen(textColor);
    dc.drawText(QPoint(x, y + metrics.ascent()), text);
    dc.restore();
}

void FlatButton::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    DrawFlatButton(dc, rect());
}
