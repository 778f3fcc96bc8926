// The folder tree: a tree widget that draws dotted connecting lines in its own line colour.
#pragma once

#include <QColor>
#include <QTreeWidget>

class FolderTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit FolderTree(QWidget* parent = nullptr);

    void SetLineColour(const QColor& colour);
    QColor LineColour() const { return lineColour; }

protected:
    void drawBranches(QPainter* painter, const QRect& rect,
                      const QModelIndex& index) const override;

private:
    QColor lineColour{Qt::gray};
};
