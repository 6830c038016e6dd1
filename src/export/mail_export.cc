#include "export/mail_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/mail_standard.h"
#include "export/mail_time.h"
#include "platform/dos_files.h"
#include "platform/dos_listing.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "platform/host_text.h"
#include "text/input_renames.h"
#include "text/header_decode.h"
#include "text/report.h"
#include "text/jis_encode.h"
#include "text/sjis.h"

namespace {

constexpr std::size_t kSubjectInNameMax = 60;  // bytes of the subject in an .eml file's name
constexpr std::size_t kShownLineMax = 60;      // bytes of a header line quoted in a message

// One input being exported, and what has been said of it.
struct InputExport {
  const ExportRun& run;
  std::string input;   // the mailbox file
  std::string target{};  // the mbox file, or the directory of the mails
  char separator = '\\';
  std::int64_t file_time = 0;  // the input's modification time, for mails without Date:
  DosWriter mbox{};
  std::string text{};  // an mbox mail as it is written, its room kept from mail to mail
  // What this export made for the input (Maildir, .eml), in the order made: taken back when the
  // input fails, and nothing else.
  std::vector<DosMadeName> made{};
  int mails = 0;
  int encoded = 0;
  int relabelled = 0;
  int not_standard = 0;
  int in_utf8 = 0;  // mails with text in UTF-8 under a label of Japanese or none
  bool failed = false;
};

char separator_of(std::string_view path) {
  return sjis_strchr(std::string(path).c_str(), '/') != kNoPosition ? '/' : '\\';
}

bool ends_with_nocase(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && begins_with_nocase(name.substr(name.size() - end.size()), end);
}

// The file name part of a path, and the position where its extension begins.
std::string_view base_name(std::string_view path) {
  const std::ptrdiff_t separator = sjis_last_separator(std::string(path).c_str());
  return path.substr(separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1);
}

// The name an input's output is named by: its file name without the extension; but a number
// stays, behind "-" (NAME.000, NAME.001 of inputs that a run renamed are mailboxes of their
// own, and a Maildir or folder cannot have the input's own name).
std::string output_stem(std::string_view path) {
  const std::string name(base_name(path));
  const std::size_t dot = extension_start(name.c_str());
  if (dot == name.size()) return name;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  const bool number = !extension.empty() &&
                      extension.find_first_not_of("0123456789") == std::string_view::npos;
  const std::string stem = name.substr(0, dot);
  return number ? stem + "-" + std::string(extension) : stem;
}

// Makes each directory of the path that is not there yet; false (errno set) when one cannot be
// made.
bool make_directories(const std::string& dir) {
  std::ptrdiff_t at = sjis_next_separator(dir.c_str(), 1);
  for (; at != kNoPosition; at = sjis_next_separator(dir.c_str(), at + 1)) {
    const std::string part = dir.substr(0, static_cast<std::size_t>(at));
    if (part.back() == ':' || dos_exists(part.c_str())) continue;  // "D:" is no directory
    if (!dos_make_directory(part.c_str())) return false;
  }
  return true;
}

// The address of the envelope line: Return-Path:'s, else From:'s, else MAILER-DAEMON, as mbox
// readers expect something without blanks there.
std::string envelope_address(const std::vector<std::string>& mail) {
  for (const char* name : {"Return-Path", "From"}) {
    const std::optional<std::string> value = header_value(mail, name);
    if (!value) continue;
    std::string_view v = *value;
    std::string_view address;
    const std::size_t open = v.find('<');
    if (open != std::string_view::npos) {
      const std::size_t close = v.find('>', open);
      address = v.substr(open + 1, close == std::string_view::npos ? 0 : close - open - 1);
    } else {
      const std::size_t at = v.find('@');
      if (at != std::string_view::npos) {
        const std::size_t start = v.find_last_of(" \t", at);
        const std::size_t end = v.find_first_of(" \t", at);
        address = v.substr(start == std::string_view::npos ? 0 : start + 1,
                           (end == std::string_view::npos ? v.size() : end) -
                               (start == std::string_view::npos ? 0 : start + 1));
      }
    }
    // A quoted local part with a blank in it is cut at the blank: half a quoted string is no
    // address.
    bool plain = !address.empty() && std::count(address.begin(), address.end(), '"') % 2 == 0;
    for (const char c : address) {
      const auto u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u >= 0x7F) plain = false;
    }
    if (plain) return std::string(address);
  }
  return "MAILER-DAEMON";
}

// The time of the mail's Date: line, else the input's.
std::int64_t mail_seconds(const InputExport& e, const std::optional<MailTime>& date) {
  return date ? utc_seconds(*date) : e.file_time;
}

// "YYYY-MM-DD": the date as the Date: line writes it, else the input's local date.
std::string name_date(const InputExport& e, const std::optional<MailTime>& date) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (date) {
    year = date->year;
    month = date->month;
    day = date->day;
  } else {
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    pack_dos_time(static_cast<std::time_t>(e.file_time), dos_date, dos_time);
    year = 1980 + (dos_date >> 9);
    month = (dos_date >> 5) & 15;
    day = dos_date & 31;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year % 10000, month, day);
  return text;
}

// The subject as a reader sees it, cut and with what no file name may hold replaced.
std::string name_subject(const std::vector<std::string>& mail) {
  const std::optional<std::string> value = header_value(mail, "Subject");
  if (!value) return {};
  std::string subject = decoded_header_line(*value);
  subject.resize(sjis_cut_length(subject, kSubjectInNameMax));
  std::string safe;
  for (std::size_t i = 0; i < subject.size(); ++i) {
    const auto c = static_cast<unsigned char>(subject[i]);
    if (sjis_is_lead(c) && i + 1 < subject.size() && sjis_is_trail(static_cast<unsigned char>(subject[i + 1]))) {
      safe.append(subject, i++, 2);
    } else if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) {
      safe.push_back('_');
    } else {
      safe.push_back(subject[i]);
    }
  }
  // Windows drops blanks and dots at a name's end; a name must not begin with blanks either.
  while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
  const std::size_t first = safe.find_first_not_of(' ');
  safe.erase(0, first == std::string::npos ? safe.size() : first);
  // Bytes that are no CP932 text would make no file name on Windows.
  if (!cp932_to_utf8(safe)) return {};
  return safe;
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

bool begins_as_from_line(std::string_view line) {
  const std::size_t quotes = line.find_first_not_of('>');
  return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

std::string mail_text(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(line_end);
  return text;
}

// The name of an entry about to be made, with room for it in the record of what was made.
DosMadeName made_name_ahead(InputExport& e, const std::string& path, bool directory) {
  e.made.reserve(e.made.size() + 1);
  return dos_made_name(path.c_str(), directory);
}

// Writes one file of its own for a mail (Maildir, .eml); false after the message.
bool write_mail_file(InputExport& e, const std::string& path, const std::string& bytes,
                     std::int64_t seconds) {
  DosWriter writer;
  // Noted before it is made: the file has its name before the making is done, and memory may
  // run out in between. The folder is this export's own, so the name is no other's file.
  e.made.push_back(made_name_ahead(e, path, false));
  const OpenResult opened = dos_create_new(writer, path.c_str());
  if (opened != OpenResult::opened) {
    e.made.pop_back();
    if (opened == OpenResult::exists) {
      print_error(Msg::export_output_exists, path.c_str(), e.input.c_str());
    } else {
      print_error(Msg::destination_open_failed, path.c_str());
    }
    return false;
  }
  dos_write_stored(writer, bytes);
  writer.stamp = true;
  pack_dos_time(static_cast<std::time_t>(seconds), writer.stamp_date, writer.stamp_time);
  if (!dos_close_writer(writer)) {
    print_error(Msg::destination_write_failed, path.c_str());
    (void)dos_discard(writer);
    return false;
  }
  return true;
}

// Exports one mail; false when it could not be written (after the message).
bool export_mail(InputExport& e, std::vector<std::string>& mail) {
  const int number = ++e.mails;
  // What the writing takes from the mail as it came, before its lines go to the standard form.
  const std::optional<std::string> date_value = header_value(mail, "Date");
  const std::optional<MailTime> date = date_value ? read_mail_time(*date_value) : std::nullopt;
  const std::int64_t seconds = mail_seconds(e, date);
  std::string envelope;
  std::string subject;
  if (!e.run.dry_run && e.run.format == ExportFormat::mbox) envelope = envelope_address(mail);
  if (!e.run.dry_run && e.run.format == ExportFormat::eml) subject = name_subject(mail);
  StandardMail standard = make_standard(std::move(mail));
  e.encoded += standard.header_lines_encoded;
  e.relabelled += standard.parts_relabelled;
  if (standard.parts_in_utf8 > 0) ++e.in_utf8;
  const char* input = e.input.c_str();
  if (standard.no_header) print_error(Msg::export_no_header, input, number);
  for (const std::string& line : standard.bad_header_lines) {
    print_error(Msg::export_header_not_text, input, number, shown_line(line).c_str());
  }
  for (const std::string& line : standard.long_header_lines) {
    print_error(Msg::export_header_too_long, input, number, static_cast<int>(line.size()),
                shown_line(line).c_str());
  }
  if (standard.parts_not_text > 0) {
    print_error(Msg::export_body_not_text, input, number, standard.parts_not_text);
  }
  if (standard.no_header || !standard.bad_header_lines.empty() ||
      !standard.long_header_lines.empty() || standard.parts_not_text > 0) {
    ++e.not_standard;
  }
  if (e.run.dry_run) return true;
  switch (e.run.format) {
    case ExportFormat::mbox: {
      std::string& text = e.text;
      text.assign("From ").append(envelope).append(" ").append(envelope_date(seconds)).append("\n");
      for (const std::string& line : standard.lines) {
        if (begins_as_from_line(line)) text.push_back('>');
        text.append(line).push_back('\n');
      }
      text.push_back('\n');
      dos_write_stored(e.mbox, text);
      return true;
    }
    case ExportFormat::maildir: {
      char name[96];
      std::snprintf(name, sizeof name, "%lld.M%d.mailsift%c2,S", static_cast<long long>(seconds),
                    number, maildir_info_separator());
      const std::string path = e.target + e.separator + "cur" + e.separator + name;
      return write_mail_file(e, path, mail_text(standard.lines, "\n"), seconds);
    }
    case ExportFormat::eml: {
      char number_text[16];
      std::snprintf(number_text, sizeof number_text, "%05d ", number);
      std::string name = number_text + name_date(e, date);
      if (!subject.empty()) name += " " + subject;
      const std::string path = e.target + e.separator + name + ".eml";
      return write_mail_file(e, path, mail_text(standard.lines, "\r\n"), seconds);
    }
  }
  return true;
}

// The next mail of the input into `mail`: its lines up to the delimiter line or the end of the
// text, a line that came in pieces whole again. False at the end of the text.
bool next_mail(DosReader& in, int delimiter, std::vector<std::string>& mail) {
  mail.clear();
  TextLine line;
  bool any = false;
  while (dos_next_line(in, kMailLineMax, line)) {
    any = true;
    if (is_delimiter_line(line, delimiter)) return true;
    if (line.continued && !mail.empty()) {
      mail.back().append(line.text);
    } else {
      mail.emplace_back(line.text);
    }
  }
  return any;
}

bool holds_text(const std::vector<std::string>& mail) {
  for (const std::string& line : mail) {
    if (!line.empty()) return true;
  }
  return false;
}

// Makes what the format writes into (no mail yet); false after the message.
bool open_target(InputExport& e) {
  const std::string& target = e.target;
  if (e.run.format == ExportFormat::mbox) {
    const OpenResult opened = dos_create_new(e.mbox, target.c_str());
    if (opened == OpenResult::exists) {
      print_error(Msg::export_output_exists, target.c_str(), e.input.c_str());
      return false;
    }
    if (opened != OpenResult::opened) {
      print_error(Msg::destination_open_failed, target.c_str());
      return false;
    }
    return true;
  }
  // Each directory is noted before it is made, as a mail file is.
  e.made.push_back(made_name_ahead(e, target, true));
  if (!dos_make_directory(target.c_str())) {
    e.made.pop_back();
    print_error(errno == EEXIST ? Msg::export_output_exists : Msg::destination_open_failed,
                target.c_str(), e.input.c_str());
    return false;
  }
  if (e.run.format == ExportFormat::maildir) {
    for (const char* sub : {"cur", "new", "tmp"}) {
      const std::string dir = target + e.separator + sub;
      e.made.push_back(made_name_ahead(e, dir, true));
      if (!dos_make_directory(dir.c_str())) {
        e.made.pop_back();
        print_error(Msg::destination_open_failed, dir.c_str());
        return false;
      }
    }
  }
  return true;
}

// Reads the input's mails and exports each; false after the message when the input could not
// be read to its end or an output not be written.
bool export_mails(InputExport& e, DosReader& in) {
  std::vector<std::string> mail;
  for (bool more = true; more;) {
    // A request to stop is honoured between mails; the export of this input is then no whole
    // export (what was made of it is removed), and the inputs behind it are not begun.
    if (const int signal_number = stop_signal(); signal_number != 0) {
      print_error(Msg::run_stopped, signal_number, e.input.c_str(),
                  static_cast<long long>(dos_tell(in)));
      return false;
    }
    more = next_mail(in, e.run.delimiter, mail);
    if (!holds_text(mail)) continue;  // nothing between two delimiter lines
    if (!export_mail(e, mail)) return false;
  }
  std::int64_t ctrl_z = 0;
  if (in.read_failed) {
    print_error(Msg::mailbox_read_failed, e.input.c_str());
    return false;
  }
  if (dos_text_cut_short(in, ctrl_z)) {
    print_error(Msg::ctrl_z_inside, e.input.c_str(), static_cast<long long>(ctrl_z));
    return false;
  }
  return true;
}

// The export of the input in flight, for its taking back when memory runs out.
InputExport* in_flight = nullptr;

// Removes the mail files and directories of an export that failed, the last made first (the
// files before their directories); allocates nothing. A directory that holds anything else
// (put there meanwhile) stays, with what it holds.
void take_back(InputExport& e) {
  for (auto entry = e.made.rbegin(); entry != e.made.rend(); ++entry) (void)dos_remove_made(*entry);
  e.made.clear();
}

const char* extension_of(ExportFormat format) {
  return format == ExportFormat::mbox ? ".mbox" : "";
}

// Exports one mailbox file into the directory out_dir (empty, or ending in a separator); false
// after the message.
bool export_file(const ExportRun& run, const std::string& input, const std::string& out_dir) {
  InputExport e{.run = run, .input = input};
  in_flight = &e;
  struct Landed {
    ~Landed() { in_flight = nullptr; }
  } landed;
  e.separator = out_dir.empty() ? separator_of(input) : out_dir.back();
  std::string stem = output_stem(input);
  // A folder cannot have the name of the input beside it: a name without an extension gets
  // the format's.
  if (run.format != ExportFormat::mbox && stem == base_name(input)) {
    stem += run.format == ExportFormat::maildir ? "-maildir" : "-eml";
  }
  e.target = out_dir + stem + extension_of(run.format);
  print_output(Msg::processing, input.c_str());
  DosReader in;
  if (!dos_open_read(in, input.c_str())) {
    const int why = errno;
    print_error(Msg::mailbox_open_failed, input.c_str());
    print_failure_reason(input.c_str(), why);
    return false;
  }
  bool done = false;
  // Held while it is read: a program that appends a mail under its lock is waited for.
  if (dos_lock_input(in) != InputLock::held) {
    print_error(Msg::mailbox_read_failed, input.c_str());
  } else if (dos_exists(e.target.c_str())) {
    print_error(Msg::export_output_exists, e.target.c_str(), input.c_str());
  } else {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    if (dos_get_file_time(in, date, time)) e.file_time = unpack_dos_time(date, time);
    dos_pause_memo(in);
    bool made = run.dry_run;
    if (!made && !make_directories(out_dir)) {
      print_error(Msg::destination_open_failed, out_dir.c_str());
    } else if (!made) {
      made = open_target(e);
      // A Maildir whose cur, new or tmp could not be made is no Maildir.
      if (!made) take_back(e);
    }
    if (made) {
      print_output(Msg::written_to, e.target.c_str());
      done = export_mails(e, in);
      if (run.format == ExportFormat::mbox && !run.dry_run) {
        if (!dos_close_writer(e.mbox) || !done) {
          if (done) print_error(Msg::destination_write_failed, e.target.c_str());
          // An mbox cut short is no export; the input is there to export again.
          (void)dos_discard(e.mbox);
          done = false;
        }
      }
      // The mail files written before a failure are no whole export either: the input is there
      // to export again, into no folder that is in the way.
      if (!done) take_back(e);
      // An input that failed has its message, and its line says that nothing of it is left.
      if (done) {
        print_output(Msg::export_tally, e.mails, e.encoded, e.relabelled, e.not_standard);
        if (e.in_utf8 > 0) print_output(Msg::export_mails_in_utf8, e.in_utf8);
      } else {
        print_output(Msg::export_tally, 0, 0, 0, 0);
      }
    }
  }
  dos_close(in);
  return done;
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

// Exports the mailbox files below dir (ending in a separator) into out_dir (the same, or under
// the output directory); false when any failed.
bool export_tree(const ExportRun& run, const std::string& dir, const std::string& out_dir, int depth) {
  std::vector<DosListingEntry> entries;
  if (!dos_list_directory(dir.c_str(), entries)) {
    print_error(Msg::export_directory_unreadable, dir.c_str());
    return false;
  }
  if (is_maildir(entries) || depth > 64) return true;
  const char separator = dir.back();
  bool all_done = true;
  for (const DosListingEntry& entry : entries) {
    if (stop_signal() != 0) return false;
    const std::string path = dir + entry.name;
    if (entry.directory) {
      const char out_separator = out_dir.empty() ? separator : out_dir.back();
      all_done = export_tree(run, path + separator, out_dir + entry.name + out_separator,
                             depth + 1) && all_done;
    } else if (entry.file && !ends_with_nocase(entry.name, ".mbox") &&
               !ends_with_nocase(entry.name, ".eml") && begins_as_mailbox(path, run.delimiter)) {
      all_done = export_file(run, path, out_dir) && all_done;
    }
  }
  return all_done;
}

}  // namespace

std::optional<ExportFormat> export_format_named(std::string_view name) {
  if (name == "mbox") return ExportFormat::mbox;
  if (name == "maildir") return ExportFormat::maildir;
  if (name == "eml") return ExportFormat::eml;
  return std::nullopt;
}

void take_back_export_in_flight() {
  if (in_flight != nullptr) take_back(*in_flight);
}

int export_inputs(const ExportRun& run, std::span<const std::string> inputs) {
  bool all_done = true;
  for (const std::string& input : inputs) {
    if (stop_signal() != 0) return -1;
    std::uint16_t attributes = 0;
    const bool directory = dos_get_attributes(input.c_str(), attributes) &&
                           (attributes & kAttrDirectory) != 0;
    if (!directory) {
      // Beside the input: its directory part, separator included.
      const std::string out_dir = run.has_output_dir
                                      ? run.output_dir
                                      : input.substr(0, input.size() - base_name(input).size());
      all_done = export_file(run, input, out_dir) && all_done;
      continue;
    }
    std::string dir = input;
    if (!sjis_ends_in_separator(dir.c_str())) dir.push_back(separator_of(dir));
    all_done = export_tree(run, dir, run.has_output_dir ? run.output_dir : dir, 0) && all_done;
  }
  return all_done ? 0 : -1;
}
