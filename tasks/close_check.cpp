/*
 * Asks the user again and again whether unfinished tasks may be dropped. It stops when no task
 * remains, when the user cancels the close, or when every task is aborted in time. Each round
 * lists the tasks running at that moment.
 */
#include "tasks/close_check.h"

#include "platform/ui_services.h"
#include "resources/strings.h"
#include "tasks/task.h"

#include <chrono>
#include <thread>

bool CheckTasksBeforeClose(TaskManager& manager, bool baseResult) {
    for (;;) {
        size_t count = 0;
        // If the count is not obtained within 500 ms, it is simply requested again.
        if (!manager.GetCount(count, 500))
            continue;
        if (count == 0)
            return baseResult;

        std::unique_ptr<TaskInfo[]> entries;
        size_t entryCount = manager.GetSnapshot(entries, 2000);
        std::string list;
        for (size_t i = 0; i < entryCount; ++i) {
            if (i > 0)
                list += "\n";
            list += "- " + entries[i].DisplayLabel();
        }
        // Releases the snapshot before the modal question, which can stay open for a long time.
        entries.reset();

        std::string text = FormatInserts(LoadString(IDS_TASKS_NOT_FINISHED), {list});
        int answer = GetUiServices().ShowMessage(text, MessageIcon::Warning,
                                                 MessageButtons::AbortRetryIgnore);
        if (answer == AnswerRetry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        } else if (answer == AnswerIgnore) {
            // If the tasks do not all stop within 15 seconds, the loop counts them again and may
            // ask the same question again.
            if (manager.AbortAll(15000))
                return baseResult;
        } else {
            return false;
        }
    }
}
