// The entry list's column header in the flat look: every section in a notched frame whose
// notch grows with the section's width, every title that fits centred.
#pragma once

#include <QFont>
#include <QHeaderView>

class ColorTheme;

class FlatHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit FlatHeaderCtrl(const ColorTheme& theme, QWidget* parent = nullptr);

    // The notch of a section w pixels wide: w * 5 / 100, at most 3.
    static int NotchSize(int width);

    // The header's own font (Tahoma, 13 pixels).
    QFont headerFont;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ColorTheme& colorTheme;
};
