// The Properties command on real entries of an mkfs.fat image: the modal dialog driven like a
// user, the entries changed in memory, and the saved table checked with a raw slot read,
// mdir, mattrib and fsck.fat.

#include "engine/drive.h"
#include "look/color_theme.h"
#include "look/flat_button.h"
#include "support/engine_helpers.h"
#include "support/temp_dir.h"
#include "tests/tasks/task_test_support.h"
#include "view/file_properties_dlg.h"
#include "view/properties_command.h"
#include "view/tri_state_check_box.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using Slot = std::array<uint8_t, 32>;

Slot SlotOf(const DirEntry& entry) {
    Slot slot;
    std::memcpy(slot.data(), entry.ShortEntry(), slot.size());
    return slot;
}

std::vector<int> ChangedBytes(const Slot& before, const Slot& after) {
    std::vector<int> offsets;
    for (int i = 0; i < 32; ++i)
        if (before[i] != after[i])
            offsets.push_back(i);
    return offsets;
}

// Acts on the properties dialog once it runs modally; *seen tells whether it came up.
void WhenDialogOpens(std::function<void(CFilePropertiesDlg&)> act, bool* seen) {
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [act, seen, attempt](int tries) {
        auto* dlg = qobject_cast<CFilePropertiesDlg*>(QApplication::activeModalWidget());
        if (!dlg) {
            if (tries > 0)
                QTimer::singleShot(20, [attempt, tries] { (*attempt)(tries - 1); });
            return;
        }
        *seen = true;
        act(*dlg);
    };
    QTimer::singleShot(20, [attempt] { (*attempt)(100); });
}

// C.BIN and B.BIN in the root of a FAT-16 image.
struct Volume {
    TempDir temp;
    FatImage image{temp.File("cmd.img")};
    Drive drive;
    ColorTheme theme;
    bool ready = false;
    Volume() {
        ready = image.Format({16, 8192, 512, 1, 512, 2, ""}) && image.WriteFile("/B.BIN", "bbbb") &&
                image.WriteFile("/C.BIN", "cccc") && OpenImage(drive, image.Path());
    }
    DirEntry* Entry(const std::string& shortName) {
        for (auto& child : drive.root->children)
            if (child->shortName == shortName)
                return child.get();
        return nullptr;
    }
    ApplyOutcome Run(const std::vector<DirEntry*>& rows) {
        return RunFileProperties(nullptr, drive, rows, theme, QIcon());
    }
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
    const Slot before = SlotOf(*c);
    bool seen = false;
    WhenDialogOpens(
        [](CFilePropertiesDlg& dlg) {
            dlg.modifiedDateEdit->setDate(QDate(2031, 5, 6));
            QTest::mouseClick(dlg.hiddenCheck, Qt::LeftButton);
            QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        },
        &seen);
    const ApplyOutcome outcome = v.Run({c});
    QVERIFY(seen);
    QCOMPARE(outcome.changed, std::vector<DirEntry*>{c});
    QCOMPARE(ChangedBytes(before, SlotOf(*c)), (std::vector<int>{11, 24, 25}));
    QVERIFY(v.drive.SaveRootDirectory());
    v.drive.CloseDisk();

    const CommandResult fsck = v.image.Check();
    QVERIFY2(fsck.status == 0, fsck.output.c_str());
    const CommandResult listing = RunCommand({"mdir", "-a", "-i", v.image.Path(), "::/C.BIN"});
    QVERIFY2(listing.output.find("2031-05-06") != std::string::npos, listing.output.c_str());
    const CommandResult attributes = RunCommand({"mattrib", "-i", v.image.Path(), "::/C.BIN"});
    QVERIFY2(attributes.output.find('H') != std::string::npos, attributes.output.c_str());
    QCOMPARE(v.image.ReadFile("/C.BIN"), std::string("cccc"));
    Drive again;
    QVERIFY(OpenImage(again, v.image.Path()));
    for (auto& child : again.root->children)
        if (child->shortName == "C.BIN")
            QCOMPARE(ChangedBytes(before, SlotOf(*child)), (std::vector<int>{11, 24, 25}));
}

void PropertiesCommandTest::cancelChangesNothing() {
    Volume v;
    QVERIFY(v.ready);
    DirEntry* c = v.Entry("C.BIN");
    const Slot before = SlotOf(*c);
    bool seen = false;
    WhenDialogOpens(
        [](CFilePropertiesDlg& dlg) {
            dlg.createdDateEdit->setDate(QDate(2001, 1, 1));
            QTest::mouseClick(dlg.readOnlyCheck, Qt::LeftButton);
            dlg.shortNameEdit->selectAll();
            QTest::keyClicks(dlg.shortNameEdit, "other");
            QTest::mouseClick(dlg.cancelButton, Qt::LeftButton);
        },
        &seen);
    QVERIFY(v.Run({c}).changed.empty());
    QVERIFY(seen);
    QCOMPARE(SlotOf(*c), before);
}

void PropertiesCommandTest::aNameTakenIsRefusedWithTheReason() {
    Volume v;
    QVERIFY(v.ready);
    ScriptedUi ui;
    DirEntry* c = v.Entry("C.BIN");
    const Slot before = SlotOf(*c);
    bool seen = false;
    WhenDialogOpens(
        [](CFilePropertiesDlg& dlg) {
            // A name with an extension is pasted whole (a dot typed at the end is dropped).
            QApplication::clipboard()->setText("b.bin");
            dlg.shortNameEdit->selectAll();
            dlg.shortNameEdit->paste();
            QCOMPARE(dlg.shortNameEdit->text(), QString("B.BIN"));
            QTest::mouseClick(dlg.okButton, Qt::LeftButton);
        },
        &seen);
    const ApplyOutcome outcome = v.Run({c});
    QVERIFY(seen);
    QVERIFY(outcome.rename == RenameResult::NameTaken);
    QCOMPARE(SlotOf(*c), before);
    QCOMPARE(ui.Texts().size(), size_t(1));
    QVERIFY2(ui.Texts()[0].find("already has the short name \"B.BIN\"") != std::string::npos,
             ui.Texts()[0].c_str());
}

void PropertiesCommandTest::nothingHappensWithoutAVolumeOrAnEntry() {
    Volume v;
    QVERIFY(v.ready);
    bool seen = false;
    WhenDialogOpens([](CFilePropertiesDlg& dlg) { dlg.reject(); }, &seen);
    QVERIFY(v.Run({nullptr}).changed.empty());
    DirEntry* c = v.Entry("C.BIN");
    Drive closed; // no volume open
    QVERIFY(RunFileProperties(nullptr, closed, {c}, v.theme, QIcon()).changed.empty());
    QTest::qWait(100);
    QVERIFY(!seen);
}

QTEST_MAIN(PropertiesCommandTest)
#include "properties_command_qtest.moc"
