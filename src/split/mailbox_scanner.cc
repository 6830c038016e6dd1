#include "split/mailbox_scanner.h"

#include <cstring>
#include <string>
#include <string_view>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "output/mail_preview.h"
#include "output/mail_writer.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "split/mail_date.h"
#include "split/run_summary.h"
#include "text/header_decode.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

enum class Pass { matched, no_match, end_of_file, date_failed };

bool read_line(DosReader& in, TextLine& line) { return dos_next_line(in, kMailLineMax, line); }

bool is_date_line(const TextLine& line) {
  return !line.continued && begins_with_nocase(line.text, "Date:");
}

// Keeps the last `room` bytes of the pieces read so far: a search text may begin in them and
// end in the next piece.
void keep_tail(std::string& tail, std::string_view piece, std::size_t room) {
  if (piece.size() >= room) {
    tail.assign(piece.substr(piece.size() - room));
    return;
  }
  tail.append(piece);
  if (tail.size() > room) tail.erase(0, tail.size() - room);
}

// With DECODE_HEADERS=1, whether the search text occurs in the decoded view of the line so far;
// fed every piece of the line in turn.
bool decoded_line_matches(HeaderSearch& decoded, const TextLine& line) {
  return run_settings.decode_headers == 1 && header_search_piece(decoded, line.text, !line.more);
}

// The matching line as the explanation of -v shows it: as a reader sees it when the patterns
// are tested on decoded lines too, else as the mail holds it.
void show_header_line(ShownLine& shown, std::string_view text) {
  if (run_settings.decode_headers == 1) {
    show_line(shown, decoded_header_line(text));
  } else {
    show_line(shown, text);
  }
}

// Whether the search text occurs in the line that begins here, also across the boundary of two
// of its pieces; its later pieces are read too, so the input stands behind the whole line.
bool line_matches(DosReader& in, TextLine& line, const char* search) {
  const std::string_view wanted(search);
  HeaderSearch decoded;
  begin_header_search(decoded, search);
  bool found = wanted == "*" || line.text.find(wanted) != std::string_view::npos ||
               decoded_line_matches(decoded, line);
  std::string tail;
  while (line.more) {
    if (!found) keep_tail(tail, line.text, wanted.size() - 1);
    if (!read_line(in, line)) break;
    if (found) continue;
    std::string across = tail;
    across.append(line.text.substr(0, wanted.size() - 1));
    found = across.find(wanted) != std::string::npos ||
            line.text.find(wanted) != std::string_view::npos || decoded_line_matches(decoded, line);
  }
  return found;
}

// The rest of a line that goes on past its first piece, joined to it: a Date: line is read
// whole, wherever its month and year stand. `line` is left at its last piece.
std::string whole_line(DosReader& in, TextLine& line) {
  std::string whole(line.text);
  while (line.more && read_line(in, line)) whole.append(line.text);
  return whole;
}

// Whether the search text occurs in a line read whole.
bool whole_line_matches(std::string_view text, const char* search) {
  HeaderSearch decoded;
  begin_header_search(decoded, search);
  return std::strcmp(search, "*") == 0 || text.find(search) != std::string_view::npos ||
         (run_settings.decode_headers == 1 && header_search_piece(decoded, text, true));
}

// Hands a Date: line to the date reader, read whole; `text` is then the whole line.
int read_date_line(DosReader& in, TextLine& line, std::string& whole, std::string_view& text) {
  if (line.more) {
    whole = whole_line(in, line);
    text = whole;
  }
  return read_mail_date(text, line.has_line_end);
}

// One pattern's pass over the header, from the mail's first line. A header that the end of the
// file ends counts as ended, so the last mail of a file is sorted even without an empty line;
// end_of_file means that no line was left at all.
Pass header_pass(DosReader& in, std::int64_t mail_start, int index, ShownLine& shown) {
  const std::string_view header = pattern_header_at(index);
  // Most lines differ from the header name in their first byte: those are passed at once.
  const unsigned char first = header.empty() ? 0 : ascii_upper(static_cast<unsigned char>(header[0]));
  if (!dos_seek(in, mail_start)) return Pass::end_of_file;
  TextLine line;
  bool any_line = false;
  std::string whole;
  while (read_line(in, line)) {
    any_line = true;
    if (line.continued) continue;
    if (is_empty_line(line)) return Pass::no_match;
    std::string_view text = line.text;
    if (mail_date.month == nullptr && is_date_line(line) &&
        read_date_line(in, line, whole, text) != 0) {
      return Pass::date_failed;
    }
    if (first != 0 && (text.empty() || ascii_upper(static_cast<unsigned char>(text[0])) != first)) {
      continue;
    }
    if (!begins_with_nocase(text, header)) continue;
    if (run_settings.explain) show_header_line(shown, text);
    if (!whole.empty() && text.data() == whole.data()) {  // a Date: line read whole already
      return whole_line_matches(text, pattern_search_at(index)) ? Pass::matched : Pass::no_match;
    }
    return line_matches(in, line, pattern_search_at(index)) ? Pass::matched : Pass::no_match;
  }
  return any_line ? Pass::no_match : Pass::end_of_file;
}

// A matched mail whose Date: line comes behind the matching line: read on for it.
int read_date_behind_match(DosReader& in) {
  if (mail_date.month != nullptr) return 0;
  TextLine line;
  std::string whole;
  while (read_line(in, line)) {
    if (is_empty_line(line)) return 0;
    std::string_view text = line.text;
    if (is_date_line(line)) return read_date_line(in, line, whole, text);
  }
  return 0;
}

// Reads on to the mail's delimiter line; false at the end of the file.
bool skip_mail(DosReader& in) {
  dos_pause_memo(in);
  TextLine line;
  while (read_line(in, line)) {
    if (is_delimiter_line(line, run_settings.delimiter)) return true;
  }
  return false;
}

// The destination of the first pattern that the mail at mail_start matches, or of the fallback
// entry; nullptr when there is none. `done` is set at the end of the file, `failed` when a
// Date: line could not be read.
const char* choose_destination(DosReader& in, std::int64_t mail_start, bool& done, bool& failed,
                               MailChoice& choice) {
  for (int index = 0; pattern_header_at(index) != nullptr; ++index) {
    switch (header_pass(in, mail_start, index, choice.line)) {
      case Pass::matched:
        failed = read_date_behind_match(in) != 0;
        choice.pattern = index;
        return failed ? nullptr : pattern_destination_at(index);
      case Pass::date_failed:
        failed = true;
        return nullptr;
      case Pass::end_of_file:
        done = true;
        return nullptr;
      case Pass::no_match:
        break;
    }
  }
  // The pattern passes have read what Date: line there was.
  choice.fallback = pattern_fallback_index("**");
  return pattern_destination_at(choice.fallback);
}

// The mail's first line, for the explanation of a skipped mail; the input is left where it was.
ShownLine first_line_of(DosReader& in, std::int64_t mail_start) {
  ShownLine shown;
  if (!run_settings.explain) return shown;
  const std::int64_t here = dos_tell(in);
  TextLine line;
  if (dos_seek(in, mail_start) && read_line(in, line)) show_line(shown, line.text);
  (void)dos_seek(in, here);
  return shown;
}

// The real run writes the mail; a dry run makes the same decisions and writes nothing.
int deliver_mail(DosReader& in, std::int64_t mail_start, const char* destination) {
  if (run_settings.dry_run) return preview_mail(in, mail_start, destination);
  return write_mail(in, mail_start, destination);
}

// A request to stop is honoured between mails: the mail before is written whole, and the
// message tells how far the input was done.
bool stop_requested(const DosReader& in, std::int64_t mail_start) {
  const int signal_number = stop_signal();
  if (signal_number == 0) return false;
  print_error(Msg::run_stopped, signal_number, in.path.c_str(), static_cast<long long>(mail_start));
  return true;
}

int walk_mailbox(DosReader& in) {
  std::int64_t mail_start = 0;
  for (;;) {
    if (stop_requested(in, mail_start)) return -1;
    clear_mail_date();
    bool done = false;
    bool failed = false;
    MailChoice choice;
    const char* destination = choose_destination(in, mail_start, done, failed, choice);
    if (failed) return -1;
    if (done) return 0;
    if (destination == nullptr) {
      summary_mail_skipped(first_line_of(in, mail_start));
      if (!skip_mail(in)) return 0;
    } else {
      if (deliver_mail(in, mail_start, destination) != 0) return -1;
      summary_mail_written(choice);
    }
    mail_start = dos_tell(in);
  }
}

}  // namespace

int process_mailbox(DosReader& in, const char* path) {
  // A dry run that renamed the file away has it no longer.
  if ((run_settings.dry_run && preview_gone(path)) || !dos_open_read(in, path)) {
    print_error(Msg::mailbox_open_failed, path);
    return -1;
  }
  // Held until the file is closed: a program that appends under a lock is waited for.
  if (dos_lock_input(in) == InputLock::stopped) {
    (void)stop_requested(in, 0);
    return -1;
  }
  print_output(Msg::processing, path);
  summary_input_opened(path);
  if (run_settings.timestamp_copy == 1) {
    // A file whose time cannot be read leaves the last one in force.
    (void)dos_get_file_time(in, input_timestamp.file_date, input_timestamp.file_time);
  }
  int result = walk_mailbox(in);
  std::int64_t ctrl_z = 0;
  if (result == 0 && in.read_failed) {
    print_error(Msg::mailbox_read_failed, path);
    result = -1;
  } else if (result == 0 && dos_text_cut_short(in, ctrl_z)) {
    // The mails behind the mark were never read: the file is not done.
    print_error(Msg::ctrl_z_inside, path, static_cast<long long>(ctrl_z));
    result = -1;
  }
  return result;
}
