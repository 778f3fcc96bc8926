/*
 * Lets a list row's first-column label be edited in a plain frameless line editor. The decisions
 * stay with the two callbacks given at construction: createEditor asks canBegin before any editor
 * exists, and setModelData hands the old and typed text to edited. The model itself is never
 * written.
 */
#include "view/short_name_delegate.h"

#include <QLineEdit>

ShortNameDelegate::ShortNameDelegate(CanBegin canBegin, Edited edited, QObject* parent)
    : QStyledItemDelegate(parent), canBegin(std::move(canBegin)), edited(std::move(edited)) {}

QWidget* ShortNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    // No editor: the edit is refused.
    if (index.column() != 0 || !canBegin || !canBegin(index.row()))
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setObjectName("shortNameEditor");
    (void)option;
    return editor;
}

void ShortNameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(index.data(Qt::DisplayRole).toString());
        // Selecting all lets the first keystroke replace the whole label.
        line->selectAll();
    }
}

void ShortNameDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    (void)model;
    const auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !edited)
        return;
    edited(index.row(), index.data(Qt::DisplayRole).toString(), line->text());
}
