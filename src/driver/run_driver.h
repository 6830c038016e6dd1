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

// Finds, opens and reads the INI file; 0, or -1 after one message.
[[nodiscard]] int load_settings(const char* executable_path, const char* extension);

// The INI file's path into result: the executable's name with the extension, in the current
// directory when it is there, else beside the executable. 0, or -1 when neither exists.
[[nodiscard]] int locate_ini_file(std::span<char> result, const char* extension,
                                  const char* executable_path);

// Gives a processed input the first free name of NAME.000 to NAME.999; never replaces a file,
// and leaves the input as it is when all are taken or the rename is refused.
void rename_processed_input(const char* path);

// Position of the "." that begins the file name's extension; the path's length when it has none.
[[nodiscard]] std::size_t extension_start(const char* path);
