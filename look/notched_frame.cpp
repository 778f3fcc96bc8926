#include "look/notched_frame.h"

#include <QPainter>

namespace {

// A pen position that draws axis-aligned segments pixel by pixel, leaving out each
// segment's end point.
class LinePath {
public:
    LinePath(QPainter& dc, const QPen& pen, int x, int y)
        : dc(dc), color(pen.color()), dotted(!pen.dashPattern().isEmpty()), x(x), y(y) {}

    void LineTo(int toX, int toY) {
        int stepX = toX > x ? 1 : (toX < x ? -1 : 0);
        int stepY = toY > y ? 1 : (toY < y ? -1 : 0);
        if (stepX != 0 && stepY != 0) {
            // Only straight segments are ever drawn; a diagonal one is drawn as an L.
            LineTo(toX, y);
            LineTo(toX, toY);
            return;
        }
        while (x != toX || y != toY) {
            if (!dotted || pixelCount % 2 == 0) {
                dc.fillRect(x, y, 1, 1, color);
            }
            ++pixelCount;
            x += stepX;
            y += stepY;
        }
    }

private:
    QPainter& dc;
    QColor color;
    bool dotted;
    int x;
    int y;
    int pixelCount = 0;
};

} // namespace

void DrawNotchedFrame(QPainter& dc, const QRect& rect, int a, int b, const QPen& lightPen,
                      const QPen& darkPen) {
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.left() + rect.width();
    const int bottom = rect.top() + rect.height();

    LinePath light(dc, lightPen, l, bottom - 1);
    light.LineTo(l, t + b);
    light.LineTo(l + a, t + b);
    light.LineTo(l + a, t);
    light.LineTo(r - 1, t);

    LinePath dark(dc, darkPen, l, bottom - 1);
    dark.LineTo(r - a - 1, bottom - 1);
    dark.LineTo(r - a - 1, bottom - b - 1);
    dark.LineTo(r - 1, bottom - b - 1);
    dark.LineTo(r - 1, t - 1);
}
