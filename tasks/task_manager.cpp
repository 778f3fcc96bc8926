/*
 * Runs background tasks on one worker thread. Callers add tasks by 16-bit id under a lock that can
 * be waited for with a time-out. The worker waits on a manual-reset event, takes the same lock,
 * and steps each unsuspended, ready task once. It posts progress, done or failed messages to the
 * targets stored for each id, and removes a task once it finishes. Adding with wake, resuming a
 * task and SetPaused(false) set the event; the worker resets it when idle or out of work, counting
 * Sets so a wake-up arriving during that reset is kept. The destructor raises stop_, waits a
 * bounded time, removes every task and joins.
 */
#include "tasks/task.h"

#include "resources/strings.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// The label length counts characters, not bytes.
constexpr size_t kLabelCharacters = 60;

// UTF-8 continuation bytes have the top bits 10, e.g. 0x80 to 0xBF.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Nothing is posted to a target without a sink, such as the empty TaskTarget stored by
// SetNotifyTarget(nullptr).
void Post(const TaskTarget& target, uintptr_t wParam, intptr_t lParam) {
    if (target.sink)
        target.sink->Post(target.message, wParam, lParam);
}

} // namespace

// Callers ask twice: once with a null buffer to learn n, then with a buffer. Text "abc" with
// *length 2 sets *length to 3 and returns false. No terminator is written, so n bytes of room are
// enough.
bool CopyTaskText(const std::string& text, char* buffer, unsigned* length) {
    const unsigned n = static_cast<unsigned>(text.size());
    if (!buffer || *length < n) {
        *length = n;
        return false;
    }
    std::memcpy(buffer, text.data(), n);
    return true;
}

std::string TaskInfo::DisplayLabel() const {
    if (text.empty())
        return LoadString(static_cast<uint32_t>(kind));
    // Walk back over the last 60 characters (UTF-8 sequences count as one).
    size_t start = text.size();
    size_t characters = 0;
    // Each outer step moves back one byte, then back over continuation bytes to a lead byte. For
    // 70 ASCII characters, start stops at 10 and 60 bytes are kept; a text of 60 characters or
    // fewer reaches start 0 and is returned whole.
    while (start > 0 && characters < kLabelCharacters) {
        --start;
        while (start > 0 && IsContinuationByte(text[start]))
            --start;
        ++characters;
    }
    return text.substr(start);
}

void ManualResetEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
        // The counter grows under the mutex; waiters are notified after it is released.
        ++sets_;
    }
    condition_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

bool ManualResetEvent::WaitFor(int timeoutMs, uint64_t* sets) {
    std::unique_lock<std::mutex> guard(mutex_);
    // Returns at once when already signalled. sets_ is read under the same lock as the predicate,
    // so the count matches the state this wait saw.
    bool signalled = condition_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                         [this] { return signalled_; });
    if (sets)
        *sets = sets_;
    return signalled;
}

void ManualResetEvent::ResetUnlessSetSince(uint64_t sets) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A wait that saw 5 Sets, followed by a Set from AddTask that makes 6, skips the reset, so the
    // next wait returns at once.
    if (sets_ == sets)
        signalled_ = false;
}

void TimedLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    // held_ is the lock itself: the mutex only guards it, so unlock can come from any thread.
    // unlock wakes one waiter, which checks held_ again.
    condition_.wait(guard, [this] { return !held_; });
    held_ = true;
}

bool TimedLock::try_lock_for(int timeoutMs) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!condition_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [this] { return !held_; }))
        return false;
    held_ = true;
    return true;
}

void TimedLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        held_ = false;
    }
    condition_.notify_one();
}

TaskManager::TaskManager() {
    // The event exists before the thread starts, because WorkerMain copies event_ on entry. If
    // creating the thread throws, workerRunning_ stays false and HasWorker reports that.
    event_ = std::make_shared<ManualResetEvent>();
    try {
        worker_ = std::thread([this] { WorkerMain(); });
        workerRunning_ = true;
    } catch (const std::system_error&) {
        // No worker: tasks can be added but are never stepped.
    }
}

TaskManager::~TaskManager() {
    // stop_ is set under the lock so the worker reads it at its next pass. The Set ends a wait of
    // up to 2000 ms, and the wait for workerEnded_ lasts at most kStopWaitMs.
    lock_.lock();
    stop_ = true;
    lock_.unlock();
    if (event_)
        event_->Set();
    if (worker_.joinable()) {
        std::unique_lock<std::mutex> guard(endMutex_);
        endCondition_.wait_for(guard, std::chrono::milliseconds(kStopWaitMs),
                               [this] { return workerEnded_; });
    }
    // A worker still inside a step after the wait holds the lock: RemoveAll waits for that
    // pass to end; the worker then sees the stop flag and leaves, so joining is bounded by it.
    RemoveAll(-1);
    if (worker_.joinable())
        worker_.join();
    event_.reset();
    hasActivityTarget_ = false;
}

bool TaskManager::Acquire(int timeoutMs) {
    // A negative time-out waits without limit. 0 succeeds only when the lock is free right now.
    if (timeoutMs < 0) {
        lock_.lock();
        return true;
    }
    return lock_.try_lock_for(timeoutMs);
}

bool TaskManager::HasWorker() const {
    return workerRunning_.load();
}

uint16_t TaskManager::NextFreeId(int timeoutMs) {
    if (!Acquire(timeoutMs))
        return kNoTaskId;
    // Scans upward from hint_ past ids in use, starting again at 0 when hint_ is kNoTaskId. With
    // hint 3 and ids 3 and 4 taken, it returns 5 and stores 5. The id is not reserved: AddTask can
    // still find it taken.
    uint16_t id = hint_ == kNoTaskId ? 0 : hint_;
    while (id < kNoTaskId && tasks_.count(id))
        ++id;
    if (id < kNoTaskId)
        hint_ = id;
    lock_.unlock();
    return id;
}

bool TaskManager::AddTask(uint16_t id, Task* task, const TaskTarget* done, const TaskTarget* failed,
                          const TaskTarget* progress, int timeoutMs, bool wake) {
    if (id == kNoTaskId || !task)
        return false;
    if (!Acquire(timeoutMs))
        return false;
    bool added = false;
    auto it = tasks_.find(id);
    // Re-adding the same pointer under its id only replaces its targets; a different task already
    // under the id is refused.
    if (it == tasks_.end() || it->second.get() == task) {
        if (hint_ == id)
            ++hint_;
        if (it == tasks_.end())
            tasks_.emplace(id, std::unique_ptr<Task>(task));
        // A null target erases the entry, so a re-add can drop a target given earlier.
        auto store = [id](std::map<uint16_t, TaskTarget>& table, const TaskTarget* target) {
            if (target)
                table[id] = *target;
            else
                table.erase(id);
        };
        store(doneTargets_, done);
        store(failedTargets_, failed);
        store(progressTargets_, progress);
        added = true;
    }
    lock_.unlock();
    // The wake happens after unlock, and it also clears paused_.
    if (added && wake && event_) {
        paused_ = false;
        event_->Set();
    }
    return added;
}

bool TaskManager::AbortTask(uint16_t id, int timeoutMs) {
    if (id == kNoTaskId)
        return false;
    if (!Acquire(timeoutMs))
        return false;
    // Abort only tells the task to stop. The entry leaves the table only when StepTask sees a
    // later Step return Done or Failed, or through RemoveAll. An unknown id still returns true.
    if (auto it = tasks_.find(id); it != tasks_.end() && it->second)
        it->second->Abort();
    lock_.unlock();
    return true;
}

bool TaskManager::SetTaskSuspended(uint16_t id, bool suspend, int timeoutMs) {
    if (id == kNoTaskId)
        return false;
    if (!Acquire(timeoutMs))
        return false;
    bool result = false;
    if (auto it = tasks_.find(id); it != tasks_.end() && it->second)
        result = it->second->SetSuspended(suspend);
    lock_.unlock();
    // Resuming sets the event, because the worker may have reset it while no task was active.
    if (result && !suspend && event_) {
        paused_ = false;
        event_->Set();
    }
    return result;
}

bool TaskManager::AbortAll(int timeoutMs) {
    if (!Acquire(timeoutMs))
        return false;
    for (auto& [id, task] : tasks_)
        if (task)
            task->Abort();
    lock_.unlock();
    return true;
}

void TaskManager::SetPaused(bool pause) {
    if (!event_)
        return;
    // Pausing resets the event, so the worker's waits time out and it turns idle; no task's own
    // suspended flag changes.
    paused_ = pause;
    if (pause)
        event_->Reset();
    else
        event_->Set();
}

bool TaskManager::GetCount(size_t& count, int timeoutMs) {
    if (!Acquire(timeoutMs))
        return false;
    count = tasks_.size();
    lock_.unlock();
    return true;
}

// Entries follow map order, ascending by id. A null task leaves only its id filled in.
size_t TaskManager::GetSnapshot(std::unique_ptr<TaskInfo[]>& entries, int timeoutMs) {
    entries.reset();
    if (!Acquire(timeoutMs))
        return 0;
    size_t count = tasks_.size();
    if (count > 0) {
        entries = std::make_unique<TaskInfo[]>(count);
        size_t i = 0;
        for (auto& [id, task] : tasks_) {
            TaskInfo& info = entries[i++];
            info.id = id;
            if (!task)
                continue;
            info.progress = task->GetProgress();
            info.suspended = task->IsSuspended();
            info.state = task->GetState();
            info.kind = task->GetKind();
            unsigned length = 0;
            task->GetText(nullptr, &length);
            if (length > 0) {
                // GetText writes no terminator, so the buffer gets length + 1 bytes and the
                // terminator is added here.
                std::vector<char> buffer(length + 1, '\0');
                if (task->GetText(buffer.data(), &length)) {
                    buffer[length] = '\0';
                    info.text.assign(buffer.data(), length);
                }
            }
        }
    }
    lock_.unlock();
    return count;
}

bool TaskManager::SetNotifyTarget(const TaskTarget* target, int timeoutMs) {
    if (!Acquire(timeoutMs))
        return false;
    hasActivityTarget_ = target != nullptr;
    activityTarget_ = target ? *target : TaskTarget{};
    lock_.unlock();
    return true;
}

bool TaskManager::RemoveAll(int timeoutMs) {
    if (!Acquire(timeoutMs))
        return false;
    while (!tasks_.empty())
        RemoveTask(tasks_.begin()->first);
    // With the table empty, id scans start from 0 again.
    hint_ = 0;
    lock_.unlock();
    return true;
}

void TaskManager::RemoveTask(uint16_t id) {
    auto it = tasks_.find(id);
    if (it != tasks_.end()) {
        // The task is moved out and erased before it is destroyed, so the map no longer holds it
        // while its destructor runs.
        std::unique_ptr<Task> task = std::move(it->second);
        tasks_.erase(it);
        task.reset();
    }
    doneTargets_.erase(id);
    progressTargets_.erase(id);
    failedTargets_.erase(id);
    // hint_ changes only when it was kNoTaskId, the state after every id was scanned, so a freed
    // id becomes available again.
    if (hint_ == kNoTaskId)
        hint_ = id;
}

bool TaskManager::StepTask(uint16_t id, Task& task) {
    // Progress posts GetProgress to the progress target; Failed or Done post GetResult to their
    // table and finish the task. New and Running post nothing. wParam is always the id, and
    // EndStep runs before any removal.
    const int state = task.Step();
    const std::map<uint16_t, TaskTarget>* targets = nullptr;
    intptr_t value = 0;
    bool finished = false;
    if (state == Progress) {
        targets = &progressTargets_;
        value = task.GetProgress();
    } else if (state == Failed || state == Done) {
        targets = state == Failed ? &failedTargets_ : &doneTargets_;
        value = task.GetResult();
        finished = true;
    }
    if (targets) {
        if (auto target = targets->find(id); target != targets->end())
            Post(target->second, id, value);
    }
    task.EndStep();
    if (finished)
        RemoveTask(id);
    return finished;
}

void TaskManager::WorkerMain() {
    // stop_ and event_ are read under the lock. The copied shared_ptr keeps the event alive while
    // the destructor resets event_.
    lock_.lock();
    bool running = !stop_;
    std::shared_ptr<ManualResetEvent> event = event_;
    if (!event)
        running = false;
    lock_.unlock();

    // Busy waits last 500 ms and idle waits 2000 ms. changed makes the activity message go out
    // once per switch between the two.
    bool idle = true;
    bool changed = true;
    bool sleepNow = false;
    int timeout = 500;
    // Set calls seen by the last wait. The worker's own resets keep a Set that came later
    // (a task added or everything resumed while the worker turned idle and waited for the
    // lock), so that wake-up is never lost.
    uint64_t seenSets = 0;
    while (running) {
        // A signal wakes the worker from idle; a time-out while busy makes it idle.
        if (event->WaitFor(timeout, &seenSets)) {
            if (idle) {
                idle = false;
                timeout = 500;
                changed = true;
            }
        } else if (!idle) {
            idle = true;
            timeout = 2000;
            changed = true;
        }

        // When the lock cannot be had within 2000 ms, the pass is skipped and the loop waits
        // again. stop_ is read only while the lock is held.
        if (lock_.try_lock_for(2000)) {
            if (stop_)
                running = false;
            if (hasActivityTarget_ && changed) {
                changed = false;
                Post(activityTarget_, idle ? 1 : 0, static_cast<intptr_t>(tasks_.size()));
            }
            // An empty table or an idle state resets the event, so the next WaitFor blocks until a
            // new Set.
            if (tasks_.empty() || idle) {
                event->ResetUnlessSetSince(seenSets);
            } else {
                int active = 0;
                int worked = 0;
                // running in the condition stops stepping within the pass in which stop_ was seen.
                for (auto it = tasks_.begin(); running && it != tasks_.end(); ++it) {
                    const uint16_t id = it->first;
                    Task* task = it->second.get();
                    if (!task || task->IsSuspended())
                        continue;
                    ++active;
                    if (!task->IsReady(0))
                        continue;
                    ++worked;
                    if (StepTask(id, *task))
                        break; // the task is gone, and with it the iterator
                }
                // Active tasks that are all not ready make the worker sleep outside the lock. When
                // every task is suspended, the event is reset so the worker idles until a resume.
                if (worked == 0) {
                    if (active == 0)
                        event->ResetUnlessSetSince(seenSets);
                    else
                        sleepNow = true;
                }
            }
            lock_.unlock();
        }

        if (sleepNow) {
            sleepNow = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        }
    }

    // The event copy is dropped and the worker is marked gone; then the destructor's bounded wait
    // is signalled.
    event.reset();
    workerRunning_ = false;
    {
        std::lock_guard<std::mutex> guard(endMutex_);
        workerEnded_ = true;
    }
    endCondition_.notify_all();
}
