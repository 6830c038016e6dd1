// The check of an INI file (--check): it is read as a run reads it, and what a run would stop on
// is reported with the same text; then the lines that a run accepts without a word but that
// hardly say what their writer meant are reported as warnings. Each finding goes to standard
// error behind the file's path and the line's number; a tally goes to standard output.
#pragma once

enum class CheckResult { clean, warnings, errors };

// Checks the INI file of this path (the pattern table must exist, and is filled as by a run).
[[nodiscard]] CheckResult check_ini_file(const char* path);
