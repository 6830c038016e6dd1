#include <cstring>

#include "platform/failure_reason.h"

// The C runtime's words for the errno that the Win32 error was turned into.
std::string system_failure_text(int error) { return std::strerror(error); }
