// Where a password comes from: the terminal without echo, or a file that its owner alone may
// read. The secret is held in memory only; nothing here writes it anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Shows the prompt on the terminal and reads one line without echo; nothing when the process
// has no terminal.
[[nodiscard]] std::optional<std::string> read_secret_from_terminal(std::string_view prompt);

enum class SecretFile {
  read,            // `text` holds the file's bytes
  absent,          // no file of that name
  open_to_others,  // its group or others may read it (or it is no regular file): refused
  failed,          // cannot be read: `reason` says why
};

// Reads a file that holds a secret, given in the DOS form; a link is followed to a file whose
// own mode is what counts. The owner alone may read it (on Windows the file system decides).
[[nodiscard]] SecretFile read_secret_file(std::string_view dos_path, std::string& text,
                                          std::string& reason);

// Runs the user's command through the system's shell (/bin/sh, cmd.exe) and gives the first line
// it printed: a token that a program of the user's fetches. The command's standard input and
// error stay the run's; its output goes nowhere else. Nothing, with the reason, when it could not
// be run, ended with a failure or printed no line.
[[nodiscard]] std::optional<std::string> read_secret_from_command(const std::string& command,
                                                                  std::string& reason);

// The DOS form of the user's own file of that name in the home directory (".netrc"); nothing
// when there is no home directory.
[[nodiscard]] std::optional<std::string> home_file(std::string_view name);
