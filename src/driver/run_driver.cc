#include "driver/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "driver/exit_status.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "split/mailbox_scanner.h"
#include "text/report.h"
#include "text/sjis.h"

const char* program_name = "";

namespace {

constexpr const char* kVersion = "1.01.1";
constexpr int kLastRenameCounter = 999;

void release_run() {
  free_cut_headers();
  pattern_table_destroy();
}

// Reads "/oDIR" into the output directory; 0, or -1 after its message.
int apply_option(const char* arg) {
  if (arg[1] != 'o' && arg[1] != 'O') {
    print_error(Msg::invalid_option, arg);
    return -1;
  }
  const char* dir = arg + 2;
  if (*dir == '\0') {
    print_error(Msg::output_dir_missing, arg);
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

// The option of argument 1; 0 when it is valid and files follow it, -1 after its message.
int read_option(const std::vector<std::string>& args) {
  if (apply_option(args[1].c_str()) != 0) return -1;
  if (args.size() < 3) {
    print_error(Msg::no_input_files);
    return -1;
  }
  return 0;
}

// A failed file ends the loop; a file that could not be renamed does not, but the run's status
// says so, or the next run would sort its mails again.
int process_inputs(const std::vector<std::string>& args, std::size_t first) {
  int status = kExitDone;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (process_mailbox(args[i].c_str()) != 0) {
      // A run stopped by a signal ends as a shell reports a process that the signal ended.
      const int stopped_by = stop_signal();
      return stopped_by != 0 ? kExitSignalBase + stopped_by : kExitMailboxFailed;
    }
    if (run_settings.rename_inputs == 1 &&
        rename_processed_input(args[i].c_str(), input_identity) != 0) {
      status = kExitMailboxFailed;
    }
  }
  return status;
}

}  // namespace

bool is_option(const std::string& arg) {
  if (sjis_strchr("-/", arg[0]) == kNoPosition) return false;
  if (arg[0] != '/') return true;
  // "/opt" of "/opt/mail/INBOX.TXT", or the whole argument when it holds no second "/".
  const std::size_t second = arg.find('/', 1);
  const std::string first_name = arg.substr(0, second);
  return first_name.size() == 1 || !dos_exists(first_name.c_str());
}

std::size_t extension_start(const char* path) {
  const std::ptrdiff_t separator = sjis_last_separator(path);
  const std::size_t name = separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1;
  const std::ptrdiff_t dot = sjis_strrchr(path + name, '.');
  // A name that begins with "." is hidden, not an extension.
  if (dot == kNoPosition || dot == 0) return std::strlen(path);
  return name + static_cast<std::size_t>(dot);
}

void print_banner() {
  print_output(Msg::banner_title);
  print_output(Msg::banner_version, program_name, kVersion);
}

void print_usage() {
  print_output(Msg::usage_line, program_name);
  print_output(Msg::usage_option);
}

int locate_ini_file(std::span<char> result, const char* extension, const char* executable_path) {
  if (!copy_prefix(result, executable_path, extension_start(executable_path)) ||
      !append_string(result, extension)) {
    return -1;
  }
  const std::ptrdiff_t separator = sjis_last_separator(result.data());
  if (separator != kNoPosition && dos_exists(result.data() + separator + 1)) {
    (void)copy_string(result, result.data() + separator + 1);
    return 0;
  }
  return dos_exists(result.data()) ? 0 : -1;
}

int load_settings(const char* executable_path, const char* extension) {
  std::array<char, kPathRoom> path{};
  if (locate_ini_file(path, extension, executable_path) != 0) {
    print_error(Msg::ini_not_found);
    return -1;
  }
  DosReader file;
  if (!dos_open_read(file, path.data())) {
    print_error(Msg::ini_open_failed);
    return -1;
  }
  const int parsed = parse_ini(file);
  dos_close(file);
  return parsed == 0 ? 0 : -1;
}

int rename_processed_input(const char* path, const DosFileId& read) {
  if (!dos_names_file(path, read)) {
    print_error(Msg::rename_not_the_file_read, path);
    return -1;
  }
  const std::string found = dos_path_as_found(path);
  const int base = static_cast<int>(extension_start(found.c_str()));
  std::array<char, kPathRoom> candidate{};
  for (int counter = 0; counter <= kLastRenameCounter; ++counter) {
    const int n = std::snprintf(candidate.data(), candidate.size(), "%.*s.%03d", base,
                                found.c_str(), counter);
    if (n < 0 || static_cast<std::size_t>(n) >= candidate.size()) {
      print_error(Msg::rename_refused, path, std::strerror(ENAMETOOLONG));
      return -1;
    }
    if (dos_exists(candidate.data())) continue;
    if (dos_rename(found.c_str(), candidate.data())) return 0;
    // A name taken meanwhile means: try the next one.
    if (errno != EEXIST) {
      print_error(Msg::rename_refused, path, std::strerror(errno));
      return -1;
    }
  }
  print_error(Msg::rename_numbers_taken, path);
  return -1;
}

int run_mailsift(const std::vector<std::string>& args, std::string_view bad_drive_entry) {
  const std::string& executable = args.empty() ? std::string() : args[0];
  const std::ptrdiff_t separator = sjis_last_separator(executable.c_str());
  program_name = executable.c_str() + (separator == kNoPosition ? 0 : separator + 1);
  print_banner();
  if (!bad_drive_entry.empty()) {
    print_error(Msg::drive_entry_invalid, std::string(bad_drive_entry).c_str());
    return kExitUsage;
  }
  if (args.size() < 2) {
    print_usage();
    return kExitUsage;
  }
  if (pattern_table_create() != 0) {
    print_error(Msg::work_memory_failed);
    return kExitNoMemory;
  }
  if (load_settings(executable.c_str(), ".INI") != 0) {
    release_run();
    return kExitUsage;
  }
  std::size_t first = 1;
  if (is_option(args[1])) {
    if (read_option(args) != 0) {
      print_usage();
      release_run();
      return kExitUsage;
    }
    first = 2;
  }
  const int status = process_inputs(args, first);
  release_run();
  return status;
}
