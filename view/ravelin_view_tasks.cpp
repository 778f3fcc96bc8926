// The outcome of the sector tasks started from the disk selection dialog, in the status line.
#include "view/ravelin_view.h"

#include "app/qt_message_sink.h"
#include "resources/strings.h"
#include "tasks/task.h"

#include <QLabel>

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
}
