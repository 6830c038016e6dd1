#include "split/delimiter_hint.h"

#include <array>
#include <string_view>

#include "platform/dos_reader.h"
#include "split/header_lines.h"

namespace {

// A header field line whose name is two bytes or more ("X-Mailer:", "From:"), as a header
// block begins: a one-letter name is too likely some other text.
bool looks_like_header_field(std::string_view text) { return field_name(text).size() >= 2; }

}  // namespace

DelimiterHint delimiter_hint(const char* path, int delimiter) {
  DosReader in;
  if (!dos_open_read(in, path)) return {};
  const DelimiterHint hint = delimiter_hint(in, delimiter);
  dos_close(in);
  return hint;
}

DelimiterHint delimiter_hint(DosReader& in, int delimiter) {
  if (!dos_seek(in, 0)) return {};
  std::array<int, 256> headers_behind{};  // for each byte: header lines right behind its line
  int previous = 0;  // the byte of the line before, when it was a line of one byte
  TextLine line;
  bool has_delimiter = false;
  while (read_mail_line(in, line)) {
    if (is_delimiter_line(line, delimiter)) {
      has_delimiter = true;
      break;
    }
    if (previous != 0 && !line.continued && looks_like_header_field(line.text)) {
      ++headers_behind[static_cast<std::size_t>(previous)];
    }
    const bool one_byte = !line.continued && line.has_line_end && line.text.size() == 1;
    previous = one_byte ? static_cast<unsigned char>(line.text[0]) : 0;
  }
  DelimiterHint hint;
  // Back at the start for the reading that follows, the bytes read kept in the buffer.
  if (!dos_seek(in, 0) || has_delimiter) return hint;
  for (int c = 1; c < 256; ++c) {
    if (headers_behind[static_cast<std::size_t>(c)] > hint.headers) {
      hint = {c, headers_behind[static_cast<std::size_t>(c)]};
    }
  }
  return hint;
}
