// The search for the first of a few bytes in a line: where the patterns of one header name
// begin with different bytes (a list tag's "[" and a Shift-JIS bracket's lead byte), a look up
// of every byte in a table would cost more than the line.
#pragma once

#include <array>
#include <cstddef>

// Up to four bytes sought together.
struct SoughtBytes {
  std::array<char, 4> bytes{};
  std::size_t count = 0;
};

// Adds a byte to the set; false when it holds four others already (it stays unchanged).
[[nodiscard]] bool sought_bytes_add(SoughtBytes& sought, char byte);

// The first byte in [from, end) that is one of the set's; `end` when there is none.
[[nodiscard]] const char* first_of_sought(const SoughtBytes& sought, const char* from,
                                          const char* end);
