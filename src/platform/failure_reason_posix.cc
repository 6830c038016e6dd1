#include <cstring>

#include "platform/failure_reason.h"

std::string system_failure_text(int error) { return std::strerror(error); }
