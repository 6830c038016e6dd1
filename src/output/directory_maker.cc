#include "output/directory_maker.h"

#include <cerrno>
#include <cstring>
#include <string>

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

namespace {

// Another run may make the same directory between our test and our mkdir: that is success. A
// file in the way of the directory is said as what it is: a path through something that is no
// directory.
bool make_on_disk(void*, const char* path) {
  if (make_directory_guarded(path) == 0) return true;
  const int why = errno;
  if (is_directory(path)) return true;
  errno = why == EEXIST ? ENOTDIR : why;
  return false;
}

bool is_directory_on_disk(void*, const char* path) { return is_directory(path); }

}  // namespace

int make_directory_path(const char* path) {
  return walk_directory_path(path, {nullptr, is_directory_on_disk, make_on_disk});
}

int walk_directory_path(const char* path, const DirectoryMaking& how) {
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
    if (!how.is_directory(how.context, copy) && !how.make(how.context, copy)) result = -1;
    if (separator == kNoPosition) break;
    copy[separator] = kept;
    component = separator + 1;
  }
  work_free(copy);
  return result;
}
