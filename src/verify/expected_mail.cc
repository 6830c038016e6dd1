#include "verify/expected_mail.h"

#include "config/run_settings.h"
#include "output/mail_writer.h"
#include "platform/dos_reader.h"
#include "text/mail_lines.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A line as the writer's text mode puts it out.
void put_line(const TextLine& line, const std::function<void(std::string_view)>& sink) {
  if (!line.as_written.empty()) {
    sink(line.as_written);
    return;
  }
  sink(line.text);
  if (line.has_line_end) sink(kLineEnd);
}

}  // namespace

bool expected_mail_bytes(DosReader& in, std::int64_t start,
                         const std::function<void(std::string_view)>& sink) {
  if (!dos_seek(in, start)) return false;
  bool in_header = true;
  bool keep = true;
  TextLine line;
  while (dos_next_line(in, kMailLineMax, line)) {
    if (!line.continued) {
      if (is_delimiter_line(line, run_settings.delimiter)) break;
      if (in_header && is_empty_line(line)) {
        // The body is copied whole and read once: no line of it is read again.
        in_header = false;
        keep = true;
        dos_pause_memo(in);
      } else if (in_header) {
        keep = header_line_kept(run_settings.cut_headers.data(), line.text.data(), line.text.size());
      }
    }
    if (keep) put_line(line, sink);
  }
  return !in.read_failed;
}
