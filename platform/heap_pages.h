// Transparent huge pages for the heap. A recursive sort holds a whole folder tree: on a card of
// 100,000 files, some 60 MB of entries and tables, allocated in small pieces. Each 4 KiB page
// the heap hands out for the first time costs a page fault and the zeroing of the page; on the
// 52,000-file benchmark volume that was about 4,200 faults of the 4,800 a sort takes, and
// 10-15 % of its CPU time.
#pragma once

// Marks the heap, grown now by a reserve of address space, for transparent huge pages
// (madvise MADV_HUGEPAGE; the system's setting decides whether any are used). Call it once,
// early in main. Nothing happens when the heap cannot be grown or marked.
void UseHugePagesForHeap();
