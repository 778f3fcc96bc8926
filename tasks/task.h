// Background tasks: the Task interface, the records the task manager hands out, and the
// TaskManager that steps every task on one worker thread.
#pragma once

#include "tasks/message_sink.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Messages posted by the task worker.
inline constexpr uint32_t WM_TASKS_ACTIVITY = 0x68D;  // wParam 1 idle / 0 busy, lParam task count
inline constexpr uint32_t WM_DISK_TASK_ENDED = 0x68E; // wParam task id, lParam result
inline constexpr uint32_t WM_UPDATE_DONE = 0x68F;     // wParam task id, lParam result
inline constexpr uint32_t WM_UPDATE_FAILED = 0x690;   // wParam task id, lParam last error

enum TaskState : int {
    New = 0,
    Running = 1,
    Progress = 2,
    Failed = 3,
    Done = 4,
};

// Kind numbers; each is also the id of the kind's name string.
inline constexpr int kTaskKindBackup = 300;
inline constexpr int kTaskKindRestore = 301;
inline constexpr int kTaskKindUpdate = 302;

inline constexpr uint16_t kNoTaskId = 0xFFFF;

// A unit of background work, advanced one Step at a time on the worker thread. Every operation
// is called with the task manager's lock held; a task never calls back into the manager.
class Task {
public:
    virtual ~Task() = default;
    // Takes one unit of work; returns the new TaskState.
    virtual int Step() = 0;
    virtual int GetState() = 0;
    // Stops now and releases what the task holds; the state becomes Done (Failed when
    // releasing failed).
    virtual void Abort() = 0;
    virtual int GetKind() = 0;
    // The task's one-line text (UTF-8; n counts bytes, no terminator). With a null buffer or
    // *length < n: stores n in *length, returns false. Otherwise copies exactly n bytes, leaves
    // *length unchanged and returns true; the caller adds the terminator.
    virtual bool GetText(char* buffer, unsigned* length) = 0;
    virtual int GetProgress() = 0;
    virtual int GetResult() = 0;
    virtual bool IsReady(int reserved) = 0;
    virtual bool EndStep() = 0;
    virtual bool SetSuspended(bool suspended) = 0;
    virtual bool IsSuspended() = 0;
};

// Task::GetText for a composed text: the contract above, for tasks to call.
bool CopyTaskText(const std::string& text, char* buffer, unsigned* length);

// Where a message goes: a receiver and a message number.
struct TaskTarget {
    MessageSink* sink = nullptr;
    uint32_t message = 0;
};

// One entry of a task-list snapshot.
struct TaskInfo {
    std::string text;
    int progress = 0;
    int kind = 0;
    uint16_t id = kNoTaskId;
    bool suspended = false;
    int state = New;

    // The text cut to its last 60 characters, or the kind's name when the text is empty.
    std::string DisplayLabel() const;
};

// A manual-reset event: stays signalled until reset. Every Set counts, so that a waiter can
// reset it later without losing a Set that came after its wait.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    // True when signalled within timeoutMs. *sets (when given) receives the number of Set
    // calls so far, for ResetUnlessSetSince.
    bool WaitFor(int timeoutMs, uint64_t* sets = nullptr);
    // Resets unless Set was called after the wait that reported sets.
    void ResetUnlessSetSince(uint64_t sets);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
    uint64_t sets_ = 0;
};

// The manager's lock: a binary semaphore that can be waited for with a time-out. (Built on a
// mutex and a condition variable rather than std::timed_mutex, whose timed acquisition the
// thread sanitizer cannot follow.)
class TimedLock {
public:
    void lock();
    // True when the lock was taken within timeoutMs.
    bool try_lock_for(int timeoutMs);
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool held_ = false;
};

// Keeps the tasks by 16-bit id and steps them on its worker thread. Operations that take a
// time-out wait at most that many milliseconds for the lock (-1: no limit) and return their
// failure value, with no effect, when they cannot get it.
class TaskManager {
public:
    TaskManager();
    ~TaskManager();
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // The first id from the hint on that is not in use (not reserved); kNoTaskId when none is.
    uint16_t NextFreeId(int timeoutMs);
    // Takes ownership of task on success; the caller keeps (and deletes) it otherwise. Null
    // targets remove the id's entry from that table.
    bool AddTask(uint16_t id, Task* task, const TaskTarget* done, const TaskTarget* failed,
                 const TaskTarget* progress, int timeoutMs, bool wake);
    bool AbortTask(uint16_t id, int timeoutMs);
    bool SetTaskSuspended(uint16_t id, bool suspend, int timeoutMs);
    bool AbortAll(int timeoutMs);
    // Suspends (resets the event) or resumes (signals it) every task at once.
    void SetPaused(bool pause);
    // True after SetPaused(true) until the worker is woken again (resumed, a task added with
    // wake or a task resumed).
    bool IsPaused() const { return paused_; }
    bool GetCount(size_t& count, int timeoutMs);
    // The tasks in table order; 0 (and no array) when there are none or the lock timed out.
    size_t GetSnapshot(std::unique_ptr<TaskInfo[]>& entries, int timeoutMs);
    bool SetNotifyTarget(const TaskTarget* target, int timeoutMs);
    bool RemoveAll(int timeoutMs);

    // True while the worker thread runs (false when it could not be started or has ended).
    bool HasWorker() const;

    static constexpr int kStopWaitMs = 20000;

private:
    bool Acquire(int timeoutMs);
    // With the lock held.
    void RemoveTask(uint16_t id);
    // With the lock held: one step of a ready task and the message its new state calls for.
    // True when the task finished; it has then been removed.
    bool StepTask(uint16_t id, Task& task);
    void WorkerMain();

    std::shared_ptr<ManualResetEvent> event_;
    std::thread worker_;
    TimedLock lock_;
    bool stop_ = false;
    uint16_t hint_ = 0;
    std::map<uint16_t, std::unique_ptr<Task>> tasks_;
    std::map<uint16_t, TaskTarget> doneTargets_;
    std::map<uint16_t, TaskTarget> progressTargets_;
    std::map<uint16_t, TaskTarget> failedTargets_;
    bool hasActivityTarget_ = false;
    TaskTarget activityTarget_;

    // Announces the worker's end to the destructor's bounded wait.
    std::mutex endMutex_;
    std::condition_variable endCondition_;
    bool workerEnded_ = false;
    std::atomic<bool> workerRunning_{false};
    std::atomic<bool> paused_{false};
};
