/*
 * A bar widget that the user drags to move a pane border. A left press starts tracking. Each move
 * places a bar-sized feedback rectangle over the parent at the mouse's offset. The release hides
 * that rectangle and emits Clicked with the release point in parent coordinates. While tracking,
 * the bar also paints itself in the track colour.
 */
#include "look/flat_splitter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

const QColor kTrackColor(128, 150, 227);

// The rectangle that follows the mouse over the parent while a bar is dragged.
class DragFeedback : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        dc.fillRect(rect(), kTrackColor);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &dc, this);
    }
};

} // namespace

bool FlatSplitter::Create(const QString& windowName, uint32_t style, const QRect& rect,
                          QWidget* parent, int controlId) {
    // Bit 0 clear means a horizontal bar, which moves up and down and so shows the vertical resize
    // cursor.
    isHorizontal = (style & kSplitterVertical) == 0;
    setParent(parent);
    setObjectName(windowName);
    setProperty("controlId", controlId);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(isHorizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    setGeometry(rect);
    if (parent) {
        // The feedback is a sibling laid over the parent and lets mouse events through, so the bar
        // keeps receiving the drag. Without a parent there is no feedback, and only the bar's own
        // colour shows tracking.
        feedback = new DragFeedback(parent);
        feedback->setAttribute(Qt::WA_TransparentForMouseEvents);
        feedback->hide();
    }
    show();
    return true;
}

void FlatSplitter::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    const QRect area = rect();
    const QPalette& colors = palette();
    // Bars of 2 pixels or less in either direction get only the groove lines.
    if (area.width() > 2 && area.height() > 2) {
        dc.fillRect(area, colors.color(QPalette::Base));
    }
    // Sunken groove: shadow top and left, highlight bottom and right.
    if (!area.isEmpty()) {
        const QColor shadow = colors.color(QPalette::Dark);
        const QColor light = colors.color(QPalette::Light);
        dc.fillRect(area.left(), area.top(), area.width(), 1, shadow);
        dc.fillRect(area.left(), area.top(), 1, area.height(), shadow);
        dc.fillRect(area.left(), area.bottom(), area.width(), 1, light);
        dc.fillRect(area.right(), area.top(), 1, area.height(), light);
    }
    if (tracking) {
        dc.fillRect(area, kTrackColor);
    }
}

void FlatSplitter::Track(const QPoint& point) {
    // point is in the bar's coordinates, and only the axis the bar moves along is kept. A
    // horizontal bar at y 200 pressed 3 pixels below its top puts the feedback at y 203, with x
    // unchanged.
    if (isHorizontal) {
        trackX = 0;
        trackY = point.y();
    } else {
        trackX = point.x();
        trackY = 0;
    }
    if (feedback) {
        feedback->setGeometry(geometry().translated(trackX, trackY));
        feedback->show();
        feedback->raise();
    }
    update();
}

void FlatSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (tracking) {
        Track(event->position().toPoint());
    }
}

void FlatSplitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    tracking = true;
    Track(event->position().toPoint());
}

void FlatSplitter::mouseReleaseEvent(QMouseEvent* event) {
    // A release that did not follow a left press on this bar is ignored, so Clicked only ends a
    // drag.
    if (event->button() != Qt::LeftButton || !tracking) {
        return;
    }
    tracking = false;
    if (feedback) {
        feedback->hide();
    }
    update();
    // The notification goes out only when there is a parent, and its point is converted from bar
    // to parent coordinates.
    if (QWidget* parent = parentWidget()) {
        SplitterClick click;
        click.sender = this;
        click.controlId = property("controlId").toInt();
        click.point = mapToParent(event->position().toPoint());
        Q_EMIT Clicked(click);
        parent->update();
    }
}
