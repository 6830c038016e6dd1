#include "export/mail_export.h"

#include <cerrno>
#include <vector>

#include "export/export_sources.h"
#include "export/export_plan.h"
#include "export/export_store.h"
#include "platform/dos_files.h"
#include "platform/dos_reader.h"
#include "platform/durability.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "text/input_renames.h"
#include "text/report.h"
#include "text/sjis.h"

namespace {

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

const ExportStore& store_of(ExportFormat format) {
  switch (format) {
    case ExportFormat::mbox:
      return mbox_store();
    case ExportFormat::maildir:
      return maildir_store();
    case ExportFormat::eml:
      break;
  }
  return eml_store();
}

// The flow of an export: each mail of the input read through the run's reader, its plan made
// (the first pass), its faults said, then read again and handed to the format, which writes it
// or compares it with what is there. False after the message when the input could not be read
// to its end or an output not be written.
bool export_mails_of(ExportTarget& t, DosReader& in) {
  const ExportStore& store = t.store;
  MailboxMails mails{.in = &in, .delimiter = t.delimiter};
  const MailLineSource source = mail_lines_of(mails);
  const StandardLines out{&t, [](void* context, std::string_view piece, bool first, bool last) {
                            auto& target = *static_cast<ExportTarget*>(context);
                            return target.store.take(target, piece, first, last);
                          },
                          [](void* context, std::string_view stored) {
                            auto& target = *static_cast<ExportTarget*>(context);
                            return target.store.take_stored(target, stored);
                          }};
  ExportPlan plan;
  for (;;) {
    // A request to stop is honoured between mails; the export of this input is then no whole
    // export (what was made of it is removed), and the inputs behind it are not begun.
    if (const int signal_number = stop_signal(); signal_number != 0) {
      print_error(Msg::run_stopped, signal_number, t.input.c_str(),
                  static_cast<long long>(dos_tell(in)));
      return false;
    }
    if (!next_mailbox_mail(mails)) break;
    if (!plan_mail(source, plan)) break;  // the reader's failure, said below
    const int number = ++t.mails;
    t.encoded += plan.header_lines_encoded;
    t.relabelled += plan.parts_relabelled;
    if (plan.parts_in_utf8 > 0) ++t.in_utf8;
    if (report_not_standard(t.input.c_str(), number, plan)) ++t.not_standard;
    if (t.dry_run) {
      pass_mail_end(mails);
      continue;
    }
    if (!store.begin(t, plan, number)) return false;
    if (!write_planned(source, plan, out)) {
      store.take_back(t);
      // Not what is there, or the input could not be read again.
      if (!t.differs) print_error(Msg::mailbox_read_failed, t.input.c_str());
      return false;
    }
    if (!store.commit(t)) return false;
  }
  std::int64_t ctrl_z = 0;
  if (in.read_failed) {
    print_error(Msg::mailbox_read_failed, t.input.c_str());
    return false;
  }
  if (dos_text_cut_short(in, ctrl_z)) {
    print_error(Msg::ctrl_z_inside, t.input.c_str(), static_cast<long long>(ctrl_z));
    return false;
  }
  return true;
}

// The same of an input that is read from its start: from a copy when it cannot be read twice.
bool export_mails(ExportTarget& t, DosReader& input) {
  ReadAgain again;
  if (!read_again_from(input, again)) {
    close_read_again(again);
    print_error(Msg::mailbox_read_failed, t.input.c_str());
    return false;
  }
  const bool done = export_mails_of(t, *again.reader);
  close_read_again(again);
  return done;
}

const char* extension_of(ExportFormat format) {
  return format == ExportFormat::mbox ? ".mbox" : "";
}

// Exports one mailbox file into the directory out_dir (empty, or ending in a separator); false
// after the message.
bool export_file(const ExportRun& run, const std::string& input, const std::string& out_dir) {
  const ExportStore& store = store_of(run.format);
  ExportTarget e{.store = store, .delimiter = run.delimiter, .dry_run = run.dry_run, .input = input};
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
    e.comparing = true;
    const bool opened = store.open_compared(e);
    const bool read = opened && export_mails(e, in);
    if (read && store.finish(e)) {
      print_output(Msg::export_already_there, e.target.c_str(), input.c_str());
      print_output(Msg::export_tally, e.mails, e.encoded, e.relabelled, e.not_standard);
      done = true;
    } else if (!opened || e.differs || read) {
      print_error(Msg::export_output_exists, e.target.c_str(), input.c_str());
    }
    if (opened) (void)store.close(e);
  } else {
    if (dos_get_file_time(in, date, time)) e.file_time = unpack_dos_time(date, time);
    e.partial = e.target + std::string(kPartialOutput);
    bool made = run.dry_run;
    if (!made && !make_directories(out_dir)) {
      print_error(Msg::destination_open_failed, out_dir.c_str());
    } else if (!made) {
      made = store.open(e);
      // A Maildir whose cur, new or tmp could not be made is no Maildir.
      if (!made) store.discard(e);
    }
    if (made) {
      print_output(Msg::written_to, e.target.c_str());
      done = export_mails(e, in);
      if (e.differs) print_error(Msg::export_output_exists, e.partial.c_str(), input.c_str());
      if (!run.dry_run && done && !store.finish(e)) done = false;
      // Whole, the output takes its name, which it never has before; an mbox while it is still
      // held under its lock, so that no other export takes it for a stopped one's.
      const bool renamed =
          done && !run.dry_run && dos_rename(e.partial.c_str(), e.target.c_str());
      if (done && !run.dry_run && !renamed) {
        print_error(errno == EEXIST ? Msg::export_output_exists : Msg::destination_write_failed,
                    e.target.c_str(), input.c_str());
        done = false;
      }
      if (!run.dry_run && !store.close(e) && done) {
        print_error(Msg::destination_write_failed, e.target.c_str());
        // Renamed already: what did not reach the file is no whole export under its name.
        (void)dos_remove(e.target.c_str());
        done = false;
      }
      // What was written before a failure is no whole export: the input is there to export
      // again, into no folder that is in the way.
      if (!done && !run.dry_run) store.discard(e);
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
