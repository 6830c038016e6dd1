#include <cstring>

#include "platform/failure_reason.h"

std::string system_failure_text(int error) { return std::strerror(error); }

// An errno is all that Linux tells.
std::string specific_failure_text(int) { return {}; }

void print_permission_denied(const char* name) { print_error(Msg::permission_denied, name); }

void print_read_only_reason(const char*) {}
