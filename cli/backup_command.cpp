#include "cli/commands.h"

#include "platform/block_device.h"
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
#include <string>

namespace {

// Private message of this command for a task that ended as failed (the done message is the
// desktop program's WM_DISK_TASK_ENDED).
constexpr uint32_t kTaskFailedMessage = 0x7001;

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
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            queue_.push_back({message, wParam, lParam});
        }
        condition_.notify_all();
    }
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

int Run(bool backup, const CommandArgs& args) {
    const char* command = backup ? "backup" : "restore";
    std::string devicePath;
    std::string filePath;
    int64_t start = 0;
    int64_t end = -1;
    int positional = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsHelpOption(arg))
            return PrintCommandHelp(command);
        if (arg == "--start" || arg == "--end") {
            int64_t value = 0;
            if (i + 1 >= args.size() || !ParseSector(args[i + 1].c_str(), value)) {
                std::fprintf(stderr, "ravelin-cli %s: %s needs a sector number (0 or more)\n",
                             command, arg.c_str());
                return kExitUsage;
            }
            (arg == "--start" ? start : end) = value;
            ++i;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return PrintCommandUsage(command);
        } else if (positional == 0) {
            devicePath = arg;
            ++positional;
        } else if (positional == 1) {
            filePath = arg;
            ++positional;
        } else {
            return PrintCommandUsage(command);
        }
    }
    if (positional != 2) {
        return PrintCommandUsage(command);
    }

    // The device's geometry decides the default range and the limits of any range.
    uint32_t sectorSize = 0;
    uint64_t sizeBytes = 0;
    {
        BlockDevice probe;
        if (!probe.OpenReadOnly(devicePath) || !probe.GetSectorSize(sectorSize) ||
            !probe.GetSize(sizeBytes) || sectorSize == 0) {
            std::fprintf(stderr, "ravelin-cli %s: can't open %s: %s\n", command, devicePath.c_str(),
                         std::strerror(probe.LastError()));
            return kExitFailure;
        }
    }
    const int64_t sectorCount = static_cast<int64_t>(sizeBytes / sectorSize);
    if (end < 0)
        end = sectorCount;
    if (start > end || end > sectorCount) {
        std::fprintf(stderr,
                     "ravelin-cli %s: the range %lld..%lld is not within the %lld sectors of %s\n",
                     command, static_cast<long long>(start), static_cast<long long>(end),
                     static_cast<long long>(sectorCount), devicePath.c_str());
        return kExitUsage;
    }

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {
    }, oldTerm{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    interrupted = false;

    MessageQueue queue;
    int exitCode = kExitFailure;
    {
        TaskManager manager;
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
            delete task;
            std::fprintf(stderr, "ravelin-cli %s: failed to create the task\n", command);
        } else {
            std::string lastText;
            bool abortSent = false;
            for (;;) {
                if (interrupted && !abortSent) {
                    abortSent = manager.AbortTask(id, 60000);
                    if (abortSent)
                        std::fprintf(stderr, "Aborting...\n");
                }
                std::unique_ptr<TaskInfo[]> entries;
                if (manager.GetSnapshot(entries, 500) > 0 && entries[0].text != lastText) {
                    lastText = entries[0].text;
                    std::printf("%s\n", lastText.c_str());
                    std::fflush(stdout);
                }
                PostedMessage message{};
                if (queue.Wait(message, 200)) {
                    if (message.message == WM_DISK_TASK_ENDED ||
                        message.message == kTaskFailedMessage) {
                        int result = static_cast<int>(message.lParam);
                        bool complete = message.message == WM_DISK_TASK_ENDED && result == 0;
                        std::printf("%s\n",
                                    complete ? "Done." : (result == 1 ? "Aborted." : "Failed."));
                        exitCode = complete ? kExitOk : kExitFailure;
                        break;
                    }
                    continue;
                }
            }
        }
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return exitCode;
}

} // namespace

int RunBackupCommand(const CommandArgs& args) {
    return Run(true, args);
}
int RunRestoreCommand(const CommandArgs& args) {
    return Run(false, args);
}
