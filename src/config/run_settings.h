// The run's settings, filled from the INI file and the /o option, read by every later stage.
#pragma once

#include <array>
#include <cstddef>

#include "platform/path_room.h"

// A pattern field or a cut-header entry holds at most this many bytes.
inline constexpr std::size_t kFieldMax = 80;
inline constexpr std::size_t kCutHeaderMax = 30;

struct RunSettings {
  int delimiter = 0;                         // byte code 1-255 of the delimiter line; 0 unset
  std::array<char, kPathRoom> output_dir{};  // empty, or ending in a separator
  int timestamp_copy = 0;                    // destinations take the mailbox file's time
  int rename_inputs = 0;                     // processed mailbox files get NAME.000 ...
  int decode_headers = 0;                    // a pattern's line is also tested decoded
  // Header-line prefixes in file order, ended by the first null; a "!" entry drops its lines
  // and stands behind every entry without one.
  std::array<char*, kCutHeaderMax + 1> cut_headers{};
  // From the command line: decide everything and change nothing (-n), and say why (-v).
  bool dry_run = false;
  bool explain = false;
  bool quiet = false;  // -q: no "-> " line (nor its explanation) for each mail
};

extern RunSettings run_settings;

// Sets the output directory, ending in a separator: one is appended when its last byte is none
// (a 0x5C trail byte is none), '/' when the directory is written with slashes, else a backslash.
// False, and the directory unchanged, when it would not fit.
[[nodiscard]] bool set_output_dir(const char* dir);

// Back to the state at the start of a run (for tests; the cut-header texts must be freed first).
void reset_run_settings();
