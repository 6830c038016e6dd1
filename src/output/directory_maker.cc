#include "output/directory_maker.h"

#include <cstring>
#include <string>

#include "output/mail_preview.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/work_memory.h"
#include "text/sjis.h"

namespace {

// Where the walk over the components starts: behind the path's root (a drive, a leading
// separator, a UNC share or a long path's prefix), which no walk makes. -1 when the root stands
// alone.
std::ptrdiff_t walk_start(const char* path) {
  const std::size_t start = dos_root_length(path);
  return start > 0 && path[start] == '\0' ? -1 : static_cast<std::ptrdiff_t>(start);
}

bool is_directory(const char* path) {
  std::uint16_t attributes = 0;
  return get_attributes_guarded(path, attributes) == 0 && (attributes & kAttrDirectory) != 0;
}

}  // namespace

int get_attributes_guarded(const char* path, std::uint16_t& attributes) {
  [[maybe_unused]] CriticalErrorGuard guard;
  return dos_get_attributes(path, attributes) ? 0 : 1;
}

int make_directory_guarded(const char* path) {
  [[maybe_unused]] CriticalErrorGuard guard;
  return dos_make_directory(path) ? 0 : 1;
}

int make_directory_path(const char* path) {
  const std::size_t size = std::strlen(path) + 1;
  auto* copy = static_cast<char*>(work_alloc(size));
  if (copy == nullptr) return -2;
  std::memcpy(copy, path, size);
  std::ptrdiff_t component = walk_start(copy);
  int result = component < 0 ? -1 : 0;
  while (result == 0) {
    const std::ptrdiff_t separator = sjis_next_separator(copy, component);
    const char kept = separator != kNoPosition ? copy[separator] : '\0';
    if (separator == component) {
      result = -1;  // an empty component names no directory
      break;
    }
    if (separator != kNoPosition) copy[separator] = '\0';
    // Another run may make the same directory between our test and our mkdir: that is success.
    if (!is_directory(copy) && make_directory_guarded(copy) != 0 && !is_directory(copy)) {
      result = -1;
    }
    if (separator == kNoPosition) break;
    copy[separator] = kept;
    component = separator + 1;
  }
  work_free(copy);
  return result;
}

// The walk of make_directory_path, with the making left to the dry run's memory: a missing
// component could be made when the directory it stands in exists and may be written, or would
// have been made itself.
int preview_directory_path(const char* path) {
  const std::string copy(path);
  std::ptrdiff_t component = walk_start(copy.c_str());
  if (component < 0) return -1;
  bool room = dos_probe(component == 0 ? "." : copy.substr(0, static_cast<std::size_t>(component)).c_str())
                  .may_write;
  for (;;) {
    const std::ptrdiff_t separator = sjis_next_separator(copy.c_str(), component);
    if (separator == component) return -1;
    const std::string prefix =
        separator == kNoPosition ? copy : copy.substr(0, static_cast<std::size_t>(separator));
    const DosEntry entry = dos_probe(prefix.c_str());
    const PreviewMade made = preview_made(prefix.c_str());
    if (entry.exists && made != PreviewMade::gone) {
      if (!entry.directory) return -1;
      room = entry.may_write;
    } else if (made == PreviewMade::file) {
      return -1;
    } else if (made != PreviewMade::directory) {
      // mkdir fails on a name the system refuses, as on one in a directory it may not write.
      if (!room || (!entry.missing && made != PreviewMade::gone)) return -1;
      preview_note(prefix.c_str(), PreviewMade::directory);
      room = true;  // made by us, so ours to write in
    }
    if (separator == kNoPosition) return 0;
    component = separator + 1;
  }
}
