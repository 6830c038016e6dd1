/*
 * Wraps malloc and free behind a countdown that can make allocations fail.
 */
#include "platform/work_memory.h"

#include <cstdlib>

namespace {
long g_successes_left = -1;
}

void* work_alloc(std::size_t size) {
  if (g_successes_left == 0) return nullptr;
  if (g_successes_left > 0) --g_successes_left;
  // malloc(0) may return null, which callers would take for exhausted memory.
  return std::malloc(size == 0 ? 1 : size);
}

void work_free(void* block) { std::free(block); }

void work_memory_fail_after(long successes) { g_successes_left = successes; }
