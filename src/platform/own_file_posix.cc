#include "platform/own_file.h"

#include <cerrno>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/dos_writer.h"
#include "platform/host_entry.h"
#include "platform/system_file.h"

namespace {

constexpr int kOpenAttempts = 8;

// O_NOFOLLOW refuses a link as the last part of the name; O_NONBLOCK keeps a FIFO from blocking
// the open before it is known to be one.
constexpr int kNoLinks = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

OwnFile refusal_of_open(int error) {
  if (error == ELOOP) return OwnFile::link;
  if (error == EISDIR || error == ENXIO) return OwnFile::not_a_file;
  errno = error;
  return OwnFile::failed;
}

// What the open file is, as the refusals tell it.
OwnFile judge(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return OwnFile::not_a_file;
  if (st.st_uid != ::geteuid()) return OwnFile::not_owned;
  if (st.st_nlink > 1) return OwnFile::other_names;
  return OwnFile::opened;
}

OwnFile drop(int fd, OwnFile result) {
  const int why = errno;
  ::close(fd);
  errno = why;
  return result;
}

// Whether the locked file is still the one its name gives (a run that finished removed it while
// this one waited for its lock, or put another in its place).
bool still_named(const std::string& host, const struct stat& held) {
  struct stat named {};
  return held.st_nlink > 0 && ::lstat(host.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

OwnFile lock(int fd, bool wait) {
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK && !wait) return OwnFile::busy;
    if (errno != EINTR) return OwnFile::failed;
    if (stop_signal() != 0) return OwnFile::stopped;
  }
  return OwnFile::opened;
}

}  // namespace

OwnFile own_file_open(DosWriter& w, const char* dos_path, OwnOpen how) {
  const std::string host = host_path(dos_path);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Made here (O_EXCL tells), it goes again when it cannot be locked: nothing is left behind.
    bool made = false;
    int fd = ::open(host.c_str(), O_RDWR | O_APPEND | kNoLinks);
    if (fd < 0 && errno == ENOENT && !how.make) return OwnFile::absent;
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(host.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | kNoLinks, 0600);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return refusal_of_open(errno);
    struct stat held {};
    if (::fstat(fd, &held) != 0) return drop(fd, OwnFile::failed);
    OwnFile judged = judge(held);
    if (judged != OwnFile::opened) return drop(fd, judged);
    const OwnFile locked = lock(fd, how.wait);
    if (locked != OwnFile::opened) {
      const int why = errno;
      if (made) (void)::unlink(host.c_str());
      errno = why;
      return drop(fd, locked);
    }
    if (::fstat(fd, &held) != 0) return drop(fd, OwnFile::failed);
    if (!still_named(host, held)) {
      ::close(fd);
      continue;
    }
    judged = judge(held);
    if (judged != OwnFile::opened) return drop(fd, judged);
    (void)::fcntl(fd, F_SETFL, O_RDWR | O_APPEND);
    w = DosWriter{};
    w.fd = fd;
    w.host = host;
    w.created = held.st_size == 0;
    w.size_before = held.st_size;
    w.device = held.st_dev;
    w.inode = held.st_ino;
    return OwnFile::opened;
  }
  errno = EAGAIN;
  return OwnFile::failed;
}

OwnFile own_file_read(const char* dos_path, std::size_t bound, std::string& text,
                      std::int64_t& size) {
  text.clear();
  size = 0;
  const int fd = ::open(host_path(dos_path).c_str(), O_RDONLY | kNoLinks);
  if (fd < 0) return refusal_of_open(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return drop(fd, OwnFile::failed);
  const OwnFile judged = judge(st);
  if (judged != OwnFile::opened) return drop(fd, judged);
  size = st.st_size;
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > bound) {
    return drop(fd, OwnFile::too_large);
  }
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < text.size()) {
    const long long got = file_read(fd, text.data() + have, text.size() - have);
    if (got < 0) return drop(fd, OwnFile::failed);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  text.resize(have);
  ::close(fd);
  return OwnFile::opened;
}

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

OwnRead own_file_load(const char* dos_path, std::size_t limit, std::string& bytes) {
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

namespace {

// The name of the new file that an update holds while it reads and makes its bytes.
const char* g_update_in_hand = nullptr;

struct UpdateInHand {
  explicit UpdateInHand(const std::string& fresh) { g_update_in_hand = fresh.c_str(); }
  ~UpdateInHand() { g_update_in_hand = nullptr; }
};

}  // namespace

void own_file_abandon_update() {
  if (g_update_in_hand != nullptr) (void)::unlink(g_update_in_hand);
}

bool own_file_update(const char* dos_path, std::size_t limit, const OwnUpdate& make) {
  const std::string host = host_path(dos_path);
  // The new file has one name, and a run holds it locked from its opening to its rename: two
  // runs that update the file at once take turns, never writing into each other's, and the
  // second reads the file only once the first has renamed its bytes over it. What a stopped run
  // left under the name is taken up by the next. A link or anything else than a plain file of
  // this user planted at the name is taken away (its name, never its target).
  const std::string fresh = host + ".new";
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | kNoLinks, 0666);
    if (fd < 0) {
      if ((errno == ELOOP || errno == ENXIO) && ::unlink(fresh.c_str()) == 0) continue;
      return false;
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      (void)drop(fd, OwnFile::failed);
      return false;
    }
    if (judge(held) != OwnFile::opened) {
      ::close(fd);
      if (::unlink(fresh.c_str()) != 0) return false;
      continue;
    }
    if (lock(fd, true) != OwnFile::opened) {
      (void)drop(fd, OwnFile::failed);
      return false;
    }
    // Renamed by the run it waited for, it is that run's file now, under the old name.
    if (::fstat(fd, &held) != 0 || !still_named(fresh, held)) {
      ::close(fd);
      continue;
    }
    bool written = false;
    int why = 0;
    {
      const UpdateInHand in_hand(fresh);
      std::string current;
      const OwnRead read = own_file_load(dos_path, limit, current);
      const std::string bytes = make(read, current);
      written = ::ftruncate(fd, 0) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0 &&
                ::rename(fresh.c_str(), host.c_str()) == 0;
      why = errno;
      if (!written) (void)::unlink(fresh.c_str());
    }
    ::close(fd);
    if (!written) {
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
  errno = EAGAIN;
  return false;
}

bool own_file_set_aside(const char* dos_path, const char* aside) {
  return ::rename(host_path(dos_path).c_str(), host_path(aside).c_str()) == 0;
}
