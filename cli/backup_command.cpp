/*
 * Runs the backup and restore commands, which share one path. Run parses the arguments, checks the
 * sector range against the device's geometry, checks the dump file and, for a restore, asks for
 * confirmation. It then puts SIGINT and SIGTERM handlers in place and starts a DiskBackup task in
 * a TaskManager. FollowTask shows the task's progress from its snapshots and waits on a
 * MessageQueue for its end message, aborting the task on a signal or when another program holds
 * the disk for too long. The previous signal handlers are put back once the manager is gone.
 */
#include "cli/commands.h"
#include "cli/dump_file_checks.h"
#include "cli/global_options.h"
#include "cli/progress_line.h"
#include "cli/terminal_text.h"
#include "cli/volume_mounts.h"

#include "platform/block_device.h"
#include "resources/strings.h"
#include "tasks/disk_backup.h"
#include "tasks/task.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Private message of this command for a task that ended as failed (the done message is the
// desktop program's WM_DISK_TASK_ENDED).
constexpr uint32_t kTaskFailedMessage = 0x7001;

// Set only by the signal handler and read by FollowTask's loop; Run clears it before the task
// starts.
std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
    interrupted = true;
}

struct PostedMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Collects what the worker posts; the command's thread waits for it.
class MessageQueue : public MessageSink {
public:
    // The message is queued under the lock, and waiters are woken after the lock is released.
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            queue_.push_back({message, wParam, lParam});
        }
        condition_.notify_all();
    }
    // Returns false when nothing arrives within timeoutMs; messages come out in the order they
    // were posted.
    bool Wait(PostedMessage& out, int timeoutMs) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!condition_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !queue_.empty(); }))
            return false;
        out = queue_.front();
        queue_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<PostedMessage> queue_;
};

// Accepts only a whole decimal number of zero or more: null, "", "12x" (end not at '\0'), "-1" and
// values out of range (errno set) all give false and leave value as it was.
bool ParseSector(const char* text, int64_t& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long number = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < 0)
        return false;
    value = number;
    return true;
}

struct CopyRequest {
    std::string devicePath;
    std::string filePath;
    int64_t start = 0;
    int64_t end = -1;        // -1: the device's end
    bool force = false;      // backup: overwrite an existing dump
    bool yes = false;        // restore: no question on a terminal
    int64_t waitSeconds = 0; // how long a disk held by another program is waited for
};

// 0 when parsed; otherwise the exit status after a complaint (or the help).
int ParseCopyArgs(bool backup, const CommandArgs& args, CopyRequest& request) {
    const char* command = backup ? "backup" : "restore";
    int positional = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsHelpOption(arg))
            return PrintCommandHelp(command) == kExitOk ? -1 : kExitUsage;
        if (arg == "--start" || arg == "--end" || arg == "--wait") {
            int64_t value = 0;
            if (i + 1 >= args.size() || !ParseSector(args[i + 1].c_str(), value)) {
                std::fprintf(stderr, "ravelin-cli %s: %s needs a number (0 or more)\n", command,
                             arg.c_str());
                return kExitUsage;
            }
            (arg == "--start" ? request.start
             : arg == "--end" ? request.end
                              : request.waitSeconds) = value;
            // Skips the value just consumed.
            ++i;
        } else if (backup && arg == "--force") {
            request.force = true;
        } else if (!backup && (arg == "--yes" || arg == "-y")) {
            request.yes = true;
        } else if ((!arg.empty() && arg[0] == '-' && arg != "-") || positional >= 2) {
            return PrintCommandUsage(command);
        } else {
            (positional++ == 0 ? request.devicePath : request.filePath) =
                positional == 1 ? VolumePath(arg) : arg;
        }
    }
    // The device and the file must both be given; the device goes through VolumePath, the file is
    // kept as typed.
    return positional == 2 ? 0 : PrintCommandUsage(command);
}

// Shows the task's progress until it ends; aborts it on Ctrl-C, and when something else
// holds the disk for longer than waitSeconds. The exit status.
int FollowTask(TaskManager& manager, uint16_t id, MessageQueue& queue, const char* command,
               int64_t waitSeconds) {
    using Clock = std::chrono::steady_clock;
    // The task waits for the lock at its start even when nobody holds the disk: only a wait
    // that lasts is worth a word.
    constexpr auto kLockWaitShown = std::chrono::milliseconds(500);
    const std::string waiting = LoadString(IDS_WAITING_FOR_LOCK);
    ProgressLine progress;
    bool abortSent = false;
    bool lockGivenUp = false;
    std::optional<Clock::time_point> waitingSince;
    for (;;) {
        // waitingSince is set only while the snapshot text holds the lock-waiting string; with the
        // default --wait of 0, any wait that is seen twice already counts as too long.
        const bool waitTooLong =
            waitingSince && Clock::now() - *waitingSince > std::chrono::seconds(waitSeconds);
        if ((interrupted || waitTooLong) && !abortSent) {
            // If AbortTask fails, abortSent stays false and the abort is tried again on the next
            // pass; lockGivenUp tells a timed-out wait apart from Ctrl-C.
            abortSent = manager.AbortTask(id, 60000);
            lockGivenUp = abortSent && !interrupted;
            progress.Finish();
            if (abortSent && interrupted)
                std::fprintf(stderr, "Aborting...\n");
        }
        std::unique_ptr<TaskInfo[]> entries;
        if (manager.GetSnapshot(entries, 500) > 0) {
            // Only one task runs in this manager, so its entry is the first one.
            const bool locking = entries[0].text.find(waiting) != std::string::npos;
            if (!locking)
                waitingSince.reset();
            else if (!waitingSince)
                waitingSince = Clock::now();
            // When locking is true, waitingSince was set just above, so dereferencing it is valid.
            const bool shown = !locking || Clock::now() - *waitingSince >= kLockWaitShown;
            if (ShowsProgress() && shown && !abortSent)
                progress.Show(entries[0].text);
        }
        PostedMessage message{};
        // A 200 ms timeout keeps the loop checking signals and the lock wait even when no message
        // comes.
        if (!queue.Wait(message, 200))
            continue;
        if (message.message != WM_DISK_TASK_ENDED && message.message != kTaskFailedMessage)
            continue;
        const int result = static_cast<int>(message.lParam);
        const bool complete = message.message == WM_DISK_TASK_ENDED && result == 0;
        progress.Finish();
        if (lockGivenUp)
            std::fprintf(
                stderr,
                "ravelin-cli %s: another program holds the disk; nothing was written.\n"
                "  Close it (or unmount the disk), or give --wait SECONDS to wait for it.\n",
                command);
        // A result of 1 from either end message is reported as an abort.
        std::printf("%s\n", complete ? "Done." : (result == 1 ? "Aborted." : "Failed."));
        return complete ? kExitOk : kExitFailure;
    }
}

// The device's geometry decides the default range and the limits of any range: fills
// sectorSize and request.end (when not given). 0, or the exit status after a complaint.
int ResolveRange(const char* command, CopyRequest& request, uint32_t& sectorSize) {
    uint64_t sizeBytes = 0;
    BlockDevice probe;
    if (!probe.OpenReadOnly(request.devicePath) || !probe.GetSectorSize(sectorSize) ||
        !probe.GetSize(sizeBytes) || sectorSize == 0) {
        std::fprintf(stderr, "ravelin-cli %s: can't open %s: %s\n", command,
                     Printable(request.devicePath).c_str(), std::strerror(probe.LastError()));
        return kExitFailure;
    }
    // Rounds down: 1,000,000 bytes at 512 per sector gives 1953 sectors, and the partial trailing
    // sector lies outside any range.
    const int64_t sectorCount = static_cast<int64_t>(sizeBytes / sectorSize);
    if (request.end < 0)
        request.end = sectorCount;
    // start equal to end passes, giving an empty range.
    if (request.start > request.end || request.end > sectorCount) {
        std::fprintf(
            stderr, "ravelin-cli %s: the range %lld..%lld is not within the %lld sectors of %s\n",
            command, static_cast<long long>(request.start), static_cast<long long>(request.end),
            static_cast<long long>(sectorCount), Printable(request.devicePath).c_str());
        return kExitUsage;
    }
    return 0;
}

int Run(bool backup, const CommandArgs& args) {
    const char* command = backup ? "backup" : "restore";
    CopyRequest request;
    if (int parsed = ParseCopyArgs(backup, args, request))
        return parsed == -1 ? kExitOk : parsed;
    uint32_t sectorSize = 0;
    if (int status = ResolveRange(command, request, sectorSize))
        return status;
    if (!PrepareVolume(request.devicePath))
        return kExitFailure;
    const std::string& devicePath = request.devicePath;
    const std::string& filePath = request.filePath;
    const int64_t start = request.start;
    const int64_t end = request.end;
    // For example, sectors 0..2048 at 512 bytes each give 1,048,576 bytes, the size
    // CheckRestoreSource receives.
    const uint64_t rangeBytes = static_cast<uint64_t>(end - start) * sectorSize;
    // For a restore, the question is asked only after the source check passes, and never with
    // --yes.
    if (backup ? !CheckBackupTarget(command, devicePath, filePath, request.force)
               : !CheckRestoreSource(command, filePath, rangeBytes) ||
                     (!request.yes && !ConfirmRestore(devicePath, filePath, start, end)))
        return kExitFailure;

    // The handler only sets a flag. sa_flags is zero, and the old actions are saved so they can be
    // put back at the end.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    interrupted = false;

    // Declared outside the block so that it outlives the manager, whose targets point at it.
    MessageQueue queue;
    int exitCode = kExitFailure;
    {
        TaskManager manager;
        // kNoTaskId means no id was free, and AddTask is then skipped.
        uint16_t id = manager.NextFreeId(-1);
        auto* task = new DiskBackup(backup, devicePath, devicePath, filePath,
                                    static_cast<int>(sectorSize), start, end);
        // Every failure gives its cause; the task's own boxes alone may say nothing of it.
        task->SetFailureReport([command](const std::string& cause) {
            std::fprintf(stderr, "ravelin-cli %s: %s\n", command, cause.c_str());
        });
        TaskTarget done{&queue, WM_DISK_TASK_ENDED};
        TaskTarget failed{&queue, kTaskFailedMessage};
        if (id == kNoTaskId || !manager.AddTask(id, task, &done, &failed, nullptr, 60000, true)) {
            // Deleted here only when the task was not added; once AddTask succeeds, this function
            // no longer deletes it.
            delete task;
            std::fprintf(stderr, "ravelin-cli %s: failed to create the task\n", command);
        } else {
            exitCode = FollowTask(manager, id, queue, command, request.waitSeconds);
        }
    }
    // Restored only after the manager's block has ended, so a signal until then still reaches the
    // flag.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return exitCode;
}

} // namespace

// Both commands share Run, which the flag switches between backup and restore.
int RunBackupCommand(const CommandArgs& args) {
    return Run(true, args);
}
int RunRestoreCommand(const CommandArgs& args) {
    return Run(false, args);
}
