// What the host hands the program at its start, turned into what a DOS program gets.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Makes the process fit to run, before anything else is opened: descriptors 0 to 2 open (on
// /dev/null where they were closed), SIGPIPE and SIGXFSZ ignored, SIGINT, SIGTERM and SIGHUP
// kept as a request to stop. Then reads the platform's settings from the environment: the drive
// table of MAILSIFT_DRIVES, and from the locale whether the console speaks UTF-8, and lends the
// text helpers the host's converters and console (text_services.h). Gives back the first
// malformed entry of MAILSIFT_DRIVES (as DOS text, for the message that stops the run), or
// nothing.
[[nodiscard]] std::optional<std::string> platform_start();

// The signal that asked the run to stop (SIGINT, SIGTERM or SIGHUP), 0 while none came.
[[nodiscard]] int stop_signal();

// The command line as DOS gives it: argument 0 is the executable's full path, wherever it was
// started from (so the INI file beside it is found), and the arguments as typed. Each is turned
// from the host's UTF-8 into CP932 where that gives the same host name back, and kept as typed
// where it does not (dos_text_of_host).
[[nodiscard]] std::vector<std::string> dos_arguments(int argc, char** argv);

// The file arguments from `first` on with their wildcards expanded where the host's shell leaves
// them: on Windows, where cmd.exe hands "*.TXT" over as typed, an argument with '*' or '?' in its
// file name becomes the files it matches (directories left out), in name order, ASCII letters
// in any case; one that matches nothing stays as typed, so that its failure names it. On Linux
// the shell has done it, and the arguments stay as they are.
[[nodiscard]] std::vector<std::string> dos_expand_file_arguments(std::vector<std::string> args,
                                                                 std::size_t first);

// The directories, each ending in a separator, where the INI file is looked for behind the
// current directory and the executable's, in that order. On Linux an installed executable sits
// in /usr/bin, where no user keeps settings: the user's configuration directory
// ($XDG_CONFIG_HOME/mailsift/, ~/.config/mailsift/ when that is unset or not absolute) and then
// /etc/mailsift/. None on Windows, where the INI file lives beside mailsift.exe. As DOS text.
[[nodiscard]] std::vector<std::string> config_directories();
