// The heap warmer of ravelin-cli: pages faulted in ahead of the heap, signals left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/heap_pages.h"

namespace {

bool Resident(const void* address) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char state = 0;
    return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(page - 1)),
                   page, &state) == 0 &&
           (state & 1) != 0;
}

class HeapWarmerTest : public testing::Test {
protected:
    void SetUp() override { UseHugePagesForHeap(); }
};

TEST_F(HeapWarmerTest, FaultsInThePagesAheadOfTheHeap) {
    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i) // small blocks, from the heap's top
        blocks.push_back(std::malloc(32 << 10));
    // The middle of the huge page after the newest block's lies in the heap's untouched top
    // (a touch faults in a whole huge page where the system gives them).
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t newest = reinterpret_cast<uintptr_t>(blocks.back()) + (32 << 10);
    const auto* ahead =
        reinterpret_cast<const char*>((newest | (kHugePage - 1)) + 1 + kHugePage / 2);
    const bool untouched = !Resident(ahead);
    const HeapWarmer warmer;
    if (!warmer.Running())
        GTEST_SKIP() << "no heap was marked (an allocator other than glibc's)";
    ASSERT_TRUE(untouched) << "the heap's top was faulted in before the warmer started";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Resident(ahead) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(Resident(ahead));
    for (void* block : blocks)
        std::free(block);
}

TEST_F(HeapWarmerTest, StopSignalsStillWaitForTheProgramsThread) {
    // The warmer starts while SIGUSR1 is open, then SIGUSR1 is blocked here as a save blocks
    // the stop signals: it must stay pending. Had the warmer's thread taken it, its default
    // action would have ended this process.
    const HeapWarmer warmer;
    if (!warmer.Running())
        GTEST_SKIP() << "no heap was marked (an allocator other than glibc's)";
    sigset_t usr1, previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &previous), 0);
    ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1));
    int taken = 0;
    EXPECT_EQ(sigwait(&usr1, &taken), 0);
    EXPECT_EQ(taken, SIGUSR1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace
