// The playlist extensions dialog: the recognised extensions in a sorted list, an extension
// typed into a small field added with "+", the selected one removed with "-", and on OK the
// setting "RecognizedExtensions" replaced with the list as shown. The field takes only what
// the setting can store: lower case, no commas and no blanks (the setting is one
// ", "-joined text). A short name keeps at most three letters of an extension, so a longer one
// is recognised by the entry's long name.
#pragma once

#include <QDialog>

class ColorTheme;
class FlatButton;
class QLineEdit;
class QListWidget;

class CPlaylistExtsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListId = 1059;
    static constexpr int kEditId = 1060;
    static constexpr int kAddId = 3;
    static constexpr int kRemoveId = 4;
    // Extensions longer than three letters ("flac", "opus") are matched against long names.
    static constexpr int kMaxLength = 8;

    CPlaylistExtsDlg(const ColorTheme& theme, const QIcon& smallIcon, QWidget* parent = nullptr);

    void OnAdd();
    void OnRemove();
    void accept() override;

    QListWidget* list = nullptr;
    QLineEdit* edit = nullptr;
    FlatButton* okButton = nullptr;
    FlatButton* cancelButton = nullptr;
    FlatButton* addButton = nullptr;
    FlatButton* removeButton = nullptr;

private:
    void OnEditChanged(const QString& text);
    void OnSelectionChanged();
};
