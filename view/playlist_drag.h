// Manual reordering in playlist mode: the selected rows of the entry list are dragged up and
// down with the mouse (Qt's own mouse events on the list's viewport, not the item view's drag
// and drop), inside their folder or file block unless folders are mixed with files. While they
// move, column 0 shows each row's future number; at the drop the renumbered entries get their
// numbers as short names, the folder is sorted by short name and, with "AutoSave", saved.
#pragma once

#include "view/entry_list_model.h"

#include <QObject>
#include <QPoint>

#include <vector>

class CRavelinView;

// The folder and file blocks of the rows: how many listed folders and files there are, and
// where the folders stand.
struct RowBlocks {
    int folders = 0;
    int files = 0;
    bool foldersFirst = true;
    bool mixed = false;
};

// Whether every row of dragRows (ascending) may move by d: each new row inside the list and,
// unless mixed, each folder inside the folder block and each file inside the file block.
bool CanMoveRows(const std::vector<ListRow>& rows, const std::vector<int>& dragRows, int d,
                 const RowBlocks& blocks);

class PlaylistDrag : public QObject {
    Q_OBJECT
public:
    // Watches the mouse on the view's entry list.
    explicit PlaylistDrag(CRavelinView& view);

    bool Dragging() const { return dragging; }
    const std::vector<int>& DragRows() const { return dragRows; }
    int DragPos() const { return dragPos; }

    // A drag begins on row (-1: none): nothing happens outside playlist mode, without a
    // selected row or without a selected folder.
    void Start(int row);
    // The pointer moved to a point in the list's viewport coordinates.
    void Move(const QPoint& point);
    // The button was released: renames, sorts and (with "AutoSave") saves the folder.
    void Drop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnPress(const QPoint& point, Qt::KeyboardModifiers modifiers);
    void MoveRows(int d);
    // Column 0 shows each listed entry's future number; entries whose number changed are
    // marked Renumber.
    void Renumber();
    void ClearRenumberMarks();

    CRavelinView& view;
    bool dragging = false;
    std::vector<int> dragRows;
    int dragPos = 0;
    int dragFiles = 0;
    int dragFolders = 0;
    bool moved = false;
    // The left button is down on the list: where, on which row, and whether the press was
    // kept from the list (a press on a selected row keeps the selection for a drag).
    bool pressed = false;
    bool pressKept = false;
    QPoint pressPoint;
    int pressRow = -1;
};
