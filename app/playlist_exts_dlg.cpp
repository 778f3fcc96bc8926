/*
 * Edits the list of extensions that Playlist mode manages. The list is filled from Settings at
 * construction and edited with the field and the + and - buttons. It is written back to Settings
 * only when Ok is pressed; Cancel leaves Settings untouched. The list sorts itself without regard
 * to case, typing goes through a validator, and selecting an item copies its text into the field.
 */
#include "app/playlist_exts_dlg.h"

#include "app/settings.h"
#include "look/flat_button.h"
#include "resources/dialog_units.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QValidator>

namespace {

// Sorted without regard to letter case, as the list box of the original sorts.
class ExtensionItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    // QListWidget calls this when it sorts, since sorting is enabled on the list.
    bool operator<(const QListWidgetItem& other) const override {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

// Lower-cases what is typed and refuses commas and blanks, which the ", "-joined setting
// would split on at the next start.
class ExtensionValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (const QChar c : input) {
            if (c == ',' || c.isSpace()) {
                // Invalid rejects the edit outright, so a comma or blank never enters the field.
                return Invalid;
            }
        }
        // Lower-casing in place changes what the field holds: typing "MP3" leaves "mp3".
        input = input.toLower();
        return Acceptable;
    }
};

} // namespace

CPlaylistExtsDlg::CPlaylistExtsDlg(const ColorTheme& theme, const QIcon& smallIcon, QWidget* parent)
    : QDialog(parent) {
    const DialogUnits units =
        SetUpFixedDialog(*this, "Ravelin - Extensions...", 136, 132, smallIcon);
    auto* group = new QGroupBox("[ Extensions managed by Playlist mode ]", this);
    group->setGeometry(units.Rect(1, 0, 134, 118));

    list = new QListWidget(this);
    list->setSortingEnabled(true);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setGeometry(units.Rect(5, 13, 57, 102));
    list->setProperty("controlId", kListId);

    edit = new QLineEdit(this);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(kMaxLength);
    edit->setValidator(new ExtensionValidator(edit));
    edit->setGeometry(units.Rect(65, 13, 31, 11));
    edit->setProperty("controlId", kEditId);

    auto button = [&](const char* text, int id, int x, int y) {
        auto* made = new FlatButton(theme, text, this);
        made->setGeometry(units.Rect(x, y, 32, 11));
        made->setProperty("controlId", id);
        made->setAutoDefault(false);
        return made;
    };
    addButton = button("+", kAddId, 100, 13);
    removeButton = button("-", kRemoveId, 65, 27);
    cancelButton = button("Cancel", 2, 1, 120);
    okButton = button("Ok", 1, 103, 120);
    okButton->setDefault(true);
    addButton->setEnabled(false);
    removeButton->setEnabled(false);

    for (const std::string& extension : Settings::RecognizedExtensions()) {
        list->addItem(new ExtensionItem(QString::fromStdString(extension)));
    }
    connect(edit, &QLineEdit::textChanged, this, &CPlaylistExtsDlg::OnEditChanged);
    connect(list, &QListWidget::itemSelectionChanged, this, &CPlaylistExtsDlg::OnSelectionChanged);
    connect(addButton, &QPushButton::clicked, this, &CPlaylistExtsDlg::OnAdd);
    connect(removeButton, &QPushButton::clicked, this, &CPlaylistExtsDlg::OnRemove);
    connect(okButton, &QPushButton::clicked, this, &CPlaylistExtsDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void CPlaylistExtsDlg::OnEditChanged(const QString& text) {
    // Empty text cannot be added, so + stays disabled until something is typed.
    addButton->setEnabled(!text.isEmpty() && text.size() <= kMaxLength);
}

void CPlaylistExtsDlg::OnAdd() {
    QString text = edit->text();
    // Keeps what follows the last dot: "song.flac" and ".flac" give "flac", while "abc." gives an
    // empty text, which is refused below.
    const qsizetype dot = text.lastIndexOf('.');
    if (dot >= 0) {
        text = text.mid(dot + 1);
    }
    text = text.toLower();
    int position = 0;
    // The validator runs again on the cut text, which lower-cases it and rejects anything it would
    // refuse.
    if (text.isEmpty() || ExtensionValidator().validate(text, position) != QValidator::Acceptable) {
        return;
    }
    // MatchFixedString compares without regard to case, so "MP3" is not added next to "mp3".
    if (!list->findItems(text, Qt::MatchFixedString).isEmpty()) {
        return; // already there, in any case
    }
    auto* item = new ExtensionItem(text);
    list->addItem(item);
    // Selected by the program: the field keeps what was typed.
    const QSignalBlocker quiet(list);
    list->setCurrentItem(item);
    // With signals blocked, OnSelectionChanged does not run, so the button is enabled here by
    // hand.
    removeButton->setEnabled(true);
}

void CPlaylistExtsDlg::OnRemove() {
    const int row = list->currentRow();
    // A current row without a selection removes nothing.
    if (row < 0 || list->selectedItems().isEmpty()) {
        return;
    }
    delete list->takeItem(row);
    if (list->count() == 0) {
        removeButton->setEnabled(false);
        return;
    }
    const QSignalBlocker quiet(list);
    // The selection moves to the row that took the removed one's place, or else to the new last
    // row: removing row 2 of 3 selects row 1.
    list->setCurrentRow(std::min(row, list->count() - 1));
}

void CPlaylistExtsDlg::OnSelectionChanged() {
    // Once the list is empty there is nothing to copy, and OnRemove has already disabled the
    // remove button.
    if (list->count() == 0) {
        return;
    }
    const QList<QListWidgetItem*> selected = list->selectedItems();
    removeButton->setEnabled(!selected.isEmpty());
    if (!selected.isEmpty()) {
        edit->setText(selected.front()->text());
    }
}

void CPlaylistExtsDlg::accept() {
    std::vector<std::string> extensions;
    for (int i = 0; i < list->count(); ++i) {
        // Collected in the list's sorted order, which is the order that gets saved.
        extensions.push_back(list->item(i)->text().toStdString());
    }
    Settings::SetRecognizedExtensions(extensions);
    QDialog::accept();
}
