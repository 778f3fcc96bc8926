// A thin bar that the user drags to move the border between two panes. It draws a sunken
// groove, shows a bar-sized rectangle following the mouse while dragged, and tells its
// parent where the button was released.
#pragma once

#include <QPoint>
#include <QWidget>

// Style bit of Create: the bar stands vertically and moves left and right.
inline constexpr uint32_t kSplitterVertical = 1;

// The click notification sent to the parent when the mouse button is released.
struct SplitterClick {
    QWidget* sender = nullptr;
    int controlId = 0;
    int code = -2; // click
    QPoint point;  // in the parent's client coordinates
};

Q_DECLARE_METATYPE(SplitterClick)

class FlatSplitter : public QWidget {
    Q_OBJECT
public:
    FlatSplitter() = default;

    // Creates the bar as a child of parent; bit 0 of style marks a vertical bar.
    bool Create(const QString& windowName, uint32_t style, const QRect& rect, QWidget* parent,
                int controlId);

    bool isHorizontal = true;
    bool tracking = false;
    int trackX = 0;
    int trackY = 0;

Q_SIGNALS:
    void Clicked(const SplitterClick& click);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Track(const QPoint& point);

    // The drag feedback over the parent: a rectangle of the bar's size.
    QWidget* feedback = nullptr;
};
