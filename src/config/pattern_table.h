// The patterns of the INI file in file order, at most 52: a mail whose header has a line that
// begins with `header` and holds `search` goes to `destination`. Nothing here prints: callers
// report failures.
#pragma once

#include <string_view>

inline constexpr int kPatternSlots = 52;

struct PatternEntry {
  char* header = nullptr;
  char* search = nullptr;
  char* destination = nullptr;
  int line = 0;  // its line in the INI file, 0 when it came from elsewhere
};

struct PatternTable {
  PatternEntry* slots = nullptr;  // absent before creation and after destruction
  int count = 0;
};

extern PatternTable pattern_table;

// 0; -1 when the memory for the slots cannot be had.
[[nodiscard]] int pattern_table_create();
// 0 when stored; -2 when all slots are filled; -1 when memory for a copy ran out (the table is
// then as before the call).
[[nodiscard]] int pattern_table_add(const char* header, const char* search,
                                    const char* destination, int line = 0);
// The field of entry index; nullptr outside 0 to count - 1.
[[nodiscard]] const char* pattern_header_at(int index);
[[nodiscard]] const char* pattern_search_at(int index);
[[nodiscard]] const char* pattern_destination_at(int index);
// The INI line of entry index; 0 outside 0 to count - 1.
[[nodiscard]] int pattern_line_at(int index);
// Whether an entry of that header and search text takes the key: its header begins the key
// (ASCII letters without regard to case) and its search text occurs in the key behind it.
[[nodiscard]] bool pattern_takes_key(std::string_view header, std::string_view search,
                                     std::string_view key);
// The destination of the first entry that takes the key; nullptr when none does.
[[nodiscard]] const char* pattern_find_fallback(const char* key);
// The index of that entry; -1 when none matches.
[[nodiscard]] int pattern_fallback_index(const char* key);
void pattern_table_destroy();
