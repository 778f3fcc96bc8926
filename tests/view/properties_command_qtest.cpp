// The Properties command on real entries of an mkfs.fat image: the modal dialog driven like a
// user, the entries changed in memory, and the saved table checked with a raw slot read,
// mdir, mattrib and fsck.fat.

#include "engine/drive.h"
#include "look/color_theme.h"
#include "look/flat_button.h"
#include "support/engine_helpers.h"
#include "support/slot_bytes.h"
#include "support/temp_dir.h"
#include "tests/tasks/task_test_support.h"
#include "view/file_properties_dlg.h"
#include "view/properties_command.h"
#include "view/tri_state_check_box.h"
#include "when_shown.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// C.BIN and B.BIN in the root of a FAT-16 image.
struct Volume {
    // Declared before image, which takes its path from it: members are built in declaration order,
    // so the temporary directory exists before the image file is named inside it.
    TempDir temp;
    FatImage image{temp.File("cmd.img")};
    Drive drive;
    ColorTheme theme;
    bool ready = false;
    Volume() {
        // ready is true only if the format, both writes and the open all succeed; && stops at the
        // first failure, so a failed format writes no files. B.BIN is written here so that a later
        // rename of C.BIN to that name collides.
        ready = image.Format({16, 8192, 512, 1, 512, 2, ""}) && image.WriteFile("/B.BIN", "bbbb") &&
                image.WriteFile("/C.BIN", "cccc") && OpenImage(drive, image.Path());
    }
    // Linear search of the root's children by exact short name; it returns null when no child
    // matches.
    DirEntry* Entry(const std::string& shortName) {
        for (auto& child : drive.Root()->children)
            if (child->shortName == shortName)
                return child.get();
        return nullptr;
    }
    ApplyOutcome Run(const std::vector<DirEntry*>& rows) {
        // Runs the command with no parent widget and an empty icon. The outcome carries the list
        // of changed entries and the rename result that the tests check.
        return RunFileProperties(nullptr, drive, rows, theme, QIcon());
    }
    // Runs the command on rows with act driving the dialog; dialogShown tells whether it came.
    ApplyOutcome RunWith(const std::vector<DirEntry*>& rows,
                         std::function<void(CFilePropertiesDlg&)> act) {
        // Reset on every run so that a flag left by an earlier run cannot pass for this one.
        dialogShown = false;
        // The hook is armed before Run because Run does not return while the modal dialog is open.
        // The lookup stays null until the active modal widget is a properties dialog, so act only
        // ever gets that dialog, and act must end it with OK, Cancel or reject for Run to return.
        WhenShown(
            [] { return qobject_cast<CFilePropertiesDlg*>(QApplication::activeModalWidget()); },
            [this, act](QWidget* window) {
                dialogShown = true;
                act(*static_cast<CFilePropertiesDlg*>(window));
            },
            10);
        return Run(rows);
    }
    bool dialogShown = false;
};

} // namespace

class PropertiesCommandTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        if (!HaveFatTools())
            QSKIP("mkfs.fat, fsck.fat and mtools are needed");
    }

    void dateAndAttributeOfOneFileReachTheDisk();
    void cancelChangesNothing();
    void aNameTakenIsRefusedWithTheReason();
    void nothingHappensWithoutAVolumeOrAnEntry();
};

void PropertiesCommandTest::dateAndAttributeOfOneFileReachTheDisk() {
    Volume v;
    QVERIFY(v.ready);
    DirEntry* c = v.Entry("C.BIN");
    // The raw directory slot is taken before the dialog opens, so the exact byte offsets that
    // change can be compared afterwards.
    const SlotBytes before = SlotOf(*c);
    const ApplyOutcome outcome = v.RunWith({c}, [](CFilePropertiesDlg& dlg) {
        dlg.modifiedDateEdit->setDate(QDate(2031, 5, 6));
        QTest::mouseClick(dlg.hiddenCheck, Qt::LeftButton);
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
    });
    QVERIFY(v.dialogShown);
    QCOMPARE(outcome.changed, std::vector<DirEntry*>{c});
    // In a FAT directory entry, byte 11 holds the attributes and bytes 24-25 the modification
    // date. Only the attribute and date fields change; the name, the time and the cluster fields
    // stay as they were.
    QCOMPARE(ChangedBytes(before, SlotOf(*c)), (std::vector<int>{11, 24, 25}));
    // The edits live only in memory until the root table is saved. The disk is then closed before
    // the external tools read the image file.
    QVERIFY(v.drive.SaveRootDirectory());
    v.drive.CloseDisk();

    const CommandResult fsck = v.image.Check();
    QVERIFY2(fsck.status == 0, fsck.output.c_str());
    // With -a, mdir lists the entry together with its date, so the new date has to appear in
    // mdir's output.
    const CommandResult listing = RunCommand({"mdir", "-a", "-i", v.image.Path(), "::/C.BIN"});
    QVERIFY2(listing.output.find("2031-05-06") != std::string::npos, listing.output.c_str());
    const CommandResult attributes = RunCommand({"mattrib", "-i", v.image.Path(), "::/C.BIN"});
    QVERIFY2(attributes.output.find('H') != std::string::npos, attributes.output.c_str());
    // The file's contents survive the change of its directory entry.
    QCOMPARE(v.image.ReadFile("/C.BIN"), std::string("cccc"));
    // A fresh Drive reads the image back from disk, which proves the changed bytes were written
    // and not only kept in memory.
    Drive again;
    QVERIFY(OpenImage(again, v.image.Path()));
    // If no child were named C.BIN, this loop would check nothing; the earlier mdir and mattrib
    // checks already show that the entry exists.
    for (auto& child : again.Root()->children)
        if (child->shortName == "C.BIN")
            QCOMPARE(ChangedBytes(before, SlotOf(*child)), (std::vector<int>{11, 24, 25}));
}

void PropertiesCommandTest::cancelChangesNothing() {
    Volume v;
    QVERIFY(v.ready);
    DirEntry* c = v.Entry("C.BIN");
    const SlotBytes before = SlotOf(*c);
    // Every kind of field is edited before Cancel: a date, an attribute and the short name. Any
    // pending edit that leaked through would show up in changed or in the slot.
    QVERIFY(v.RunWith({c}, [](CFilePropertiesDlg& dlg) {
                 dlg.createdDateEdit->setDate(QDate(2001, 1, 1));
                 QTest::mouseClick(dlg.readOnlyCheck, Qt::LeftButton);
                 dlg.shortNameEdit->selectAll();
                 QTest::keyClicks(dlg.shortNameEdit, "other");
                 QTest::mouseClick(dlg.cancelButton, Qt::LeftButton);
             }).changed.empty());
    QVERIFY(v.dialogShown);
    // The slot is byte-for-byte the one read before the dialog opened.
    QCOMPARE(SlotOf(*c), before);
}

void PropertiesCommandTest::aNameTakenIsRefusedWithTheReason() {
    Volume v;
    QVERIFY(v.ready);
    // Collects the text of the messages shown during the run, read below through Texts().
    ScriptedUi ui;
    DirEntry* c = v.Entry("C.BIN");
    const SlotBytes before = SlotOf(*c);
    const ApplyOutcome outcome = v.RunWith({c}, [](CFilePropertiesDlg& dlg) {
        // A name with an extension is pasted whole (a dot typed at the end is dropped).
        QApplication::clipboard()->setText("b.bin");
        dlg.shortNameEdit->selectAll();
        dlg.shortNameEdit->paste();
        // The lower-case text that was pasted appears in upper case, with its extension kept
        // whole.
        QCOMPARE(dlg.shortNameEdit->text(), QString("B.BIN"));
        QTest::mouseClick(dlg.okButton, Qt::LeftButton);
    });
    QVERIFY(v.dialogShown);
    // The clash is with B.BIN, which the Volume constructor wrote before C.BIN.
    QVERIFY(outcome.rename == RenameResult::NameTaken);
    QCOMPARE(SlotOf(*c), before);
    // Exactly one message is shown, and it names the clashing short name.
    QCOMPARE(ui.Texts().size(), size_t(1));
    QVERIFY2(ui.Texts()[0].find("already has the short name \"B.BIN\"") != std::string::npos,
             ui.Texts()[0].c_str());
}

void PropertiesCommandTest::nothingHappensWithoutAVolumeOrAnEntry() {
    Volume v;
    QVERIFY(v.ready);
    // With a null row no dialog opens, so the reject callback never runs and dialogShown stays
    // false.
    QVERIFY(v.RunWith({nullptr}, [](CFilePropertiesDlg& dlg) { dlg.reject(); }).changed.empty());
    QTest::qWait(250); // the poll for a dialog ends while v is alive
    QVERIFY(!v.dialogShown);
    DirEntry* c = v.Entry("C.BIN");
    // A Drive that was never opened; c belongs to v's drive, not to this one.
    Drive closed; // no volume open
    // With no volume open, the command changes nothing even though the entry itself is valid.
    QVERIFY(RunFileProperties(nullptr, closed, {c}, v.theme, QIcon()).changed.empty());
}

QTEST_MAIN(PropertiesCommandTest)
#include "properties_command_qtest.moc"
