#include "platform/dos_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/host_entry.h"
#include "platform/open_destinations.h"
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

namespace {

enum class Take { taken, busy, unsupported, stopped, again };

// EINTR while waiting goes on waiting, unless the run is to stop.
Take interrupted_or(Take busy_or_unsupported) {
  if (errno != EINTR) return busy_or_unsupported;
  return stop_signal() != 0 ? Take::stopped : Take::again;
}

Take take_flock(int fd, bool wait) {
  if (wait && stop_signal() != 0) return Take::stopped;
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return Take::taken;
    const Take why = interrupted_or(errno == EWOULDBLOCK ? Take::busy : Take::unsupported);
    if (why != Take::again) return why;
  }
}

Take take_record(int fd, bool wait) {
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  if (wait && stop_signal() != 0) return Take::stopped;
  for (;;) {
    if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &whole) == 0) return Take::taken;
    const bool busy = errno == EAGAIN || errno == EACCES;
    const Take why = interrupted_or(busy ? Take::busy : Take::unsupported);
    if (why != Take::again) return why;
  }
}

void give_up_record(int fd) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  ::fcntl(fd, F_SETLK, &whole);
}

// Takes the kinds of lock that the reader uses; nothing is held unless all are.
InputLock take_input_lock(DosReader& r, bool wait) {
  if (r.shares_flock) {
    const Take got = take_flock(r.fd, wait);
    if (got == Take::stopped) return InputLock::stopped;
    if (got == Take::busy) return InputLock::busy;
  }
  if (r.shares_record) {
    const Take got = take_record(r.fd, wait);
    if (got == Take::stopped || got == Take::busy) {
      if (r.shares_flock) ::flock(r.fd, LOCK_UN);
      return got == Take::stopped ? InputLock::stopped : InputLock::busy;
    }
  }
  r.locked = r.shares_flock || r.shares_record;
  return InputLock::held;
}

}  // namespace

InputLock dos_lock_input(DosReader& r) {
  // Waited for only with no destination kept open (see open_destinations.h).
  Take flocked = take_flock(r.fd, false);
  if (flocked == Take::busy) {
    (void)dos_close_open_destinations();  // a failed closing is reported by the writer
    flocked = take_flock(r.fd, true);
  }
  if (flocked == Take::stopped) return InputLock::stopped;
  r.shares_flock = flocked == Take::taken;
  Take recorded = take_record(r.fd, false);
  if (recorded == Take::busy) {
    (void)dos_close_open_destinations();
    recorded = take_record(r.fd, true);
  }
  if (recorded == Take::stopped) {
    if (r.shares_flock) ::flock(r.fd, LOCK_UN);
    return InputLock::stopped;
  }
  r.shares_record = recorded == Take::taken;
  r.locked = r.shares_flock || r.shares_record;
  return InputLock::held;
}

bool dos_unlock_input(DosReader& r) {
  if (!r.locked) return false;
  if (r.shares_flock) ::flock(r.fd, LOCK_UN);
  if (r.shares_record) give_up_record(r.fd);
  r.locked = false;
  return true;
}

InputLock dos_relock_input(DosReader& r, bool wait) {
  const InputLock got = take_input_lock(r, wait);
  // While the lock was given up, a program may have appended mails behind the end found before.
  if (got == InputLock::held && !r.read_failed) r.at_end_of_file = false;
  return got;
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
