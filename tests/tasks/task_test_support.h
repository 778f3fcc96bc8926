// Helpers of the task tests: a message sink that records what the worker posts, a scripted
// task, and a UiServices stand-in with canned answers.
#pragma once

#include "platform/ui_services.h"
#include "tasks/task.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One post as the sink received it; tests match on message and wParam and read lParam for the
// value carried.
struct Posted {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class RecordingSink : public MessageSink {
public:
    // Records under the lock, then wakes every WaitUntil caller after releasing it, so each waiter
    // re-checks the whole list.
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            posted_.push_back({message, wParam, lParam});
        }
        condition_.notify_all();
    }
    // Waits (generously) until pred holds for the posted list; true when it did.
    bool WaitUntil(const std::function<bool(const std::vector<Posted>&)>& pred,
                   int timeoutMs = 20000) {
        // wait_for with a predicate checks pred before sleeping and after every wake, so posts
        // made before the call also count; at the timeout it returns pred's last result.
        std::unique_lock<std::mutex> guard(mutex_);
        return condition_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                   [&] { return pred(posted_); });
    }
    bool WaitForMessage(uint32_t message, uintptr_t wParam, Posted* out = nullptr,
                        int timeoutMs = 20000) {
        // The first matching post in arrival order is copied to out, when out is given.
        return WaitUntil(
            [&](const std::vector<Posted>& list) {
                for (const Posted& p : list)
                    if (p.message == message && p.wParam == wParam) {
                        if (out)
                            *out = p;
                        return true;
                    }
                return false;
            },
            timeoutMs);
    }
    // Returns a copy, so the caller can search it while the worker keeps posting.
    std::vector<Posted> Messages() {
        std::lock_guard<std::mutex> guard(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<Posted> posted_;
};

// Shared record of what scripted tasks did (read by the test thread).
struct TaskLog {
    std::mutex mutex;
    std::vector<int> steps; // tag of each task stepped, in order
    // Atomic so the test thread can read it without the mutex while tasks are being destroyed.
    std::atomic<int> destroyed{0};
    void Step(int tag) {
        std::lock_guard<std::mutex> guard(mutex);
        steps.push_back(tag);
    }
    std::vector<int> Steps() {
        std::lock_guard<std::mutex> guard(mutex);
        return steps;
    }
};

// Ends Done after `steps` steps; can report Progress at chosen steps, refuse to be ready,
// start suspended, or block inside Step until released.
class ScriptedTask : public Task {
public:
    ScriptedTask(TaskLog& log, int tag, int steps) : log_(log), tag_(tag), stepsLeft_(steps) {}
    ~ScriptedTask() override { ++log_.destroyed; }

    // Logs the tag before the state check, so a step of a task that is already Done or Failed, an
    // aborted one for example, is still recorded and changes nothing.
    int Step() override {
        if (blockInStep) {
            stepEntered = true;
            // Spins until the test sets releaseStep; stepEntered tells the test the worker is
            // inside.
            while (!releaseStep)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        log_.Step(tag_);
        if (state_ == Done || state_ == Failed)
            return state_;
        ++stepCount;
        // Worked example for steps 3 and progressAtStep 1: the first step returns Progress, the
        // second Running, the third Done, or Failed with failAtEnd.
        if (--stepsLeft_ <= 0)
            state_ = failAtEnd ? Failed : Done;
        else
            state_ = stepCount == progressAtStep ? Progress : Running;
        return state_;
    }
    int GetState() override { return state_; }
    void Abort() override { state_ = Done; }
    int GetKind() override { return kind; }
    // Size query: with no buffer or too small a length, stores the needed length and returns
    // false; on success it copies without a terminator and leaves length as it was, so the caller
    // sizes the buffer from the first call.
    bool GetText(char* buffer, unsigned* length) override {
        unsigned n = static_cast<unsigned>(text.size());
        if (!buffer || *length < n) {
            *length = n;
            return false;
        }
        std::memcpy(buffer, text.data(), n);
        return true;
    }
    // Fixed value that the manager tests expect in progress posts and snapshots.
    int GetProgress() override { return 77; }
    int GetResult() override { return result; }
    // Ignores its argument; tests flip ready from their own thread, hence the atomic.
    bool IsReady(int) override { return ready; }
    bool EndStep() override { return true; }
    bool SetSuspended(bool value) override {
        suspended_ = value;
        return true;
    }
    bool IsSuspended() override { return suspended_; }

    std::atomic<bool> ready{true};
    std::atomic<bool> blockInStep{false};
    std::atomic<bool> stepEntered{false};
    std::atomic<bool> releaseStep{false};
    int progressAtStep = -1;
    bool failAtEnd = false;
    int result = 0;
    int kind = kTaskKindBackup;
    std::string text;
    int stepCount = 0;

private:
    TaskLog& log_;
    int tag_;
    int stepsLeft_;
    int state_ = New;
    bool suspended_ = false;
};

// Answers message boxes from a script and records their texts.
class ScriptedUi : public UiServices {
public:
    explicit ScriptedUi(const std::vector<int>& answers = {})
        : answers_(answers.begin(), answers.end()) {
        // Installed on construction and removed in the destructor, so the object must outlive
        // every message box it answers.
        SetUiServices(this);
    }
    ~ScriptedUi() override { SetUiServices(nullptr); }
    int ShowMessage(const std::string& text, MessageIcon, MessageButtons) override {
        std::lock_guard<std::mutex> guard(mutex_);
        texts_.push_back(text);
        // Once the script runs out, every further box is answered with AnswerOk.
        if (answers_.empty())
            return AnswerOk;
        int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> guard(mutex_);
        return texts_;
    }

private:
    std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<std::string> texts_;
};
