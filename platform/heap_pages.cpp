#include "platform/heap_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Address space only: pages come when they are first touched.
constexpr size_t kReserve = size_t{256} << 20;
// Below the threshold at which glibc serves a request by mmap instead of the heap.
constexpr size_t kProbe = size_t{64} << 10;
constexpr int kMaxProbes = 8;

} // namespace

void UseHugePagesForHeap() {
    // Every growth of the heap now adds the reserve, and a trim keeps it. Growths after the
    // first are mappings of their own without the mark, so the first one is made now, by
    // allocating until the heap's end moves.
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
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    for (int i = 0; i < count; ++i)
        std::free(probes[i]);
}
