#pragma once

namespace qk::runtime {

// Keeps the C library from giving each of the many pool threads a heap of its own. Threads of
// the blocking pool read and write whole image files in turn; with one heap per thread, each
// heap keeps the largest buffers it ever held, and a batch of large photos ends up holding
// hundreds of megabytes that nothing uses. Call once, first thing in main().
void share_heap_arenas();

}  // namespace qk::runtime
