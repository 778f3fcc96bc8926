/*
 * Draws dotted tree lines itself for each row, then lets the base class paint the style's expand
 * indicator on top. A new line colour repaints the viewport at once.
 */
#include "view/folder_tree.h"

#include <QPainter>

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {}

void FolderTree::SetLineColour(const QColor& colour) {
    lineColour = colour;
    viewport()->update();
}

void FolderTree::drawBranches(QPainter* painter, const QRect& rect,
                              const QModelIndex& index) const {
    // Lines first, then the style's expand indicator on top of them.
    const int step = indentation();
    const int midY = rect.top() + rect.height() / 2;
    QPen pen(lineColour, 1, Qt::DotLine);
    pen.setCosmetic(true);
    painter->save();
    painter->setPen(pen);
    int level = 0;
    // level counts ancestors; without root decoration a top-level item reaches -1 and draws no
    // lines.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        ++level;
    }
    if (!rootIsDecorated()) {
        --level;
    }
    if (level >= 0) {
        // This item's own elbow.
        const int x = rect.right() + 1 - step / 2;
        const bool hasNextSibling = index.sibling(index.row() + 1, 0).isValid();
        // The last sibling's vertical line stops at mid-height, which closes the branch.
        painter->drawLine(x, rect.top(), x, hasNextSibling ? rect.bottom() : midY);
        painter->drawLine(x, midY, rect.right(), midY);
        // Lines of the ancestors that still have siblings below.
        int column = 1;
        // Each ancestor lies one indentation step further left; the walk stops once a line would
        // fall outside rect.
        for (QModelIndex up = index.parent(); up.isValid() && x - column * step >= rect.left();
             up = up.parent(), ++column) {
            if (up.sibling(up.row() + 1, 0).isValid()) {
                const int ax = x - column * step;
                painter->drawLine(ax, rect.top(), ax, rect.bottom());
            }
        }
    }
    painter->restore();
    QTreeWidget::drawBranches(painter, rect, index);
}
