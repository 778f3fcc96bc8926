// The properties dialog driven like a user: three-state boxes, the short-name box that only
// ever holds a valid name, the date and time pickers with their reset buttons, Cancel; and one
// round trip from real entries of an mkfs.fat image through the dialog back to the disk.

#include "engine/drive.h"
#include "look/color_theme.h"
#include "look/flat_button.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"
#include "view/file_properties_dlg.h"
#include "view/tri_state_check_box.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include <memory>

namespace {

// Builds one file's record with a different created, modified and accessed value, so each control
// can be matched to its own field. Read only starts Mixed and archive starts On, so both
// three-state starting points are covered; hidden and system keep their defaults and show clear. A
// disk size of 1536 is 3 × 512, which agrees with 3 clusters that hold the 1500 bytes.
FileProperties OneFile() {
    FileProperties p;
    p.createdTime = DateTime::Time(10, 15, 31);
    p.modifiedTime = DateTime::Time(8, 0, 0);
    p.accessedTime = DateTime::Time(0, 0, 0);
    p.createdDate = DateTime::Date(2001, 2, 3);
    p.modifiedDate = DateTime::Date(2002, 3, 4);
    p.accessedDate = DateTime::Date(2003, 4, 5);
    p.size = 1500;
    p.clusters = 3;
    p.diskSize = 1536;
    p.shortName = "SONG.MP3";
    p.longName = "My Song.mp3";
    p.path = "/tmp/x.img/MUSIC\\";
    p.readOnly = TriState::Mixed;
    p.archive = TriState::On;
    return p;
}

// Owns one shown dialog per test. Because theme is declared before dlg, it is built first and
// destroyed last, so it exists for the whole life of the dialog built with it.
struct Dialog {
    ColorTheme theme;
    std::unique_ptr<CFilePropertiesDlg> dlg;
    explicit Dialog(const FileProperties& initial, bool dot = false) {
        dlg = std::make_unique<CFilePropertiesDlg>(theme, QIcon());
        // The record and the dot flag are set before show(), and the tests expect the controls to
        // reflect them as soon as the dialog is up, so these assignments must come first.
        dlg->initial = initial;
        dlg->dotSelected = dot;
        dlg->show();
    }
    // Lets tests reach controls and records as d->name. The base class's result() is reached
    // through d.dlg->QDialog::result(), because d->result names the dialog's record.
    CFilePropertiesDlg* operator->() { return dlg.get(); }
};

// Types into the short-name box at the caret.
void Type(QLineEdit* box, const QString& keys) {
    // Sends one key event per character, so the box checks the name after each letter. That is how
    // a single refused letter can be undone while the letters before it stay.
    QTest::keyClicks(box, keys);
}

} // namespace

// No init() slot exists: each test builds its own Dialog from a fresh record, so no state passes
// from one test to the next.
class FilePropertiesDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsShowTheRecord();
    void checkBoxesCycleClearSetIndeterminate();
    void shortNameBoxKeepsAValidNameAndTheCaret();
    void severalEntriesOrADotLockTheNames();
    void pickersReportOnlyTouchedFieldsAndResetButtonsUndo();
    void datesAreLimitedToTheFormat();
    void cancelReturnsTheInitialRecord();
    void exfatTimesShowTheirPartsAndNothingIsEditable();
    void modifiedDateOfThreeFilesReachesTheDisk();
};

void FilePropertiesDlgTest::controlsShowTheRecord() {
    Dialog d(OneFile());
    QCOMPARE(d->windowTitle(), QString("Ravelin - Properties"));
    QCOMPARE(d->shortNameEdit->text(), QString("SONG.MP3"));
    QCOMPARE(d->longNameEdit->text(), QString("My Song.mp3"));
    QCOMPARE(d->pathEdit->text(), QString("/tmp/x.img/MUSIC\\"));
    QCOMPARE(d->sizeEdit->text(), QString("1500 byte(s)"));
    QCOMPARE(d->diskSizeEdit->text(), QString("1536 byte(s)"));
    QCOMPARE(d->clustersEdit->text(), QString("3 cluster(s)"));
    // The two sizes differ (1500 and 1536), so their unit texts must differ as well.
    QVERIFY(!d->sizeUnitsEdit->text().isEmpty());
    QVERIFY(d->sizeUnitsEdit->text() != d->diskSizeUnitsEdit->text());
    QCOMPARE(d->createdTimeEdit->time(), QTime(10, 15, 31));
    QCOMPARE(d->accessedDateEdit->date(), QDate(2003, 4, 5));
    // The record is not exFAT, and the accessed time control and its reset button start disabled.
    QVERIFY(!d->accessedTimeEdit->isEnabled());
    QVERIFY(!d->accessedTimeButton->isEnabled());
    QCOMPARE(d->readOnlyCheck->checkState(), Qt::PartiallyChecked);
    QCOMPARE(d->archiveCheck->checkState(), Qt::Checked);
    QCOMPARE(d->hiddenCheck->checkState(), Qt::Unchecked);
    // Twelve characters are the longest short name: 8 for the name, 1 for the dot and 3 for the
    // extension.
    QCOMPARE(d->shortNameEdit->maxLength(), 12);
    // Showing the record alone changes nothing: the result equals the initial record until the
    // user acts.
    QVERIFY(d->result == d->initial);
}

void FilePropertiesDlgTest::checkBoxesCycleClearSetIndeterminate() {
    Dialog d(OneFile());
    // Read only starts indeterminate: clear, set, indeterminate again (= left as it was).
    const struct {
        Qt::CheckState shown;
        TriState result;
    } readOnly[] = {{Qt::Unchecked, TriState::Off},
                    {Qt::Checked, TriState::On},
                    {Qt::PartiallyChecked, TriState::Mixed}};
    for (const auto& step : readOnly) {
        QTest::mouseClick(d->readOnlyCheck, Qt::LeftButton);
        QCOMPARE(d->readOnlyCheck->checkState(), step.shown);
        QVERIFY(d->result.readOnly == step.result);
    }
    // Hidden starts clear: set, indeterminate (= the initial Off), clear.
    const TriState hidden[] = {TriState::On, TriState::Off, TriState::Off};
    const Qt::CheckState shown[] = {Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked};
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(d->hiddenCheck, Qt::LeftButton);
        QCOMPARE(d->hiddenCheck->checkState(), shown[i]);
        QVERIFY(d->result.hidden == hidden[i]);
    }
    // The space bar advances the same way.
    d->systemCheck->setFocus();
    QTest::keyClick(d->systemCheck, Qt::Key_Space);
    QCOMPARE(d->systemCheck->checkState(), Qt::Checked);
    QVERIFY(d->result.system == TriState::On);
}

void FilePropertiesDlgTest::shortNameBoxKeepsAValidNameAndTheCaret() {
    Dialog d(OneFile());
    QLineEdit* box = d->shortNameEdit;
    box->setFocus();

    // Select SONG, type track: TRACK.MP3, the caret after the typed letters.
    box->setSelection(0, 4);
    Type(box, "track");
    QCOMPARE(box->text(), QString("TRACK.MP3"));
    // Four selected letters are replaced by five, so the caret sits at 5, right after "TRACK".
    QCOMPARE(box->cursorPosition(), 5);
    QCOMPARE(d->result.shortName, std::string("TRACK.MP3"));

    // A forbidden character and a second dot are undone; the caret stays put.
    Type(box, "*");
    QCOMPARE(box->text(), QString("TRACK.MP3"));
    QCOMPARE(box->cursorPosition(), 5);
    box->end(false);
    Type(box, ".");
    QCOMPARE(box->text(), QString("TRACK.MP3"));
    // The caret is at the end of "TRACK.MP3", which is 9 characters long; the refused dot does not
    // move it.
    QCOMPARE(box->cursorPosition(), 9);

    // Emptying the box brings the last valid name back.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QString("TRACK.MP3"));

    // Typing a name from scratch: lower case rises, a dot at the end is dropped.
    box->selectAll();
    Type(box, "readme");
    QCOMPARE(box->text(), QString("README"));
    Type(box, ".");
    QCOMPARE(box->text(), QString("README"));
    // The trailing dot is dropped from the record as well as from the box.
    QCOMPARE(d->result.shortName, std::string("README"));
    Type(box, "xy");
    QCOMPARE(box->text(), QString("READMEXY"));
    box->setCursorPosition(2);
    Type(box, "z"); // a ninth character before the dot is refused, the caret stays
    QCOMPARE(box->text(), QString("READMEXY"));
    QCOMPARE(box->cursorPosition(), 2);
}

void FilePropertiesDlgTest::severalEntriesOrADotLockTheNames() {
    FileProperties several = OneFile();
    // With several entries selected, both name boxes start blank and cannot be edited.
    several.multiple = true;
    Dialog d(several);
    QVERIFY(d->shortNameEdit->text().isEmpty());
    QVERIFY(d->longNameEdit->text().isEmpty());
    QVERIFY(!d->shortNameEdit->isEnabled());
    QVERIFY(!d->longNameEdit->isEnabled());

    FileProperties dot = OneFile();
    dot.shortName = dot.longName = "..";
    // The second argument sets dotSelected, and the ".." name is then shown but locked.
    Dialog e(dot, true);
    QCOMPARE(e->shortNameEdit->text(), QString(".."));
    QVERIFY(!e->shortNameEdit->isEnabled());
}

void FilePropertiesDlgTest::pickersReportOnlyTouchedFieldsAndResetButtonsUndo() {
    Dialog d(OneFile());
    d->modifiedDateEdit->setFocus();
    d->modifiedDateEdit->setCurrentSection(QDateTimeEdit::YearSection);
    QTest::keyClick(d->modifiedDateEdit, Qt::Key_Up);
    QCOMPARE(d->modifiedDateEdit->date(), QDate(2003, 3, 4));
    QVERIFY(d->result.modifiedDate == DateTime::Date(2003, 3, 4));
    // touched is a bit mask of the fields the user changed. One year step sets only the
    // modified-date bit, and the created date keeps its initial value.
    QCOMPARE(d->result.touched, uint32_t(kFieldModifiedDate));
    QVERIFY(d->result.createdDate == d->initial.createdDate);

    d->createdTimeEdit->setFocus();
    d->createdTimeEdit->setCurrentSection(QDateTimeEdit::SecondSection);
    QTest::keyClick(d->createdTimeEdit, Qt::Key_Down);
    QVERIFY(d->result.createdTime == DateTime::Time(10, 15, 30));
    // A second edit adds its bit to the first: here the modified-date bit and the created-time
    // bit.
    QCOMPARE(d->result.touched, uint32_t(kFieldModifiedDate | kFieldCreatedTime));

    // D and T put the initial values back into the picker and the record.
    QTest::mouseClick(d->modifiedDateButton, Qt::LeftButton);
    QCOMPARE(d->modifiedDateEdit->date(), QDate(2002, 3, 4));
    QTest::mouseClick(d->createdTimeButton, Qt::LeftButton);
    QCOMPARE(d->createdTimeEdit->time(), QTime(10, 15, 31));
    // The reset buttons also clear their touched bits, so the mask is back to 0 and the record
    // equals the initial one.
    QCOMPARE(d->result.touched, 0u);
    QVERIFY(d->result == d->initial);
    QTest::mouseClick(d->okButton, Qt::LeftButton);
    QCOMPARE(d.dlg->QDialog::result(), int(QDialog::Accepted));
    // With equal records and an empty selection, applying reports no changed entry.
    QVERIFY(ApplyFileProperties({}, d->initial, d->result).changed.empty());
}

void FilePropertiesDlgTest::datesAreLimitedToTheFormat() {
    FileProperties edge = OneFile();
    edge.createdDate = DateTime::Date(2107, 12, 31);
    edge.modifiedDate = DateTime::Date(1980, 1, 1);
    Dialog d(edge);
    for (QDateEdit* edit : {d->createdDateEdit, d->modifiedDateEdit, d->accessedDateEdit}) {
        // Each date picker is limited to the FAT date range: 1980 plus the largest 7-bit year
        // offset of 127 gives 2107.
        QCOMPARE(edit->minimumDate(), QDate(1980, 1, 1));
        QCOMPARE(edit->maximumDate(), QDate(2107, 12, 31));
        QVERIFY(edit->displayFormat().contains("yyyy"));
    }
    d->createdDateEdit->setFocus();
    d->createdDateEdit->setCurrentSection(QDateTimeEdit::YearSection);
    QTest::keyClick(d->createdDateEdit, Qt::Key_Up);
    // Up on the year of the latest date is clamped, and so is Down on the earliest one; neither
    // step sets a touched bit.
    QCOMPARE(d->createdDateEdit->date(), QDate(2107, 12, 31));
    d->modifiedDateEdit->setFocus();
    d->modifiedDateEdit->setCurrentSection(QDateTimeEdit::YearSection);
    QTest::keyClick(d->modifiedDateEdit, Qt::Key_Down);
    QCOMPARE(d->modifiedDateEdit->date(), QDate(1980, 1, 1));
    QCOMPARE(d->result.touched, 0u);
}

void FilePropertiesDlgTest::cancelReturnsTheInitialRecord() {
    Dialog d(OneFile());
    QTest::mouseClick(d->hiddenCheck, Qt::LeftButton);
    d->shortNameEdit->selectAll();
    Type(d->shortNameEdit, "other");
    d->modifiedDateEdit->setFocus();
    // No section is chosen first, so Up changes whichever section the picker holds. Any change at
    // all makes the result differ from the initial record.
    QTest::keyClick(d->modifiedDateEdit, Qt::Key_Up);
    QVERIFY(!(d->result == d->initial));
    QTest::mouseClick(d->cancelButton, Qt::LeftButton);
    QCOMPARE(d.dlg->QDialog::result(), int(QDialog::Rejected));
    // Cancel puts the initial record back into the result, undoing the check box, the name and the
    // date together.
    QVERIFY(d->result == d->initial);
}

// Three files with their own creation dates; only the modification date is changed in the
// dialog: mdir shows the new date, each file keeps its creation date, fsck is clean.
void FilePropertiesDlgTest::exfatTimesShowTheirPartsAndNothingIsEditable() {
    FileProperties record = OneFile();
    record.exfat = true;
    record.shortName.clear(); // exFAT has none
    record.accessedTime = DateTime::Time(23, 59, 58);
    // Each extra part gives the hundredths as milliseconds, whether an offset is present, and the
    // offset in minutes. For example, 450 and -180 show as ".450" and "UTC-03:00", 330 shows as
    // "+05:30", and false shows as "no UTC offset".
    record.createdExtra = {450, true, -180};
    record.modifiedExtra = {990, true, 330};
    record.accessedExtra = {0, false, 0};
    Dialog d(record);
    QCOMPARE(d->createdTimeEdit->text(), QString("10:15:31.450"));
    QCOMPARE(d->modifiedTimeEdit->text(), QString("08:00:00.990"));
    QCOMPARE(d->accessedTimeEdit->text(), QString("23:59:58.000"));
    QCOMPARE(d->createdUtcEdit->text(), QString("UTC-03:00"));
    QCOMPARE(d->modifiedUtcEdit->text(), QString("UTC+05:30"));
    QCOMPARE(d->accessedUtcEdit->text(), QString("no UTC offset"));
    // Keys and clicks change nothing; OK returns the record as it came.
    d->createdDateEdit->setFocus();
    QTest::keyClick(d->createdDateEdit, Qt::Key_Up);
    QTest::mouseClick(d->readOnlyCheck, Qt::LeftButton);
    QTest::mouseClick(d->createdDateButton, Qt::LeftButton);
    // Neither the key press nor the reset button moved the created date from 2001-02-03.
    QCOMPARE(d->createdDateEdit->date(), QDate(2001, 2, 3));
    QVERIFY(d->exfatNote->isVisible());
    d->okButton->click();
    // On exFAT, OK returns the record exactly as it came in, with the extra parts unchanged.
    QVERIFY(d->result == record);
}

void FilePropertiesDlgTest::modifiedDateOfThreeFilesReachesTheDisk() {
    if (!HaveFatTools())
        QSKIP("mkfs.fat, fsck.fat and mtools are needed");
    TempDir temp;
    FatImage image(temp.File("three.img"));
    QVERIFY(image.Format({16, 8192, 512, 1, 512, 2, ""}));
    for (const char* name : {"/A.MP3", "/B.MP3", "/C.MP3"})
        QVERIFY(image.WriteFile(name, name));
    Drive drive;
    QVERIFY(OpenImage(drive, image.Path()));
    std::vector<DirEntry*> rows;
    uint16_t created[3];
    for (int i = 0; i < 3; ++i) {
        rows.push_back(drive.Root()->children[i].get());
        // Each file gets its own creation date: 1999-01-10, 2000-02-11 and 2001-03-12. The 16-bit
        // DOS date is written little-endian into bytes 16 and 17 of the short entry, the
        // creation-date field of a FAT directory entry.
        QVERIFY(EncodeDosDate(DateTime::Date(1999 + i, 1 + i, 10 + i), created[i]));
        rows[i]->ShortEntry()[16] = static_cast<uint8_t>(created[i]);
        rows[i]->ShortEntry()[17] = static_cast<uint8_t>(created[i] >> 8);
    }
    PropertiesSelection selection;
    FileProperties initial;
    // Merges the three rows into one record. The lambda gives the length of each file's cluster
    // chain from its first cluster, for the cluster and disk-size counts.
    QVERIFY(GatherFileProperties(
        rows, drive.Geometry().bytesPerCluster,
        [&](uint32_t first, bool* fragmented) { return drive.GetChainLength(first, fragmented); },
        selection, initial));

    Dialog d(initial);
    // Several entries are selected, so the short-name box is locked, just as with a hand-made
    // multiple record.
    QVERIFY(!d->shortNameEdit->isEnabled());
    // setDate alone is enough to mark the modified date as touched, because the apply below
    // changes all three entries.
    d->modifiedDateEdit->setDate(QDate(2030, 7, 14));
    QTest::mouseClick(d->okButton, Qt::LeftButton);
    QCOMPARE(d.dlg->QDialog::result(), int(QDialog::Accepted));
    QCOMPARE(ApplyFileProperties(selection, initial, d->result).changed.size(), size_t(3));
    // Only the in-memory entries were changed. Saving the root table and closing the disk is what
    // puts them in the image before fsck and mdir read it.
    QVERIFY(drive.SaveRootDirectory());
    drive.CloseDisk();

    const CommandResult fsck = image.Check();
    QVERIFY2(fsck.status == 0, fsck.output.c_str());
    const CommandResult listing = RunCommand({"mdir", "-i", image.Path(), "::/"});
    // mdir shows each of the three files with the new modified date once.
    QCOMPARE(QString::fromStdString(listing.output).count("2030-07-14"), 3);
    Drive again;
    QVERIFY(OpenImage(again, image.Path()));
    for (int i = 0; i < 3; ++i) {
        const uint8_t* slot = again.Root()->children[i]->ShortEntry();
        // The disk is reopened and bytes 16 and 17 are put back together low byte first. They
        // still hold each file's own creation date, so only the modified date was written.
        QCOMPARE(uint16_t(slot[16] | slot[17] << 8), created[i]);
    }
}

// The .moc include is needed because the Q_OBJECT test class is declared in this .cpp file and not
// in a header.
QTEST_MAIN(FilePropertiesDlgTest)
#include "file_properties_dlg_qtest.moc"
