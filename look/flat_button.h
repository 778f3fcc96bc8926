// A push button drawn in the flat look: face colour, notched frame, dotted focus frame and
// an embossed caption.
#pragma once

#include <QPushButton>

class ColorTheme;

class FlatButton : public QPushButton {
    Q_OBJECT
public:
    // The state that decides the pens and text colours.
    struct State {
        bool enabled = true;
        bool pushed = false;
        bool focused = false;
    };

    explicit FlatButton(const ColorTheme& theme, QWidget* parent = nullptr);
    FlatButton(const ColorTheme& theme, const QString& text, QWidget* parent = nullptr);

    // Draws the button in its current state into dc on rect.
    void DrawFlatButton(QPainter& dc, const QRect& rect) const;
    // Draws a button with the given caption and state.
    static void DrawFlatButton(QPainter& dc, const QRect& rect, const ColorTheme& theme,
                               const QString& text, State state, int inset = 3);

    // Size of the corner notches and the horizontal margin of the caption.
    int inset = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ColorTheme& colorTheme;
};
