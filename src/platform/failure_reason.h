// Why a file could not be opened, for the line that follows the message saying so: the common
// reasons in the system's own words, any other in the operating system's.
#pragma once

#include <string>

#include "text/report.h"

struct FailureReason {
  Msg message = Msg::reason_system;  // its %s is the file's name
  std::string system_text;           // for Msg::reason_system, the second %s
};

// The reason of an errno (on Windows, as the platform layer set it from the Win32 error).
[[nodiscard]] FailureReason failure_reason(int error);

// Prints the reason's line for the file (named as the message before it names it).
void print_failure_reason(const char* name, int error);

// The operating system's words for an error that has none of the system's own; on Windows in
// Japanese, as the other messages are, and from the Windows error behind the errno when the
// platform set it from one.
[[nodiscard]] std::string system_failure_text(int error);

// The words for the Windows error behind the errno when they tell more than the errno does (a
// file that another program holds is "access denied" as an errno); empty elsewhere.
[[nodiscard]] std::string specific_failure_text(int error);

// The message that a destination may not be written (read-only) or not read (write-only): the
// name, a colon and the system's standard words for a denied access, in the language of the
// other messages (on Windows its own Japanese words, as the hint behind it is).
void print_permission_denied(const char* name);

// Behind the message that a destination is read-only: on Windows, the line that says it is the
// file's read-only attribute and how to take it off; nothing on Linux, where the message says
// it all.
void print_read_only_reason(const char* name);
