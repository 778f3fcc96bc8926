/*
 * Converts dialog-unit coordinates to pixels from one font's metrics. SetUpFixedDialog sets a
 * dialog's frame, font and fixed size, then returns the same units for placing its controls.
 */
#include "resources/dialog_units.h"

#include <QDialog>
#include <QFontMetrics>

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width of the Latin letters, rounded, as the classic dialog manager takes it.
    const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // 52 letters divided by 26 is twice the average width, and (x + 1) / 2 rounds it. For example,
    // an advance of 364 px gives 14, then 7 px.
    baseWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    baseHeight = metrics.height();
    if (baseWidth <= 0)
        baseWidth = 1;
    if (baseHeight <= 0)
        baseHeight = 1;
}

int DialogUnits::X(int units) const {
    // Integer division truncates: with a baseWidth of 7, X(10) is 70 / 4 = 17 px.
    return units * baseWidth / 4;
}
int DialogUnits::Y(int units) const {
    return units * baseHeight / 8;
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

QSize DialogUnits::Size(int width, int height) const {
    return QSize(X(width), Y(height));
}

DialogUnits SetUpFixedDialog(QDialog& dialog, const QString& caption, int width, int height,
                             const QIcon& smallIcon) {
    dialog.setWindowTitle(caption);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font("Tahoma");
    font.setPointSize(8);
    dialog.setFont(font);
    const DialogUnits units(font);
    // Sized with the units of the same font the dialog now uses, so the returned units place its
    // controls consistently.
    dialog.setFixedSize(units.Size(width, height));
    if (!smallIcon.isNull())
        dialog.setWindowIcon(smallIcon);
    return units;
}
