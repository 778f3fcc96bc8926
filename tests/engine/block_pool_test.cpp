// The pool the directory entries come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/block_pool.h"
#include "engine/directory.h"

namespace {

TEST(BlockPoolTest, BlocksAreDistinctAlignedAndReused) {
    constexpr size_t kBytes = 100; // rounded up to 104 by the alignment
    BlockPool pool(kBytes, 8);
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 3000; ++i) { // several runs of blocks
        auto* block = static_cast<uint8_t*>(pool.Take());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        std::memset(block, i & 0xFF, kBytes);
        blocks.push_back(block);
    }
    // No block overlaps another: each still holds its own fill.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t k = 0; k < kBytes; ++k)
            ASSERT_EQ(blocks[i][k], i & 0xFF) << "block " << i << " byte " << k;
    std::vector<uint8_t*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

    // Blocks given back are handed out again before any new one.
    pool.Give(blocks[10]);
    pool.Give(blocks[20]);
    std::vector<void*> again = {pool.Take(), pool.Take()};
    std::sort(again.begin(), again.end());
    std::vector<void*> given = {blocks[10], blocks[20]};
    std::sort(given.begin(), given.end());
    EXPECT_EQ(again, given);
}

TEST(BlockPoolTest, ThreadsNeverShareABlock) {
    BlockPool pool(64, 8);
    std::atomic<bool> shared{false};
    auto work = [&](uint8_t mark) {
        std::vector<uint8_t*> held;
        for (int round = 0; round < 200; ++round) {
            for (int i = 0; i < 50; ++i) {
                auto* block = static_cast<uint8_t*>(pool.Take());
                std::memset(block, mark, 64);
                held.push_back(block);
            }
            for (uint8_t* block : held) {
                if (std::any_of(block, block + 64, [&](uint8_t b) { return b != mark; }))
                    shared = true;
                pool.Give(block);
            }
            held.clear();
        }
    };
    std::thread other(work, uint8_t{0xA5});
    work(0x5A);
    other.join();
    EXPECT_FALSE(shared);
}

TEST(BlockPoolTest, EntriesAndFoldersComeAndGoThroughNew) {
    // Entries use the pool, folders (larger) the heap; either is destroyed through a pointer
    // to an entry, as a folder's children are.
    std::vector<std::unique_ptr<DirEntry>> entries;
    for (int i = 0; i < 1000; ++i) {
        if (i % 10 == 0)
            entries.push_back(std::make_unique<Directory>());
        else
            entries.push_back(std::make_unique<DirEntry>());
        entries.back()->longName = std::string(40, static_cast<char>('a' + i % 26));
    }
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries[i]->longName, std::string(40, static_cast<char>('a' + i % 26)));
    entries.clear();
    auto entry = std::make_unique<DirEntry>();
    EXPECT_EQ(entry->kind, EntryKind::None);
    EXPECT_TRUE(entry->longName.empty());
}

} // namespace
