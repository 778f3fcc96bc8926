// The thin frame of the flat look: light top and left edges, dark bottom and right edges,
// with the top-left and bottom-right corners cut by a small square notch.
#pragma once

#include <QPen>
#include <QRect>

class QPainter;

// rect: left, top, right and bottom with right and bottom exclusive (QRect's left(), top(),
// left() + width(), top() + height()). a and b: the notch's width and height.
// Lines behave like the classic line primitive: each segment leaves out its end point.
// A pen with a dash pattern draws one pixel on, one pixel off along its whole path.
// The painter's pen is left as it was.
void DrawNotchedFrame(QPainter& dc, const QRect& rect, int a, int b, const QPen& lightPen,
                      const QPen& darkPen);
