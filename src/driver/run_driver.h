// The run: banner, usage, the INI file, the /o option, and each input file in turn.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The executable's file name, for the banner and the usage.
extern const char* program_name;

struct DosFileId;

// Runs the tool over a DOS command line (argument 0 the executable's full path) and gives the
// exit status. A malformed entry of the drive table, when the platform found one, stops the run
// after the banner.
[[nodiscard]] int run_mailsift(const std::vector<std::string>& args,
                               std::string_view bad_drive_entry = {});

// Whether argument 1 is the option rather than an input file. It begins with "-" or "/"; but an
// argument that begins with "/" is a host path when its first name ("/opt" of
// "/opt/mail/INBOX.TXT", or the whole argument) exists in the root directory, so a mistyped
// path is a file that cannot be opened, never the option /o with a directory "pt/mail/...".
// "/oOUT", "/o." and "/o/srv/mail" stay options.
[[nodiscard]] bool is_option(const std::string& arg);

void print_banner();
void print_usage();

// Finds, opens and reads the INI file; 0, or -1 after one message.
[[nodiscard]] int load_settings(const char* executable_path, const char* extension);

// The INI file's path into result: the executable's name with the extension, in the current
// directory when it is there, else beside the executable. 0, or -1 when neither exists.
[[nodiscard]] int locate_ini_file(std::span<char> result, const char* extension,
                                  const char* executable_path);

// Gives a processed input the first free name of NAME.000 to NAME.999, NAME as the directory
// spells it (INBOX.TXT read as inbox.txt becomes INBOX.000); never replaces a file. 0, or -1
// after a message when the path no longer names the file that was read (`read`), the rename is
// refused or every number is taken; the input then stays as it is.
[[nodiscard]] int rename_processed_input(const char* path, const DosFileId& read);

// Position of the "." that begins the file name's extension; the path's length when it has none.
[[nodiscard]] std::size_t extension_start(const char* path);
