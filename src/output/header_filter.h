// Which lines of a mail's header its copy keeps: the one rule that every walk over a header
// asks (the copy line by line, the scanner's reading of the header for the copy, and so the
// run, the dry run and --verify alike).
//
// The cut-header list decides for whole fields. A field is a line and the continuation lines
// behind it (continues_field: they begin with a blank or a tab), and they are kept or dropped
// together: a dropped Received: field leaves no continuation line behind to join the field
// above it, and a kept Subject: keeps its folded lines. A continuation line with no field in
// front of it (the header's first line) is kept. A line longer than a line is read whole is
// decided by its first piece; its later pieces go with it, and the walk asks for none of them.
// What the patterns match and where the Date: line is are still physical lines (split/).
#pragma once

#include <cstdint>
#include <string_view>

#include "text/mail_lines.h"
#include "text/sjis.h"

// The filter's state for one header: whether the field being read is kept. Begun anew (as a
// value) for every mail.
struct HeaderFilter {
  bool field_kept = true;
};

// Whether a field whose first line is `line` (without its line end) is kept under a cut-header
// list of entries: the first entry the line begins with decides (an entry without "!" keeps it,
// one with "!" drops it, the ASCII letters in any case); with none, the field is kept when the
// list holds an exclusion entry, dropped when it holds only entries that keep.
[[nodiscard]] bool header_field_kept_by_list(const char* const* cut_headers, std::string_view line);

// Whether a field whose first line is `line` is kept under the cut-header list. Without one,
// every field but the "Received: " ones is: asked of nearly every header line, that is decided
// here, most lines by their first byte.
[[nodiscard]] inline bool header_field_kept(const char* const* cut_headers, std::string_view line) {
  if (cut_headers[0] != nullptr) return header_field_kept_by_list(cut_headers, line);
  constexpr std::string_view kReceived = "Received: ";
  if (line.size() < kReceived.size() || (line[0] | 0x20) != 'r') return true;
  // Its eight letters as one word, in upper case as ascii_upper_word gives a line's.
  constexpr std::uint64_t kReceivedWord = [] {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>("RECEIVED"[i])} << (8 * i);
    }
    return word;
  }();
  return ascii_upper_word(line) != kReceivedWord || line[8] != ':' || line[9] != ' ';
}

// Whether the header line `line` (a line's first piece, without its line end; never the empty
// line that ends the header) is kept, the lines before it of the same header having been asked
// in turn through `filter`.
[[nodiscard]] inline bool header_filter_keeps(HeaderFilter& filter, const char* const* cut_headers,
                                              std::string_view line) {
  if (continues_field(line)) return filter.field_kept;
  filter.field_kept = header_field_kept(cut_headers, line);
  return filter.field_kept;
}
