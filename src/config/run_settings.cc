/*
 * Holds the one global settings record, completes its output directory and resets it.
 */
#include "config/run_settings.h"

#include <cstring>

#include "text/sjis.h"

RunSettings run_settings;

bool set_output_dir(const char* dir) {
  auto& out = run_settings.output_dir;
  // The 2 counts a separator and the closing null, so the append below has room.
  if (std::strlen(dir) + 2 > out.size() || !copy_string(out, dir)) return false;
  if (!sjis_ends_in_separator(out.data())) {
    const std::ptrdiff_t last = sjis_last_separator(out.data());
    const bool slashes = last != kNoPosition && out[static_cast<std::size_t>(last)] == '/';
    (void)append_string(out, slashes ? "/" : "\\");
  }
  return true;
}

void reset_run_settings() { run_settings = RunSettings{}; }
