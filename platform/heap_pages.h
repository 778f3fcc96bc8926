// Transparent huge pages for the heap. A recursive sort holds a whole folder tree: on a card of
// 100,000 files, some 60 MB of entries and tables, allocated in small pieces. Faulted in 4 KiB
// at a time, that memory cost more time than the tree's parsing and sorting together.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Marks the heap, grown now by a reserve of address space, for transparent huge pages
// (madvise MADV_HUGEPAGE; the system's setting decides whether any are used). Call it once,
// early in main. Nothing happens when the heap cannot be grown or marked.
void UseHugePagesForHeap();

// While it lives, a thread of its own faults in the marked heap's pages a few megabytes ahead
// of what the heap has handed out (madvise MADV_POPULATE_WRITE, which leaves their bytes as
// they are). A page is zeroed when first touched, and on a virtual machine whose host takes
// back the memory its guest frees, each first touch also waits for the host: for the 20 MB
// of a 50,000-file tree that was a third of the open. The program's own thread then finds
// the pages ready while it reads and parses. Nothing happens when no heap was marked or the
// kernel cannot fault pages in ahead (before Linux 5.14).
class HeapWarmer {
public:
    HeapWarmer();
    ~HeapWarmer();
    HeapWarmer(const HeapWarmer&) = delete;
    HeapWarmer& operator=(const HeapWarmer&) = delete;
    // True while its thread runs.
    bool Running() const { return thread.joinable(); }

private:
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
};
