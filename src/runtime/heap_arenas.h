#pragma once

namespace qk::runtime {

// Sets up the C library's heaps for the program's many threads. Threads of the blocking pool
// read and write whole image files in turn. Large blocks (image rows, whole files, encoded
// thumbnails) are mapped on their own and returned when freed, so no heap keeps the largest
// buffers it ever held; the small blocks every task allocates come from two heaps a core, so
// threads seldom wait for each other's heap lock (with four heaps for 70 threads, the import's
// catalogue inserts waited on it a thousand times per 5,000 files). Call once, first thing in
// main().
void share_heap_arenas();

}  // namespace qk::runtime
