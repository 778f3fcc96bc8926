// The sector tasks started from the disk selection dialog in the status line: the running
// one with its progress, then the outcome; a desktop notification when the window is not
// active at the end.
#include "view/ravelin_view.h"

#include "app/qt_message_sink.h"
#include "resources/strings.h"
#include "tasks/task.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>

namespace {

constexpr int kTaskPollMs = 500;
constexpr int kSnapshotWaitMs = 100;

} // namespace

void CRavelinView::ListenForTaskEnds() {
    auto handler = [this](bool failed) {
        return [this, failed](uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == WM_DISK_TASK_ENDED) {
                OnDiskTaskEnded(wParam, lParam, failed);
            }
        };
    };
    taskDoneSink = new QtMessageSink(handler(false), this);
    taskFailedSink = new QtMessageSink(handler(true), this);
}

MessageSink* CRavelinView::TaskDoneSink() const {
    return taskDoneSink;
}

MessageSink* CRavelinView::TaskFailedSink() const {
    return taskFailedSink;
}

void CRavelinView::RememberTask(uint16_t id, const std::string& name, bool backup) {
    taskNames[id] = {name, backup};
    if (!taskPoll) {
        taskPoll = new QTimer(this);
        taskPoll->setInterval(kTaskPollMs);
        connect(taskPoll, &QTimer::timeout, this, &CRavelinView::ShowRunningTasks);
    }
    taskPoll->start();
    ShowRunningTasks();
}

void CRavelinView::ShowRunningTasks() {
    const bool running = !taskNames.empty();
    if (running) {
        std::unique_ptr<TaskInfo[]> tasks;
        const size_t count = taskManager.GetSnapshot(tasks, kSnapshotWaitMs);
        // The first task that goes on, else the first one at all; a busy worker (the lock not
        // had in time) leaves the last state shown.
        const TaskInfo* shown = nullptr;
        size_t known = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!taskNames.contains(tasks[i].id)) {
                continue;
            }
            ++known;
            if (!shown || (shown->suspended && !tasks[i].suspended)) {
                shown = &tasks[i];
            }
        }
        if (shown) {
            QString text = QString::fromStdString(shown->text);
            if (shown->suspended || taskManager.IsPaused()) {
                text += " (suspended)";
            }
            if (known > 1) {
                text += QString(" and %1 more").arg(known - 1);
            }
            taskText->setText(text);
            taskText->setToolTip(text);
            taskBar->setValue(shown->progress);
        }
    } else if (taskPoll) {
        taskPoll->stop();
    }
    if (taskText->isVisibleTo(this) != running) {
        taskText->setVisible(running);
        taskBar->setVisible(running);
        LayoutPanes();
    }
}

void CRavelinView::NotifyDesktop(const QString& text) {
    if (window()->isActiveWindow()) {
        return;
    }
    // The desktop's notification service, through its standard client.
    const QString client = QStandardPaths::findExecutable("notify-send");
    if (!client.isEmpty()) {
        QProcess::startDetached(client, {"--app-name=Ravelin", "--icon=ravelin", "Ravelin", text});
    }
}

void CRavelinView::OnDiskTaskEnded(uintptr_t taskId, intptr_t result, bool failed) {
    const auto found = taskNames.find(static_cast<uint16_t>(taskId));
    std::string what;
    if (found != taskNames.end()) {
        what = std::string(LoadString(found->second.backup ? IDS_KIND_BACKUP : IDS_KIND_RESTORE)) +
               " " + found->second.name;
        taskNames.erase(found);
    } else {
        what = "Task " + std::to_string(taskId);
    }
    // A task that ends normally reports 0 when it copied everything and 1 when it was aborted.
    const char* outcome = failed ? "failed" : (result == 0 ? "done" : "aborted");
    lastTaskOutcome = QString::fromStdString(what + ": " + outcome);
    statusText->setText(lastTaskOutcome);
    ShowRunningTasks();
    NotifyDesktop(lastTaskOutcome);
}
