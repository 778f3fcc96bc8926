// The view's three task buttons: resume, suspend and abort all background tasks with a click,
// or one task at a time from the drop-down menu of each button.
#pragma once

#include <QFont>
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

class FlatMenu;
class QPoint;
class QRect;
class QToolBar;
class QToolButton;
class QWidget;
class TaskManager;
struct TaskInfo;

// The drop-down arrow of a tool button with a menu, in the button's coordinates.
QRect DropDownArrowRect(const QToolButton& button);
// Where a button's drop-down menu opens, on the screen: 27 pixels in from the button's left
// and 3 below it, its rectangle taken as if it were in the view's coordinates.
QPoint DropDownMenuCorner(const QWidget& view, const QToolButton& button);

class TaskButtons : public QObject {
    Q_OBJECT
public:
    // Task menu items carry kTaskCommand | task id; the disabled fillers kFillerCommand.
    static constexpr uint32_t kTaskCommand = 0xDEAD0000;
    static constexpr uint32_t kFillerCommand = 0xCCCC0000;
    static constexpr int kMaxMenuTasks = 40;

    // view: the window the menus belong to and whose coordinates place them; the menus are
    // drawn in menuFont.
    TaskButtons(QWidget& view, TaskManager& taskManager, const QFont& menuFont);
    ~TaskButtons() override;

    // Takes over the clicks and the drop-down arrows of the toolbar's task buttons.
    void Attach(QToolBar* toolbar);

    // Greys Resume unless a task waits for it (suspended, or all paused) and Suspend while the
    // worker is idle; the worker reports whether it is idle and how many tasks there are.
    void UpdateStates(bool workerIdle, int taskCount);

    void OnResumeAll();
    void OnSuspendAll();
    // Asks first when more than one task would end or one is a restore; then, under the wait
    // cursor, aborts every task and resumes all so that the worker reaches them (and deletes
    // them).
    void OnAbortAll();

    // The menu of a task button (32810 suspended tasks, 32811 running ones, 32812 all).
    std::unique_ptr<FlatMenu> BuildTaskMenu(int buttonCommand);
    // The drop-down arrow of a task button: shows its menu below the button and acts on the
    // chosen task.
    void OnDropDown(int buttonCommand);
    // Acts on a command chosen from the menu of a button; anything but a task item is ignored.
    void RunMenuCommand(int buttonCommand, uint32_t chosen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* ButtonOf(int command) const;
    std::vector<TaskInfo> Tasks() const;
    // UpdateStates with the worker's last state and the tasks there are now.
    void Refresh();

    QWidget& view;
    TaskManager& taskManager;
    QToolBar* toolbar = nullptr;
    const QFont menuFont;
    bool workerIdle = true;
};
