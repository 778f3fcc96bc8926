// The update check's schedule as the settings store holds it.
#pragma once

#include "tasks/updater.h"

// "UpdateHost" and "UpdateFrequency" as they are now; "UpdateLastTimestamp" read and written
// through the store (an atomic there, so the worker thread may).
UpdateSchedule UpdateScheduleFromSettings();
