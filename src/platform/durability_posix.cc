#include "platform/durability.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/system_file.h"

bool dos_sync_to_disk(const std::vector<std::string>& dos_paths) {
  std::vector<dev_t> synced;
  bool all = true;
  for (const std::string& dos_path : dos_paths) {
    const std::string host = host_path(dos_path);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // One call writes out every dirty page and entry of a file system: a second is not needed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
      if (::syncfs(fd) == 0) {
        synced.push_back(st.st_dev);
      } else {
        all = false;
      }
    }
    ::close(fd);
  }
  return all;
}

bool dos_cut_to(DosWriter& writer, std::int64_t size) {
  return ::ftruncate(static_cast<int>(writer.fd), size) == 0;
}

std::int64_t dos_file_size(const DosWriter& writer) {
  struct stat st {};
  if (::fstat(static_cast<int>(writer.fd), &st) != 0) return -1;
  return st.st_size;
}

std::int64_t dos_input_size(const DosReader& reader) {
  struct stat st {};
  if (::fstat(static_cast<int>(reader.fd), &st) != 0) return -1;
  return st.st_size;
}

bool dos_remove(const char* dos_path) { return ::unlink(host_path(dos_path).c_str()) == 0; }

std::size_t dos_files_allowed() { return open_files_allowed(); }
