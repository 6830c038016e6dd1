#include "split/mailbox_scanner.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "output/current_mail.h"
#include "output/mail_preview.h"
#include "output/mail_writer.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "progress/progress_line.h"
#include "split/delimiter_hint.h"
#include "split/header_index.h"
#include "split/header_lines.h"
#include "split/mail_date.h"
#include "split/pattern_groups.h"
#include "split/run_summary.h"
#include "text/charsets.h"
#include "text/header_decode.h"
#include "text/report.h"
#include "text/stored_text.h"
#include "text/sjis.h"

bool read_mail_line(DosReader& in, TextLine& line) { return dos_next_line(in, kMailLineMax, line); }

bool is_date_line(const TextLine& line) {
  return !line.continued && begins_with_nocase(line.text, "Date:");
}

void keep_tail(std::string& tail, std::string_view piece, std::size_t room) {
  if (piece.size() >= room) {
    tail.assign(piece.substr(piece.size() - room));
    return;
  }
  tail.append(piece);
  if (tail.size() > room) tail.erase(0, tail.size() - room);
}

namespace {

// With DECODE_HEADERS=1, whether the search text occurs in the decoded view of the line so far;
// fed every piece of the line in turn.
bool decoded_line_matches(HeaderSearch& decoded, const TextLine& line) {
  return run_settings.decode_headers == 1 && header_search_piece(decoded, line.text, !line.more);
}

}  // namespace

void show_header_line(ShownLine& shown, std::string_view text) {
  if (run_settings.decode_headers == 1) {
    show_line(shown, decoded_header_line(text));
  } else {
    show_line(shown, text);
  }
}

bool line_matches(DosReader& in, TextLine& line, const char* search) {
  const std::string_view wanted(search);
  // A line of one piece, as nearly every header line is, needs no state for later pieces.
  if (!line.more && run_settings.decode_headers != 1) {
    return wanted == "*" || line.text.find(wanted) != std::string_view::npos;
  }
  HeaderSearch decoded;
  begin_header_search(decoded, search);
  bool found = wanted == "*" || line.text.find(wanted) != std::string_view::npos ||
               decoded_line_matches(decoded, line);
  std::string tail;
  while (line.more) {
    if (!found) keep_tail(tail, line.text, wanted.size() - 1);
    if (!read_mail_line(in, line)) break;
    if (found) continue;
    std::string across = tail;
    across.append(line.text.substr(0, wanted.size() - 1));
    found = across.find(wanted) != std::string::npos ||
            line.text.find(wanted) != std::string_view::npos || decoded_line_matches(decoded, line);
  }
  return found;
}

namespace {

// The message of a Date: line of several pieces: the line is read again for it, piece by piece.
void report_long_date_line(DosReader& in, std::int64_t at) {
  bool reading = dos_seek(in, at);
  bool line_end = false;
  print_error_in_pieces(Msg::date_unreadable, [&](std::string_view& piece) {
    TextLine line;
    if (reading && read_mail_line(in, line)) {
      reading = line.more;
      line_end = line.has_line_end;
      piece = line.text;
      return true;
    }
    reading = false;
    piece = "\n";  // the line's own line end closes the message
    return std::exchange(line_end, false);
  });
}

}  // namespace

int read_date_line(DosReader& in, TextLine& line, std::int64_t at) {
  if (!line.more) return read_mail_date(line.text, line.has_line_end);
  DateReading reading;
  begin_date_reading(reading);
  TextLine piece = line;
  read_date_piece(reading, piece.text);
  while (piece.more && read_mail_line(in, piece)) read_date_piece(reading, piece.text);
  if (!end_date_reading(reading)) {
    report_long_date_line(in, at);
    return -1;
  }
  // A reading that fails here shows in the reader (read_failed), as for any line.
  if (dos_seek(in, at)) (void)read_mail_line(in, line);
  return 0;
}

bool header_in_utf8(DosReader& in, std::int64_t mail_start) {
  if (!dos_seek(in, mail_start)) return false;
  Utf8Judgement judgement;
  TextLine line;
  while (read_mail_line(in, line)) {
    if (!line.continued &&
        (is_empty_line(line) || is_delimiter_line(line, run_settings.delimiter))) {
      break;
    }
    judge_line(judgement, line.text);
  }
  return judged_utf8(judgement);
}

bool skip_mail(DosReader& in) {
  dos_pause_memo(in);
  TextLine line;
  while (read_mail_line(in, line)) {
    if (is_delimiter_line(line, run_settings.delimiter)) return true;
  }
  return false;
}

namespace {

// Where the header index found a line: taken from the buffer where the index saw it whole
// (`line_end` >= 0), else read from its start. The input stands behind it.
bool read_line_at(DosReader& in, std::int64_t at, std::int64_t line_end, TextLine& line) {
  std::string_view stored;
  if (line_end > at && dos_stored_view(in, at, line_end, stored) && dos_seek(in, line_end)) {
    line = TextLine{};
    line.text = stored.substr(0, stored.size() - 2);  // CR LF
    line.has_line_end = true;
    line.as_written = stored;
    return true;
  }
  return dos_seek(in, at) && read_mail_line(in, line);
}

// The mail's Date: line, while the month is still to be read; 0, or -1 after the date reader's
// message.
int read_date_at(DosReader& in, const HeaderItem& date) {
  TextLine line;
  if (!read_line_at(in, date.at, date.line_end, line)) return 0;
  return read_date_line(in, line, date.at);
}

// What choosing a destination came to.
enum class Choice { destination, skip, end_of_file, date_failed };

// Tries the patterns in table order on the lines that the index found, as a pass for each
// pattern from the mail's first line would: such a pass meets the Date: line when it lies in
// front of where the pass stops (or is that line), and a matching pattern whose pass stopped
// short of it reads on for it. On `skip` the input stands where the last pattern's pass stopped.
// The patterns of one header name try their line together, the first time one of them is due.
// A pattern whose header name the mail lacks changes nothing once one such pass has read the
// Date: line: the run of them is passed over to the next pattern whose name the mail has. A
// pattern whose line its name's first pattern searched, unmatched, while the input still stands
// behind that line, is not searched again; only where its pass leaves the input counts.
Choice choose_destination(DosReader& in, HeaderIndex& index, const PatternGroups& groups,
                          int fallback, std::int64_t mail_start, const char*& destination,
                          MailChoice& choice) {
  destination = nullptr;
  if (groups.count == 0) {
    return dos_seek(in, mail_start) ? Choice::skip : Choice::end_of_file;
  }
  if (!header_index_mail(index, in, mail_start)) return Choice::end_of_file;
  const HeaderItem& date = header_index_date(index);
  const std::int64_t date_at = date.at;
  std::int64_t last_stop = -1;  // behind the last pass's empty line or end; -1: the input is there
  // The line of one piece read last, while nothing else has been read: the patterns that share a
  // header name try it in turn, and the input still stands behind it.
  std::int64_t read_at = -1;
  TextLine line;
  PatternSet tried = 0;    // the patterns whose line has been searched
  PatternSet winners = 0;  // of them, the first of each header name that matched
  // Whether pattern i matches: the first due pattern of its name searches for all of them.
  const auto wins = [&](int i, int first) {
    if (first >= 0) winners |= PatternSet{1} << first;
    return (winners >> i) & 1;
  };
  const PatternSet found = header_index_patterns_found(index);
  for (int i = 0; i < groups.count; ++i) {
    const PatternSet pattern = PatternSet{1} << i;
    const HeaderStop stop = header_index_stop(index, i);
    if ((found & pattern) != 0 && (tried & pattern) != 0 && (winners & pattern) == 0 &&
        read_at == stop.at) {
      last_stop = stop.behind;  // the input stands behind this line, as its pass leaves it
      continue;
    }
    const PatternSet wanted = groups.same_header[static_cast<std::size_t>(i)] & ~tried;
    tried |= wanted;
    const bool date_first =
        date_at >= 0 && (stop.kind != HeaderStopKind::name_line || date_at <= stop.at);
    if (date_first && mail_date.month == nullptr) {
      read_at = -1;
      if (read_date_at(in, date) != 0) return Choice::date_failed;
    }
    last_stop = stop.behind;
    if (stop.kind != HeaderStopKind::name_line) {
      const PatternSet later = found & ~((pattern << 1) - 1);
      if (later == 0) break;
      i = std::countr_zero(later) - 1;
      continue;
    }
    bool matched = false;
    if (read_at != stop.at) {
      if (!read_line_at(in, stop.at, stop.line_end, line)) return Choice::end_of_file;
    }
    read_at = line.more ? -1 : stop.at;
    if (run_settings.explain) show_header_line(choice.line, line.text);
    // A line of one piece whose patterns were all tried needs no new search.
    matched = wins(i, wanted != 0 || line.more ? first_pattern_in_line(groups, wanted, in, line)
                                               : -1);
    if (matched) {
      if (date_at > stop.at && mail_date.month == nullptr && read_date_at(in, date) != 0) {
        return Choice::date_failed;
      }
      choice.pattern = i;
      destination = pattern_destination_at(i);
      return Choice::destination;
    }
    // The other patterns searched in this line that did not match are passed over at once, as
    // their turns would pass them one by one.
    if (read_at == stop.at) {
      const PatternSet passed = wanted & ~winners;
      const PatternSet ahead = ~passed & ~((pattern << 1) - 1);
      if (ahead == 0) break;
      i = std::countr_zero(ahead) - 1;
    }
  }
  // The pattern passes have read what Date: line there was.
  choice.fallback = fallback;
  destination = pattern_destination_at(choice.fallback);
  if (destination != nullptr) return Choice::destination;
  if (last_stop >= 0 && !dos_seek(in, last_stop)) return Choice::end_of_file;
  return Choice::skip;
}

// The mail's first line, for the explanation of a skipped mail; the input is left where it was.
ShownLine first_line_of(DosReader& in, std::int64_t mail_start) {
  ShownLine shown;
  if (!run_settings.explain) return shown;
  const std::int64_t here = dos_tell(in);
  TextLine line;
  if (dos_seek(in, mail_start) && read_mail_line(in, line)) show_line(shown, line.text);
  (void)dos_seek(in, here);
  return shown;
}

// The mail through the store: the real run writes it; a dry run makes the same decisions and
// writes nothing; --verify notes what its destination must hold.
int deliver_mail(const MailStore& store, const PlanSettings& settings, DosReader& in,
                 std::int64_t mail_start, const char* destination, const KeptHeader& header) {
  const MailToPlan mail{mail_start, destination, &mail_date, &header};
  return store_mail(store, in, mail, settings);
}

// A request to stop is honoured between mails: the mail before is written whole, and the
// message tells how far the input was done.
bool stop_requested(const DosReader& in, std::int64_t mail_start) {
  const int signal_number = stop_signal();
  if (signal_number == 0) return false;
  print_error(Msg::run_stopped, signal_number, in.path.c_str(), static_cast<long long>(mail_start));
  return true;
}

// What the reader is to hold of a mail before its header is read: most mails are smaller, so
// one is rarely read across two loads of the buffer.
constexpr std::size_t kMailReadAhead = 32 * 1024;

// Whether what the reader holds from a mail's start holds the mail up to its delimiter line: it
// is read and copied without a read either. (Text mode drops or stops at those bytes: only the
// line reader knows their lines.)
bool holds_a_mail(std::string_view held, const void* context) {
  const int delimiter = *static_cast<const int*>(context);
  const bool plain = delimiter != '\r' && delimiter != '\n' && delimiter != 0x1A;
  return plain && holds_delimiter_line(held.data(), held.size(), static_cast<char>(delimiter));
}

// A whole file read as one mail, where the text says that another delimiter was meant.
void suggest_delimiter(const char* path) {
  const DelimiterHint hint = delimiter_hint(path, run_settings.delimiter);
  if (hint.candidate == 0) return;
  print_output(Msg::explain_delimiter_suggested, hint.candidate, hint.headers, hint.candidate);
  summary_delimiter_suggested(hint.candidate);
}


// The walk counts into `in_utf8` the mails whose header reads as UTF-8 and not as Shift-JIS.
int walk_mailbox(DosReader& in, const MailStore& store, int& in_utf8) {
  const PlanSettings settings = plan_settings(run_settings);
  HeaderIndex index;
  header_index_start(index);
  PatternGroups groups;
  pattern_groups_start(groups);
  const int fallback = pattern_fallback_index("**");
  std::int64_t mail_start = 0;
  for (;;) {
    dos_read_ahead(in, kMailReadAhead, holds_a_mail, &run_settings.delimiter);
    clear_mail_date();
    ++mail_place.number;
    mail_place.offset = mail_start;
    const char* destination = nullptr;
    MailChoice choice;
    const Choice chosen =
        choose_destination(in, index, groups, fallback, mail_start, destination, choice);
    // Asked only while a mail is left: a file whose last mail is written is done, whenever the
    // request came, so it is renamed and not sorted again by the next run.
    const bool mail_left = chosen == Choice::skip || chosen == Choice::destination;
    if (mail_left && index.text_in_utf8) ++in_utf8;
    if (mail_left && stop_requested(in, mail_start)) return -1;
    switch (chosen) {
      case Choice::date_failed:
        report_where_the_file_stopped();
        return -1;
      case Choice::end_of_file:
        return 0;
      case Choice::skip:
        if (store.skipped != nullptr) store.skipped(store, mail_start);
        summary_mail_skipped(first_line_of(in, mail_start));
        if (!skip_mail(in)) return 0;
        break;
      case Choice::destination:
        if (deliver_mail(store, settings, in, mail_start, destination, index.kept) != 0) {
          summary_mail_failed(choice);
          return -1;
        }
        summary_mail_written(choice);
        break;
    }
    mail_start = dos_tell(in);
    progress_mail(mail_start);
  }
}

}  // namespace

void report_mails_in_utf8(const char* path, int mails) {
  if (mails == 0) return;
  print_output(Msg::input_in_utf8, path, mails);
  summary_input_in_utf8(mails);
}

int process_mailbox(DosReader& in, const char* path) {
  const MailStore store = run_settings.dry_run ? dry_run_store(nullptr) : local_files_store(nullptr);
  return process_mailbox(in, path, store);
}

// Headers behind lines of one other character, this often at least, in a file without one
// delimiter line: the file holds many mails that the INI's DLMT cannot tell apart.
constexpr int kHeadersOfManyMails = 2;

// A file that the INI's delimiter would take whole as one mail, while its text says that it
// holds many under another delimiter: sorted, all of its mails would go as one to the first
// destination that one of their headers matches, and be renamed as done. Said, and refused
// before anything is written, so that nothing must be undone.
bool refuse_wrong_delimiter(DosReader& in) {
  const DelimiterHint hint = delimiter_hint(in, run_settings.delimiter);
  if (hint.headers < kHeadersOfManyMails) return false;
  print_error(Msg::delimiter_seems_wrong, in.path.c_str(), hint.candidate, hint.headers, hint.candidate);
  print_error(Msg::delimiter_seems_wrong_hint);
  return true;
}

int process_mailbox(DosReader& in, const char* path, const MailStore& store) {
  // A dry run reads what the run would find under the name.
  const bool opened = store.open_input(in, path);
  if (!opened) {
    const int why = errno;
    print_error(Msg::mailbox_open_failed, path);
    print_failure_reason(path, why);
    return -1;
  }
  // A destination of an earlier input that is this file is closed (and stamped) before it is
  // locked and read, as it would be had each mail closed its destination.
  const bool kept_closed = close_destination_of(in) == 0;
  // Held until the file is closed: a program that appends under a lock is waited for, and a
  // run that sorts the file claims it, so that runs at once sort it in turn.
  in.claim = !store.checks_only && !run_settings.dry_run;
  if (dos_lock_input(in) == InputLock::stopped) {
    (void)stop_requested(in, 0);
    return -1;
  }
  if (!kept_closed || report_failed_closings() != 0) return -1;
  // Another run may have sorted and renamed the file while this one waited for it: the name
  // must still lead to the file held, or it is not this file that the name asks for.
  if (!run_settings.dry_run && !dos_names_file(path, dos_file_id(in))) {
    print_error(Msg::mailbox_open_failed, path);
    if (dos_probe(path).missing) {
      print_failure_reason(path, ENOENT);
    } else {
      print_error(Msg::reason_another_file, path);
    }
    return -1;
  }
  if (!store.checks_only && refuse_wrong_delimiter(in)) return -1;
  if (!store.checks_only) {
    print_output(Msg::processing, path);
    if (progress_shown()) progress_file(path, dos_file_size(in));
  }
  mail_place = {path, 0, 0};
  if (store.listener != nullptr) store.listener->input_opened(in);
  summary_input_opened(path);
  if (run_settings.timestamp_copy == 1) {
    // A file whose time cannot be read leaves the last one in force.
    (void)dos_get_file_time(in, input_timestamp.file_date, input_timestamp.file_time);
  }
  int in_utf8 = 0;
  int result = walk_mailbox(in, store, in_utf8);
  progress_file_done();
  if (!store.checks_only) report_mails_in_utf8(path, in_utf8);
  if (result == 0 && store.listener != nullptr) store.listener->input_walked(in);
  if (result == 0 && !store.checks_only && (run_settings.dry_run || run_settings.explain)) {
    suggest_delimiter(path);
  }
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
