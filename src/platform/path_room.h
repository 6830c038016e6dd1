// How long a path the host allows: the one host property that buffers of paths are sized by.
#pragma once

#include <limits.h>

#include <cstddef>

// Room for any path the host allows, terminator included: PATH_MAX bytes on Linux; on Windows,
// whose long paths ("\\?\") hold 32767 UTF-16 characters, two CP932 bytes for each of them.
#ifdef _WIN32
inline constexpr std::size_t kPathRoom = 2 * 32767 + 1;
#else
inline constexpr std::size_t kPathRoom = PATH_MAX;
#endif
