/*
 * Keeps scratch bytes in a file that has no name once creation returns, so the system frees its
 * space when the last descriptor closes. Writer and readers hold duplicates of one descriptor and
 * therefore share a single file position. Appending stays correct because O_APPEND sends each
 * write to the end wherever a reader has moved that position.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/dos_writer.h"
#include "platform/system_file.h"

namespace {

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

}  // namespace

bool scratch_create(DosWriter& w) {
  const std::string dir = temporary_directory();
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: made by name, and the name taken away at once.
    std::string name = dir + "/mailsift-XXXXXX";
    fd = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    (void)::unlink(name.c_str());
  }
  w = DosWriter{};
  w.fd = fd;
  w.created = true;
  return true;
}

bool scratch_open_read(DosReader& reader, const DosWriter& scratch, const char* dos_path) {
  // The duplicate gives the reader its own descriptor to close, while the lseek below also moves
  // the position that the writer's descriptor sees.
  const int fd = ::fcntl(static_cast<int>(scratch.fd), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::lseek(fd, 0, SEEK_SET) != 0 || !dos_reader_start(reader, fd, dos_path)) {
    // Kept aside because close may overwrite errno.
    const int why = errno == 0 ? ENOMEM : errno;
    ::close(fd);
    errno = why;
    return false;
  }
  return true;
}

bool scratch_copy_file(DosWriter& scratch, const char* dos_path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int fd = ::open(host_path(dos_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::array<char, 64 * 1024> chunk;
  bool copied = true;
  for (;;) {
    const long long got = file_read(fd, chunk.data(), chunk.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    dos_write_stored_now(scratch, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  return copied && scratch.error == 0;
}
