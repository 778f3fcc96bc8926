/*
 * Builds the update schedule from settings: host and frequency are copied now, and the last-check
 * time is read and written through the store on each call.
 */
#include "app/update_schedule.h"

#include "app/settings.h"

UpdateSchedule UpdateScheduleFromSettings() {
    UpdateSchedule schedule;
    schedule.host = Settings::UpdateHost();
    schedule.frequencyHours = Settings::UpdateFrequency();
    schedule.lastCheck = [] { return Settings::UpdateLastTimestamp(); };
    schedule.setLastCheck = [](uint64_t time) { Settings::SetUpdateLastTimestamp(time); };
    return schedule;
}
