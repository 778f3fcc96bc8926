/*
 * Exercises the task manager's worker from the test thread. Tasks are ScriptedTask objects handed
 * over by raw pointer, each step is logged to a shared TaskLog, and every message the worker posts
 * lands in a RecordingSink that the tests wait on with generous timeouts. Tests that need the
 * table complete before anything is stepped add with the last AddTask argument false and call
 * SetPaused(false) afterwards. Ids, the next-free-id hint, per-task suspension, the global pause,
 * activity reports, lock timeouts, snapshots, display labels and the close check are each checked
 * only through these public calls.
 */
#include "tasks/close_check.h"
#include "tasks/task.h"
#include "tests/tasks/task_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Bundles the sink and a message code into the target a task's posts go to; every test declares
// the sink before the manager, so the sink is destroyed after it.
TaskTarget Target(RecordingSink& sink, uint32_t message) {
    return TaskTarget{&sink, message};
}

// Three distinct codes, so the sink's record tells done, failed and progress posts apart; the
// tests below expect wParam to carry the task id in each of them.
constexpr uint32_t kDone = 0x500;
constexpr uint32_t kFailed = 0x501;
constexpr uint32_t kProgress = 0x502;

// True when any post matches both message and wParam; order and lParam are ignored.
bool Has(const std::vector<Posted>& list, uint32_t message, uintptr_t wParam) {
    for (const Posted& p : list)
        if (p.message == message && p.wParam == wParam)
            return true;
    return false;
}

// Index of the first such message at or after from; list.size() when there is none.
size_t Find(const std::vector<Posted>& list, uint32_t message, uintptr_t wParam, size_t from = 0) {
    // Starting at from lets a caller look for a message only after an earlier one, as
    // IdleAfterBusy does.
    for (size_t i = from; i < list.size(); ++i)
        if (list[i].message == message && list[i].wParam == wParam)
            return i;
    return list.size();
}

// The activity messages say idle (wParam 1) after they said busy (wParam 0).
bool IdleAfterBusy(const std::vector<Posted>& list) {
    // Only an idle report after the first busy one counts, so the idle report sent when a target
    // is first set does not satisfy this.
    size_t busy = Find(list, WM_TASKS_ACTIVITY, 0);
    return busy < list.size() && Find(list, WM_TASKS_ACTIVITY, 1, busy) < list.size();
}

TEST(ManualResetEvent, WorkerResetKeepsASetThatCameAfterItsWait) {
    ManualResetEvent event;
    // seen is filled by each WaitFor call and later handed to ResetUnlessSetSince; the test
    // expects that reset to keep the signal when a Set came after the recorded wait.
    uint64_t seen = 99;
    EXPECT_FALSE(event.WaitFor(0, &seen)) << "created non-signalled";
    // A wake-up between the worker's timed-out wait and its reset survives the reset.
    event.Set();
    event.ResetUnlessSetSince(seen);
    EXPECT_TRUE(event.WaitFor(0, &seen));
    EXPECT_TRUE(event.WaitFor(0)) << "manual reset: stays signalled";
    // Now that a fresh wait has recorded the latest Set in seen, the same call does clear the
    // event.
    event.ResetUnlessSetSince(seen);
    EXPECT_FALSE(event.WaitFor(0));
    event.Set();
    // Unlike ResetUnlessSetSince, Reset takes no record and clears a Set that came just before it.
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0)) << "a plain reset always resets";
}

TEST(TaskManager, RefusesBadAddsAndKeepsIdsUnreserved) {
    TaskManager manager;
    TaskLog log;
    EXPECT_EQ(manager.NextFreeId(-1), 0);
    EXPECT_EQ(manager.NextFreeId(-1), 0) << "NextFreeId must not reserve the id";

    // The refused adds below must not take ownership, since the same pointer is added successfully
    // afterwards and later deleted by the manager.
    auto* task = new ScriptedTask(log, 0, 1);
    EXPECT_FALSE(manager.AddTask(kNoTaskId, task, nullptr, nullptr, nullptr, -1, false));
    EXPECT_FALSE(manager.AddTask(0, nullptr, nullptr, nullptr, nullptr, -1, false));
    // Preset to 99 so a GetCount that wrote nothing would fail the check against 0.
    size_t count = 99;
    ASSERT_TRUE(manager.GetCount(count, -1));
    EXPECT_EQ(count, 0u);

    ASSERT_TRUE(manager.AddTask(0, task, nullptr, nullptr, nullptr, -1, false));
    EXPECT_EQ(manager.NextFreeId(-1), 1) << "adding under the hint moves the hint on";
    // The same task again is accepted; another task under a used id is not.
    EXPECT_TRUE(manager.AddTask(0, task, nullptr, nullptr, nullptr, -1, false));
    // On the stack, so the refused add must never take it; the manager deletes the tasks it holds,
    // as the destroyed counts in later tests show.
    ScriptedTask other(log, 1, 1);
    EXPECT_FALSE(manager.AddTask(0, &other, nullptr, nullptr, nullptr, -1, false));
    ASSERT_TRUE(manager.GetCount(count, -1));
    EXPECT_EQ(count, 1u);
}

TEST(TaskManager, RemovedIdBecomesHintOnlyWhenHintIsExhausted) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget done = Target(sink, kDone);
    // Ids 0, 1, 2; only task 1 runs (and ends at its first step).
    std::vector<ScriptedTask*> tasks;
    for (uint16_t id = 0; id < 3; ++id) {
        auto* task = new ScriptedTask(log, id, 1);
        // Tasks 0 and 2 stay suspended, so ids 0 and 2 remain taken while id 1 is freed.
        task->SetSuspended(id != 1);
        tasks.push_back(task);
        ASSERT_TRUE(manager.AddTask(id, task, &done, nullptr, nullptr, -1, false));
    }
    manager.SetPaused(false);
    ASSERT_TRUE(sink.WaitForMessage(kDone, 1));
    EXPECT_EQ(manager.NextFreeId(-1), 3) << "a removed id must not replace a valid hint";
    // Only the finished task was deleted; the two suspended ones are still held.
    EXPECT_EQ(log.destroyed.load(), 1);
}

TEST(TaskManager, EveryIdTakenThenARemovedIdIsReused) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget done = Target(sink, kDone);
    // Fills every id from 0 to kNoTaskId - 1; only task 7 is left unsuspended, so once the worker
    // runs it is the one id that frees up.
    for (uint32_t id = 0; id < kNoTaskId; ++id) {
        auto* task = new ScriptedTask(log, 0, 1);
        task->SetSuspended(id != 7);
        ASSERT_TRUE(
            manager.AddTask(static_cast<uint16_t>(id), task, &done, nullptr, nullptr, -1, false));
    }
    EXPECT_EQ(manager.NextFreeId(-1), kNoTaskId) << "all 65535 ids are in use";
    manager.SetPaused(false);
    ASSERT_TRUE(sink.WaitForMessage(kDone, 7));
    // With the hint exhausted, the freed id 7 becomes the next free id.
    EXPECT_EQ(manager.NextFreeId(-1), 7);
    // RemoveAll deletes the 65534 tasks still held; with the finished one that makes 65535
    // destroyed, and every id is free again, so the search returns 0.
    ASSERT_TRUE(manager.RemoveAll(-1));
    EXPECT_EQ(log.destroyed.load(), 65535);
    EXPECT_EQ(manager.NextFreeId(-1), 0);
}

TEST(TaskManager, StepsEachReadyTaskOncePerPassAndPostsBeforeDeleting) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget done = Target(sink, kDone);
    TaskTarget failed = Target(sink, kFailed);
    TaskTarget progress = Target(sink, kProgress);
    // a takes three steps and reports Progress at its first, so its progress target is posted
    // once; b ends Failed; d has no targets and is added with true, and no SetPaused call follows,
    // yet all ready tasks get stepped.
    auto* a = new ScriptedTask(log, 0, 3);
    a->result = 11;
    a->progressAtStep = 1;
    auto* b = new ScriptedTask(log, 1, 3);
    b->failAtEnd = true;
    b->result = 22;
    auto* c = new ScriptedTask(log, 2, 3);
    c->ready = false; // never ready: never stepped, so the others keep their own rhythm
    auto* d = new ScriptedTask(log, 3, 3);
    d->result = 44;
    ASSERT_TRUE(manager.AddTask(0, a, &done, &failed, &progress, -1, false));
    ASSERT_TRUE(manager.AddTask(1, b, &done, &failed, nullptr, -1, false));
    ASSERT_TRUE(manager.AddTask(2, c, &done, &failed, nullptr, -1, false));
    ASSERT_TRUE(manager.AddTask(3, d, nullptr, nullptr, nullptr, -1, true));

    // Done for task 0 and Failed for task 1, as the wParam of each post is the task id.
    ASSERT_TRUE(sink.WaitUntil([](const std::vector<Posted>& list) {
        return Has(list, kDone, 0) && Has(list, kFailed, 1);
    }));
    // Wait until task 3 (no targets) is gone too.
    for (int i = 0; i < 400; ++i) {
        // At most 400 tries of 50 ms; a count of 1 means only c is left.
        size_t count = 0;
        if (manager.GetCount(count, -1) && count == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Passes: (0 1 3) (0 1 3) (0: done, pass ends) (1: failed, pass ends) (3: done).
    EXPECT_EQ(log.Steps(), (std::vector<int>{0, 1, 3, 0, 1, 3, 0, 1, 3}));
    std::vector<Posted> posted = sink.Messages();
    // Three posts only: d has no targets and c never finishes.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].message, kProgress);
    EXPECT_EQ(posted[0].wParam, 0u);
    // A progress post carries the task's GetProgress value, 77 for every ScriptedTask; done and
    // failed posts carry GetResult, 11 and 22 here.
    EXPECT_EQ(posted[0].lParam, 77);
    EXPECT_EQ(posted[1].message, kDone);
    EXPECT_EQ(posted[1].lParam, 11);
    EXPECT_EQ(posted[2].message, kFailed);
    EXPECT_EQ(posted[2].lParam, 22);
    // a, b and d were deleted after their posts went out.
    EXPECT_EQ(log.destroyed.load(), 3);
    size_t count = 0;
    ASSERT_TRUE(manager.GetCount(count, -1));
    EXPECT_EQ(count, 1u) << "the task that is never ready stays";
}

TEST(TaskManager, AbortedSuspendedTaskStaysUntilResumed) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget done = Target(sink, kDone);
    // A million steps keeps the task from finishing by stepping, so only the abort can end it.
    auto* task = new ScriptedTask(log, 0, 1000000);
    task->SetSuspended(true);
    ASSERT_TRUE(manager.AddTask(0, task, &done, nullptr, nullptr, -1, true));
    EXPECT_TRUE(manager.AbortTask(0, -1));
    EXPECT_TRUE(manager.AbortTask(42, -1)) << "an unknown id still counts as done";
    EXPECT_FALSE(manager.AbortTask(kNoTaskId, -1));
    // Unlike AbortTask, SetTaskSuspended reports an unknown id as a failure.
    EXPECT_FALSE(manager.SetTaskSuspended(42, false, -1));

    // 700 ms gives the worker many passes in which it could step or remove the task; the test
    // expects neither while the task is suspended.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    size_t count = 0;
    ASSERT_TRUE(manager.GetCount(count, -1));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_TRUE(log.Steps().empty()) << "a suspended task is never stepped";

    EXPECT_TRUE(manager.SetTaskSuspended(0, false, -1));
    // Resumed, the aborted task is stepped once: ScriptedTask logs the step before it sees it is
    // already Done, so exactly one step appears and done is posted for id 0.
    ASSERT_TRUE(sink.WaitForMessage(kDone, 0));
    EXPECT_EQ(log.Steps().size(), 1u);
}

TEST(TaskManager, ActivityReportsBusyThenIdleWhenAllSuspended) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget activity = Target(sink, WM_TASKS_ACTIVITY);
    ASSERT_TRUE(manager.SetNotifyTarget(&activity, -1));
    // The first state reaches a target set later: idle, no tasks.
    ASSERT_TRUE(sink.WaitForMessage(WM_TASKS_ACTIVITY, 1));
    // An activity post's lParam is the number of tasks in the table, 0 here.
    EXPECT_EQ(sink.Messages()[0].lParam, 0);

    auto* task = new ScriptedTask(log, 0, 1000000);
    ASSERT_TRUE(manager.AddTask(0, task, nullptr, nullptr, nullptr, -1, true));
    ASSERT_TRUE(sink.WaitForMessage(WM_TASKS_ACTIVITY, 0));
    ASSERT_TRUE(manager.SetTaskSuspended(0, true, -1));
    // At least three posts: idle first, busy after the add, then idle again once the only task is
    // suspended.
    ASSERT_TRUE(sink.WaitUntil([](const std::vector<Posted>& list) {
        return list.size() >= 3 && list.back().message == WM_TASKS_ACTIVITY &&
               list.back().wParam == 1;
    }));
    EXPECT_EQ(sink.Messages().back().lParam, 1) << "one task in the table";
}

TEST(TaskManager, PausingAllGoesIdleWithoutTouchingTheTasksAndResumingGoesOn) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget activity = Target(sink, WM_TASKS_ACTIVITY);
    TaskTarget done = Target(sink, kDone);
    auto* task = new ScriptedTask(log, 0, 1);
    task->ready = false; // keeps the task waiting until the worker is paused
    ASSERT_TRUE(manager.AddTask(0, task, &done, nullptr, nullptr, -1, true));
    ASSERT_TRUE(manager.SetNotifyTarget(&activity, -1));
    ASSERT_TRUE(sink.WaitForMessage(WM_TASKS_ACTIVITY, 0));

    manager.SetPaused(true);
    ASSERT_TRUE(sink.WaitUntil(IdleAfterBusy)) << "paused, the worker turns idle";
    // idleAt is the idle report that followed the first busy one; the later busy report is
    // searched from here, so the early one does not count.
    const size_t idleAt =
        Find(sink.Messages(), WM_TASKS_ACTIVITY, 1, Find(sink.Messages(), WM_TASKS_ACTIVITY, 0));
    std::unique_ptr<TaskInfo[]> entries;
    ASSERT_EQ(manager.GetSnapshot(entries, -1), 1u);
    EXPECT_FALSE(entries[0].suspended) << "pausing all leaves the task's own flag alone";
    // Ready now, but an idle worker makes no passes.
    task->ready = true;
    // 1200 ms with a ready task and no steps shows that the paused worker makes no passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(log.Steps().empty());

    manager.SetPaused(false);
    ASSERT_TRUE(sink.WaitForMessage(kDone, 0));
    const std::vector<Posted> posted = sink.Messages();
    const size_t busyAgain = Find(posted, WM_TASKS_ACTIVITY, 0, idleAt);
    ASSERT_LT(busyAgain, posted.size()) << "resumed, the worker is busy again";
    // Busy is reported again before the task's done post.
    EXPECT_LT(busyAgain, Find(posted, kDone, 0));
}

TEST(TaskManager, TaskThatIsNeverReadyKeepsWorkerBusy) {
    RecordingSink sink;
    TaskLog log;
    TaskManager manager;
    TaskTarget activity = Target(sink, WM_TASKS_ACTIVITY);
    TaskTarget done = Target(sink, kDone);
    auto* task = new ScriptedTask(log, 0, 1);
    // A task that is not ready still counts as work, so no idle report may follow busy within the
    // 1500 ms below.
    task->ready = false;
    ASSERT_TRUE(manager.AddTask(0, task, &done, nullptr, nullptr, -1, true));
    ASSERT_TRUE(manager.SetNotifyTarget(&activity, -1));
    ASSERT_TRUE(sink.WaitForMessage(WM_TASKS_ACTIVITY, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(IdleAfterBusy(sink.Messages())) << "waiting is not idle";
    // Made ready, the task is stepped once and finishes, so the test does not end with a waiting
    // task.
    task->ready = true;
    ASSERT_TRUE(sink.WaitForMessage(kDone, 0));
}

TEST(TaskManager, OperationsTimeOutWithoutEffectWhileAStepHoldsTheLock) {
    TaskLog log;
    TaskManager manager;
    auto* blocker = new ScriptedTask(log, 0, 1);
    // blockInStep keeps the worker inside Step until releaseStep is set; while it is there, each
    // call with a 50 ms timeout below is expected to fail.
    blocker->blockInStep = true;
    ASSERT_TRUE(manager.AddTask(0, blocker, nullptr, nullptr, nullptr, -1, true));
    // Up to 2000 waits of 5 ms for the worker to enter the blocked step.
    for (int i = 0; i < 2000 && !blocker->stepEntered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(blocker->stepEntered);

    // On the stack, so the timed-out AddTask must not take it.
    ScriptedTask other(log, 1, 1);
    size_t count = 0;
    std::unique_ptr<TaskInfo[]> entries;
    // Each call gets 50 ms and is expected to fail without effect: kNoTaskId, false or 0, and a
    // snapshot left null.
    EXPECT_EQ(manager.NextFreeId(50), kNoTaskId);
    EXPECT_FALSE(manager.AddTask(1, &other, nullptr, nullptr, nullptr, 50, true));
    EXPECT_FALSE(manager.GetCount(count, 50));
    EXPECT_EQ(manager.GetSnapshot(entries, 50), 0u);
    EXPECT_EQ(entries, nullptr);
    EXPECT_FALSE(manager.AbortAll(50));
    EXPECT_FALSE(manager.AbortTask(0, 50));
    EXPECT_FALSE(manager.RemoveAll(50));
    blocker->releaseStep = true;
    // Called with -1, as elsewhere, the count is expected only after the released blocker has
    // finished its single step and been removed, so it reads 0.
    ASSERT_TRUE(manager.GetCount(count, -1));
    EXPECT_EQ(count, 0u);
}

TEST(TaskManager, SnapshotListsTasksInTableOrder) {
    TaskLog log;
    TaskManager manager;
    auto* a = new ScriptedTask(log, 0, 1);
    a->text = "first";
    a->SetSuspended(true);
    auto* b = new ScriptedTask(log, 1, 1);
    b->kind = kTaskKindUpdate;
    // Ids 5 and 9 leave gaps, so the snapshot order is the table's, not a dense numbering.
    ASSERT_TRUE(manager.AddTask(5, a, nullptr, nullptr, nullptr, -1, false));
    ASSERT_TRUE(manager.AddTask(9, b, nullptr, nullptr, nullptr, -1, false));
    std::unique_ptr<TaskInfo[]> entries;
    ASSERT_EQ(manager.GetSnapshot(entries, -1), 2u);
    EXPECT_EQ(entries[0].id, 5);
    EXPECT_EQ(entries[0].text, "first");
    EXPECT_TRUE(entries[0].suspended);
    // 77 is ScriptedTask's fixed GetProgress; the state is New because nothing was stepped.
    EXPECT_EQ(entries[0].progress, 77);
    EXPECT_EQ(entries[0].state, New);
    EXPECT_EQ(entries[1].id, 9);
    EXPECT_EQ(entries[1].kind, kTaskKindUpdate);
    // With empty text the label is only the kind's name.
    EXPECT_EQ(entries[1].DisplayLabel(), "[ Update ]");

    TaskManager empty;
    EXPECT_EQ(empty.GetSnapshot(entries, -1), 0u);
    // An empty table yields 0 and resets entries to null, even though it held two entries before.
    EXPECT_EQ(entries, nullptr);
}

TEST(TaskInfo, DisplayLabelKeepsTheLastSixtyCharacters) {
    struct Case {
        std::string text;
        int kind;
        std::string label;
    };
    std::string seventyFive;
    for (int i = 0; i < 75; ++i)
        seventyFive += static_cast<char>('A' + i % 26);
    const std::string sixty(60, 'x');
    const std::string accented = "\xC3\xA9" + std::string(59, 'y'); // 60 characters, 61 bytes
    // Worked cases: 75 letters keep characters 15 to 74; exactly 60 stay whole; 61 characters drop
    // the leading z but keep the two-byte character intact, so the limit counts characters, not
    // bytes; empty text falls back to the kind's label.
    const Case cases[] = {
        {seventyFive, kTaskKindBackup, seventyFive.substr(15)},
        {sixty, kTaskKindBackup, sixty},
        {"z" + accented, kTaskKindBackup, accented},
        {"", kTaskKindBackup, "[ Backup ]"},
        {"", kTaskKindRestore, "[ Restore ]"},
    };
    for (const Case& c : cases) {
        TaskInfo info;
        info.text = c.text;
        info.kind = c.kind;
        EXPECT_EQ(info.DisplayLabel(), c.label) << c.text;
    }
}

TEST(TaskManager, DestructionDeletesRemainingTasks) {
    TaskLog log;
    {
        TaskManager manager;
        // A million steps each, so all three are still in the table when the manager goes out of
        // scope, and its destruction is what brings the count to 3.
        for (uint16_t id = 0; id < 3; ++id)
            ASSERT_TRUE(manager.AddTask(id, new ScriptedTask(log, id, 1000000), nullptr, nullptr,
                                        nullptr, -1, true));
    }
    EXPECT_EQ(log.destroyed.load(), 3);
}

TEST(CloseCheck, AnswersDecideWhetherTheWindowCloses) {
    struct Case {
        const char* name;
        bool withTask;
        std::vector<int> answers;
        bool expected;
        size_t boxes;
    };
    // boxes is how many message boxes the check showed: Retry leads to a second box, which is
    // answered with Abort.
    const Case cases[] = {
        {"no tasks", false, {}, true, 0},
        {"abort keeps the window", true, {AnswerAbort}, false, 1},
        {"ignore aborts and closes", true, {AnswerIgnore}, true, 1},
        {"retry asks again", true, {AnswerRetry, AnswerAbort}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskLog log;
        TaskManager manager;
        // Registers itself as the UI that answers the boxes and unregisters when the case ends.
        ScriptedUi ui(c.answers);
        ScriptedTask* task = nullptr;
        if (c.withTask) {
            task = new ScriptedTask(log, 0, 1000000);
            task->text = "[ Backup ] HDD1 - 12.50%";
            // Suspended and added with false, so it stays unfinished while the close check runs.
            task->SetSuspended(true);
            ASSERT_TRUE(manager.AddTask(0, task, nullptr, nullptr, nullptr, -1, false));
        }
        EXPECT_EQ(CheckTasksBeforeClose(manager, true), c.expected);
        std::vector<std::string> texts = ui.Texts();
        ASSERT_EQ(texts.size(), c.boxes);
        if (!texts.empty()) {
            EXPECT_EQ(texts[0],
                      "WARNING: The following tasks are not yet finished:\n\n- [ Backup ] HDD1 - "
                      "12.50%\n\n- To stop them and close Ravelin, click Ignore.\n- To wait for a "
                      "while, click Retry.\n- To come back to Ravelin, click Abort.");
        }
        // task is only set in cases that have answers, so back() is never called on an empty list.
        if (task && c.answers.back() == AnswerIgnore) {
            EXPECT_EQ(task->GetState(), Done) << "Ignore aborts the tasks";
        }
    }
    // The result of the window's own check is passed through.
    TaskManager manager;
    // An empty table, which gave true with true in the first case, gives false here.
    EXPECT_FALSE(CheckTasksBeforeClose(manager, false));
}

} // namespace
