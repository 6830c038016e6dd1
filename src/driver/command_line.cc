#include "driver/command_line.h"

#include <string_view>

#include "platform/dos_files.h"
#include "text/sjis.h"

namespace {

// The options of this system's own, as against the DOS option: true when `arg` is one of them
// (its effect is on the record then); `i` moves past a value taken from the next argument.
bool read_own_option(const std::vector<std::string>& args, std::size_t& i, CommandLine& line) {
  const std::string_view arg = args[i];
  if (arg == "-h" || arg == "--help") {
    line.mode = RunMode::help;
  } else if (arg == "--version") {
    if (line.mode != RunMode::help) line.mode = RunMode::version;
  } else if (arg == "-n" || arg == "--dry-run") {
    if (line.mode == RunMode::run) line.mode = RunMode::dry_run;
  } else if (arg == "--check") {
    if (line.mode == RunMode::run || line.mode == RunMode::dry_run || line.mode == RunMode::verify) {
      line.mode = RunMode::check;
    }
  } else if (arg == "--verify") {
    if (line.mode == RunMode::run || line.mode == RunMode::dry_run) line.mode = RunMode::verify;
  } else if (arg == "-v" || arg == "--explain") {
    line.explain = true;
  } else if (arg == "-q" || arg == "--quiet") {
    line.quiet = true;
  } else if (arg == "-c" || arg == "--config") {
    if (i + 1 >= args.size()) {
      line.missing_value = i;
      return true;
    }
    line.has_config = true;
    line.config = args[++i];
  } else if (arg == "--export") {
    if (i + 1 >= args.size()) {
      line.missing_value = i;
      return true;
    }
    line.has_export = true;
    line.export_format = args[++i];
  } else if (arg.starts_with("--export=")) {
    line.has_export = true;
    line.export_format = arg.substr(9);
    if (line.export_format.empty()) line.missing_value = i;
  } else if (arg.starts_with("--config=")) {
    line.has_config = true;
    line.config = arg.substr(9);
    if (line.config.empty()) line.missing_value = i;
  } else {
    return false;
  }
  return true;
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

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::size_t i = 1;
  for (; i < args.size() && line.missing_value == 0; ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    if (read_own_option(args, i, line)) continue;
    // One DOS option, as on DOS; whatever else begins like one stands behind it as a file.
    if (line.output_option != 0 || !is_option(args[i])) break;
    line.output_option = i;
  }
  line.first_input = i;
  return line;
}
