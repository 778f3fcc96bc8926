// In-place editing of a list row's label (column 0, the short name). The delegate only
// opens and closes the editor: whether an edit may begin and what the typed text does are the
// caller's, and the list itself never stores the text.
#pragma once

#include <QStyledItemDelegate>

#include <functional>

class ShortNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // canBegin: whether the row's label may be edited. edited: the row and its text as it was
    // and as typed, called while the editor commits (not when the edit was cancelled): it
    // must not change the rows or run a modal loop before the editor has closed.
    using CanBegin = std::function<bool(int row)>;
    using Edited = std::function<void(int row, const QString& before, const QString& typed)>;

    ShortNameDelegate(CanBegin canBegin, Edited edited, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    CanBegin canBegin;
    Edited edited;
};
