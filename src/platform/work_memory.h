// The heap blocks that the system keeps or works in (the pattern table and its texts, the
// cut-header texts, the macro and directory work copies) all come from here, so that tests can
// make memory run out at a chosen allocation.
#pragma once

#include <cstddef>

// A block of size bytes, or nullptr when memory ran out.
[[nodiscard]] void* work_alloc(std::size_t size);
void work_free(void* block);

// Test hook: the allocation after `successes` more successful ones fails, and so does every one
// after it; a negative count restores normal allocation.
void work_memory_fail_after(long successes);
