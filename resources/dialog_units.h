// Dialog templates are measured in dialog units: a quarter of the font's average character
// width horizontally and an eighth of its height vertically.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>

class QDialog;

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

// The frame of a fixed-size dialog: caption, a title bar with the system menu and a close box,
// "Tahoma" 8 points, width x height dialog units and the small icon (none when null). Returns
// the dialog units of that font, for placing the controls.
DialogUnits SetUpFixedDialog(QDialog& dialog, const QString& caption, int width, int height,
                             const QIcon& smallIcon);
