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

// The operating system's words for an error that has none of the system's own.
[[nodiscard]] std::string system_failure_text(int error);
