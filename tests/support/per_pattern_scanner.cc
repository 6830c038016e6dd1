#include "support/per_pattern_scanner.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/mail_writer.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "split/header_lines.h"
#include "split/mail_date.h"
#include "output/mail_preview.h"
#include "split/mailbox_scanner.h"
#include "split/run_summary.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

enum class Pass { matched, no_match, end_of_file, date_failed };

// One pattern's pass from the mail's first line to the empty line, or to the first line that
// begins with the pattern's header name; the first Date: line on the way is read (whole) while
// the month is still to be read.
Pass header_pass(DosReader& in, std::int64_t mail_start, int index, ShownLine& shown) {
  const std::string_view header = pattern_header_at(index);
  if (!dos_seek(in, mail_start)) return Pass::end_of_file;
  TextLine line;
  bool any_line = false;
  for (std::int64_t at = dos_tell(in); read_mail_line(in, line); at = dos_tell(in)) {
    any_line = true;
    // A later piece of an overlong line may look like a header line or the empty line, so it must
    // not be tested as one.
    if (line.continued) continue;
    if (is_empty_line(line)) return Pass::no_match;
    // The month stays set once a date is read, so the passes of later patterns do not read it
    // again. This comes before the name test, so a pattern on the Date: line itself also has its
    // date.
    if (mail_date.month == nullptr && is_date_line(line) && read_date_line(in, line, at) != 0) {
      return Pass::date_failed;
    }
    if (!begins_with_nocase(line.text, header)) continue;
    if (run_settings.explain) show_header_line(shown, line.text);
    // The first line with the pattern's name decides alone: for a search of "b", "To: a" followed
    // by "To: b" is no match.
    return line_matches(in, line, pattern_search_at(index)) ? Pass::matched : Pass::no_match;
  }
  // Running out of lines after at least one is only a missing match, so a header without an empty
  // line still goes on to the next pattern.
  return any_line ? Pass::no_match : Pass::end_of_file;
}

int read_date_behind_match(DosReader& in) {
  if (mail_date.month != nullptr) return 0;
  TextLine line;
  for (std::int64_t at = dos_tell(in); read_mail_line(in, line); at = dos_tell(in)) {
    if (is_empty_line(line)) return 0;
    if (is_date_line(line)) return read_date_line(in, line, at);
  }
  return 0;
}

const char* choose_destination(DosReader& in, std::int64_t mail_start, bool& done, bool& failed,
                               MailChoice& choice) {
  for (int index = 0; pattern_header_at(index) != nullptr; ++index) {
    switch (header_pass(in, mail_start, index, choice.line)) {
      case Pass::matched:
        // A match can stop the pass above the Date: line, and the destination may hold date
        // macros, so the rest of the header is searched now.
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
  choice.fallback = pattern_fallback_index("**");
  return pattern_destination_at(choice.fallback);
}

ShownLine first_line_of(DosReader& in, std::int64_t mail_start) {
  ShownLine shown;
  if (!run_settings.explain) return shown;
  // The skip that follows goes on from the reader's present position, so it is put back after the
  // look at the first line.
  const std::int64_t here = dos_tell(in);
  TextLine line;
  if (dos_seek(in, mail_start) && read_mail_line(in, line)) show_line(shown, line.text);
  (void)dos_seek(in, here);
  return shown;
}

int walk_mailbox(DosReader& in, int& in_utf8) {
  std::int64_t mail_start = 0;
  for (;;) {
    clear_mail_date();
    ++mail_place.number;
    mail_place.offset = mail_start;
    const bool header_utf8 = header_in_utf8(in, mail_start);
    bool done = false;
    bool failed = false;
    MailChoice choice;
    const char* destination = choose_destination(in, mail_start, done, failed, choice);
    if (failed) {
      report_where_the_file_stopped();
      return -1;
    }
    if (done) return 0;
    if (header_utf8) ++in_utf8;
    if (destination == nullptr) {
      summary_mail_skipped(first_line_of(in, mail_start));
      if (!skip_mail(in)) return 0;
    } else {
      const int written = run_settings.dry_run ? preview_mail(in, mail_start, destination)
                                               : write_mail(in, mail_start, destination);
      if (written != 0) {
        summary_mail_failed(choice);
        return -1;
      }
      summary_mail_written(choice);
    }
    mail_start = dos_tell(in);
  }
}

}  // namespace

int process_mailbox_per_pattern(const char* path) {
  DosReader in;
  if (!dos_open_read(in, path)) {
    print_error(Msg::mailbox_open_failed, path);
    return -1;
  }
  if (dos_lock_input(in) == InputLock::stopped) {
    dos_close(in);
    return -1;
  }
  // Before any walk of the headers: a file that a wrong delimiter would take whole is refused
  // alike by both.
  if (refuse_wrong_delimiter(in)) {
    dos_close(in);
    return -1;
  }
  print_output(Msg::processing, path);
  mail_place = {path, 0, 0};
  summary_input_opened(path);
  if (run_settings.timestamp_copy == 1) {
    (void)dos_get_file_time(in, input_timestamp.file_date, input_timestamp.file_time);
  }
  int in_utf8 = 0;
  int result = walk_mailbox(in, in_utf8);
  report_mails_in_utf8(path, in_utf8);
  std::int64_t ctrl_z = 0;
  if (result == 0 && in.read_failed) {
    print_error(Msg::mailbox_read_failed, path);
    result = -1;
  } else if (result == 0 && dos_text_cut_short(in, ctrl_z)) {
    print_error(Msg::ctrl_z_inside, path, static_cast<long long>(ctrl_z));
    result = -1;
  }
  dos_close(in);
  return result;
}
