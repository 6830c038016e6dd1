#include "platform/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"

namespace {

std::string path_of(const OwnFolder& folder, std::string_view name) {
  return folder.host + host_name(name);
}

// Removes a file, keeping the errno that made us remove it.
void remove_keeping_errno(const std::string& path) {
  const int why = errno;
  (void)::unlink(path.c_str());
  errno = why;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool own_folder(const char* dos_path, OwnFolder& folder) {
  std::string host = host_path(dos_path);
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (host.empty() || host.back() != '/') host.push_back('/');
  folder.host = std::move(host);
  return true;
}

OwnResult own_create(const OwnFolder& folder, std::string_view name, OwnWriting& writing) {
  writing.host = path_of(folder, name);
  // O_EXCL with O_CREAT never follows a link at the name: a planted one is "exists".
  const int fd =
      ::open(writing.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? OwnResult::exists : OwnResult::failed;
  writing.file = fd;
  return OwnResult::done;
}

bool own_append(OwnWriting& writing, std::string_view bytes) {
  return write_all(static_cast<int>(writing.file), bytes);
}

OwnResult own_finish(OwnWriting& writing, std::int64_t seconds) {
  const int fd = static_cast<int>(writing.file);
  writing.file = kNoFile;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  bool whole = ::futimens(fd, times) == 0;
  if (!whole) {
    const int why = errno;
    ::close(fd);
    errno = why;
  } else if (::close(fd) != 0) {
    whole = false;
  }
  if (!whole) {
    remove_keeping_errno(writing.host);
    return OwnResult::failed;
  }
  return OwnResult::done;
}

void own_abandon(OwnWriting& writing) {
  if (writing.file == kNoFile) return;
  const int why = errno;
  ::close(static_cast<int>(writing.file));
  writing.file = kNoFile;
  (void)::unlink(writing.host.c_str());
  errno = why;
}

OwnResult own_move(const OwnFolder& from, std::string_view name, const OwnFolder& to,
                   std::string_view to_name) {
  const std::string source = path_of(from, name);
  const std::string target = path_of(to, to_name);
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0) {
    return OwnResult::done;
  }
  if (errno == EEXIST) return OwnResult::exists;
  if (errno != EINVAL && errno != ENOSYS) return OwnResult::failed;
  // A file system without the no-replace rename: a hard link cannot replace a file either.
  if (::link(source.c_str(), target.c_str()) != 0) {
    return errno == EEXIST ? OwnResult::exists : OwnResult::failed;
  }
  return ::unlink(source.c_str()) == 0 ? OwnResult::done : OwnResult::failed;
}

OwnResult own_open_existing(const OwnFolder& folder, std::string_view name, OwnReading& reading) {
  const int fd = ::open(path_of(folder, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? OwnResult::absent : OwnResult::failed;
  struct stat st {};
  const bool failed = ::fstat(fd, &st) != 0;
  if (failed || !S_ISREG(st.st_mode)) {
    const int why = errno;
    ::close(fd);
    errno = why;
    return failed ? OwnResult::failed : OwnResult::differs;
  }
  reading.file = fd;
  return OwnResult::done;
}

long long own_read(OwnReading& reading, char* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(reading.file), into, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void own_close(OwnReading& reading) {
  if (reading.file == kNoFile) return;
  const int why = errno;
  ::close(static_cast<int>(reading.file));
  reading.file = kNoFile;
  errno = why;
}

OwnResult own_remove(const OwnFolder& folder, std::string_view name) {
  if (::unlink(path_of(folder, name).c_str()) == 0) return OwnResult::done;
  return errno == ENOENT ? OwnResult::absent : OwnResult::failed;
}

namespace {

// Removes the entries of a directory, and those of the directories in it while depth lasts.
bool remove_entries(const std::string& dir, int depth) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  bool all = true;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      all = false;
    } else if (S_ISDIR(st.st_mode)) {
      all = depth > 0 && remove_entries(path + '/', depth - 1) && ::rmdir(path.c_str()) == 0 && all;
    } else {
      all = ::unlink(path.c_str()) == 0 && all;
    }
  }
  ::closedir(listing);
  return all;
}

}  // namespace

bool own_remove_folder(const OwnFolder& folder) {
  return remove_entries(folder.host, 1) && ::rmdir(folder.host.c_str()) == 0;
}
