// Dialog templates are measured in dialog units: a quarter of the font's average character
// width horizontally and an eighth of its height vertically.
#pragma once

#include <QFont>
#include <QRect>

struct DialogUnits {
    explicit DialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    // A template rectangle (x, y, width, height in dialog units) in pixels.
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    int baseWidth;
    int baseHeight;
};
