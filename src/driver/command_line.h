// The command line read into one record before anything runs; the driver then dispatches on it.
// Options stand in front of the input files, in any order, and "--" ends them. Of the DOS form
// "/oDIR" (or "-oDIR") there is one, as on DOS: an argument of that form behind it is the first
// input file. A name behind the first input file is always a file; but one spelled exactly as
// one of this system's own options, with no file of that name, is a mistake to refuse: a user
// who puts "-n" behind the file means the option.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class RunMode {
  run,      // split the input files
  dry_run,  // -n, --dry-run: every decision of a run, and nothing changed
  check,    // --check: the INI file's mistakes
  verify,   // --verify: whether the destinations hold every mail of the input files
  help,     // -h, --help, -?, /?
  version,  // --version
};

// What one of this system's own options does.
enum class OptionEffect {
  help,
  version,
  dry_run,
  check,
  verify,
  explain,
  quiet,          // -q, --quiet
  again,          // --again
  config,         // -c FILE, --config FILE, --config=FILE
  export_format,  // --export FORMAT, --export=FORMAT
  upload,         // --upload URL, --upload=URL
  password_file,  // --password-file FILE
  ca_file,        // --ca-file FILE
  token_command,  // --oauth2-token-command CMD
};

// One of this system's own options: every spelling of it, and what it does. The one list of
// them, kOwnOptions, decides both what is read in front of the files and what is refused
// behind them.
struct OwnOption {
  std::string_view spellings[4];  // unused places are empty
  OptionEffect effect;
  bool takes_value = false;  // the next argument, or the text behind "=" of the long spelling
};

// The one list of the own options.
[[nodiscard]] std::span<const OwnOption> own_options();

// The own option that `arg` spells exactly ("--config=FILE" spells --config, as every long
// option that takes a value); nullptr for none.
[[nodiscard]] const OwnOption* find_own_option(std::string_view arg);

struct CommandLine {
  RunMode mode = RunMode::run;
  bool explain = false;             // -v, --explain: why each mail went where it went
  bool quiet = false;               // -q, --quiet: no "-> " line for each mail
  bool again = false;               // --again: sort inputs that the output folder's ledger knows
  bool asked_verify = false;        // --verify was given, whatever mode won
  bool has_config = false;          // -c FILE, --config FILE, --config=FILE
  std::string config;               // the INI file to use instead of the lookup
  std::size_t output_option = 0;    // index of the DOS option argument ("/oDIR"); 0 for none
  std::size_t first_input = 0;      // index of the first input file; the count when none
  std::size_t missing_value = 0;    // index of an option that lacks its value; 0 for none
  bool has_export = false;          // --export FORMAT, --export=FORMAT
  std::string export_format;        // as given; the driver judges it
  bool has_upload = false;          // --upload URL
  std::string upload_url;           // as given; the driver judges it
  std::string password_file;        // --password-file FILE; empty: none
  std::string ca_file;              // --ca-file FILE; empty: none
  std::string token_command;        // --oauth2-token-command CMD; empty: a password instead
  std::size_t misplaced_option = 0; // index of an own option behind the first file; 0 for none
};

// Whether an argument in front of the input files is an option rather than an input file. It
// begins with "-" or "/" (a double-byte character or an empty argument never does); but an
// argument that begins with "/" is a host path when its first name ("/opt" of
// "/opt/mail/INBOX.TXT", or the whole argument) exists in the root directory, so a mistyped
// path is a file that cannot be opened, never the option /o with a directory "pt/mail/...".
// "/oOUT", "/o." and "/o/srv/mail" stay options.
[[nodiscard]] bool is_option(const std::string& arg);

// Reads the arguments behind argument 0. Never fails: an option that lacks its value is named
// in missing_value, an own option behind the first file that names no existing file (and is not
// behind "--") in misplaced_option, and the DOS option is judged (with its messages) when it is
// applied.
[[nodiscard]] CommandLine read_command_line(const std::vector<std::string>& args);
