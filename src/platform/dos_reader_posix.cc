#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/system_file.h"

long long file_read(FileHandle file, char* into, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(static_cast<int>(file), into, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

long long file_read_at(FileHandle file, char* into, std::size_t size, std::int64_t offset) {
  ssize_t got;
  do {
    got = ::pread(static_cast<int>(file), into, size, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool file_seek(FileHandle file, std::int64_t offset) {
  return ::lseek(static_cast<int>(file), offset, SEEK_SET) >= 0;
}

bool dos_open_read(DosReader& reader, const char* dos_path) {
  const std::string path = host_path(dos_path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  if (!dos_reader_start(reader, fd, dos_path)) {
    ::close(fd);
    errno = ENOMEM;
    return false;
  }
  reader.device = st.st_dev;
  reader.inode = st.st_ino;
  return true;
}

void dos_close(DosReader& reader) {
  if (reader.fd >= 0) ::close(reader.fd);
  reader.fd = -1;
}
