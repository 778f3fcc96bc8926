// The playlist extensions dialog driven by keys and clicks: the "+" and "-" rules, lower case,
// what the field refuses, and OK or Cancel on the setting.

#include "app/playlist_exts_dlg.h"
#include "app/settings.h"
#include "look/color_theme.h"
#include "look/flat_button.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

// Returns the row texts in display order. The expected lists in the tests show that order sorted
// without regard to case ("fla", "MP3", "ogg"), whatever order the setting was given in.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->item(i)->text();
    }
    return items;
}

// Clears the field first so the keys replace any text instead of being appended. They go through
// the field's own filtering, so edit->text() afterwards shows only what the field accepted.
void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

// Each test function builds its own dialog from the current setting. init resets the settings
// before every function and every data row, so a list stored by one case never leaks into the
// next.
class PlaylistExtsDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Settings::ResetToDefaults(); }

    void typedTextIsAddedOnceInLowerCase_data();
    void typedTextIsAddedOnceInLowerCase();
    void buttonsFollowTheFieldAndTheSelection();
    void okStoresTheListSortedAndCancelKeepsIt();

private:
    // One theme is shared by every dialog these tests construct; each constructor receives it by
    // reference.
    ColorTheme theme;
};

// Columns: the keys typed, what the field then shows, and the rows after clicking "+". The setting
// always starts as {"ogg", "MP3"}, which displays as MP3, ogg.
void PlaylistExtsDlgTest::typedTextIsAddedOnceInLowerCase_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("items");
    const QStringList start{"MP3", "ogg"};
    QTest::newRow("upper case") << "FLA"
                                << "fla" << QStringList{"fla", "MP3", "ogg"};
    // The field keeps the whole "a.b", but "+" adds only the part after the dot, "b".
    QTest::newRow("a.b keeps b") << "a.b"
                                 << "a.b" << QStringList{"b", "MP3", "ogg"};
    QTest::newRow(".og keeps og") << ".og"
                                  << ".og" << QStringList{"MP3", "og", "ogg"};
    QTest::newRow("four letters") << "flac"
                                  << "flac" << QStringList{"flac", "MP3", "ogg"};
    // The field takes at most eight characters, so "ij" is dropped before "+" is clicked.
    QTest::newRow("at most eight") << "abcdefghij"
                                   << "abcdefgh" << QStringList{"abcdefgh", "MP3", "ogg"};
    // "mp3" matches the existing "MP3" without regard to case, so nothing is added and the stored
    // spelling stays upper case.
    QTest::newRow("MP3 blocks mp3") << "mp3"
                                    << "mp3" << start;
    // Nothing follows the dot, so there is nothing to add and the list stays as it started.
    QTest::newRow("a dot alone") << "."
                                 << "." << start;
    // The ", "-joined setting would split these at the next start.
    QTest::newRow("comma") << "a,b"
                           << "ab" << QStringList{"ab", "MP3", "ogg"};
    // A blank is refused like the comma, so "m p" arrives as "mp".
    QTest::newRow("blank") << "m p"
                           << "mp" << QStringList{"mp", "MP3", "ogg"};
}

// The setting is given as "ogg", "MP3" but the rows come out as "MP3", "ogg", so every expected
// list is in display order, not in the setting's order.
void PlaylistExtsDlgTest::typedTextIsAddedOnceInLowerCase() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QStringList, items);
    Settings::SetRecognizedExtensions({"ogg", "MP3"});
    CPlaylistExtsDlg dialog(theme, QIcon());
    Type(dialog.edit, typed);
    QCOMPARE(dialog.edit->text(), shown);
    QTest::mouseClick(dialog.addButton, Qt::LeftButton);
    QCOMPARE(Items(dialog.list), items);
    QCOMPARE(dialog.edit->text(), shown); // the field keeps its text
}

void PlaylistExtsDlgTest::buttonsFollowTheFieldAndTheSelection() {
    Settings::SetRecognizedExtensions({"wma", "mp3", "ogg"});
    CPlaylistExtsDlg dialog(theme, QIcon());
    dialog.show();
    // Freshly shown with an empty field and no row selected, neither button can act.
    QVERIFY(!dialog.addButton->isEnabled());
    QVERIFY(!dialog.removeButton->isEnabled());
    // "+" follows whether the field holds text: one letter enables it and Backspace back to empty
    // disables it again.
    QTest::keyClicks(dialog.edit, "m");
    QVERIFY(dialog.addButton->isEnabled());
    QTest::keyClick(dialog.edit, Qt::Key_Backspace);
    QVERIFY(!dialog.addButton->isEnabled());

    // Selecting copies the item into the field; removing selects the item now at its place,
    // or the new last one.
    dialog.list->setCurrentRow(2);
    // In display order the rows are mp3, ogg, wma, so row 2 is "wma". Selecting it fills the
    // field, and "+" becomes enabled as well.
    QCOMPARE(dialog.edit->text(), QString("wma"));
    QVERIFY(dialog.removeButton->isEnabled() && dialog.addButton->isEnabled());
    QTest::mouseClick(dialog.removeButton, Qt::LeftButton);
    QCOMPARE(Items(dialog.list), (QStringList{"mp3", "ogg"}));
    // Removing row 2 of 3 leaves no row at index 2, so the selection goes to the new last row, 1.
    QCOMPARE(dialog.list->currentRow(), 1);
    dialog.list->setCurrentRow(0);
    QTest::mouseClick(dialog.removeButton, Qt::LeftButton);
    QCOMPARE(Items(dialog.list), QStringList{"ogg"});
    // Removing row 0 moves "ogg" up into row 0, and that row stays selected.
    QCOMPARE(dialog.list->currentRow(), 0);
    QTest::mouseClick(dialog.removeButton, Qt::LeftButton);
    QCOMPARE(dialog.list->count(), 0);
    // With the list empty nothing can be selected, so "-" turns off.
    QVERIFY(!dialog.removeButton->isEnabled());
}

void PlaylistExtsDlgTest::okStoresTheListSortedAndCancelKeepsIt() {
    // Captured after init, so these are the default extensions as the setting holds them before
    // any dialog runs.
    const std::vector<std::string> defaults = Settings::RecognizedExtensions();
    {
        CPlaylistExtsDlg dialog(theme, QIcon());
        Type(dialog.edit, "aac");
        QTest::mouseClick(dialog.addButton, Qt::LeftButton);
        // After "aac" is added, row 1 in sorted order is "flac". Both edits stay inside the dialog
        // until OK.
        dialog.list->setCurrentRow(1);
        QTest::mouseClick(dialog.removeButton, Qt::LeftButton);
        QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Cancel rejects the dialog and leaves the stored list exactly as captured.
        QCOMPARE(Settings::RecognizedExtensions(), defaults);
    }
    CPlaylistExtsDlg dialog(theme, QIcon());
    // OK with no edits still writes the list back, now sorted: the defaults mp3, wma, ogg, flac,
    // m4a, opus, wav come back alphabetically.
    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Settings::RecognizedExtensions(),
             (std::vector<std::string>{"flac", "m4a", "mp3", "ogg", "opus", "wav", "wma"}));
    // The text form joins the same sorted list with ", ".
    QCOMPARE(Settings::RecognizedExtensionsText(),
             std::string("flac, m4a, mp3, ogg, opus, wav, wma"));
}

QTEST_MAIN(PlaylistExtsDlgTest)
#include "playlist_exts_dlg_qtest.moc"
