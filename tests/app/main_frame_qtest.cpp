// The main frame: caption, menu, minimum size, position recording and the messages that
// tell the outcome of an update check.

#include "app/main_frame.h"
#include "app/settings.h"
#include "engine/drive.h"
#include "engine/utilities.h"
#include "look/color_theme.h"
#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "tasks/task.h"
#include "tasks/updater.h"

#include "view/ravelin_view.h"
#include <curl/curl.h> // the cause texts the program shows are libcurl's

#include <QDesktopServices>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

// Records the message boxes instead of showing them, and answers as told.
class RecordingUi : public UiServices {
public:
    // One record per ShowMessage call, kept in call order, so a test can check the text, icon and
    // buttons of the nth message.
    struct Shown {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
    };
    // Records the message and returns the preset answer whatever the buttons are, so a test sets
    // answer before the frame asks.
    int ShowMessage(const std::string& text, MessageIcon icon, MessageButtons buttons) override {
        shown.push_back({text, icon, buttons});
        return answer;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    // init does not clear this, so each test that counts messages clears it first.
    std::vector<Shown> shown;
    // No by default, so a Yes/No question opens nothing unless a test sets AnswerYes.
    int answer = AnswerNo;
};

// Catches what would be opened in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // init clears this; the "http" handler it registers puts every http URL opened through
    // QDesktopServices here.
    QList<QUrl> opened;
public Q_SLOTS:
    // A slot because QDesktopServices::setUrlHandler calls it by name ("Open") with the URL.
    void Open(const QUrl& url) { opened.append(url); }
};

// A task that never finishes: it stays in the manager's table until removed.
class EndlessTask : public Task {
public:
    // Always Running, so the manager never sees the task end; only removal takes it out of the
    // table.
    int Step() override { return Running; }
    int GetState() override { return Running; }
    void Abort() override {}
    int GetKind() override { return kTaskKindUpdate; }
    // Reports an empty text by setting the length to 0 and never writes the buffer.
    bool GetText(char*, unsigned* length) override {
        *length = 0;
        return true;
    }
    int GetProgress() override { return 0; }
    int GetResult() override { return 0; }
    bool IsReady(int) override { return false; }
    bool EndStep() override { return true; }
    bool SetSuspended(bool) override { return true; }
    bool IsSuspended() override { return false; }
};

// The high 16 bits are the major number and the low 16 the minor, e.g. 0x00020003 gives "2.3".
std::string Version(uint32_t packed) {
    return std::to_string(packed >> 16) + "." + std::to_string(packed & 0xFFFF);
}

} // namespace

// The letter after the '&' of each item (none for "&&"), which must differ between items.
void CheckMnemonics(const QList<QAction*>& actions) {
    // Lower-cased mnemonic letter mapped to the first item that used it, so a clash message names
    // both items.
    QMap<QChar, QString> seen;
    for (const QAction* action : actions) {
        const QString text = action->text();
        // A '&' at the end is skipped by the at + 1 bound, and after an escaped "&&" the search
        // resumes at at + 2; in "R&&D &Tools" the '&' at 1 is followed by '&', the search resumes
        // at 3 and finds 5, giving 't'.
        for (qsizetype at = text.indexOf('&'); at >= 0 && at + 1 < text.size();
             at = text.indexOf('&', at + 2)) {
            if (text[at + 1] == '&')
                continue;
            // Lower-cased so "&A" and "&a" count as the same key.
            const QChar key = text[at + 1].toLower();
            QVERIFY2(!seen.contains(key),
                     qPrintable(QString("%1 and %2 share %3").arg(seen[key], text, key)));
            seen[key] = text;
            // Only the first real mnemonic of an item is checked.
            break;
        }
    }
}

class MainFrameTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Settings reset, and messages and http URLs routed to the recorders, so no dialog or browser
    // opens during a test.
    void init() {
        Settings::ResetToDefaults();
        SetUiServices(&ui);
        catcher.opened.clear();
        QDesktopServices::setUrlHandler("http", &catcher, "Open");
    }
    // Unhooks both recorders so nothing after the test reaches them.
    void cleanup() {
        SetUiServices(nullptr);
        QDesktopServices::unsetUrlHandler("http");
    }

    void captionMenuAndMinimumSize();
    void positionIsRecordedOnlyAfterTheSetUpAndWhenNormal();
    void newerVersionOffersTheDownloadPage();
    void noNewerVersionSaysNothing();
    void failedChecksShowCodeAndCause_data();
    void failedChecksShowCodeAndCause();
    void noTaskOutlivesTheFrameItPostsTo();

private:
    RecordingUi ui;
    UrlCatcher catcher;
};

void MainFrameTest::captionMenuAndMinimumSize() {
    TaskManager tasks;
    CMainFrame frame(tasks);
    QCOMPARE(frame.windowTitle(), QString("Ravelin"));
    QCOMPARE(frame.minimumSize(), QSize(536, 252));
    struct Item {
        const char* menu;
        int command;
        const char* text;
        const char* shortcut;
    };
    // In menu-bar order, each menu's items flattened; command 0 with no text marks a separator.
    const Item items[] = {
        {"&File", ID_FILE_PROPERTIES, "&Properties", "Alt+Return"},
        {"&File", ID_FILE_RECENT, "Recent &Images", ""},
        {"&File", 0, nullptr, ""},
        {"&File", ID_APP_EXIT, "&Quit", "Ctrl+Q"},
        {"&Edit", ID_EDIT_UNDO, "&Undo", "Ctrl+Z"},
        {"&Edit", ID_EDIT_REDO, "&Redo", "Ctrl+Shift+Z"},
        {"&Disk", ID_DISK_OPEN, "&Open...", "Ctrl+O"},
        {"&Disk", ID_DISK_CLOSE, "&Close", "Ctrl+W"},
        {"&Disk", ID_DISK_RELOAD, "&Reload from Disk", "F5"},
        {"F&older", ID_FOLDER_SORT, "&Sort", "Ctrl+T"},
        {"F&older", ID_FOLDER_SAVE, "S&ave", "Ctrl+S"},
        {"Dis&play", ID_DEBUG, "&Debug", ""},
        {"&?", ID_UPDATES, "&Updates...", ""},
        {"&?", 0, nullptr, ""},
        {"&?", ID_APP_ABOUT, "&About Ravelin...", ""},
    };
    QStringList seen;
    std::vector<QAction*> flat;
    for (QAction* top : frame.menuBar()->actions()) {
        seen << top->text();
        for (QAction* action : top->menu()->actions())
            flat.push_back(action);
    }
    QCOMPARE(seen, QStringList({"&File", "&Edit", "&Disk", "F&older", "Dis&play", "&?"}));
    // Counts must match before items is indexed by flat's positions.
    QCOMPARE(flat.size(), std::size(items));
    for (size_t i = 0; i < flat.size(); ++i) {
        if (items[i].command == 0) {
            QVERIFY(flat[i]->isSeparator());
            continue;
        }
        // The commandId property ties the action to its command, and CommandAction must find that
        // same action.
        QCOMPARE(flat[i]->property("commandId").toInt(), items[i].command);
        QCOMPARE(flat[i]->text(), QString(items[i].text));
        QCOMPARE(flat[i]->shortcut(), QKeySequence(QString(items[i].shortcut)));
        QCOMPARE(frame.CommandAction(items[i].command), flat[i]);
    }
    // Each mnemonic is unique in the menu bar and in each menu.
    CheckMnemonics(frame.menuBar()->actions());
    for (QAction* top : frame.menuBar()->actions())
        CheckMnemonics(top->menu()->actions());
    // Quit closes the window.
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // Triggering Quit must hide the frame.
    frame.CommandAction(ID_APP_EXIT)->trigger();
    QVERIFY(!frame.isVisible());
}

void MainFrameTest::positionIsRecordedOnlyAfterTheSetUpAndWhenNormal() {
    Drive document;
    ColorTheme theme;
    TaskManager tasks;
    CMainFrame frame(tasks);
    auto* view = new CRavelinView(document, theme, tasks);
    frame.SetView(view);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.move(33, 44);
    QTest::qWait(20);
    // A move before the view's OnInitialUpdate leaves the default -1 in place.
    QCOMPARE(Settings::MainPosition().x, -1); // set-up not finished: not recorded
    view->OnInitialUpdate();
    frame.move(120, 80);
    // QTRY because the move reaches the frame through the event loop.
    QTRY_COMPARE(Settings::MainPosition().x, frame.pos().x());
    QCOMPARE(Settings::MainPosition().y, frame.pos().y());
    const PointPair recorded = Settings::MainPosition();
    // Maximising moves the window to the screen's corner: not recorded.
    frame.showMaximized();
    // Waits until maximising has moved the window, then checks the record still holds the normal
    // position.
    QTRY_VERIFY(frame.pos() != QPoint(recorded.x, recorded.y));
    QCOMPARE(Settings::MainPosition().x, recorded.x);
    QCOMPARE(Settings::MainPosition().y, recorded.y);
}

void MainFrameTest::newerVersionOffersTheDownloadPage() {
    Settings::SetDownloadPage("http://updates.example/software/file/Ravelin/");
    TaskManager tasks;
    CMainFrame frame(tasks);
    const uint32_t running = GetProgramVersion();
    // One major number above the running one, minor 3: running 0x00010002 (1.2) gives 0x00020003
    // (2.3).
    const uint32_t latest = ((running >> 16) + 1) << 16 | 3;
    const std::string expected = "A new version of Ravelin is available.\n\nYour version: v" +
                                 Version(running) + "\nLatest version: v" + Version(latest) +
                                 "\n\nDo you want to go to the download page?";
    ui.shown.clear();
    ui.answer = AnswerNo;
    // Through the frame's message sink, as the task worker posts it.
    frame.Sink()->Post(WM_UPDATE_DONE, 7, static_cast<intptr_t>(latest));
    QTRY_COMPARE(ui.shown.size(), size_t(1));
    QCOMPARE(ui.shown[0].text, expected);
    QCOMPARE(ui.shown[0].icon, MessageIcon::Information);
    QCOMPARE(ui.shown[0].buttons, MessageButtons::YesNo);
    QVERIFY(catcher.opened.isEmpty());

    ui.answer = AnswerYes;
    // A direct call is handled at once; with the answer Yes the download page is opened.
    frame.OnUpdateDone(static_cast<intptr_t>(latest));
    QCOMPARE(catcher.opened.size(), 1);
    QCOMPARE(catcher.opened[0], QUrl("http://updates.example/software/file/Ravelin/"));

    // Without a download page the update server's folder is offered.
    Settings::SetDownloadPage("");
    Settings::SetUpdateHost("ravelin.example:8080");
    frame.OnUpdateDone(static_cast<intptr_t>(latest));
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[1], QUrl("http://ravelin.example:8080/software/file/Ravelin/"));
}

void MainFrameTest::noNewerVersionSaysNothing() {
    TaskManager tasks;
    CMainFrame frame(tasks);
    ui.shown.clear();
    // A latest version of 0 means nothing newer, and a disk task's end is no update message
    // either; the wait gives both posts time to arrive.
    frame.Sink()->Post(WM_UPDATE_DONE, 1, 0);
    frame.Sink()->Post(WM_DISK_TASK_ENDED, 1, 5);
    QTest::qWait(50);
    QCOMPARE(ui.shown.size(), size_t(0));
}

void MainFrameTest::failedChecksShowCodeAndCause_data() {
    QTest::addColumn<qint64>("error");
    QTest::addColumn<QString>("expected");
    // An HTTP failure has the top bit set and the status in the low bits: 0x80000194 shows code
    // 404 and 0x800001F7 code 503, with "?" as cause.
    QTest::newRow("HTTP 404") << qint64(int32_t(0x80000194))
                              << "Can't tell the latest version of Ravelin.\n\nCode: 404\nCause: ?";
    QTest::newRow("HTTP 503") << qint64(int32_t(0x800001F7))
                              << "Can't tell the latest version of Ravelin.\n\nCode: 503\nCause: ?";
    // A plain libcurl code is shown with libcurl's own text for it.
    QTest::newRow("network error")
        << qint64(CURLE_COULDNT_CONNECT)
        << QString("Can't tell the latest version of Ravelin.\n\nCode: 7\nCause: ") +
               curl_easy_strerror(CURLE_COULDNT_CONNECT);
    // A zero error still shows code 0, with an empty cause.
    QTest::newRow("no code") << qint64(0)
                             << "Can't tell the latest version of Ravelin.\n\nCode: 0\nCause: ";
}

void MainFrameTest::failedChecksShowCodeAndCause() {
    QFETCH(qint64, error);
    QFETCH(QString, expected);
    TaskManager tasks;
    CMainFrame frame(tasks);
    ui.shown.clear();
    // The int32_t cast in the data keeps the top-bit codes negative when widened to intptr_t here.
    frame.Sink()->Post(WM_UPDATE_FAILED, 3, static_cast<intptr_t>(error));
    QTRY_COMPARE(ui.shown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(ui.shown[0].text), expected);
    QCOMPARE(ui.shown[0].icon, MessageIcon::Warning);
    QCOMPARE(ui.shown[0].buttons, MessageButtons::Ok);
    QVERIFY(catcher.opened.isEmpty());
}

void MainFrameTest::noTaskOutlivesTheFrameItPostsTo() {
    TaskManager tasks;
    auto frame = std::make_unique<CMainFrame>(tasks);
    // An update check in flight, with the frame's sink as its targets; the frame has no view.
    const TaskTarget done{frame->Sink(), WM_UPDATE_DONE};
    const TaskTarget failed{frame->Sink(), WM_UPDATE_FAILED};
    auto* task = new EndlessTask;
    // If AddTask refuses the task, it stays this test's to delete.
    if (!tasks.AddTask(tasks.NextFreeId(-1), task, &done, &failed, nullptr, -1, true)) {
        delete task;
        QFAIL("the task was not added");
    }
    // Destroying the frame must remove every task that targets its sink.
    frame.reset();
    // A task left behind would post to the destroyed sink once it ended.
    size_t count = 99;
    // The count is preset to 99 so that a value GetCount never wrote cannot pass as 0.
    QVERIFY(tasks.GetCount(count, -1));
    QCOMPARE(count, size_t(0));
}

QTEST_MAIN(MainFrameTest)
#include "main_frame_qtest.moc"
