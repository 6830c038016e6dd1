// The run: banner, usage, the INI file, the /o option, and each input file in turn.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The executable's file name, for the banner and the usage.
extern const char* program_name;
// The executable's full path (argument 0), for the INI file's places in the help.
extern const char* program_path;

struct DosFileId;

// Runs the tool over a DOS command line (argument 0 the executable's full path) and gives the
// exit status. A malformed entry of the drive table, when the platform found one, stops the run
// after the banner.
[[nodiscard]] int run_mailsift(const std::vector<std::string>& args,
                               std::string_view bad_drive_entry = {});

// Ends the process when memory runs out where nothing can fail softly (a C++ allocation): the
// mail in flight is taken back like any failed mail, the message is printed, and the status is
// that of missing work memory. The input is never renamed then. Installed as the allocator's
// handler at the start; prepare_for_lack_of_memory, once the console is set up, makes its
// message ready so that printing it takes no memory.
void prepare_for_lack_of_memory();
[[noreturn]] void end_for_lack_of_memory();

// The banner: the title line and the program's name and version, on standard output.
void print_banner();
// The usage lines on standard output, and on standard error the line that points to --help.
void print_usage();
// The usage, every option and the exit statuses.
void print_help();

// The message that no INI file was found, and the line behind it with the places looked at.
void report_ini_not_found(const char* executable_path);

// Finds, opens and reads the INI file; 0, or -1 after one message.
[[nodiscard]] int load_settings(const char* executable_path, const char* extension);
// Opens and reads the INI file of this path; 0, or -1 after one message.
[[nodiscard]] int read_settings_file(const char* path);

// The INI file's path into result: the executable's name with the extension, in the current
// directory when it is there, else beside the executable, else in each of config_directories()
// in turn (found in any case, as every name). 0, or -1 when none exists.
[[nodiscard]] int locate_ini_file(std::span<char> result, const char* extension,
                                  const char* executable_path);

// The paths that locate_ini_file tries, in its order: the bare name (the current directory)
// first. Empty when the executable's path with the extension would not fit a path.
[[nodiscard]] std::vector<std::string> ini_candidates(const char* extension,
                                                      const char* executable_path);

// Gives a processed input the first free name of NAME.000 to NAME.999, NAME as the directory
// spells it (INBOX.TXT read as inbox.txt becomes INBOX.000); never replaces a file. 0, or -1
// after a message when the path no longer names the file that was read (`read`), the rename is
// refused or every number is taken; the input then stays as it is.
// The name given goes to `new_name` when it is not nullptr.
[[nodiscard]] int rename_processed_input(const char* path, const DosFileId& read,
                                         std::string* new_name = nullptr);

// What rename_processed_input would do, changing nothing: the same messages, and the new name
// said; a name that the dry run gave away before counts as taken. 0, or -1 after the message.
[[nodiscard]] int preview_rename(const char* path, const DosFileId& read);

