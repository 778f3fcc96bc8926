/*
 * Serves a flat table of ListRow records to a Qt view: column 0 shows a short-name label or a drag
 * number, column 1 the long name and column 2 the type text. SetRows and Clear reset the whole
 * model, while Rearrange only signals a layout change, and SetNumber repaints a single cell. Every
 * per-row accessor goes through EntryAt, which checks the row against the vector, so a row outside
 * it yields an empty value instead of an out-of-range read.
 */
#include "view/entry_list_model.h"

#include "engine/dir_entry.h"

EntryListModel::EntryListModel(QObject* parent) : QAbstractTableModel(parent) {}

void EntryListModel::SetImages(const QList<QIcon>& newImages) {
    images = newImages;
}

void EntryListModel::SetHeaders(const QStringList& titles) {
    headers = titles;
    // Titles change in place without a model reset; with three columns the range is 0 to 2.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void EntryListModel::SetRows(std::vector<ListRow> newRows, bool playlistMode) {
    beginResetModel();
    rows = std::move(newRows);
    playlistLabels = playlistMode;
    endResetModel();
}

void EntryListModel::Clear() {
    // Passing playlistLabels keeps the current label mode across a clear.
    SetRows({}, playlistLabels);
}

void EntryListModel::Rearrange(std::vector<ListRow> reordered) {
    // A layout change rather than a reset lets views keep their scroll position; the rows are
    // swapped wholesale and this code remaps no persistent indexes.
    Q_EMIT layoutAboutToBeChanged();
    rows = std::move(reordered);
    Q_EMIT layoutChanged();
}

QString EntryListModel::NumberLabel(uint32_t number) {
    // Zero-padded to eight digits: 42 gives "00000042". A value of ten digits, such as 4294967295,
    // is shown whole rather than cut.
    return QString::asprintf("%08u", number);
}

QString EntryListModel::Label(int row) const {
    const DirEntry* entry = EntryAt(row);
    if (!entry) {
        return {};
    }
    const uint32_t number = rows[row].number;
    // A number of 0 means no drag number is set, so the short-name label is shown instead.
    return number != 0 ? NumberLabel(number) : RowLabel(*entry, playlistLabels);
}

void EntryListModel::SetNumber(int row, uint32_t number) {
    if (!EntryAt(row)) {
        return;
    }
    rows[row].number = number;
    Q_EMIT dataChanged(index(row, 0), index(row, 0), {Qt::DisplayRole});
}

DirEntry* EntryListModel::EntryAt(int row) const {
    return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[row].entry : nullptr;
}

QString EntryListModel::RowLabel(const DirEntry& entry, bool playlistMode) {
    const QString shortName = QString::fromStdString(entry.shortName);
    if (!playlistMode) {
        return shortName;
    }
    const qsizetype dot = shortName.lastIndexOf('.');
    // Only the last dot is cut: "A.B.MP3" gives "A.B", and a name without a dot stays whole.
    return dot < 0 ? shortName : shortName.left(dot);
}

int EntryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int EntryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
    const DirEntry* entry = EntryAt(index.row());
    if (!entry || !index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return Label(index.row());
        case 1:
            return QString::fromStdString(entry->longName);
        default:
            return QString::fromUtf8(entry->GetTypeText());
        }
    case Qt::DecorationRole:
        // image is an index into images; an index past the end shows no icon instead of failing.
        if (index.column() == 0 && rows[index.row()].image < images.size()) {
            return images[rows[index.row()].image];
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == 2) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    case kEntryRole:
        // The pointer travels as an integer, so a reader casts it back to DirEntry* without a
        // registered metatype.
        return QVariant::fromValue(reinterpret_cast<quintptr>(entry));
    default:
        return {};
    }
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    return index.isValid() && index.column() == 0 ? base | Qt::ItemIsEditable : base;
}

QVariant EntryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headers.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return headers[section];
    }
    if (role == Qt::TextAlignmentRole && section == 2) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}
