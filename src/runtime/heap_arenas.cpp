#include "runtime/heap_arenas.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace qk::runtime {

namespace {
constexpr int kHeapsPerCore = 2;
constexpr int kLeastHeaps = 4;
// Blocks of at least this size are mapped on their own and given back when freed, never kept
// in a heap; a heap keeps at most this much free space at its top.
constexpr int kLargeBlock = 1 << 20;
}  // namespace

void share_heap_arenas() {
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TRIM_THRESHOLD, kLargeBlock);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  mallopt(M_ARENA_MAX, std::max(kLeastHeaps, kHeapsPerCore * cores));
}

}  // namespace qk::runtime
