#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos_path.h"

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// The directory of a host path, to put its new entry on disk.
std::string directory_of(const std::string& host) {
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

}  // namespace

OwnRead own_file_read(const char* dos_path, std::size_t limit, std::string& bytes) {
  bytes.clear();
  const std::string host = host_path(dos_path);
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return OwnRead::absent;
    return errno == ELOOP ? OwnRead::not_a_file : OwnRead::failed;
  }
  struct stat st {};
  OwnRead result = OwnRead::read;
  if (::fstat(fd, &st) != 0) {
    result = OwnRead::failed;
  } else if (!S_ISREG(st.st_mode)) {
    result = OwnRead::not_a_file;
  } else if (static_cast<unsigned long long>(st.st_size) > limit) {
    result = OwnRead::too_large;
  } else {
    // One byte more than the bound is asked for: a file that grew meanwhile is too large too.
    bytes.resize(limit + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = OwnRead::failed;
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    if (result == OwnRead::read && have > limit) result = OwnRead::too_large;
  }
  const int why = errno;
  ::close(fd);
  errno = why;
  if (result != OwnRead::read) bytes.clear();
  return result;
}

bool own_file_replace(const char* dos_path, std::string_view bytes) {
  const std::string host = host_path(dos_path);
  const std::string fresh = host + ".new";
  // A new name of our own: O_EXCL makes it or fails, and never opens what a link points to. One
  // that a stopped run left is taken away first (unlink removes a link, not its target).
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && ::unlink(fresh.c_str()) == 0) {
    fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  }
  if (fd < 0) return false;
  bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  int why = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    why = errno;
  }
  if (!written || ::rename(fresh.c_str(), host.c_str()) != 0) {
    if (written) why = errno;
    ::unlink(fresh.c_str());
    errno = why;
    return false;
  }
  // The rename on disk too; a directory that cannot be opened for it is no reason to fail.
  const int directory = ::open(directory_of(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    (void)::fsync(directory);
    ::close(directory);
  }
  return true;
}

bool own_file_set_aside(const char* dos_path, const char* aside) {
  return ::rename(host_path(dos_path).c_str(), host_path(aside).c_str()) == 0;
}
