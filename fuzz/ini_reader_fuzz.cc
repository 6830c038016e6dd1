// The configuration reader on any file: whatever the INI file holds, the reader must stay inside
// its stores, and what it keeps must fit the limits that the later stages rely on.
#include <cstdlib>
#include <cstring>

#include "config/ini_reader.h"
#include "config/pattern_table.h"
#include "config/run_settings.h"
#include "fuzz_support.h"
#include "platform/dos_reader.h"

namespace {

bool within(const char* text, std::size_t limit) {
  return text != nullptr && std::strlen(text) <= limit;
}

// What a read configuration promises, read or refused.
void check_settings() {
  const auto& dir = run_settings.output_dir;
  if (std::memchr(dir.data(), '\0', dir.size()) == nullptr) std::abort();
  if (run_settings.delimiter < 0 || run_settings.delimiter > 255) std::abort();
  std::size_t entries = 0;
  while (entries < run_settings.cut_headers.size() && run_settings.cut_headers[entries] != nullptr) {
    if (!within(run_settings.cut_headers[entries], kFieldMax)) std::abort();
    ++entries;
  }
  if (entries > kCutHeaderMax) std::abort();
  if (pattern_table.count < 0 || pattern_table.count > kPatternSlots) std::abort();
  for (int i = 0; i < pattern_table.count; ++i) {
    if (!within(pattern_header_at(i), kFieldMax) || !within(pattern_search_at(i), kFieldMax) ||
        !within(pattern_destination_at(i), kFieldMax)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool silenced = (fuzz_silence_console(), true);
  (void)silenced;
  const std::string path = fuzz_put_file("mailsift.INI", data, size);
  reset_run_settings();
  if (pattern_table_create() != 0) std::abort();
  DosReader file;
  if (dos_open_read(file, path.c_str())) {
    const int result = parse_ini(file);
    dos_close(file);
    if (result == 0 && (run_settings.delimiter == 0 || pattern_table.count == 0)) std::abort();
    check_settings();
  }
  free_cut_headers();
  pattern_table_destroy();
  return 0;
}
