// The entry list's model: one row per shown entry of a folder, straight over the folder's
// DirEntry objects (no copy of their texts), so a full table of 65,536 entries fills at once.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <vector>

class DirEntry;

// One row: the entry it shows and its image (an index into the list's images).
struct ListRow {
    DirEntry* entry;
    uint8_t image;
    // While a playlist drag moves the rows: the number column 0 shows; 0 for the short name.
    uint32_t number = 0;
};

class EntryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Rows keep their DirEntry* (as quintptr) in this role.
    static constexpr int kEntryRole = Qt::UserRole;

    explicit EntryListModel(QObject* parent = nullptr);

    void SetImages(const QList<QIcon>& images);
    // The three column titles; the last one is right-aligned like its column.
    void SetHeaders(const QStringList& titles);
    // Replaces every row; playlistMode decides the labels of column 0.
    void SetRows(std::vector<ListRow> rows, bool playlistMode);
    void Clear();
    // Puts the same rows in a new order (a playlist drag), keeping the view's scroll position.
    void Rearrange(std::vector<ListRow> reordered);
    // The label of column 0 of a row as it is shown now.
    QString Label(int row) const;
    // Shows number ("%08u") in column 0 of a row.
    void SetNumber(int row, uint32_t number);
    DirEntry* EntryAt(int row) const;
    const std::vector<ListRow>& Rows() const { return rows; }

    // The text of column 0: the short name, or in playlist mode the part before its last dot.
    static QString RowLabel(const DirEntry& entry, bool playlistMode);
    static QString NumberLabel(uint32_t number);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Column 0, the label, is editable (the view's delegate decides row by row).
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ListRow> rows;
    bool playlistLabels = false;
    QList<QIcon> images;
    QStringList headers;
};
