#include "export/export_sources.h"

#include "platform/dos_listing.h"
#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "platform/scratch_file.h"
#include "text/jis_encode.h"
#include "text/mail_lines.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

constexpr std::size_t kShownLineMax = 60;  // bytes of a header line quoted in a message
constexpr int kDepthMax = 64;              // directories below a directory argument

bool ends_with_nocase(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && begins_with_nocase(name.substr(name.size() - end.size()), end);
}

// A header line for a message: cut, and each byte that is no Shift-JIS character as "?", so
// that a terminal shows what is there.
std::string shown_line(std::string_view line) {
  line = line.substr(0, sjis_cut_length(line, kShownLineMax));
  std::string shown;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (sjis_char_length(line, i) == 2) {
      shown.append(line.substr(i++, 2));
    } else {
      shown.push_back(c < 0x20 || c == 0x7F || (c >= 0x80 && (c < 0xA1 || c > 0xDF)) ? '?' : line[i]);
    }
  }
  return shown;
}

// Whether a file below a directory argument is a mailbox: it begins with a header field line,
// or one of its first lines is the delimiter line (a mailbox may begin with empty lines, an
// envelope line or a mail without a header, and is still one).
bool begins_as_mailbox(const std::string& path, int delimiter) {
  constexpr int kLinesLookedAt = 64;
  DosReader in;
  if (!dos_open_read(in, path.c_str())) return false;
  TextLine line;
  bool mailbox = false;
  for (int n = 0; !mailbox && n < kLinesLookedAt && dos_next_line(in, kMailLineMax, line); ++n) {
    if (is_delimiter_line(line, delimiter)) {
      mailbox = true;
    } else if (n == 0) {
      mailbox = !field_name(line.text).empty();
    }
  }
  dos_close(in);
  return mailbox;
}

bool is_maildir(const std::vector<DosListingEntry>& entries) {
  int found = 0;
  for (const DosListingEntry& entry : entries) {
    if (entry.directory && (entry.name == "cur" || entry.name == "new" || entry.name == "tmp")) ++found;
  }
  return found == 3;
}

bool visit_tree(const std::string& dir, int delimiter, std::vector<std::string>& folders,
                const std::function<bool(const std::string&, const std::vector<std::string>&)>& visit) {
  std::vector<DosListingEntry> entries;
  if (!dos_list_directory(dir.c_str(), entries)) {
    print_error(Msg::export_directory_unreadable, dir.c_str());
    return false;
  }
  if (is_maildir(entries) || folders.size() > kDepthMax) return true;
  const char separator = dir.back();
  bool all_done = true;
  for (const DosListingEntry& entry : entries) {
    if (stop_signal() != 0) return false;
    const std::string path = dir + entry.name;
    // An output that a stopped export left is no mailbox.
    if (ends_with_nocase(entry.name, kPartialOutput)) continue;
    if (entry.directory) {
      folders.push_back(entry.name);
      all_done = visit_tree(path + separator, delimiter, folders, visit) && all_done;
      folders.pop_back();
    } else if (entry.file && !ends_with_nocase(entry.name, ".mbox") &&
               !ends_with_nocase(entry.name, ".eml") && begins_as_mailbox(path, delimiter)) {
      all_done = visit(path, folders) && all_done;
    }
  }
  return all_done;
}

}  // namespace

namespace {

bool next_line_of_mail(void* context, TextLine& line) {
  auto& m = *static_cast<MailboxMails*>(context);
  if (m.ended) return false;
  const std::int64_t at = dos_tell(*m.in);
  if (!dos_next_line(*m.in, kMailLineMax, line) || is_delimiter_line(line, m.delimiter)) {
    m.ended = true;
    m.end = at;
    return false;
  }
  return true;
}

std::int64_t place_in_mail(void* context) {
  const auto& m = *static_cast<const MailboxMails*>(context);
  return m.ended ? m.end : dos_tell(*m.in);
}

bool seek_in_mail(void* context, std::int64_t at) {
  auto& m = *static_cast<MailboxMails*>(context);
  if (m.ended && at == m.end) return true;
  m.ended = false;
  // A mail is read again from the buffer or the file: a memo of its lines would cost more.
  const bool sought = dos_seek(*m.in, at);
  dos_pause_memo(*m.in);
  return sought;
}

// The rest of the mail as the reader holds it, in bulk (platform/dos_reader.h, dos_pass_body);
// its end is where the bytes handed on end.
bool pass_stored_of_mail(void* context, const StoredLines& sink) {
  auto& m = *static_cast<MailboxMails*>(context);
  if (m.ended) return true;
  struct Passing {
    const StoredLines& sink;
    std::int64_t handed = 0;
    bool refused = false;
  } passing{sink};
  const StoredSink stored{&passing, [](void* c, std::string_view bytes, bool) {
                            auto& p = *static_cast<Passing*>(c);
                            p.handed += static_cast<std::int64_t>(bytes.size());
                            p.refused = !p.sink.take(p.sink.context, bytes);
                            return !p.refused;
                          }};
  const std::int64_t from = dos_tell(*m.in);
  if (dos_pass_body(*m.in, stored, delimiter_line_end(m.delimiter)) == BodyCopy::by_lines &&
      !passing.refused) {
    return false;
  }
  m.ended = true;
  m.end = from + passing.handed;
  return true;
}

}  // namespace

bool read_again_from(DosReader& in, ReadAgain& again) {
  again.reader = &in;
  if (dos_file_size(in) >= 0) return true;
  if (!scratch_create(again.scratch)) return false;
  for (;;) {
    const std::string_view bytes = dos_read_stored(in);
    if (in.read_failed) return false;
    if (bytes.empty()) break;
    dos_write_stored_now(again.scratch, bytes);
  }
  if (again.scratch.error != 0 || !scratch_open_read(again.copy, again.scratch, in.path.c_str())) {
    return false;
  }
  again.reader = &again.copy;
  return true;
}

void close_read_again(ReadAgain& again) {
  if (again.reader != &again.copy) return;
  dos_close(again.copy);
  (void)dos_close_writer(again.scratch);
  again.reader = nullptr;
}

bool next_mailbox_mail(MailboxMails& mails) {
  mails.ended = false;
  const std::int64_t start = dos_tell(*mails.in);
  if (!dos_buffered_text(*mails.in, start).empty()) return true;
  TextLine line;
  // Any line there, its delimiter line alone too, begins a mail.
  dos_pause_memo(*mails.in);
  if (!dos_next_line(*mails.in, kMailLineMax, line)) return false;
  const bool sought = dos_seek(*mails.in, start);
  dos_pause_memo(*mails.in);
  return sought;
}

MailLineSource mail_lines_of(MailboxMails& mails) {
  return {&mails, next_line_of_mail, place_in_mail, seek_in_mail, pass_stored_of_mail};
}

void pass_mail_end(MailboxMails& mails) {
  TextLine line;
  while (next_line_of_mail(&mails, line)) {
  }
}

bool each_mailbox_below(
    const std::string& dir, int delimiter,
    const std::function<bool(const std::string& path, const std::vector<std::string>& folders)>& visit) {
  std::vector<std::string> folders;
  return visit_tree(dir, delimiter, folders, visit);
}

bool report_not_standard(const char* input, int number, const ExportPlan& plan) {
  if (plan.no_header) print_error(Msg::export_no_header, input, number);
  for (const std::string& line : plan.bad_header_lines) {
    print_error(Msg::export_header_not_text, input, number, shown_line(line).c_str());
  }
  for (const std::string& line : plan.long_header_lines) {
    print_error(Msg::export_header_too_long, input, number, static_cast<int>(line.size()),
                shown_line(line).c_str());
  }
  if (plan.parts_not_text > 0) {
    print_error(Msg::export_body_not_text, input, number, plan.parts_not_text);
  }
  return plan.no_header || !plan.bad_header_lines.empty() || !plan.long_header_lines.empty() ||
         plan.parts_not_text > 0;
}
