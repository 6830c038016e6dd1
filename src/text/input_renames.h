// The names that the rename of a sorted input gives it: NAME.000 to NAME.999, the number in
// place of the file name's extension, or behind the name when it has none. The run renames by
// it, the record finds a renamed input again by it, and the export keeps the number of such a
// name; the name is CP932, so a trail byte of 0x5C ('\') or 0x2E ('.') is part of its character.
#pragma once

#include <cstddef>
#include <span>
#include <string>

inline constexpr int kLastRenameCounter = 999;

// Position of the "." that begins the file name's extension (the last name of the path, a
// leading "." hiding a name rather than beginning an extension); the path's length when it has
// none.
[[nodiscard]] std::size_t extension_start(const char* path);

// The name NAME.nnn of a path for a counter of 0 to kLastRenameCounter.
[[nodiscard]] std::string renamed_input_name(const char* path, int counter);

// The same into `candidate`; false when it would not fit.
[[nodiscard]] bool rename_candidate(std::span<char> candidate, const char* path, int counter);
