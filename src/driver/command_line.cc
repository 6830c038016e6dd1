#include "driver/command_line.h"

#include "platform/dos_files.h"
#include "text/sjis.h"

namespace {

// Every option of this system's own, as against the DOS option "/oDIR". "/?" and "-?" are what
// a Windows user tries first for the help.
constexpr OwnOption kOwnOptions[] = {
    {{"-h", "--help", "-?", "/?"}, OptionEffect::help},
    {{"--version"}, OptionEffect::version},
    {{"-n", "--dry-run"}, OptionEffect::dry_run},
    {{"--check"}, OptionEffect::check},
    {{"--verify"}, OptionEffect::verify},
    {{"-v", "--explain"}, OptionEffect::explain},
    {{"-q", "--quiet"}, OptionEffect::quiet},
    {{"--again"}, OptionEffect::again},
    {{"-c", "--config"}, OptionEffect::config, true},
    {{"--export"}, OptionEffect::export_format, true},
    {{"--upload"}, OptionEffect::upload, true},
    {{"--password-file"}, OptionEffect::password_file, true},
    {{"--ca-file"}, OptionEffect::ca_file, true},
    {{"--oauth2-token-command"}, OptionEffect::token_command, true},
};

// The value of an option that takes one: the text behind "=" of "--config=FILE" (an empty one
// is missing), or the next argument (`i` then moves past it). False, with the option in
// missing_value, when there is no next argument.
bool take_value(const std::vector<std::string>& args, std::size_t& i, CommandLine& line,
                std::string& value) {
  const std::string_view arg = args[i];
  const std::size_t equals = arg.find('=');
  if (arg.starts_with("--") && equals != std::string_view::npos) {
    value = arg.substr(equals + 1);
    if (value.empty()) line.missing_value = i;
    return true;
  }
  if (i + 1 >= args.size()) {
    line.missing_value = i;
    return false;
  }
  value = args[++i];
  return true;
}

// The option's effect on the record; `i` moves past a value taken from the next argument.
void apply_own_option(const OwnOption& option, const std::vector<std::string>& args,
                      std::size_t& i, CommandLine& line) {
  switch (option.effect) {
    case OptionEffect::help:
      line.mode = RunMode::help;
      break;
    case OptionEffect::version:
      if (line.mode != RunMode::help) line.mode = RunMode::version;
      break;
    case OptionEffect::dry_run:
      if (line.mode == RunMode::run) line.mode = RunMode::dry_run;
      break;
    case OptionEffect::check:
      if (line.mode == RunMode::run || line.mode == RunMode::dry_run || line.mode == RunMode::verify) {
        line.mode = RunMode::check;
      }
      break;
    case OptionEffect::verify:
      line.asked_verify = true;
      if (line.mode == RunMode::run || line.mode == RunMode::dry_run) line.mode = RunMode::verify;
      break;
    case OptionEffect::explain:
      line.explain = true;
      break;
    case OptionEffect::quiet:
      line.quiet = true;
      break;
    case OptionEffect::again:
      line.again = true;
      break;
    case OptionEffect::config:
      line.has_config = take_value(args, i, line, line.config);
      break;
    case OptionEffect::export_format:
      line.has_export = take_value(args, i, line, line.export_format);
      break;
    case OptionEffect::upload:
      line.has_upload = take_value(args, i, line, line.upload_url);
      break;
    case OptionEffect::password_file:
      (void)take_value(args, i, line, line.password_file);
      break;
    case OptionEffect::ca_file:
      (void)take_value(args, i, line, line.ca_file);
      break;
    case OptionEffect::token_command:
      (void)take_value(args, i, line, line.token_command);
      break;
  }
}

}  // namespace

std::span<const OwnOption> own_options() { return kOwnOptions; }

const OwnOption* find_own_option(std::string_view arg) {
  // "--config=FILE" is --config with its value.
  const std::size_t equals = arg.find('=');
  if (arg.starts_with("--") && equals != std::string_view::npos) {
    const OwnOption* option = find_own_option(arg.substr(0, equals));
    return option != nullptr && option->takes_value ? option : nullptr;
  }
  for (const OwnOption& option : kOwnOptions) {
    for (std::string_view spelling : option.spellings) {
      if (!spelling.empty() && spelling == arg) return &option;
    }
  }
  return nullptr;
}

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
  bool ended = false;  // by "--": every name behind it is a file, however it is spelled
  for (; i < args.size() && line.missing_value == 0; ++i) {
    if (args[i] == "--") {
      ++i;
      ended = true;
      break;
    }
    if (const OwnOption* option = find_own_option(args[i])) {
      apply_own_option(*option, args, i, line);
      continue;
    }
    // One DOS option, as on DOS; whatever else begins like one stands behind it as a file.
    if (line.output_option != 0 || !is_option(args[i])) break;
    line.output_option = i;
  }
  line.first_input = i;
  for (std::size_t j = i; !ended && line.missing_value == 0 && j < args.size(); ++j) {
    if (find_own_option(args[j]) != nullptr && !dos_exists(args[j].c_str())) {
      line.misplaced_option = j;
      break;
    }
  }
  return line;
}
