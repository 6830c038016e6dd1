#include "platform/dos_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/system_file.h"

namespace {

constexpr int kOpenAttempts = 8;

void lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

std::string parent_directory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The opened file as the writer keeps it; `held` is its status under the lock.
void start(DosWriter& w, int fd, std::string host, bool created, const struct stat& held) {
  w = DosWriter{};
  w.fd = fd;
  w.host = std::move(host);
  w.created = created;
  w.size_before = created ? 0 : held.st_size;
  w.device = held.st_dev;
  w.inode = held.st_ino;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the last byte of a non-empty file is something else than a line feed. A file that
// cannot be read back is taken to end its line.
bool ends_open_line(int fd, std::int64_t size) {
  char last = '\n';
  return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

// Takes our bytes back from a file whose lock we gave up with its closing: only when it is still
// the same file and nothing stands behind them.
void take_back_closed(const DosWriter& w) {
  const int fd = ::open(w.host.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  lock(fd);
  struct stat now {}, named {};
  if (::fstat(fd, &now) == 0 && ::stat(w.host.c_str(), &named) == 0 && same_file(now, named) &&
      now.st_dev == w.device && now.st_ino == w.inode &&
      now.st_size == w.size_before + w.written) {
    if (w.created) {
      ::unlink(w.host.c_str());
    } else {
      (void)!::ftruncate(fd, w.size_before);
    }
  }
  ::close(fd);
}

// Opens an existing file for appending, and for reading where allowed, to see its last byte; a
// file we may only write is appended blind.
int open_existing(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

void start_created(DosWriter& w, int fd, std::string host) {
  struct stat held {};
  (void)::fstat(fd, &held);
  start(w, fd, std::move(host), true, held);
}

// The file is made without a name, locked, and then linked under its name, which fails when the
// name exists: nobody can open it between its creation and our lock.
OpenResult create_anonymous(DosWriter& w, const std::string& host) {
  const int fd = ::open(parent_directory(host).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return OpenResult::failed;
  lock(fd);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    start_created(w, fd, host);
    return OpenResult::opened;
  }
  const int why = errno;
  ::close(fd);
  errno = why;
  return why == EEXIST ? OpenResult::exists : OpenResult::failed;
}

// Why an existing file could not be opened: read-only by its owner bit, or another failure.
OpenResult refused(const std::string& host) {
  const int why = errno;
  struct stat st {};
  if (why == EACCES && ::stat(host.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
    return OpenResult::read_only;
  }
  errno = why;
  return OpenResult::failed;
}

}  // namespace

long long file_write(FileHandle file, const char* from, std::size_t size) {
  ssize_t n;
  do {
    n = ::write(static_cast<int>(file), from, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

namespace {

// Open, lock, then look: the size to roll back to and the owner's write bit are read under the
// lock, and a file that a run took back (removed) while we waited has no links left.
OpenResult append_to(DosWriter& w, std::string host) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int fd = open_existing(host);
    if (fd < 0) return errno == ENOENT ? OpenResult::absent : refused(host);
    lock(fd);
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      ::close(fd);
      return OpenResult::failed;
    }
    if (!(held.st_mode & S_IWUSR)) {
      ::close(fd);
      return OpenResult::read_only;
    }
    if (held.st_nlink > 0) {
      start(w, fd, std::move(host), false, held);
      const KnownEnd& known = known_end(w.device, w.inode);
      if (known.device == w.device && known.inode == w.inode && known.size == held.st_size) {
        w.ends_open_line = known.open_line;
      } else {
        w.ends_open_line = S_ISREG(held.st_mode) && ends_open_line(fd, held.st_size);
      }
      return OpenResult::opened;
    }
    ::close(fd);
  }
  return OpenResult::absent;
}

OpenResult create(DosWriter& w, const std::string& host) {
  const OpenResult anonymous = create_anonymous(w, host);
  if (anonymous != OpenResult::failed || errno == ENOENT || errno == ENOTDIR) {
    if (anonymous == OpenResult::opened) note_host_entry_made(host);
    return anonymous;
  }
  // File systems without unnamed files: create by name, then lock.
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? OpenResult::exists : OpenResult::failed;
  lock(fd);
  start_created(w, fd, host);
  note_host_entry_made(host);
  return OpenResult::opened;
}

}  // namespace

OpenResult dos_open_append(DosWriter& w, const char* dos_path) {
  return append_to(w, host_path(dos_path));
}

OpenResult dos_create_new(DosWriter& w, const char* dos_path) { return create(w, host_path(dos_path)); }

// The name as spelled first: an existing destination costs no lookup. When it is missing, the
// lookup in any case tells where it is, or where to create it.
OpenResult dos_open_destination(DosWriter& w, const char* dos_path) {
  const std::string spelled = host_path_as_spelled(dos_path);
  OpenResult result = append_to(w, spelled);
  if (result != OpenResult::absent) return result;
  const std::string host = host_path(dos_path);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (host != spelled || attempt > 0) {
      result = append_to(w, host);
      if (result != OpenResult::absent) return result;
    }
    result = create(w, host);
    if (result != OpenResult::exists) return result;  // else another run made it: append to it
  }
  return OpenResult::failed;
}

bool dos_set_file_time(DosWriter& w, std::uint16_t date, std::uint16_t time) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {unpack_dos_time(date, time), 0}};
  return ::futimens(w.fd, times) == 0;
}

bool dos_close_writer(DosWriter& w) {
  const bool flushed = dos_flush(w);
  if (flushed && w.written > 0) {
    // Recorded while the lock is held: nobody has written behind us.
    known_end(w.device, w.inode) = {w.device, w.inode, w.size_before + w.written, w.last_byte != '\n'};
  }
  const bool closed = ::close(w.fd) == 0;
  if (flushed && !closed) {
    w.error = errno;
    known_end(w.device, w.inode) = KnownEnd{};
  }
  w.fd = -1;
  return flushed && closed;
}

void dos_discard(DosWriter& w) {
  w.used = 0;
  if (w.fd < 0) {
    take_back_closed(w);
    return;
  }
  // Still under our lock: nobody has written behind us.
  if (w.created) {
    ::unlink(w.host.c_str());
  } else {
    // A device cannot be truncated; nothing of the mail reached one that failed anyway.
    (void)!::ftruncate(w.fd, w.size_before);
  }
  ::close(w.fd);
  w.fd = -1;
}
