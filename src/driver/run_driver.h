// The run: banner, usage, the INI file, the /o option, and each input file in turn.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// The executable's file name, for the banner and the usage.
extern const char* program_name;

// Runs the tool over a DOS command line (argument 0 the executable's full path) and gives the
// exit status.
[[nodiscard]] int run_mailsift(const std::vector<std::string>& args);

void print_banner();
void print_usage();
// The usage, every option and the exit statuses.
void print_help();

// Finds, opens and reads the INI file; 0, or -1 after one message.
[[nodiscard]] int load_settings(const char* executable_path, const char* extension);
// Opens and reads the INI file of this path; 0, or -1 after one message.
[[nodiscard]] int read_settings_file(const char* path);

// The INI file's path into result: the executable's name with the extension, in the current
// directory when it is there, else beside the executable. 0, or -1 when neither exists.
[[nodiscard]] int locate_ini_file(std::span<char> result, const char* extension,
                                  const char* executable_path);

// Gives a processed input the first free name of NAME.000 to NAME.999; never replaces a file,
// and leaves the input as it is when all are taken or the rename is refused.
void rename_processed_input(const char* path);

// The rename candidate NAME.nnn of a path for a counter of 0 to 999; false when it would not fit.
[[nodiscard]] bool rename_candidate(std::span<char> candidate, const char* path, int counter);

// What rename_processed_input would do, changing nothing: says the new name, or that none is
// free; a name that the preview gave away before counts as taken. 0, or -1 after the message.
[[nodiscard]] int preview_rename(const char* path);

// Position of the "." that begins the file name's extension; the path's length when it has none.
[[nodiscard]] std::size_t extension_start(const char* path);
