#include "text/input_renames.h"

#include <cstdio>
#include <cstring>

#include "text/sjis.h"

std::size_t extension_start(const char* path) {
  const std::ptrdiff_t separator = sjis_last_separator(path);
  const std::size_t name = separator == kNoPosition ? 0 : static_cast<std::size_t>(separator) + 1;
  const std::ptrdiff_t dot = sjis_strrchr(path + name, '.');
  // A name that begins with "." is hidden, not an extension.
  if (dot == kNoPosition || dot == 0) return std::strlen(path);
  return name + static_cast<std::size_t>(dot);
}

std::string renamed_input_name(const char* path, int counter) {
  char number[8];
  std::snprintf(number, sizeof number, ".%03d", counter % 1000);
  return std::string(path, extension_start(path)) + number;
}

bool rename_candidate(std::span<char> candidate, const char* path, int counter) {
  const std::string name = renamed_input_name(path, counter);
  if (name.size() >= candidate.size()) return false;
  std::memcpy(candidate.data(), name.c_str(), name.size() + 1);
  return true;
}
