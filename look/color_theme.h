// Colours, pens, brush and font of the flat look, built once from the palette of the moment.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPen>

// p % of colour a with (100 - p) % of colour b, per channel, each quotient truncated.
QColor BlendColors(int percent, const QColor& a, const QColor& b);

class ColorTheme {
public:
    static constexpr int kBlendPercent = 56;

    // Built from the application palette (the system colours of that moment).
    ColorTheme();
    // Built from the given palette (tests).
    explicit ColorTheme(const QPalette& palette);
    virtual ~ColorTheme() = default;

    QColor faceColor;
    QColor textColor;
    QColor grayTextColor;
    QColor focusBlueColor;
    QColor focusPurpleColor;
    QColor highlightColor;
    QColor shadowColor;
    QColor softHighlightColor;
    QColor softShadowColor;
    QFont themeFont;
    // The platform's menu font (what the desktop's menus are drawn in).
    QFont menuFont;
    QPen highlightPen;
    QPen shadowPen;
    QPen softHighlightPen;
    QPen softShadowPen;
    QPen focusBluePen;
    QPen focusPurplePen;
    QBrush faceBrush;
};
