// Makes the missing directories of a destination's path, from the outermost inwards.
#pragma once

#include <cstdint>

// Creates every directory of the path that does not exist yet; directories made stay, whatever
// the result. A drive prefix ("D:\") or a leading '/' is the root the walk starts behind; any
// other path is taken relative to the current directory. 0 when every component exists as a
// directory afterwards; -1 when one cannot be made (a file in the way, an empty component, a
// root with nothing behind it); -2 when the work copy cannot be had. Prints nothing.
[[nodiscard]] int make_directory_path(const char* path);

// The walk of make_directory_path over the components, with what a component is and how it is
// made lent: on the disk, or foreseen over a view of it (output/mail_plan.h). `make` is only
// asked for a component that `is_directory` denies, and answers whether it is a directory now.
struct DirectoryMaking {
  void* context = nullptr;
  bool (*is_directory)(void* context, const char* path) = nullptr;
  bool (*make)(void* context, const char* path) = nullptr;
};
[[nodiscard]] int walk_directory_path(const char* path, const DirectoryMaking& how);


// The two calls that run under the critical-error guard: 0 on success, nonzero otherwise.
[[nodiscard]] int get_attributes_guarded(const char* path, std::uint16_t& attributes);
[[nodiscard]] int make_directory_guarded(const char* path);
