// Where, from a mail's first line on, the header lines that the patterns look at lie: for every
// header name of the pattern table (and for "Date:") the first line that begins with it, and the
// empty line that ends the header. One reading of the header finds them all, where a pass for
// each pattern would read it again and again.
//
// A header without an empty line runs on into the mails behind it, up to the next empty line or
// the end of the text. What the index learnt there is kept for the next mail, which begins
// inside that stretch: only the names whose first line now lies in front of the new mail are
// sought again, from the new mail's start, and each stretch is read forward once, so a mailbox
// without empty lines costs time in proportion to its size.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "config/pattern_table.h"
#include "output/mail_plan.h"

struct DosReader;

inline constexpr int kHeaderItems = kPatternSlots + 1;  // every pattern's name, and "Date:"
static_assert(kHeaderItems <= 64, "the items of a line are kept as bits of one word");

struct HeaderItem {
  std::string_view name;
  std::int64_t at = -1;  // line start of its first line in [base, frontier); -1 when none there
  // Behind that line's line end when the reading saw it whole in the buffer, stored as text
  // mode writes it (CR LF, no other CR): it can be taken from there again. -1 otherwise.
  std::int64_t line_end = -1;
  // The name's first (up to) 8 bytes, ASCII letters in upper case, as a line's first 8 bytes
  // are compared: most names are told apart by them without a byte-wise comparison.
  std::uint64_t prefix = 0;
  std::uint64_t prefix_mask = 0;
};

struct HeaderIndex {
  std::array<HeaderItem, kHeaderItems> items{};
  int item_count = 0;
  std::array<int, kPatternSlots> item_of_pattern{};
  std::array<std::uint64_t, kHeaderItems> patterns_of_item{};  // bit i: pattern i's name
  int date_item = 0;
  // The items whose name can begin a line with this first byte; an empty name begins any line.
  std::array<std::uint64_t, 256> by_first_byte{};
  // The same for a line's third byte: most names of a table begin alike ("X-"), and this byte
  // tells them apart. A name shorter than three bytes is in every entry.
  std::array<std::uint64_t, 256> by_third_byte{};
  std::uint64_t empty_names = 0;
  std::uint64_t found = 0;        // bit k: item k has its first line noted (its `at` is set)
  std::int64_t base = 0;          // the mail start the items speak of
  std::int64_t frontier = 0;      // line start up to which the lines have been looked at
  std::int64_t empty_at = -1;     // the empty line ending the header, when it was met
  std::int64_t empty_behind = -1; // the line start behind it
  bool ended = false;             // the frontier is that empty line or the end of the text
  // The same reading keeps the lines that the cut-header list keeps, for the mail's copy: when
  // the mail's header is read from its start (not inside a stretch known from the mail before),
  // the reading goes on to the mail's empty line or delimiter line for it.
  KeptHeader kept;
  // Whether the mail's header reads as UTF-8 and not as Shift-JIS (split/header_lines.h,
  // header_in_utf8): judged where the reading saw the header whole in the buffer, else by a
  // reading of the header's lines of its own.
  bool text_in_utf8 = false;
};

// What ends a pattern's pass over the header: the first line with its header name, the empty
// line, or the end of the text. `at` is the line's start (the end of the text for the last),
// `behind` where the pass leaves the input (for a name line: behind its last piece, which only
// reading it tells).
// For a name line, `line_end` is its HeaderItem::line_end.
enum class HeaderStopKind { name_line, empty_line, end_of_text };
struct HeaderStop {
  HeaderStopKind kind = HeaderStopKind::end_of_text;
  std::int64_t at = -1;
  std::int64_t behind = -1;
  std::int64_t line_end = -1;
};

// Takes the header names of the pattern table; for each new input file.
void header_index_start(HeaderIndex& index);

// Finds the lines for the mail that begins at mail_start (a line start, never in front of the
// last mail's start). False when no line is left there: the end of the file.
[[nodiscard]] bool header_index_mail(HeaderIndex& index, DosReader& in, std::int64_t mail_start);

// Where the pass of pattern `pattern` stops.
[[nodiscard]] inline HeaderStop header_index_stop(const HeaderIndex& x, int pattern) {
  const HeaderItem& item =
      x.items[static_cast<std::size_t>(x.item_of_pattern[static_cast<std::size_t>(pattern)])];
  if (item.at >= 0) return {HeaderStopKind::name_line, item.at, -1, item.line_end};
  if (x.empty_at >= 0) return {HeaderStopKind::empty_line, x.empty_at, x.empty_behind};
  return {HeaderStopKind::end_of_text, x.frontier, x.frontier};
}

// The patterns whose header name has a line in the mail's header (bit i for pattern i).
[[nodiscard]] std::uint64_t header_index_patterns_found(const HeaderIndex& index);

// The mail's first "Date:" line in its header (`at` -1 when it has none).
[[nodiscard]] inline const HeaderItem& header_index_date(const HeaderIndex& index) {
  return index.items[static_cast<std::size_t>(index.date_item)];
}
