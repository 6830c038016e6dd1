#include "output/destination_view.h"

#include <cerrno>
#include <cstddef>

#include "platform/dos_path.h"
#include "text/sjis.h"

namespace {

DestinationSeen look_on_disk(void*, const char* path, const DosFileId& input) {
  return disk_look(path, input);
}

bool ends_open_on_disk(void*, const char* path) { return dos_ends_open_line(path); }

}  // namespace

DestinationSeen seen_on_disk(const DosEntry& entry, int error, const DosFileId& input) {
  DestinationSeen seen;
  seen.exists = entry.exists;
  seen.missing = entry.missing;
  if (!entry.exists && !entry.missing) seen.error = error;
  seen.directory = entry.directory;
  seen.takes_mail = entry.takes_mail;
  seen.device = entry.char_device;
  seen.link = entry.link;
  seen.read_only = entry.read_only;
  seen.may_write = entry.may_write;
  seen.may_read_write = entry.may_read_write;
  if (entry.exists) seen.id = {entry.device, entry.inode};
  seen.is_input = entry.exists && (entry.device != 0 || entry.inode != 0) &&
                  entry.device == input.device && entry.inode == input.inode;
  return seen;
}

DestinationSeen disk_look(const char* path, const DosFileId& input) {
  const DosEntry entry = dos_probe(path);
  return seen_on_disk(entry, errno, input);
}

DestinationView disk_view() { return {nullptr, look_on_disk, ends_open_on_disk}; }

std::ptrdiff_t directory_part_end(const std::string& path) {
  const std::ptrdiff_t separator = sjis_last_separator(path.c_str());
  const auto root = static_cast<std::ptrdiff_t>(dos_root_length(path));
  if (separator == kNoPosition || separator < root) return root > 0 ? root : kNoPosition;
  return separator + 1 <= root ? root : separator;
}

std::string directory_of(const std::string& path) {
  const std::ptrdiff_t end = directory_part_end(path);
  if (end == kNoPosition) return ".";
  std::string directory = path.substr(0, static_cast<std::size_t>(end));
  if (directory.back() == ':') directory += '.';  // "D:" alone: the drive's current directory
  return directory;
}
