// Transparent huge pages for the heap. A recursive sort holds a whole folder tree: on a card of
// 100,000 files, some 60 MB of entries and tables, allocated in small pieces. Faulted in 4 KiB
// at a time, that memory cost more time than the tree's parsing and sorting together.
#pragma once

// Marks the heap, grown now by a reserve of address space, for transparent huge pages
// (madvise MADV_HUGEPAGE; the system's setting decides whether any are used). Call it once,
// early in main. Nothing happens when the heap cannot be grown or marked.
void UseHugePagesForHeap();
