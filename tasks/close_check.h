// The task half of the main window's close check: warns about unfinished tasks.
#pragma once

class TaskManager;

// Returns baseResult when no task is left or the user chose Ignore (after aborting every
// task); false when the user chose Abort. Retry waits a second and counts again. The question
// is asked through the installed UiServices.
bool CheckTasksBeforeClose(TaskManager& manager, bool baseResult);
