// The patterns of the table that share a header name try its line together: one search of the
// line finds which of them hold their search text in it, where a search for each pattern would
// read the line once per pattern (30 list patterns on "Subject:" are one search for "[" and a
// look at what follows). The table's order still decides: of the patterns that match, the first
// in the table wins.
//
// A search text is sought as the passes for each pattern seek it: byte for byte anywhere in the
// line ("*" and an empty text in any line), in a line that comes in pieces across their joins,
// and with DECODE_HEADERS=1 in the line's decoded view too.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "config/pattern_table.h"
#include "text/byte_search.h"

struct DosReader;
struct TextLine;

static_assert(kPatternSlots <= 64, "a set of patterns is kept as bits of one word");

// A set of patterns, bit i for pattern i of the table.
using PatternSet = std::uint64_t;

struct PatternGroups {
  // For each pattern, the patterns that share its header name (ASCII letters in any case).
  std::array<PatternSet, kPatternSlots> same_header{};
  std::array<std::string_view, kPatternSlots> search{};
  // The patterns whose search text begins with the byte; "*" and empty texts are in `always`.
  std::array<PatternSet, 256> beginning_with{};
  // The patterns whose search text has the byte second, or is one byte long: a place where a
  // text may begin is known by two bytes before any comparison.
  std::array<PatternSet, 256> second_byte{};
  // For each pattern, the bytes that the search texts of its header name begin with, when
  // they are four at most (else none: each byte of a line is looked up in `beginning_with`).
  std::array<SoughtBytes, kPatternSlots> first_bytes{};
  PatternSet one_byte = 0;
  PatternSet always = 0;
  std::size_t longest = 0;  // the longest search text
  int count = 0;            // the patterns of the table
};

// Groups the patterns of the table as it stands; for each new table.
void pattern_groups_start(PatternGroups& groups);

// Which of the `wanted` patterns hold their search text in `text`, read byte for byte. Once the
// first of `wanted` is found no later one is looked for, so the set is complete up to its
// lowest member, which is the one that wins.
[[nodiscard]] PatternSet patterns_in_text(const PatternGroups& groups, PatternSet wanted,
                                          std::string_view text);

// The first (in table order) of the `wanted` patterns whose search text occurs in the line that
// begins with `line`, as the passes for each pattern find it; its later pieces are read too, so
// the input stands behind the whole line, with `line` its last piece. -1 when none does.
[[nodiscard]] int first_pattern_in_line(const PatternGroups& groups, PatternSet wanted,
                                        DosReader& in, TextLine& line);

// The same for a line read whole (a Date: line read for its date).
[[nodiscard]] int first_pattern_in_whole_line(const PatternGroups& groups, PatternSet wanted,
                                              std::string_view text);
