// An open file as the system names it: a file descriptor on POSIX systems, a HANDLE on Windows.
// Both fit in a pointer-sized integer, and -1 is "none" on both (INVALID_HANDLE_VALUE).
#pragma once

#include <cstdint>

using FileHandle = std::intptr_t;

inline constexpr FileHandle kNoFile = -1;
