#include "platform/heap_pages.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Address space only: pages come when they are first touched.
constexpr size_t kReserve = size_t{256} << 20;
// Below the threshold at which glibc serves a request by mmap instead of the heap.
constexpr size_t kProbe = size_t{64} << 10;
constexpr int kMaxProbes = 8;
// How far the warmer keeps ahead of the heap's use, and how often it looks again: soon while
// the heap grows, less and less often while it does not (a long backup leaves it alone).
constexpr uintptr_t kWarmAhead = 2 * kHugePage;
constexpr auto kShortestPause = std::chrono::microseconds(250);
constexpr auto kLongestPause = std::chrono::microseconds(16000);

// The part of the heap marked for huge pages, [start, end); empty until it is marked.
uintptr_t g_markedStart = 0;
uintptr_t g_markedEnd = 0;

// Where the heap's free top begins: everything below has been handed out at some time.
uintptr_t HeapUsedEnd() {
    const size_t top = mallinfo2().keepcost;
    return reinterpret_cast<uintptr_t>(sbrk(0)) - top;
}

} // namespace

void UseHugePagesForHeap() {
    // Every growth of the heap now adds the reserve, and a trim keeps it. Growths after the
    // first are mappings of their own without the mark, so the first one is made large.
    if (mallopt(M_TOP_PAD, static_cast<int>(kReserve)) == 0)
        return;
    const void* const before = sbrk(0);
    void* probes[kMaxProbes] = {};
    int count = 0;
    while (count < kMaxProbes && sbrk(0) == before) {
        probes[count] = std::malloc(kProbe);
        if (!probes[count])
            break;
        ++count;
    }
    const auto start = (reinterpret_cast<uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
    if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0) {
        g_markedStart = start;
        g_markedEnd = end;
    }
    for (int i = 0; i < count; ++i)
        std::free(probes[i]);
}

HeapWarmer::HeapWarmer() {
    if (g_markedEnd <= g_markedStart)
        return;
    // The thread starts with every signal blocked, so stop signals still reach the program's
    // own thread (and wait there while a save runs) instead of ending the process here.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread = std::thread(&HeapWarmer::Run, this);
    } catch (const std::system_error&) {
        // No thread: the heap's pages are faulted in as they are touched.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

HeapWarmer::~HeapWarmer() {
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_one();
    thread.join();
}

void HeapWarmer::Run() {
    uintptr_t warmed = g_markedStart;
    uintptr_t lastUsed = 0;
    auto pause = kShortestPause;
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
        lock.unlock();
        const uintptr_t used = HeapUsedEnd();
        pause = used != lastUsed ? kShortestPause : std::min(pause * 2, kLongestPause);
        lastUsed = used;
        const uintptr_t wanted = std::min((used & ~(kHugePage - 1)) + kWarmAhead, g_markedEnd);
        bool failed = false;
        for (warmed = std::max(warmed, used & ~(kHugePage - 1)); warmed < wanted && !failed;
             warmed += kHugePage)
            failed = madvise(reinterpret_cast<void*>(warmed), kHugePage, MADV_POPULATE_WRITE) != 0;
        lock.lock();
        if (failed)
            return; // a kernel without MADV_POPULATE_WRITE, or no memory: the heap faults alone
        wake.wait_for(lock, pause, [this] { return stop; });
    }
}
