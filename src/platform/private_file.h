// Files that a run keeps for itself about an account (the journal of an upload): made readable
// by their owner alone, and never opened through a link planted at their name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct PrivateFileState;

struct PrivateFile {
  PrivateFileState* state = nullptr;
};

// The DOS form of the directory where the run keeps such files ($XDG_STATE_HOME/mailsift, else
// ~/.local/state/mailsift; %LOCALAPPDATA%\mailsift on Windows), made when missing; nothing
// when there is no home.
[[nodiscard]] std::optional<std::string> private_state_directory();

// Opens the file for appending, made when missing (owner alone); a link at its name, or any
// entry that is no regular file, is refused. `before` gets what the file held. False with the
// reason.
[[nodiscard]] bool private_open(PrivateFile& file, std::string_view dos_path, std::string& before,
                                std::string& reason);

// Appends the bytes and, with `to_disk`, hands them to the disk before it returns (else the
// system writes them when it will: a stopped run's bytes stay, a crash of the system may take
// the last ones); false when it failed.
[[nodiscard]] bool private_append(PrivateFile& file, std::string_view bytes, bool to_disk = true);

void private_close(PrivateFile& file);
