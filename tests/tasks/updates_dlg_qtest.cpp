// The updates dialog: what it shows for the stored settings, the presets and the custom
// hours, OK's bounds, Cancel, and "Check now" against no server and against a local HTTP
// server, with the answer shown by the real main window.

#include "app/main_frame.h"
#include "app/settings.h"
#include "app/tool_dialogs.h"
#include "look/color_theme.h"
#include "look/flat_button.h"
#include "resources/command_ids.h"
#include "tasks/updates_dlg.h"
#include "tests/tasks/http_test_server.h"
#include "tests/tasks/task_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Bundles everything the dialog is built from; members are constructed in declaration order, so
// the task manager exists before the frame takes it, and the dialog, declared last, is destroyed
// first.
struct Window {
    ColorTheme theme;
    TaskManager tasks;
    CMainFrame frame{tasks};
    std::unique_ptr<CUpdatesDlg> dlg;
    Window() {
        dlg = MakeUpdatesDialog(theme, QIcon(), tasks, frame.Sink(), &frame);
        dlg->show();
    }
    // Lets a test reach the dialog's widgets as w->allowedCheck, as if the Window were the dialog
    // itself.
    CUpdatesDlg* operator->() { return dlg.get(); }
};

// Plain substring search over every shown text; an empty list gives false, so a poll keeps waiting
// until the message appears.
bool Contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

class UpdatesDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A server is configured unless a test says otherwise (no request goes to it).
    void init() {
        // Qt Test runs init before each test function, so settings written by one test never carry
        // into the next.
        Settings::ResetToDefaults();
        Settings::SetUpdateHost("updates.example");
    }

    void opensWithTheStoredSettings_data();
    void opensWithTheStoredSettings();
    void presetsFillTheHoursAndCustomUnlocksThem();
    void okChecksTheCustomHours_data();
    void okChecksTheCustomHours();
    void okStoresAllowedOffAndTheFrequency();
    void cancelChangesNothing();
    void checkNowWithoutAServerSaysSo();
    void withoutAServerTheCheckIsOffAndTheDialogSaysSo();
    void checkNowFindsANewerVersion();
    void theMenuCommandAsksForTheDialog();
};

// The index column is the list position expected for the stored hours: 100 matches no preset, so
// it lands on Custom (6), and the edit is enabled only when checks are allowed and Custom is
// chosen.
void UpdatesDlgTest::opensWithTheStoredSettings_data() {
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("editEnabled");
    QTest::newRow("custom 100") << true << 100 << 6 << true;
    QTest::newRow("once a week") << true << 168 << 2 << false;
    QTest::newRow("once a year") << true << 8766 << 5 << false;
    QTest::newRow("each startup") << true << 0 << 0 << false;
    QTest::newRow("not allowed, custom") << false << 100 << 6 << false;
}

void UpdatesDlgTest::opensWithTheStoredSettings() {
    QFETCH(bool, allowed);
    QFETCH(int, hours);
    QFETCH(int, index);
    QFETCH(bool, editEnabled);
    Settings::SetUpdateAllowed(allowed);
    Settings::SetUpdateFrequency(hours);
    Window w;
    QCOMPARE(w->windowTitle(), QString("Ravelin - Updates"));
    QCOMPARE(w->allowedCheck->isChecked(), allowed);
    QCOMPARE(w->frequencyList->isEnabled(), allowed);
    QCOMPARE(w->frequencyList->currentIndex(), index);
    QCOMPARE(w->hoursEdit->text(), QString::number(hours));
    QCOMPARE(w->hoursEdit->isEnabled(), editEnabled);
}

void UpdatesDlgTest::presetsFillTheHoursAndCustomUnlocksThem() {
    Settings::SetUpdateAllowed(true);
    Settings::SetUpdateFrequency(24);
    Window w;
    const QStringList texts = {
        "Each startup",          "Once a day",  "Once a week", "Once every two weeks",
        "Once every four weeks", "Once a year", "Custom..."};
    QCOMPARE(w->frequencyList->count(), 7);
    // Walks the six presets in order; each one writes its hours from kPresetHours into the edit
    // and keeps the edit locked.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(w->frequencyList->itemText(i), texts[i]);
        w->frequencyList->setCurrentIndex(i);
        QCOMPARE(w->hoursEdit->text(), QString::number(CUpdatesDlg::kPresetHours[i]));
        QVERIFY(!w->hoursEdit->isEnabled());
    }
    // The last preset chosen was index 5, which wrote 8766, and choosing Custom keeps that text as
    // the starting value.
    w->frequencyList->setCurrentIndex(6);
    QCOMPARE(w->frequencyList->currentText(), texts[6]);
    QVERIFY(w->hoursEdit->isEnabled());
    QCOMPARE(w->hoursEdit->text(), QString("8766")); // the text stays

    // The box locks and unlocks the list and the edit.
    QTest::mouseClick(w->allowedCheck, Qt::LeftButton);
    QVERIFY(!w->frequencyList->isEnabled());
    QVERIFY(!w->hoursEdit->isEnabled());
    // The second click unchecks the lock again; because Custom is still selected, the edit unlocks
    // along with the list.
    QTest::mouseClick(w->allowedCheck, Qt::LeftButton);
    QVERIFY(w->hoursEdit->isEnabled());
}

void UpdatesDlgTest::okChecksTheCustomHours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // 35064 is four times the 8766 of the yearly preset and is the highest value accepted;
    // 4294967296 is 2 to the 32nd, so a parse that wrapped it to zero would wrongly match the
    // accepted "zero" row.
    QTest::newRow("highest") << "35064" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("one too many") << "35065" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("beyond 32 bits") << "4294967296" << false;
}

void UpdatesDlgTest::okChecksTheCustomHours() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    Settings::SetUpdateAllowed(true);
    Settings::SetUpdateFrequency(100);
    Window w;
    // setText bypasses the validator, so this checks OK's own range check and not the input
    // filter.
    w->hoursEdit->setText(text); // as pasted: the validator does not see it
    QTest::mouseClick(w->okButton, Qt::LeftButton);
    // A closed dialog means OK accepted the value; a refused one keeps the dialog open, moves
    // focus to the edit and leaves the stored 100 untouched.
    QCOMPARE(w->isVisible(), !accepted);
    if (accepted) {
        QCOMPARE(w->result(), int(QDialog::Accepted));
        QCOMPARE(int(Settings::UpdateFrequency()), text.toInt());
    } else {
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->hoursEdit));
        QCOMPARE(int(Settings::UpdateFrequency()), 100);
    }
    // Typed letters never reach the edit.
    w->hoursEdit->clear();
    // Typed keys do go through the validator, so the letter is dropped: "1a2" becomes "12".
    QTest::keyClicks(w->hoursEdit, "1a2");
    QCOMPARE(w->hoursEdit->text(), QString("12"));
}

void UpdatesDlgTest::okStoresAllowedOffAndTheFrequency() {
    Settings::SetUpdateAllowed(true);
    Settings::SetUpdateFrequency(24);
    Window w;
    // Index 3 is "Once every two weeks", stored as 336 hours (14 × 24), even though the same OK
    // turns checking off.
    w->frequencyList->setCurrentIndex(3);
    QTest::mouseClick(w->allowedCheck, Qt::LeftButton);
    QTest::mouseClick(w->okButton, Qt::LeftButton);
    QCOMPARE(w->result(), int(QDialog::Accepted));
    QVERIFY(!Settings::UpdateAllowed());
    QCOMPARE(int(Settings::UpdateFrequency()), 336);
}

void UpdatesDlgTest::cancelChangesNothing() {
    Settings::SetUpdateAllowed(false);
    Settings::SetUpdateFrequency(672);
    Window w;
    // Changes to all three controls must be discarded by Cancel.
    QTest::mouseClick(w->allowedCheck, Qt::LeftButton);
    w->frequencyList->setCurrentIndex(6);
    w->hoursEdit->setText("5");
    QTest::mouseClick(w->cancelButton, Qt::LeftButton);
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QVERIFY(!Settings::UpdateAllowed());
    QCOMPARE(int(Settings::UpdateFrequency()), 672);
}

void UpdatesDlgTest::checkNowWithoutAServerSaysSo() {
    // The ScriptedUi is created before the click so it catches the texts the check shows.
    ScriptedUi ui;
    Settings::SetUpdateHost("");
    const uint16_t frequency = Settings::UpdateFrequency();
    Window w;
    QTest::mouseClick(w->checkNowButton, Qt::LeftButton);
    // The check finishes later, so the test polls for up to 20 seconds for the message instead of
    // reading it at once.
    QVERIFY(QTest::qWaitFor([&] { return Contains(ui.Texts(), "No update server is configured"); },
                            20000));
    QVERIFY(Contains(ui.Texts(), "Can't tell the latest version of Ravelin."));
    QVERIFY(w->isVisible());
    QCOMPARE(Settings::UpdateFrequency(), frequency); // Check now applies nothing
}

void UpdatesDlgTest::withoutAServerTheCheckIsOffAndTheDialogSaysSo() {
    Settings::SetUpdateHost("");
    Settings::SetUpdateAllowed(true);
    Settings::SetUpdateFrequency(24);
    {
        Window w;
        QVERIFY(w->noServerNote->isVisible());
        QVERIFY(w->noServerNote->text().contains("No update server is configured"));
        QVERIFY(!w->allowedCheck->isChecked());
        QVERIFY(!w->allowedCheck->isEnabled());
        QVERIFY(!w->frequencyList->isEnabled());
        // The note and the buttons do not overlap.
        QVERIFY(w->noServerNote->geometry().bottom() < w->okButton->geometry().top());
        QTest::mouseClick(w->okButton, Qt::LeftButton);
    }
    // OK stores what the user could change, and leaves the greyed choice as it was.
    QVERIFY(Settings::UpdateAllowed());
    QCOMPARE(int(Settings::UpdateFrequency()), 24);
    // With a server the note is gone.
    Settings::SetUpdateHost("updates.example");
    Window configured;
    QVERIFY(!configured->noServerNote->isVisible());
    QVERIFY(configured->allowedCheck->isChecked());
}

void UpdatesDlgTest::checkNowFindsANewerVersion() {
    HttpTestServer server;
    // The local server answers every request with status 200 and a version line, and ScriptedUi is
    // given AnswerNo as its scripted answer.
    server.Answer(200, "Ravelin v99.3\n");
    ScriptedUi ui({AnswerNo});
    Settings::SetUpdateHost(server.Host());
    Settings::SetUpdateAllowed(false); // a manual check does not care
    Window w;
    QTest::mouseClick(w->checkNowButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] { return Contains(ui.Texts(), "A new version of Ravelin is available."); }, 20000));
    QVERIFY(Contains(ui.Texts(), "99"));
    // Exactly one request reached the server, and the check recorded a non-zero last-check
    // timestamp.
    QCOMPARE(server.RequestCount(), size_t(1));
    QVERIFY(Settings::UpdateLastTimestamp() != 0);
    QVERIFY(w->isVisible());
}

// Needs only the main frame: triggering the Updates menu action must emit UpdatesRequested once,
// and the spy counts that.
void UpdatesDlgTest::theMenuCommandAsksForTheDialog() {
    TaskManager tasks;
    CMainFrame frame(tasks);
    QSignalSpy spy(&frame, &CMainFrame::UpdatesRequested);
    QAction* updates = frame.CommandAction(ID_UPDATES);
    QVERIFY(updates);
    QCOMPARE(updates->text(), QString("&Updates..."));
    updates->trigger();
    QCOMPARE(spy.count(), 1);
}

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(UpdatesDlgTest)
#include "updates_dlg_qtest.moc"
