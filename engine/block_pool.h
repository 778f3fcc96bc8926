// Equal blocks for many small objects of one class (the directory entries: a volume holds one
// per file, and the general heap spent more on finding room for each entry than the open spent
// on its name). A block is taken from a list of free ones or cut from a run of blocks, under a
// lock, since objects are made and destroyed on the tasks' threads too. Blocks go back to the
// list, never to the system: the next volume opened reuses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class BlockPool {
public:
    // Blocks of blockBytes, each aligned to alignment (a power of two).
    BlockPool(size_t blockBytes, size_t alignment);
    // Frees every run: no block may be in use any more.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // False under AddressSanitizer: there every object keeps its own heap block, so a use
    // after free is still caught. Callers then use the general heap.
    static constexpr bool Enabled() {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }

    // A block of the pool's size; throws std::bad_alloc when the heap has no room.
    void* Take();
    // Gives back a block from Take.
    void Give(void* block);

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    const size_t blockBytes;
    std::mutex mutex;
    FreeBlock* freeList = nullptr;
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
    std::vector<uint8_t*> runs;
};
