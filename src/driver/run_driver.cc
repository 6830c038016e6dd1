#include "driver/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "config/config_check.h"
#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "export/mail_export.h"
#include "output/mail_preview.h"
#include "output/mail_writer.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/console.h"
#include "platform/dos_reader.h"
#include "platform/failure_reason.h"
#include "platform/host_entry.h"
#include "platform/host_text.h"
#include "platform/net_link.h"
#include "platform/own_file.h"
#include "progress/progress_line.h"
#include "resume/run_record.h"
#include "resume/sorted_ledger.h"
#include "split/mailbox_scanner.h"
#include "split/run_summary.h"
#include "text/input_renames.h"
#include "text/report.h"
#include "text/sjis.h"
#include "upload/imap_url.h"
#include "upload/mail_upload.h"
#include "verify/verification.h"

const char* program_name = "";
const char* program_path = "";

namespace {

constexpr const char* kVersion = "1.01.1";

void release_run() {
  free_cut_headers();
  pattern_table_destroy();
}

// Reads "/oDIR" into the output directory; 0, or -1 after its message. `next` is the argument
// behind it, or nullptr: the directory a user wrote apart from the letter.
int apply_option(const char* arg, const char* next) {
  if (arg[1] != 'o' && arg[1] != 'O') {
    print_error(Msg::invalid_option, arg);
    return -1;
  }
  const char* dir = arg + 2;
  if (*dir == '\0') {
    print_error(Msg::output_dir_missing, arg);
    print_error(Msg::output_dir_blank_hint, arg, next != nullptr ? next : "DIR");
    return -1;
  }
  if (std::strcmp(dir, ".") == 0) {
    run_settings.output_dir[0] = '\0';
    return 0;
  }
  // The directory keeps its case: host names are case sensitive.
  if (!set_output_dir(dir)) {
    print_error(Msg::invalid_option, arg);
    return -1;
  }
  return 0;
}

// The DOS option, when there is one, and the input files; 0 when the option is valid and files
// follow, -1 after the message.
int read_option(const std::vector<std::string>& args, const CommandLine& line) {
  if (line.output_option != 0) {
    // "-o OUT INBOX.TXT": the directory written apart; with one name behind it, that is a file.
    const std::size_t next = line.output_option + 1;
    if (apply_option(args[line.output_option].c_str(),
                     next + 1 < args.size() ? args[next].c_str() : nullptr) != 0) {
      return -1;
    }
  }
  if (line.first_input >= args.size()) {
    print_error(Msg::no_input_files);
    return -1;
  }
  return 0;
}

// An input that a stopped run of this command line sorted whole is not sorted again; the one
// whose rename the stop came before is renamed now. 0, or -1 when that rename failed.
int skip_sorted_input(std::size_t index, const char* path, const InputDone& done) {
  if (!done.renamed_to.empty()) {
    print_output(Msg::resume_already_sorted, path, done.renamed_to.c_str());
    return 0;
  }
  if (run_settings.rename_inputs != 1) {
    print_output(Msg::resume_already_sorted_here, path);
    return 0;
  }
  if (run_settings.dry_run) {
    print_output(Msg::resume_already_sorted_here, path);
    return preview_rename(path, resume_sorted_file(index));
  }
  std::string renamed;
  if (rename_processed_input(path, resume_sorted_file(index), &renamed) != 0) return -1;
  print_output(Msg::resume_already_sorted, path, renamed.c_str());
  return 0;
}

// The name under which an earlier run that sorted the input `path` into this output folder left
// it, when nothing is at that name now: the numbered name (text/input_renames.h) of a file whose
// content the ledger held before this run, the highest one, as a rename takes the first free
// number. Empty when there is none: the input is missing, as any missing file (one that this run
// renamed, named twice, among them).
std::string renamed_sorted_input(const char* path) {
  if (dos_exists(path)) return {};
  for (int counter = kLastRenameCounter; counter >= 0; --counter) {
    std::string candidate = renamed_input_name(path, counter);
    if (!dos_exists(candidate.c_str())) continue;
    const std::optional<InputIdentity> identity = input_identity_of(candidate.c_str());
    if (identity && ledger_held_before(*identity)) return candidate;
  }
  return {};
}

// A failed file ends the loop; a file that could not be renamed does not, but the run's status
// says so, or the next run would sort its mails again. A file is renamed only once its mails
// are in their closed destinations, on disk.
int split_inputs(const std::vector<std::string>& args, std::size_t first, bool again) {
  int status = kExitDone;
  // The record of the run hears what the store does, so that a rerun resumes.
  const MailStore store = run_settings.dry_run ? dry_run_store(&kResumeListener)
                                               : local_files_store(&kResumeListener);
  for (const std::size_t index : resume_input_order(args.size() - first)) {
    const std::size_t i = first + index;
    const InputDone done = resume_begin_input(i - first, args[i].c_str());
    if (done.done) {
      // Sorted whole by the stopped run: the ledger knows it from now on, as if never stopped.
      const std::string now = done.renamed_to.empty() ? args[i] : done.renamed_to;
      if (const std::optional<InputIdentity> sorted = input_identity_of(now.c_str())) {
        ledger_add(*sorted);
      }
      if (skip_sorted_input(i - first, args[i].c_str(), done) != 0) status = kExitMailboxFailed;
      continue;
    }
    // Renamed by a run that finished (or was stopped only once its record was gone): the same
    // command again finds it sorted, as the rerun of any finished run.
    if (run_settings.rename_inputs == 1 && !again) {
      const std::string renamed = renamed_sorted_input(args[i].c_str());
      if (!renamed.empty()) {
        print_output(Msg::ledger_sorted_renamed, args[i].c_str(), renamed.c_str());
        continue;
      }
    }
    // Inputs that stay under their names are what a rerun "to be sure" names again.
    if (run_settings.rename_inputs != 1 && !again && !done.changed) {
      const std::optional<InputIdentity> known = input_identity_of(args[i].c_str());
      if (known && ledger_holds(*known)) {
        print_output(Msg::ledger_already_sorted, args[i].c_str());
        continue;
      }
    }
    DosReader in;
    if (process_mailbox(in, args[i].c_str(), store) != 0) {
      dos_close(in);
      // A run stopped by a signal ends as a shell reports a process that the signal ended.
      const int stopped_by = stop_signal();
      return stopped_by != 0 ? kExitSignalBase + stopped_by : kExitMailboxFailed;
    }
    // Renamed while its lock is held: nothing can be appended between the reading and the rename.
    if (run_settings.rename_inputs == 1) {
      if (close_destinations() != 0 || resume_input_sorted(in, true) != 0) {
        dos_close(in);
        return kExitMailboxFailed;
      }
      const DosFileId read = dos_file_id(in);
      std::string new_name;
      const int renamed = run_settings.dry_run
                              ? preview_rename(args[i].c_str(), read)
                              : rename_processed_input(args[i].c_str(), read, &new_name);
      if (renamed != 0) status = kExitMailboxFailed;
      if (renamed == 0 && !run_settings.dry_run && run_settings.explain) {
        print_output(Msg::renamed_to, args[i].c_str(), new_name.c_str());
      }
    } else {
      // Stamped before the input counts as done: a rerun does not open them again to stamp them.
      const bool stamped = run_settings.timestamp_copy != 1 || !resume_recording() ||
                           close_destinations() == 0;
      if (!stamped || resume_input_sorted(in, false) != 0) {
        dos_close(in);
        return kExitMailboxFailed;
      }
    }
    if (const std::optional<InputIdentity> sorted = input_identity(in)) ledger_add(*sorted);
    dos_close(in);
  }
  return status;
}

// The destinations stay open from one input to the next; they are closed (and stamped) at the
// end, whatever ended the run.
int process_inputs(const std::vector<std::string>& args, std::size_t first, bool again) {
  if (run_settings.dry_run) {
    std::vector<const char*> inputs;
    for (std::size_t i = first; i < args.size(); ++i) inputs.push_back(args[i].c_str());
    preview_expect_inputs(inputs.data(), inputs.size());
  }
  ledger_start();
  const int status = split_inputs(args, first, again);
  const bool closed = close_destinations() == 0;
  // The inputs sorted whole count as sorted only once their destinations are closed. A ledger
  // that could not be written leaves the record to know them: the run has not ended as done.
  const bool noted = closed && ledger_finish();
  return !noted && status == kExitDone ? kExitMailboxFailed : status;
}

// The INI file of --config, or the one the lookup finds; 0, or -1 after one message.
int load_config(const CommandLine& line, const char* executable) {
  if (line.has_config) return read_settings_file(line.config.c_str());
  return load_settings(executable, ".INI");
}

// The modes that end before the INI file is looked for: help, version, and a command line that
// cannot be read. True when the run ends here, with the status.
bool answered_at_once(const std::vector<std::string>& args, const CommandLine& line, int& status) {
  status = kExitUsage;
  if (line.missing_value != 0) {
    print_error(Msg::option_value_missing, args[line.missing_value].c_str());
    print_usage();
    return true;
  }
  if (line.misplaced_option != 0) {
    print_error(Msg::option_behind_files, args[line.misplaced_option].c_str());
    print_usage();
    return true;
  }
  if (line.mode == RunMode::check && line.first_input < args.size()) {
    print_error(Msg::check_takes_no_files, args[line.first_input].c_str());
    print_usage();
    return true;
  }
  if (line.has_upload && (line.has_export || line.mode == RunMode::check)) {
    print_error(Msg::tasks_together, "--upload", line.has_export ? "--export" : "--check");
    print_usage();
    return true;
  }
  if (line.has_export && (line.mode == RunMode::check || line.mode == RunMode::verify)) {
    print_error(Msg::tasks_together, "--export", line.mode == RunMode::check ? "--check" : "--verify");
    print_usage();
    return true;
  }
  // Each of them is a task of its own: one would be left undone without a word.
  if (line.mode == RunMode::check && line.asked_verify) {
    print_error(Msg::tasks_together, "--check", "--verify");
    print_usage();
    return true;
  }
  status = kExitDone;
  if (line.mode == RunMode::help) print_help();
  return line.mode == RunMode::help || line.mode == RunMode::version;
}

// --export: the INI file gives the delimiter; the outputs go beside their inputs unless the
// option names a directory (the INI's OUTDIR is where split mails go, not exports).
int export_mailboxes(const std::vector<std::string>& args, const CommandLine& line) {
  const std::optional<ExportFormat> format = export_format_named(line.export_format);
  if (!format) {
    print_error(Msg::export_format_unknown, line.export_format.c_str());
    print_usage();
    return kExitUsage;
  }
  if (load_config(line, args[0].c_str()) != 0) return kExitUsage;
  run_settings.output_dir[0] = '\0';
  if (read_option(args, line) != 0) {
    print_usage();
    return kExitUsage;
  }
  ExportRun run;
  run.format = *format;
  run.delimiter = run_settings.delimiter;
  run.dry_run = line.mode == RunMode::dry_run;
  run.has_output_dir = line.output_option != 0;
  run.output_dir = run_settings.output_dir.data();
  const std::span<const std::string> inputs(args.begin() + static_cast<std::ptrdiff_t>(line.first_input), args.end());
  if (export_inputs(run, inputs) == 0) return kExitDone;
  // A stopped export ends as a shell reports a process that the signal ended.
  return stop_signal() != 0 ? kExitSignalBase + stop_signal() : kExitMailboxFailed;
}

// --upload: the INI file gives the delimiter; the URL the account and the folder.
int upload_mailboxes(const std::vector<std::string>& args, const CommandLine& line) {
  if (!net_links_built()) {
    print_error(Msg::upload_not_built);
    return kExitUsage;
  }
  // The URL is UTF-8, as servers take user and folder names; the argument is CP932.
  const std::string url_text = cp932_to_utf8(line.upload_url).value_or(line.upload_url);
  std::string fault;
  const std::optional<ImapUrl> url = read_imap_url(url_text, fault);
  if (!url) {
    print_error(Msg::upload_url_invalid, fault.c_str(), line.upload_url.c_str());
    print_error(Msg::upload_url_forms);
    return kExitUsage;
  }
  if (load_config(line, args[0].c_str()) != 0) return kExitUsage;
  if (line.output_option != 0) {
    print_error(Msg::tasks_together, args[line.output_option].c_str(), "--upload");
    print_usage();
    return kExitUsage;
  }
  if (line.first_input >= args.size()) {
    print_error(Msg::no_input_files);
    print_usage();
    return kExitUsage;
  }
  UploadRun run;
  run.url = *url;
  run.delimiter = run_settings.delimiter;
  run.dry_run = line.mode == RunMode::dry_run;
  run.verify = line.mode == RunMode::verify;
  run.password_file = line.password_file;
  run.ca_file = line.ca_file;
  run.token_command = line.token_command;
  const std::span<const std::string> inputs(args.begin() + static_cast<std::ptrdiff_t>(line.first_input), args.end());
  progress_start(line.quiet);
  switch (upload_inputs(run, inputs)) {
    case UploadOutcome::done:
      return kExitDone;
    case UploadOutcome::refused:
      return kExitUsage;
    case UploadOutcome::failed:
      break;
    case UploadOutcome::missing:
      return kExitMailMissing;
    case UploadOutcome::stopped:
      return kExitSignalBase + stop_signal();
  }
  return kExitMailboxFailed;
}

// --verify: the status of its verdict.
int verify_status(const CommandLine& line, const std::vector<std::string>& args) {
  switch (verify_inputs(args, line.first_input, line.explain)) {
    case VerifyOutcome::accounted:
      return kExitDone;
    case VerifyOutcome::missing:
      return kExitMailMissing;
    case VerifyOutcome::unreadable:
      break;
    case VerifyOutcome::stopped:
      return kExitSignalBase + stop_signal();
  }
  return kExitMailboxFailed;
}

// Splits the input files as the command line says; the status of the run.
int run_inputs(const std::vector<std::string>& args, const CommandLine& line) {
  if (line.has_export) return export_mailboxes(args, line);
  if (line.has_upload) return upload_mailboxes(args, line);
  if (load_config(line, args[0].c_str()) != 0) return kExitUsage;
  if (read_option(args, line) != 0) {
    print_usage();
    return kExitUsage;
  }
  if (line.mode == RunMode::verify) return verify_status(line, args);
  run_settings.dry_run = line.mode == RunMode::dry_run;
  run_settings.explain = line.explain;
  run_settings.quiet = line.quiet;
  progress_start(line.quiet);
  const int started = resume_start(args, line.first_input);
  if (started > 0) return kExitMailboxFailed;
  if (started < 0) {
    print_error(Msg::run_stopped, stop_signal(), args[line.first_input].c_str(), 0LL);
    return kExitSignalBase + stop_signal();
  }
  // The ledger is on disk before the record goes (process_inputs writes it): a run killed
  // between the two leaves a rerun that finds every input sorted, by the one or the other.
  const int status = process_inputs(args, line.first_input, line.again);
  resume_finish(status);
  if (run_settings.dry_run || run_settings.explain) print_run_summary();
  return status;
}

// Whether names may be given in the directory of the path: what a rename needs.
bool may_rename_in(const char* path) {
  const std::ptrdiff_t separator = sjis_last_separator(path);
  if (separator == kNoPosition) return dos_probe(".").may_write;
  const std::string directory(path, static_cast<std::size_t>(separator == 0 ? 1 : separator));
  return dos_probe(directory.c_str()).may_write;
}

// --check: the INI file of --config, or the one the lookup finds; the status of the check.
int check_config(const CommandLine& line, const char* executable) {
  std::array<char, kPathRoom> path{};
  if (line.has_config) {
    if (!copy_string(path, line.config.c_str())) {
      print_error(Msg::ini_open_failed);
      print_failure_reason(line.config.c_str(), ENAMETOOLONG);
      return kExitUsage;
    }
  } else if (locate_ini_file(path, ".INI", executable) != 0) {
    report_ini_not_found(executable);
    return kExitUsage;
  }
  switch (check_ini_file(path.data())) {
    case CheckResult::clean:
      return kExitDone;
    case CheckResult::warnings:
      return kExitCheckWarnings;
    case CheckResult::errors:
      break;
  }
  return kExitUsage;
}

}  // namespace

void prepare_for_lack_of_memory() { console_make_ready(message_format(Msg::work_memory_failed)); }

void end_for_lack_of_memory() {
  // The ledger's new file, when memory ran out while it was made (this allocates nothing).
  own_file_abandon_update();
  // Whatever the taking back allocates may fail again: then the run ends at once.
  static bool ending = false;
  if (!ending) {
    ending = true;
    take_back_mails_in_flight();
  }
  console_write_ready();
  console_flush();
  std::_Exit(kExitNoMemory);
}

void print_banner() {
  print_output(Msg::banner_title);
  print_output(Msg::banner_version, program_name, kVersion);
}

void print_usage() {
  print_output(Msg::usage_line, program_name);
  print_output(Msg::usage_option);
  print_error(Msg::usage_help_hint, program_name);
}

void print_help() {
  print_output(Msg::usage_line, program_name);
  print_output(Msg::help_text, program_name, program_name, program_name, program_name);
  const std::vector<std::string> places = ini_candidates(".INI", program_path);
  if (!places.empty()) {
    print_output(Msg::help_ini_title, places.front().c_str());
    print_output(Msg::help_ini_here, places.front().c_str());
    for (std::size_t i = 1; i < places.size(); ++i) {
      print_output(Msg::help_ini_place, places[i].c_str());
    }
  }
  print_output(Msg::help_tail, program_name);
}

std::vector<std::string> ini_candidates(const char* extension, const char* executable_path) {
  std::array<char, kPathRoom> beside{};
  if (!copy_prefix(beside, executable_path, extension_start(executable_path)) ||
      !append_string(beside, extension)) {
    return {};
  }
  // An executable named without its directory has none to look beside.
  const std::ptrdiff_t separator = sjis_last_separator(beside.data());
  const std::string name(beside.data() + (separator == kNoPosition ? 0 : separator + 1));
  std::vector<std::string> candidates = {name};
  if (separator != kNoPosition) candidates.emplace_back(beside.data());
  for (const std::string& directory : config_directories()) {
    if (directory.size() + name.size() < kPathRoom) candidates.push_back(directory + name);
  }
  return candidates;
}

int locate_ini_file(std::span<char> result, const char* extension, const char* executable_path) {
  for (const std::string& candidate : ini_candidates(extension, executable_path)) {
    if (dos_exists(candidate.c_str())) return copy_string(result, candidate.c_str()) ? 0 : -1;
  }
  return -1;
}

void report_ini_not_found(const char* executable_path) {
  print_error(Msg::ini_not_found);
  std::string places;
  for (const std::string& candidate : ini_candidates(".INI", executable_path)) {
    if (!places.empty()) places += ", ";
    places += candidate;
  }
  print_error(Msg::ini_places_looked_at, places.c_str());
}

int load_settings(const char* executable_path, const char* extension) {
  std::array<char, kPathRoom> path{};
  if (locate_ini_file(path, extension, executable_path) != 0) {
    report_ini_not_found(executable_path);
    return -1;
  }
  return read_settings_file(path.data());
}

int read_settings_file(const char* path) {
  DosReader file;
  if (!dos_open_read(file, path)) {
    const int reason = errno;
    print_error(Msg::ini_open_failed);
    print_failure_reason(path, reason);
    return -1;
  }
  const int parsed = parse_ini(file);
  dos_close(file);
  return parsed == 0 ? 0 : -1;
}

namespace {

// The name, as found on disk, of the file that was read; nothing, after the message, when the
// path names another file by now.
std::optional<std::string> file_read_as_found(const char* path, const DosFileId& read) {
  if (!dos_names_file(path, read)) {
    print_error(Msg::rename_not_the_file_read, path);
    return std::nullopt;
  }
  return dos_path_as_found(path);
}

// The counter of the first candidate name from `counter` on that is not `taken` (on disk, or in
// a dry run's view), with the name in `candidate`; -1 after the message.
int next_free_candidate(const char* path, const std::string& found, int counter,
                        std::span<char> candidate, bool (*taken)(const char*)) {
  for (; counter <= kLastRenameCounter; ++counter) {
    if (!rename_candidate(candidate, found.c_str(), counter)) {
      print_error(Msg::rename_refused, path, system_failure_text(ENAMETOOLONG).c_str());
      return -1;
    }
    if (!taken(candidate.data())) return counter;
  }
  print_error(Msg::rename_numbers_taken, path);
  return -1;
}

}  // namespace

int rename_processed_input(const char* path, const DosFileId& read, std::string* new_name) {
  const std::optional<std::string> found = file_read_as_found(path, read);
  if (!found) return -1;
  std::array<char, kPathRoom> candidate{};
  for (int counter = 0;; ++counter) {
    counter = next_free_candidate(path, *found, counter, candidate, dos_exists);
    if (counter < 0) return -1;
    if (dos_rename(found->c_str(), candidate.data())) {
      if (new_name != nullptr) *new_name = candidate.data();
      return 0;
    }
    // A name taken meanwhile means: try the next one.
    if (errno != EEXIST) {
      print_error(Msg::rename_refused, path, system_failure_text(errno).c_str());
      return -1;
    }
  }
}

int preview_rename(const char* path, const DosFileId& read) {
  // A file that the dry run made (or renamed here) is not on the disk to be found.
  const std::optional<std::string> found =
      preview_made(path) == PreviewMade::file ? std::optional<std::string>(path)
                                              : file_read_as_found(path, read);
  if (!found) return -1;
  std::array<char, kPathRoom> candidate{};
  if (next_free_candidate(path, *found, 0, candidate, preview_exists) < 0) return -1;
  if (!may_rename_in(found->c_str())) {
    print_error(Msg::rename_refused, path, system_failure_text(EACCES).c_str());
    return -1;
  }
  preview_note_renamed(found->c_str(), candidate.data());
  print_output(Msg::rename_preview, path, candidate.data());
  return 0;
}

int run_mailsift(const std::vector<std::string>& args, std::string_view bad_drive_entry) {
  const std::string& executable = args.empty() ? std::string() : args[0];
  const std::ptrdiff_t separator = sjis_last_separator(executable.c_str());
  program_name = executable.c_str() + (separator == kNoPosition ? 0 : separator + 1);
  program_path = executable.c_str();
  print_banner();
  if (!bad_drive_entry.empty()) {
    print_error(Msg::drive_entry_invalid, std::string(bad_drive_entry).c_str());
    return kExitUsage;
  }
  if (args.size() < 2) {
    print_usage();
    return kExitUsage;
  }
  const CommandLine line = read_command_line(args);
  int status = kExitDone;
  if (answered_at_once(args, line, status)) return status;
  if (pattern_table_create() != 0) {
    print_error(Msg::work_memory_failed);
    return kExitNoMemory;
  }
  if (line.mode == RunMode::check) {
    status = check_config(line, executable.c_str());
  } else {
    status = run_inputs(dos_expand_file_arguments(args, line.first_input), line);
  }
  release_run();
  return status;
}
