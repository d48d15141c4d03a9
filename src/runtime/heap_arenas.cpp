#include "runtime/heap_arenas.h"

#include <malloc.h>

namespace qk::runtime {

namespace {
constexpr int kHeapArenas = 4;
}  // namespace

void share_heap_arenas() { mallopt(M_ARENA_MAX, kHeapArenas); }

}  // namespace qk::runtime
