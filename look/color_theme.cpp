/*
 * Builds the colours, pens, brush and fonts of the flat look from one palette. Soft and focus
 * colours are blends of a base colour with the face colour. Every pen is a one-pixel cosmetic pen
 * over one of them.
 */
#include "look/color_theme.h"

#include <QApplication>

namespace {

QPen SolidPen(const QColor& color) {
    QPen pen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Cosmetic keeps the line one pixel wide under any painter scale.
    pen.setCosmetic(true);
    return pen;
}

QPen DottedPen(const QColor& color) {
    QPen pen(color, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    // One pixel on, one off: the classic dotted focus line.
    pen.setDashPattern({1.0, 1.0});
    return pen;
}

} // namespace

QColor BlendColors(int percent, const QColor& a, const QColor& b) {
    auto channel = [percent](int x, int y) {
        // Each term is truncated on its own: at 56 %, blending 255 with 255 gives 142 + 112 = 254,
        // not 255.
        return percent * x / 100 + (100 - percent) * y / 100;
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

ColorTheme::ColorTheme() : ColorTheme(QApplication::palette()) {}

// Members initialise in declaration order, so the soft colours, pens and brush, declared after the
// base colours, can read them here.
ColorTheme::ColorTheme(const QPalette& palette)
    : faceColor(palette.color(QPalette::Active, QPalette::Button)),
      textColor(palette.color(QPalette::Active, QPalette::ButtonText)),
      grayTextColor(palette.color(QPalette::Disabled, QPalette::ButtonText)),
      focusBlueColor(0, 0, 160), focusPurpleColor(60, 0, 110),
      highlightColor(palette.color(QPalette::Active, QPalette::Light)),
      shadowColor(palette.color(QPalette::Active, QPalette::Dark)),
      softHighlightColor(BlendColors(kBlendPercent, highlightColor, faceColor)),
      softShadowColor(BlendColors(kBlendPercent, shadowColor, faceColor)),
      highlightPen(SolidPen(highlightColor)), shadowPen(SolidPen(shadowColor)),
      softHighlightPen(SolidPen(softHighlightColor)), softShadowPen(SolidPen(softShadowColor)),
      focusBluePen(DottedPen(BlendColors(kBlendPercent, focusBlueColor, faceColor))),
      focusPurplePen(DottedPen(BlendColors(kBlendPercent, focusPurpleColor, faceColor))),
      menuFont(QApplication::font("QMenu")), faceBrush(faceColor) {
    // themeFont has no initialiser, so it starts as a default font and is given its fixed family
    // and size here.
    themeFont.setFamily("Tahoma");
    themeFont.setPixelSize(11);
    themeFont.setWeight(QFont::Normal);
    themeFont.setStyleStrategy(QFont::PreferQuality);
}
