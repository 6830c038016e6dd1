#include "export/mail_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "export/export_sources.h"
#include "export/mail_standard.h"
#include "export/mail_time.h"
#include "platform/dos_files.h"
#include "platform/dos_listing.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/durability.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "platform/host_text.h"
#include "platform/own_files.h"
#include "text/input_renames.h"
#include "text/header_decode.h"
#include "text/report.h"
#include "text/jis_encode.h"
#include "text/sjis.h"

namespace {

constexpr std::size_t kSubjectInNameMax = 60;  // bytes of the subject in an .eml file's name
// The name an output has until it is whole: a stop leaves it under this name, and the same
// export run again takes it up (a folder) or makes it anew (an mbox).
constexpr std::string_view kPartial = kPartialOutput;

// One input being exported, and what has been said of it.
struct InputExport {
  const ExportRun& run;
  std::string input;   // the mailbox file
  std::string target{};  // the mbox file, or the directory of the mails
  char separator = '\\';
  std::int64_t file_time = 0;  // the input's modification time, for mails without Date:
  std::string partial{};  // the target's name while it is not whole
  // The target is there already: the export writes nothing and compares, mail by mail, what it
  // would write with what is there. The same bytes are an export done before (a stop came after
  // it); anything else is no output of this input, which is then refused.
  bool comparing = false;
  bool differs = false;      // what is there is not what this export writes
  DosWriter mbox{};
  DosReader compared{};      // the mbox that is there, when comparing
  std::string_view compared_left{};  // bytes of it read and not yet compared
  OwnFolder files{};         // where the mail files are: cur of a Maildir, or the .eml folder
  OwnFolder tmp{};           // where a mail file is written before it is moved there
  std::string text{};  // a mail as it is written, its room kept from mail to mail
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

// The length of the longest start of UTF-8 text of at most max bytes that ends on a character
// boundary.
std::size_t utf8_cut_length(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The subject as a reader sees it, cut and with what no file name may hold replaced: in CP932,
// or where the host's names are UTF-8 and the subject holds a letter that CP932 lacks, in
// UTF-8 with every letter kept.
std::string name_subject(const std::vector<std::string>& mail) {
  std::optional<std::string> value = header_value(mail, "Subject");
  if (!value) return {};
  // Unfolded: the blank that begins a continuation line (a tab, most often) is a blank.
  std::replace(value->begin(), value->end(), '\t', ' ');
  std::string subject = decoded_header_line(*value);
  bool utf8 = false;
  // The view has the geta mark where CP932 lacks a letter.
  if (host_names_are_utf8() && subject.find("\x81\xAC") != std::string::npos) {
    std::optional<std::string> every_letter = decoded_header_line_utf8(*value);
    if (every_letter && !utf8_to_cp932(*every_letter)) {
      subject = std::move(*every_letter);
      utf8 = true;
    }
  }
  subject.resize(utf8 ? utf8_cut_length(subject, kSubjectInNameMax)
                      : sjis_cut_length(subject, kSubjectInNameMax));
  std::string safe;
  for (std::size_t i = 0; i < subject.size(); ++i) {
    const auto c = static_cast<unsigned char>(subject[i]);
    if (!utf8 && sjis_is_lead(c) && i + 1 < subject.size() &&
        sjis_is_trail(static_cast<unsigned char>(subject[i + 1]))) {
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
  // Bytes that are no text would make no file name (on Windows none at all).
  if (utf8 ? !is_utf8(safe) : !cp932_to_utf8(safe)) return {};
  return safe;
}

bool begins_as_from_line(std::string_view line) {
  const std::size_t quotes = line.find_first_not_of('>');
  return quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
}

void append_mail_text(std::string& text, const std::vector<std::string>& lines,
                      std::string_view line_end) {
  text.clear();
  for (const std::string& line : lines) text.append(line).append(line_end);
}

// Compares the next bytes of the mbox that is there with `bytes`; false when they differ.
bool compare_mbox(InputExport& e, std::string_view bytes) {
  while (!bytes.empty()) {
    if (e.compared_left.empty()) e.compared_left = dos_read_stored(e.compared);
    if (e.compared_left.empty()) return false;
    const std::size_t n = std::min(bytes.size(), e.compared_left.size());
    if (bytes.substr(0, n) != e.compared_left.substr(0, n)) return false;
    bytes.remove_prefix(n);
    e.compared_left.remove_prefix(n);
  }
  return true;
}

// The mbox text of a mail goes out in pieces of about this size: a big mail is not held twice.
constexpr std::size_t kMboxPiece = 64 * 1024;

// The next piece of a mail's mbox text into the mbox, or compared with the mbox that is there
// (false when it differs); the piece is then emptied.
bool put_mbox(InputExport& e, std::string& text) {
  if (e.comparing) {
    e.differs = !compare_mbox(e, text);
  } else {
    dos_write_stored(e.mbox, text);
  }
  text.clear();
  return !e.differs;
}

// The mail file `name` with these bytes (Maildir, .eml): written whole under `tmp_name` in tmp
// and then moved to its name, so that a stop never leaves a part of a mail where readers look.
// A file of that name that is there already holds this mail when it has its bytes: an export
// stopped behind it made it, and it is not made twice. False after the message.
bool write_mail_file(InputExport& e, const std::string& name, const std::string& tmp_name,
                     const std::string& shown, std::int64_t seconds) {
  const std::string& bytes = e.text;
  const OwnResult there = own_compare(e.files, name, bytes);
  if (there == OwnResult::done) return true;
  if (e.comparing || there == OwnResult::differs) {
    e.differs = true;
    return false;
  }
  if (there != OwnResult::absent) {
    print_error(Msg::destination_open_failed, shown.c_str());
    return false;
  }
  // The time of Date: to the second, which IMAP servers give as the mail's arrival.
  OwnResult made = own_write_new(e.tmp, tmp_name, bytes, seconds);
  // What a stop left of this mail in the making is no mail of anyone's: made again.
  if (made == OwnResult::exists && own_remove(e.tmp, tmp_name) == OwnResult::done) {
    made = own_write_new(e.tmp, tmp_name, bytes, seconds);
  }
  if (made == OwnResult::done) made = own_move(e.tmp, tmp_name, e.files, name);
  if (made != OwnResult::done) {
    (void)own_remove(e.tmp, tmp_name);
    print_error(made == OwnResult::exists ? Msg::destination_open_failed
                                          : Msg::destination_write_failed,
                shown.c_str());
    return false;
  }
  return true;
}


// Gives the lines of the mail made standard back to `mail` when the mail is done, so that the
// next mail's lines take their room instead of each allocating its own.
struct LinesBack {
  std::vector<std::string>& mail;
  std::vector<std::string>& lines;
  ~LinesBack() { mail = std::move(lines); }
};

// Exports one mail; false when it could not be written (after the message). The mail's lines
// are left in `mail` in their standard form, for their room to be used again.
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
  const LinesBack lines_back{mail, standard.lines};
  e.encoded += standard.header_lines_encoded;
  e.relabelled += standard.parts_relabelled;
  if (standard.parts_in_utf8 > 0) ++e.in_utf8;
  if (report_not_standard(e.input.c_str(), number, standard)) ++e.not_standard;
  if (e.run.dry_run) return true;
  switch (e.run.format) {
    case ExportFormat::mbox: {
      std::string& text = e.text;
      text.assign("From ").append(envelope).append(" ").append(envelope_date(seconds)).append("\n");
      for (const std::string& line : standard.lines) {
        if (begins_as_from_line(line)) text.push_back('>');
        text.append(line).push_back('\n');
        if (text.size() >= kMboxPiece && !put_mbox(e, text)) return false;
      }
      text.push_back('\n');
      return put_mbox(e, text);
    }
    case ExportFormat::maildir: {
      char name[96];
      std::snprintf(name, sizeof name, "%lld.M%d.mailsift%c2,S", static_cast<long long>(seconds),
                    number, maildir_info_separator());
      append_mail_text(e.text, standard.lines, "\n");
      const std::string shown = e.target + e.separator + "cur" + e.separator + name;
      return write_mail_file(e, name, name, shown, seconds);
    }
    case ExportFormat::eml: {
      char number_text[16];
      std::snprintf(number_text, sizeof number_text, "%05d ", number);
      std::string name = number_text + name_date(e, date);
      if (!subject.empty()) name += " " + subject;
      name += ".eml";
      append_mail_text(e.text, standard.lines, "\r\n");
      const std::string shown = e.target + e.separator + name;
      // The mail in the making has a name of its own, which no reader takes for a mail.
      char tmp_name[32];
      std::snprintf(tmp_name, sizeof tmp_name, "%05d%s", number, std::string(kPartial).c_str());
      return write_mail_file(e, name, tmp_name, shown, seconds);
    }
  }
  return true;
}

// Makes what the format writes into (no mail yet), under its partial name; false after the
// message. An mbox that a stop left there is made anew; a Maildir or .eml folder is taken up
// again, with the mails it holds (each whole: a mail is moved there only once it is).
bool open_target(InputExport& e) {
  const char* partial = e.partial.c_str();
  if (e.run.format == ExportFormat::mbox) {
    // What a stopped export left is removed, under its lock: an export of the same input at
    // this moment holds it while it writes and renames it, and is waited for. Removed by its
    // name: a link there is removed, never what it points to.
    if (dos_exists(partial)) {
      DosWriter left;
      if (dos_open_append(left, partial) == OpenResult::opened) {
        (void)dos_remove(partial);
        (void)dos_close_writer(left);
      } else {
        (void)dos_remove(partial);
      }
    }
    const OpenResult opened = dos_create_new(e.mbox, partial);
    if (opened != OpenResult::opened) {
      print_error(Msg::destination_open_failed, opened == OpenResult::exists ? partial : e.target.c_str());
      return false;
    }
    return true;
  }
  OwnFolder folder;
  // A partial folder of the other format (a stopped export into a Maildir, now into .eml
  // files, or the other way) is no start of this one: it is made anew.
  const bool maildir = e.run.format == ExportFormat::maildir;
  if (own_folder(partial, folder) &&
      dos_exists((e.partial + e.separator + "cur").c_str()) != maildir) {
    (void)own_remove_folder(folder);
  }
  if ((!dos_exists(partial) && !dos_make_directory(partial)) || !own_folder(partial, folder)) {
    print_error(Msg::destination_open_failed, e.target.c_str());
    return false;
  }
  if (e.run.format == ExportFormat::eml) {
    e.files = folder;
    e.tmp = folder;
    return true;
  }
  for (const char* sub : {"cur", "new", "tmp"}) {
    const std::string dir = e.partial + e.separator + sub;
    OwnFolder made;
    if ((!dos_exists(dir.c_str()) && !dos_make_directory(dir.c_str())) ||
        !own_folder(dir.c_str(), made)) {
      print_error(Msg::destination_open_failed, (e.target + e.separator + sub).c_str());
      return false;
    }
    if (sub[0] == 'c') e.files = made;
    if (sub[0] == 't') e.tmp = made;
  }
  return true;
}

// Opens the target that is there for the comparison with what the export writes; false when
// it cannot be what this export writes (no file, no folder of that form).
bool open_compared(InputExport& e) {
  if (e.run.format == ExportFormat::mbox) return dos_open_read(e.compared, e.target.c_str());
  const std::string files =
      e.run.format == ExportFormat::maildir ? e.target + e.separator + "cur" : e.target;
  return own_folder(files.c_str(), e.files);
}

// Reads the input's mails and exports each; false after the message when the input could not
// be read to its end or an output not be written.
bool export_mails(InputExport& e, DosReader& in) {
  std::vector<std::string> mail;
  std::vector<std::string> spare;
  for (bool more = true; more;) {
    // A request to stop is honoured between mails; the export of this input is then no whole
    // export (what was made of it is removed), and the inputs behind it are not begun.
    if (const int signal_number = stop_signal(); signal_number != 0) {
      print_error(Msg::run_stopped, signal_number, e.input.c_str(),
                  static_cast<long long>(dos_tell(in)));
      return false;
    }
    more = read_next_mail(in, e.run.delimiter, mail, spare);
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

// Removes what the export of an input made under its partial name, after a failure that the
// run lives through: the input is there to export again.
void take_back(InputExport& e) {
  if (e.run.format == ExportFormat::mbox) {
    if (e.mbox.fd != kNoFile || e.mbox.created) (void)dos_discard(e.mbox);
    return;
  }
  OwnFolder folder;
  if (own_folder(e.partial.c_str(), folder)) (void)own_remove_folder(folder);
}

const char* extension_of(ExportFormat format) {
  return format == ExportFormat::mbox ? ".mbox" : "";
}

// Exports one mailbox file into the directory out_dir (empty, or ending in a separator); false
// after the message.
bool export_file(const ExportRun& run, const std::string& input, const std::string& out_dir) {
  InputExport e{.run = run, .input = input};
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
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  // Held while it is read: a program that appends a mail under its lock is waited for. Claimed
  // as a run that sorts it claims it: two exports of one input at once run in turn, and the
  // second finds the output of the first.
  in.claim = true;
  if (dos_lock_input(in) != InputLock::held) {
    print_error(Msg::mailbox_read_failed, input.c_str());
  } else if (dos_exists(e.target.c_str())) {
    // A whole output is there: an export done before, or something else in the way.
    if (dos_get_file_time(in, date, time)) e.file_time = unpack_dos_time(date, time);
    dos_pause_memo(in);
    e.comparing = true;
    const bool opened = open_compared(e);
    const bool read = opened && export_mails(e, in);
    const bool whole = read && (run.format != ExportFormat::mbox ||
                                (e.compared_left.empty() && dos_read_stored(e.compared).empty()));
    if (whole && !e.compared.read_failed) {
      print_output(Msg::export_already_there, e.target.c_str(), input.c_str());
      print_output(Msg::export_tally, e.mails, e.encoded, e.relabelled, e.not_standard);
      done = true;
    } else if (!opened || e.differs || read) {
      print_error(Msg::export_output_exists, e.target.c_str(), input.c_str());
    }
    dos_close(e.compared);
  } else {
    if (dos_get_file_time(in, date, time)) e.file_time = unpack_dos_time(date, time);
    dos_pause_memo(in);
    e.partial = e.target + std::string(kPartial);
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
      if (e.differs) print_error(Msg::export_output_exists, e.partial.c_str(), input.c_str());
      if (run.format == ExportFormat::mbox && !run.dry_run && !dos_flush(e.mbox) && done) {
        print_error(Msg::destination_write_failed, e.target.c_str());
        done = false;
      }
      // Whole, the output takes its name, which it never has before; an mbox while it is still
      // held under its lock, so that no other export takes it for a stopped one's.
      const bool renamed =
          done && !run.dry_run && dos_rename(e.partial.c_str(), e.target.c_str());
      if (done && !run.dry_run && !renamed) {
        print_error(errno == EEXIST ? Msg::export_output_exists : Msg::destination_write_failed,
                    e.target.c_str(), input.c_str());
        done = false;
      }
      if (run.format == ExportFormat::mbox && !run.dry_run && !dos_close_writer(e.mbox) && done) {
        print_error(Msg::destination_write_failed, e.target.c_str());
        // Renamed already: what did not reach the file is no whole export under its name.
        (void)dos_remove(e.target.c_str());
        done = false;
      }
      // What was written before a failure is no whole export: the input is there to export
      // again, into no folder that is in the way.
      if (!done && !run.dry_run) take_back(e);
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

// Exports the mailbox files below dir (ending in a separator) into out_dir (the same, or under
// the output directory), each into the folders of its path below dir; false when any failed.
bool export_tree(const ExportRun& run, const std::string& dir, const std::string& out_dir) {
  const char separator = out_dir.empty() ? dir.back() : out_dir.back();
  return each_mailbox_below(dir, run.delimiter,
                            [&](const std::string& path, const std::vector<std::string>& folders) {
                              std::string into = out_dir;
                              for (const std::string& folder : folders) into += folder + separator;
                              return export_file(run, path, into);
                            });
}

}  // namespace

std::optional<ExportFormat> export_format_named(std::string_view name) {
  if (name == "mbox") return ExportFormat::mbox;
  if (name == "maildir") return ExportFormat::maildir;
  if (name == "eml") return ExportFormat::eml;
  return std::nullopt;
}

std::string export_stem(std::string_view path) { return output_stem(path); }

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
    all_done = export_tree(run, dir, run.has_output_dir ? run.output_dir : dir) && all_done;
  }
  return all_done ? 0 : -1;
}
