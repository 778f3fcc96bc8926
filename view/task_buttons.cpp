/*
 * Drives the Resume, Suspend and Abort buttons of a toolbar against a TaskManager. Attach finds
 * each button by its commandId property and routes its click to the matching all-tasks handler. It
 * also filters the button's mouse presses, so a left press on the drop-down arrow builds a menu
 * from a fresh task snapshot. A chosen item carries kTaskCommand with the task id in its low 16
 * bits, and RunMenuCommand acts on that one task. Until Attach is called ButtonOf finds nothing,
 * so UpdateStates and the drop-downs leave every button alone.
 */
#include "view/task_buttons.h"

#include "look/flat_menu.h"
#include "platform/ui_services.h"
#include "resources/command_ids.h"
#include "resources/strings.h"
#include "tasks/task.h"

#include <QAction>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// Timeouts passed to the TaskManager: reading the task list or count, suspending, resuming or
// aborting one task, and aborting all.
constexpr int kSnapshotTimeoutMs = 5000;
constexpr int kTaskTimeoutMs = 60000;
constexpr int kAbortAllTimeoutMs = 15000;
constexpr uint16_t kFillerKey = 0xFFFF; // never a task id

// The buttons Attach wires up, matched against each toolbar action's commandId property.
constexpr int kTaskButtons[] = {ID_TASKS_RESUME, ID_TASKS_SUSPEND, ID_TASKS_ABORT};

// While every task is paused (Suspend all) each task waits for Resume, suspended or not.
bool Lists(int buttonCommand, const TaskInfo& task, bool paused) {
    // Example: with all paused, a running task (suspended false) is listed under Resume and left
    // out of Suspend; Abort lists every task.
    switch (buttonCommand) {
    case ID_TASKS_RESUME:
        return task.suspended || paused;
    case ID_TASKS_SUSPEND:
        return !task.suspended && !paused;
    default:
        return true;
    }
}

// The filler has its own entry key, so SetEntry cannot overwrite a task's label. Being disabled it
// cannot be chosen, and its command does not hold all of kTaskCommand's bits, which RunMenuCommand
// requires.
void AddFiller(FlatMenu& menu, const char* text) {
    QAction* item = menu.AppendItem(TaskButtons::kFillerCommand, kFillerKey);
    menu.SetEntry(kFillerKey, QString::fromUtf8(text), 0, 0, 0);
    item->setEnabled(false);
}

// Whether aborting these tasks may go ahead: asked when more than one would end, or when one is
// a restore (an aborted restore leaves the device partly overwritten).
bool AbortConfirmed(const std::vector<TaskInfo>& tasks) {
    // One restore among the tasks is enough to ask, even when it is the only task.
    const bool restore = std::any_of(tasks.begin(), tasks.end(), [](const TaskInfo& task) {
        return task.kind == kTaskKindRestore;
    });
    // Example: one plain task goes ahead without a question; two tasks, or a single restore, show
    // the list and need a Yes.
    if (tasks.size() < 2 && !restore)
        return true;
    std::string text = tasks.size() == 1 ? std::string("Abort this task?\n")
                                         : FormatText("Abort these %zu tasks?\n", tasks.size());
    for (const TaskInfo& task : tasks)
        text += "\n" + task.DisplayLabel();
    if (restore)
        text += "\n\nAn aborted restore leaves the device partly overwritten: the sectors "
                "restored so far are new, the others as they were.";
    return GetUiServices().ShowMessage(text, MessageIcon::Question, MessageButtons::YesNo) ==
           AnswerYes;
}

} // namespace

// Describes the button as a menu-popup tool button with a menu, so the current style reports the
// arrow's rectangle rather than a fixed size being assumed.
QRect DropDownArrowRect(const QToolButton& button) {
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.rect = button.rect();
    option.features = QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::HasMenu;
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    return button.style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu,
                                          &button);
}

QPoint DropDownMenuCorner(const QWidget& view, const QToolButton& button) {
    // The toolbar sits 4, 3 inside the view, so the menu opens 23 pixels right of the button's
    // left edge, level with its bottom edge.
    const QRect r = button.geometry();
    return view.mapToGlobal(QPoint(r.left() + 27, r.top() + r.height() + 3));
}

TaskButtons::TaskButtons(QWidget& view_, TaskManager& taskManager_, const QFont& menuFont_)
    : QObject(&view_), view(view_), taskManager(taskManager_), menuFont(menuFont_) {}

TaskButtons::~TaskButtons() = default;

// Linear search of the toolbar's actions; null before Attach, when no action carries the command,
// or when the action's widget is not a tool button.
QToolButton* TaskButtons::ButtonOf(int command) const {
    if (!toolbar)
        return nullptr;
    for (QAction* action : toolbar->actions())
        if (action->property("commandId").toInt() == command)
            return qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
    return nullptr;
}

void TaskButtons::Attach(QToolBar* bar) {
    toolbar = bar;
    // A button missing from the toolbar is skipped, so its click and arrow keep Qt's default
    // handling.
    for (int command : kTaskButtons) {
        QToolButton* button = ButtonOf(command);
        if (!button)
            continue;
        // Without the filter a press on the arrow would reach the button's own menu instead of
        // eventFilter.
        button->installEventFilter(this);
        // The command is captured by value, so each button's trigger calls its own all-tasks
        // handler.
        connect(button->defaultAction(), &QAction::triggered, this, [this, command] {
            if (command == ID_TASKS_RESUME)
                OnResumeAll();
            else if (command == ID_TASKS_SUSPEND)
                OnSuspendAll();
            else
                OnAbortAll();
        });
    }
}

// The idle flag is stored even when no task is counted, so Refresh can reuse it later.
void TaskButtons::UpdateStates(bool idle, int taskCount) {
    workerIdle = idle;
    bool waiting = false;
    // With no tasks the snapshot is skipped and Resume is greyed, even while everything is paused.
    if (taskCount != 0) {
        const std::vector<TaskInfo> tasks = Tasks();
        waiting =
            taskManager.IsPaused() ||
            std::any_of(tasks.begin(), tasks.end(), [](const TaskInfo& t) { return t.suspended; });
    }
    if (QToolButton* resume = ButtonOf(ID_TASKS_RESUME))
        resume->defaultAction()->setEnabled(waiting);
    // Suspend follows only the worker's idle state, not the task list.
    if (QToolButton* suspend = ButtonOf(ID_TASKS_SUSPEND))
        suspend->defaultAction()->setEnabled(!idle);
}

void TaskButtons::OnResumeAll() {
    taskManager.SetPaused(false);
    Refresh();
}

// Pausing all leaves each task's own suspended flag as it was; Lists treats every task as waiting
// while paused.
void TaskButtons::OnSuspendAll() {
    taskManager.SetPaused(true);
    Refresh();
}

void TaskButtons::Refresh() {
    // If the count cannot be read within the timeout the buttons keep their current states.
    size_t count = 0;
    if (taskManager.GetCount(count, kSnapshotTimeoutMs))
        UpdateStates(workerIdle, static_cast<int>(count));
}

// Copies the snapshot into a vector; a count of zero yields an empty one.
std::vector<TaskInfo> TaskButtons::Tasks() const {
    std::unique_ptr<TaskInfo[]> tasks;
    const size_t count = taskManager.GetSnapshot(tasks, kSnapshotTimeoutMs);
    return std::vector<TaskInfo>(tasks.get(), tasks.get() + count);
}

void TaskButtons::OnAbortAll() {
    if (!AbortConfirmed(Tasks()))
        return;
    // The wait cursor lasts until the function returns, covering both the abort's wait and the
    // unpause.
    WaitCursor wait;
    taskManager.AbortAll(kAbortAllTimeoutMs);
    taskManager.SetPaused(false);
}

std::unique_ptr<FlatMenu> TaskButtons::BuildTaskMenu(int buttonCommand) {
    // The caller owns the menu; it holds menuFont by pointer, so this object must outlive it.
    auto menu = std::make_unique<FlatMenu>(&view);
    menu->menuFont = &menuFont;
    std::unique_ptr<TaskInfo[]> tasks;
    const size_t count = taskManager.GetSnapshot(tasks, kSnapshotTimeoutMs);
    if (count == 0) {
        AddFiller(*menu, " - ");
        return menu;
    }
    // Paused is read once, so every task is filtered against the same state.
    const bool paused = taskManager.IsPaused();
    // taken counts the items added. With kMaxMenuTasks at 40, the 41st matching task adds
    // "...More..." and stops, while exactly 40 matches add no filler.
    int taken = 0;
    for (size_t i = 0; i < count; ++i) {
        const TaskInfo& task = tasks[i];
        if (!Lists(buttonCommand, task, paused))
            continue;
        // "...More..." only when a task is left out.
        if (taken == kMaxMenuTasks) {
            AddFiller(*menu, "...More...");
            break;
        }
        ++taken;
        // The task id is both the key for SetEntry and the low bits of the item's command.
        menu->AppendItem(kTaskCommand | task.id, task.id);
        menu->SetEntry(task.id, QString::fromStdString(task.DisplayLabel()), task.kind, 16, 16);
    }
    // A menu with no item would not open at all.
    if (taken == 0)
        AddFiller(*menu, " - ");
    return menu;
}

void TaskButtons::OnDropDown(int buttonCommand) {
    QToolButton* button = ButtonOf(buttonCommand);
    if (!button)
        return;
    std::unique_ptr<FlatMenu> menu = BuildTaskMenu(buttonCommand);
    if (!view.window()->isActiveWindow())
        view.window()->activateWindow();
    // exec blocks until the menu closes; null means it was dismissed without a choice, and then
    // nothing runs.
    const QAction* chosen = menu->Menu()->exec(DropDownMenuCorner(view, *button));
    if (chosen)
        RunMenuCommand(buttonCommand, chosen->property("commandId").toUInt());
}

void TaskButtons::RunMenuCommand(int buttonCommand, uint32_t chosen) {
    // Every bit of kTaskCommand must be set; fillers and any other command fail this test.
    if ((chosen & kTaskCommand) != kTaskCommand)
        return;
    // The low 16 bits are the task id that BuildTaskMenu put there.
    const auto id = static_cast<uint16_t>(chosen & 0xFFFF);
    switch (buttonCommand) {
    case ID_TASKS_RESUME:
        // Example: paused, with tasks 1, 2 and 3 running and 2 chosen: 1 and 3 are suspended, 2 is
        // resumed, then the pause lifts so only 2 runs.
        if (taskManager.IsPaused()) {
            // Only the chosen task goes on: the others stay stopped, each one suspended.
            std::unique_ptr<TaskInfo[]> tasks;
            const size_t count = taskManager.GetSnapshot(tasks, kSnapshotTimeoutMs);
            for (size_t i = 0; i < count; ++i)
                if (tasks[i].id != id && !tasks[i].suspended)
                    taskManager.SetTaskSuspended(tasks[i].id, true, kTaskTimeoutMs);
            taskManager.SetTaskSuspended(id, false, kTaskTimeoutMs);
            taskManager.SetPaused(false);
        } else {
            taskManager.SetTaskSuspended(id, false, kTaskTimeoutMs);
        }
        break;
    case ID_TASKS_SUSPEND:
        taskManager.SetTaskSuspended(id, true, kTaskTimeoutMs);
        break;
    case ID_TASKS_ABORT: {
        // The confirmation sees only the chosen task, so a restore still asks and any other single
        // task does not. If the task is gone from the snapshot, the list is empty and the abort
        // goes ahead without asking.
        std::vector<TaskInfo> chosenTask = Tasks();
        std::erase_if(chosenTask, [id](const TaskInfo& task) { return task.id != id; });
        if (AbortConfirmed(chosenTask))
            taskManager.AbortTask(id, kTaskTimeoutMs);
        break;
    }
    default:
        break;
    }
    // Runs after every case, including an abort that was refused.
    Refresh();
}

bool TaskButtons::eventFilter(QObject* watched, QEvent* event) {
    // Everything but a press passes on to the button unchanged.
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* button = qobject_cast<QToolButton*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    // Only a left press inside the arrow is taken; a press on the button's body returns false and
    // becomes its normal click.
    if (!button || press->button() != Qt::LeftButton ||
        !DropDownArrowRect(*button).contains(press->position().toPoint()))
        return false;
    // The arrow opens the task menu instead of the button's own (empty) menu.
    OnDropDown(button->defaultAction()->property("commandId").toInt());
    // Consuming the press keeps the button from also handling it.
    return true;
}
