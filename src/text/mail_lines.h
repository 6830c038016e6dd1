// The line grammar of a mailbox, in one place for the scanner that splits it and the writer that
// copies it: a line as the text-mode reader hands it over, and what kind of line it is. A later
// piece of a line longer than the reader's limit is never a line of its own kind: it belongs to
// the line it continues.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/stored_text.h"

// One line, or one piece of a line longer than the limit.
struct TextLine {
  std::string_view text;      // without the line end and without CR bytes; may hold zero bytes
  bool has_line_end = false;  // ended by a line feed
  bool continued = false;     // a later piece of a longer line
  bool more = false;          // the line goes on in the next piece
  // The bytes as stored, when they are what text mode writes for this line (the text, and
  // CR LF for its line end): a copy can then take them as they are. Empty otherwise.
  std::string_view as_written;
};

// A delimiter line holds the delimiter character (a byte code, 1 to 255) and the line end,
// nothing else. It ends the mail in front of it and belongs to none: a mailbox's mails are what
// stands in front of each delimiter line (nothing at all, or empty lines alone, is a mail too:
// the run writes it, and its destination holds it so), and the text behind the last one when
// it holds a line.
[[nodiscard]] inline bool is_delimiter_line(const TextLine& line, int delimiter) {
  return !line.continued && line.has_line_end && line.text.size() == 1 &&
         static_cast<unsigned char>(line.text[0]) == delimiter;
}

// A body ends at the delimiter line; this is that rule for a copy of stored bytes in bulk. A
// delimiter of CR, LF or Ctrl-Z, which text mode drops or ends the text at, is found by reading
// line by line alone. `delimiter` must outlive the copy.
[[nodiscard]] inline StoredBodyEnd delimiter_line_end(const int& delimiter) {
  if (delimiter == '\r' || delimiter == '\n' || delimiter == 0x1A) return {};
  return {&delimiter, [](const char* bytes, std::size_t size, const void* context) {
            return stored_up_to_delimiter_line(bytes, size,
                                               static_cast<char>(*static_cast<const int*>(context)));
          }};
}

// A byte of a header field's name: printable ASCII, but the colon that ends the name.
[[nodiscard]] constexpr bool is_field_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && u != ':';
}

// The name of a header field line ("Subject" of "Subject: ..."): one field name byte or more,
// and the colon behind them; empty when the line begins no header field.
[[nodiscard]] constexpr std::string_view field_name(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_field_name_byte(line[i])) ++i;
  if (i == 0 || i == line.size() || line[i] != ':') return {};
  return line.substr(0, i);
}

// The empty line ends a mail's header.
[[nodiscard]] inline bool is_empty_line(const TextLine& line) {
  return !line.continued && line.has_line_end && line.text.empty();
}

// A header line that continues the field above it: it begins with a blank or a tab. Asked of a
// line's first piece; a later piece of a long line belongs to its line and continues nothing.
[[nodiscard]] inline bool continues_field(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}
