#include "engine/block_pool.h"

#include <algorithm>
#include <new>

namespace {

// Below the size at which the heap maps a request on its own, so runs come from the heap's
// huge pages where it has them.
constexpr size_t kRunBytes = size_t{64} << 10;

} // namespace

BlockPool::BlockPool(size_t blockBytes, size_t alignment)
    : blockBytes((std::max(blockBytes, sizeof(FreeBlock)) + alignment - 1) & ~(alignment - 1)) {}

BlockPool::~BlockPool() {
    for (uint8_t* run : runs)
        ::operator delete(run);
}

void* BlockPool::Take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (freeList) {
        FreeBlock* block = freeList;
        freeList = block->next;
        return block;
    }
    if (next == end) {
        if (runs.size() == runs.capacity()) // may throw: before the run is taken
            runs.reserve(std::max<size_t>(16, runs.size() * 2));
        auto* run = static_cast<uint8_t*>(::operator new(kRunBytes));
        runs.push_back(run);
        next = run;
        end = run + kRunBytes / blockBytes * blockBytes;
    }
    void* block = next;
    next += blockBytes;
    return block;
}

void BlockPool::Give(void* block) {
    std::lock_guard<std::mutex> lock(mutex);
    freeList = new (block) FreeBlock{freeList};
}
