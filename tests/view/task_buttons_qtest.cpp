// The task buttons of the main view against real sector backups: the image is held locked by
// the test, so a backup waits for it as long as the test likes. Clicks on the buttons and
// their drop-down arrows, the menus' items and what choosing one does.

#include "../tasks/task_test_support.h"
#include "app/main_frame.h"
#include "app/qt_ui_services.h"
#include "app/settings.h"
#include "engine/drive.h"
#include "look/color_theme.h"
#include "look/flat_menu.h"
#include "resources/command_ids.h"
#include "support/temp_dir.h"
#include "tasks/disk_backup.h"
#include "tasks/task.h"
#include "view/ravelin_view.h"
#include "view/task_buttons.h"
#include "view_test_support.h"
#include "view_window.h"
#include "when_shown.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A 1 MiB image that the test holds locked: a backup of it waits for the lock.
struct LockedImage {
    // Members initialize in declaration order, so dir exists before path is built from it; the
    // image and every dump file of a test live in this one directory.
    TempDir dir;
    std::string path = dir.File("disk.img");
    int fd = -1;
    LockedImage() {
        // Writes 1 << 20 = 1048576 zero bytes. The temporary stream is destroyed at the end of the
        // statement, so the file is complete and closed before it is opened below.
        std::ofstream(path, std::ios::binary) << std::string(1 << 20, '\0');
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
    }
    // Closing the only descriptor drops the flock. Window locals are declared after the image, so
    // they are destroyed first while the lock is still held.
    ~LockedImage() { ::close(fd); }
};

// tasks and view come from ViewWindow; the helpers add tasks to that list and reach the buttons
// its view built.
struct Window : ViewWindow {
    // Adds a backup of the image into dump<n>; suspended ones are never stepped.
    uint16_t AddBackup(const LockedImage& image, const std::string& name, bool suspended) {
        // The first argument selects backup (true) or restore (false), as the labels "[ Backup ]"
        // and "[ Restore ]" checked below show. ++dumps gives dump1, dump2, … so no two backups
        // share a file.
        auto* task = new DiskBackup(true, image.path, name,
                                    image.dir.File("dump" + std::to_string(++dumps)), 512, 0, 2048);
        task->SetSuspended(suspended);
        const uint16_t id = tasks.NextFreeId(-1);
        // Ownership passes to the list only when AddTask succeeds; on failure the task is freed
        // here and kNoTaskId is returned, which callers check with QVERIFY.
        if (!tasks.AddTask(id, task, nullptr, nullptr, nullptr, 5000, true)) {
            delete task;
            return kNoTaskId;
        }
        return id;
    }

    // Copies the n entries GetSnapshot filled into a vector so callers can loop over and index
    // them after the array is freed.
    std::vector<TaskInfo> Snapshot() {
        std::unique_ptr<TaskInfo[]> entries;
        const size_t n = tasks.GetSnapshot(entries, 5000);
        return std::vector<TaskInfo>(entries.get(), entries.get() + n);
    }

    // Finds the QToolButton the toolbar created for the command's action; qobject_cast gives null
    // if that widget is not a tool button.
    QToolButton* Button(int command) {
        return qobject_cast<QToolButton*>(
            view->toolbar->widgetForAction(view->ToolbarAction(command)));
    }
    // A point 4 px inside the right edge, at half height, lands on the drop-down arrow, so a press
    // there opens the menu instead of firing the button. For a 40×24 button that is (36, 12).
    QPoint Arrow(int command) {
        QToolButton* b = Button(command);
        return QPoint(b->width() - 4, b->height() / 2);
    }
    int dumps = 0;
};

// The visible state of one menu action, so tests can compare menus without keeping Qt objects.
struct Item {
    QString text;
    uint32_t command;
    bool enabled;
};

// toUInt yields 0 for an action without a "commandId" property.
std::vector<Item> Items(const FlatMenu& menu) {
    std::vector<Item> items;
    for (QAction* action : menu.Menu()->actions())
        items.push_back(
            {action->text(), action->property("commandId").toUInt(), action->isEnabled()});
    return items;
}

// Once the popup is open: records its item texts and clicks the item pick chooses (or closes
// the menu when pick returns null).
void HandlePopup(QStringList& seen, std::function<QAction*(QMenu*)> pick) {
    // Must be armed before the press that opens the menu. seen is captured by reference, so it has
    // to outlive the popup, while pick is copied into the handler.
    WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [&seen, pick](QWidget* window) {
                  auto* menu = static_cast<QMenu*>(window);
                  for (QAction* a : menu->actions())
                      seen << a->text();
                  // Clicking the centre of the action's rectangle chooses it the way a user would.
                  if (QAction* chosen = pick(menu))
                      QTest::mouseClick(menu, Qt::LeftButton, {},
                                        menu->actionGeometry(chosen).center());
                  else
                      menu->close();
              });
}

// Returns the first action whose text matches exactly. A null result makes HandlePopup close the
// menu without choosing.
QAction* ByText(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TaskButtonsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before every test slot, so settings changed by one test never reach the
    // next.
    void init() { Settings::ResetToDefaults(); }

    void withoutTasksEachMenuShowsADisabledDash();
    void menusListTasksByStateWithIconsAndShortLabels();
    void fortyTasksThenMore();
    void dropDownMenusActOnOneTask();
    void buttonsSuspendResumeAndAbortAll();
    void resumeMenuListsPausedTasks();
    void abortOfARestoreAsks();
};

// With no tasks, each of the three menus holds exactly one disabled " - " item carrying the filler
// command.
void TaskButtonsTest::withoutTasksEachMenuShowsADisabledDash() {
    Window w;
    for (int command : {ID_TASKS_RESUME, ID_TASKS_SUSPEND, ID_TASKS_ABORT}) {
        const auto items = Items(*w.view->taskButtons->BuildTaskMenu(command));
        QCOMPARE(items.size(), size_t(1));
        QCOMPARE(items[0].text, QString(" - "));
        QCOMPARE(items[0].command, TaskButtons::kFillerCommand);
        QVERIFY(!items[0].enabled);
    }
}

void TaskButtonsTest::menusListTasksByStateWithIconsAndShortLabels() {
    LockedImage image;
    Window w;
    // 80 'n's plus "END" push the label past 80 characters; the menu keeps only its last 60, so
    // the ending stays visible.
    const std::string longName(80, 'n');
    const uint16_t waiting = w.AddBackup(image, "waiting", false);
    const uint16_t held = w.AddBackup(image, longName + "END", true);
    QVERIFY(waiting != kNoTaskId && held != kNoTaskId);
    const std::vector<TaskInfo> tasks = w.Snapshot();
    QCOMPARE(tasks.size(), size_t(2));

    // Only the suspended task is offered for resuming, under the command kTaskCommand | id.
    auto menu = w.view->taskButtons->BuildTaskMenu(ID_TASKS_RESUME);
    auto items = Items(*menu);
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].command, TaskButtons::kTaskCommand | held);
    // The snapshot's order is not assumed here; the held task's text is picked out by id.
    const QString heldText =
        QString::fromStdString(tasks[1].id == held ? tasks[1].text : tasks[0].text);
    QVERIFY(heldText.size() > 80);
    QCOMPARE(items[0].text, heldText.right(60));
    QVERIFY(menu->Entry(held)->entryIcon.has_value());

    items = Items(*w.view->taskButtons->BuildTaskMenu(ID_TASKS_SUSPEND));
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].command, TaskButtons::kTaskCommand | waiting);
    QVERIFY(items[0].text.contains("waiting"));

    // Abort lists every task, in the snapshot's order, and each entry carries an icon.
    menu = w.view->taskButtons->BuildTaskMenu(ID_TASKS_ABORT);
    items = Items(*menu);
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE(items[0].command, TaskButtons::kTaskCommand | tasks[0].id);
    QCOMPARE(items[1].command, TaskButtons::kTaskCommand | tasks[1].id);
    QVERIFY(menu->Entry(waiting)->entryIcon.has_value());
}

// 45 tasks give 40 task items plus one disabled "...More..." filler, 41 in all; the last task item
// before it stays enabled.
void TaskButtonsTest::fortyTasksThenMore() {
    LockedImage image;
    Window w;
    for (int i = 0; i < 45; ++i)
        QVERIFY(w.AddBackup(image, "t" + std::to_string(i), true) != kNoTaskId);
    auto items = Items(*w.view->taskButtons->BuildTaskMenu(ID_TASKS_ABORT));
    QCOMPARE(items.size(), size_t(41));
    QCOMPARE(items[40].text, QString("...More..."));
    QCOMPARE(items[40].command, TaskButtons::kFillerCommand);
    QVERIFY(!items[40].enabled);
    QVERIFY(items[39].enabled);
    // Every task is suspended: the suspend menu has nothing to offer, and says so (a menu
    // without items would not open).
    items = Items(*w.view->taskButtons->BuildTaskMenu(ID_TASKS_SUSPEND));
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].text, QString(" - "));
    QVERIFY(!items[0].enabled);
    // Exactly 40 tasks fit without the filler.
    w.tasks.RemoveAll(-1);
    for (int i = 0; i < 40; ++i)
        QVERIFY(w.AddBackup(image, "t" + std::to_string(i), true) != kNoTaskId);
    QCOMPARE(Items(*w.view->taskButtons->BuildTaskMenu(ID_TASKS_RESUME)).size(), size_t(40));
}

void TaskButtonsTest::dropDownMenusActOnOneTask() {
    LockedImage image;
    Window w;
    const uint16_t a = w.AddBackup(image, "alpha", false);
    const uint16_t b = w.AddBackup(image, "beta", false);
    // Both lookups take a fresh snapshot on each call; an id no longer listed reads as not
    // suspended or as an empty label.
    auto suspended = [&](uint16_t id) {
        for (const TaskInfo& t : w.Snapshot())
            if (t.id == id)
                return t.suspended;
        return false;
    };
    auto labelOf = [&](uint16_t id) {
        for (const TaskInfo& t : w.Snapshot())
            if (t.id == id)
                return QString::fromStdString(t.DisplayLabel());
        return QString();
    };

    // Suspend alpha from the suspend button's menu.
    QStringList seen;
    const QString alpha = labelOf(a);
    HandlePopup(seen, [&](QMenu* menu) { return ByText(menu, alpha); });
    // Pressing on the arrow opens the suspend menu, which lists both running tasks in order; the
    // handler chooses alpha.
    QTest::mousePress(w.Button(ID_TASKS_SUSPEND), Qt::LeftButton, {}, w.Arrow(ID_TASKS_SUSPEND));
    QCOMPARE(seen, QStringList({alpha, labelOf(b)}));
    QVERIFY(suspended(a));
    QVERIFY(!suspended(b));

    // The resume menu now lists alpha alone; closing it changes nothing.
    seen.clear();
    // Returning null closes the menu unchosen.
    HandlePopup(seen, [](QMenu*) { return nullptr; });
    QTest::mousePress(w.Button(ID_TASKS_RESUME), Qt::LeftButton, {}, w.Arrow(ID_TASKS_RESUME));
    QCOMPARE(seen, QStringList({alpha}));
    QVERIFY(suspended(a));
    seen.clear();
    HandlePopup(seen, [&](QMenu* menu) { return ByText(menu, alpha); });
    QTest::mousePress(w.Button(ID_TASKS_RESUME), Qt::LeftButton, {}, w.Arrow(ID_TASKS_RESUME));
    QVERIFY(!suspended(a));

    // Abort beta: the worker ends it and it leaves the list.
    seen.clear();
    const QString beta = labelOf(b);
    HandlePopup(seen, [&](QMenu* menu) { return ByText(menu, beta); });
    QTest::mousePress(w.Button(ID_TASKS_ABORT), Qt::LeftButton, {}, w.Arrow(ID_TASKS_ABORT));
    // The abort finishes on the worker, not in the click, so the test polls for up to 10 s until
    // one task is left.
    QVERIFY(QTest::qWaitFor([&] { return w.Snapshot().size() == 1; }, 10000));
    QCOMPARE(w.Snapshot()[0].id, a);

    // A task that is gone by the time it is chosen changes nothing.
    w.view->taskButtons->RunMenuCommand(ID_TASKS_ABORT, TaskButtons::kTaskCommand | b);
    w.view->taskButtons->RunMenuCommand(ID_TASKS_ABORT, TaskButtons::kFillerCommand);
    QCOMPARE(w.Snapshot().size(), size_t(1));
}

void TaskButtonsTest::buttonsSuspendResumeAndAbortAll() {
    LockedImage image;
    // Installed is declared before w, so the services stay in place until the window is gone and
    // are then reset to null.
    struct Installed { // the wait cursor of abort all
        QtUiServices ui;
        Installed() { SetUiServices(&ui); }
        ~Installed() { SetUiServices(nullptr); }
    } installed;
    Window w;
    QAction* resume = w.view->ToolbarAction(ID_TASKS_RESUME);
    QAction* suspend = w.view->ToolbarAction(ID_TASKS_SUSPEND);
    w.AddBackup(image, "one", false);
    w.AddBackup(image, "two", false);
    // The worker is busy with the waiting backups.
    QVERIFY(QTest::qWaitFor([&] { return suspend->isEnabled(); }, 10000));

    // (4, 8) lies on the body of the button, away from the arrow, so the click acts on every task
    // at once.
    QTest::mouseClick(w.Button(ID_TASKS_SUSPEND), Qt::LeftButton, {}, QPoint(4, 8));
    QVERIFY(QTest::qWaitFor([&] { return !suspend->isEnabled(); }, 10000));
    QVERIFY(resume->isEnabled());
    QCOMPARE(w.Snapshot().size(), size_t(2)); // suspended, not ended

    QTest::mouseClick(w.Button(ID_TASKS_RESUME), Qt::LeftButton, {}, QPoint(4, 8));
    QVERIFY(QTest::qWaitFor([&] { return suspend->isEnabled(); }, 10000));

    // Abort all while paused: the worker is resumed so that it ends them.
    QTest::mouseClick(w.Button(ID_TASKS_SUSPEND), Qt::LeftButton, {}, QPoint(4, 8));
    QVERIFY(QTest::qWaitFor([&] { return !suspend->isEnabled(); }, 10000));
    // Two tasks would end: Abort asks, naming them; No leaves them, Yes ends them.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString asked;
        WhenShown<QMessageBox>([&asked, answer](QMessageBox* box) {
            asked = box->text();
            box->button(answer)->click();
        });
        QTest::mouseClick(w.Button(ID_TASKS_ABORT), Qt::LeftButton, {}, QPoint(4, 8));
        QVERIFY2(asked.startsWith("Abort these 2 tasks?\n\n[ Backup ] one") &&
                     asked.contains("\n[ Backup ] two"),
                 qPrintable(asked));
        if (answer == QMessageBox::No) {
            // A short wait gives a wrongly started abort time to remove tasks before the count is
            // checked.
            QTest::qWait(100);
            QCOMPARE(w.Snapshot().size(), size_t(2));
        }
    }
    QVERIFY(QTest::qWaitFor([&] { return w.Snapshot().empty(); }, 10000));
    // Abort all sets a wait cursor through the UI services; by the end it must be restored.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TaskButtonsTest::resumeMenuListsPausedTasks() {
    LockedImage image;
    Window w;
    const uint16_t a = w.AddBackup(image, "alpha", false);
    const uint16_t b = w.AddBackup(image, "beta", false);
    // Suspend all: both tasks wait for Resume, and Resume's drop-down lists them.
    w.view->taskButtons->OnSuspendAll();
    QVERIFY(w.tasks.IsPaused());
    auto items = Items(*w.view->taskButtons->BuildTaskMenu(ID_TASKS_RESUME));
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE(items[0].command, TaskButtons::kTaskCommand | a);
    QCOMPARE(items[1].command, TaskButtons::kTaskCommand | b);
    items = Items(*w.view->taskButtons->BuildTaskMenu(ID_TASKS_SUSPEND));
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].command, TaskButtons::kFillerCommand);
    // Resuming one from the menu lets it alone go on: the other stays stopped, as suspended.
    QStringList seen;
    // The first action is alpha's. Choosing it unpauses the list and leaves beta suspended, so
    // afterwards only b reads as suspended.
    HandlePopup(seen, [](QMenu* menu) { return menu->actions().first(); });
    QTest::mousePress(w.Button(ID_TASKS_RESUME), Qt::LeftButton, {}, w.Arrow(ID_TASKS_RESUME));
    QCOMPARE(seen.size(), 2);
    QVERIFY(!w.tasks.IsPaused());
    for (const TaskInfo& task : w.Snapshot())
        QCOMPARE(task.suspended, task.id == b);
}

void TaskButtonsTest::abortOfARestoreAsks() {
    LockedImage image;
    Window w;
    // The scripted UI answers the questions in order: No to the first, Yes to the second.
    ScriptedUi ui({AnswerNo, AnswerYes});
    const std::string dump = image.dir.File("dump");
    std::ofstream(dump, std::ios::binary) << std::string(4096, 'r');
    // A restore from a 4096-byte dump into the locked image; the prompt warns that the target may
    // be partly overwritten.
    auto* task = new DiskBackup(false, image.path, "card.img", dump, 512, 0, 8);
    const uint16_t id = w.tasks.NextFreeId(-1);
    QVERIFY(w.tasks.AddTask(id, task, nullptr, nullptr, nullptr, 5000, true));
    // Aborting a single restore asks once; the No answer keeps the task, which the count after the
    // short wait confirms.
    w.view->taskButtons->RunMenuCommand(ID_TASKS_ABORT, TaskButtons::kTaskCommand | id);
    QCOMPARE(ui.Texts().size(), size_t(1));
    QVERIFY2(ui.Texts()[0].starts_with("Abort this task?\n\n[ Restore ] card.img") &&
                 ui.Texts()[0].find("partly overwritten") != std::string::npos,
             ui.Texts()[0].c_str());
    QTest::qWait(100);
    QCOMPARE(w.Snapshot().size(), size_t(1));
    // Abort all asks a second time; the Yes answer lets the worker end the restore, so the list
    // empties.
    w.view->taskButtons->OnAbortAll();
    QCOMPARE(ui.Texts().size(), size_t(2));
    QVERIFY(QTest::qWaitFor([&] { return w.Snapshot().empty(); }, 10000));
}

QTEST_MAIN(TaskButtonsTest)
#include "task_buttons_qtest.moc"
