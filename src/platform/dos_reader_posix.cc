#include "platform/dos_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/host_entry.h"
#include "platform/kept_files.h"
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

const char* first_ctrl_z_read(const char* bytes, std::size_t size) {
  return static_cast<const char*>(std::memchr(bytes, 0x1A, size));
}

namespace {

enum class Take { taken, busy, unsupported, stopped, again };

// EINTR while waiting goes on waiting, unless the run is to stop.
Take interrupted_or(Take busy_or_unsupported) {
  if (errno != EINTR) return busy_or_unsupported;
  return stop_signal() != 0 ? Take::stopped : Take::again;
}

Take take_flock(int fd, bool exclusive, bool wait) {
  if (wait && stop_signal() != 0) return Take::stopped;
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB)) == 0) return Take::taken;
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

enum class Kind { none, flock, record };

// The flock() lock of a run that sorts the file is exclusive: its claim on the file.
Take take_kind(const DosReader& r, Kind kind, bool wait) {
  const int fd = static_cast<int>(r.fd);
  return kind == Kind::flock ? take_flock(fd, r.claim, wait) : take_record(fd, wait);
}

void give_up(int fd, Kind kind) {
  if (kind == Kind::flock) ::flock(fd, LOCK_UN);
  if (kind == Kind::record) give_up_record(fd);
}

// Takes the kind without waiting unless it is the one already held (taken by a wait); a kind
// the file system cannot give is dropped from the reader's kinds. The kind that is busy, or
// none.
Kind try_kind(DosReader& r, Kind kind, bool& in_use, Kind held, Take& result) {
  result = Take::taken;
  if (!in_use || held == kind) return Kind::none;
  result = take_kind(r, kind, false);
  if (result == Take::unsupported) in_use = false;
  return result == Take::busy ? kind : Kind::none;
}

// Takes both kinds of lock that the reader uses; nothing is held unless all are. A program
// that locks a mailbox with one kind and then the other holds the first while it waits for the
// second, so this run never waits for one kind while it holds the other: when a kind is busy,
// whatever is held is given up, the busy kind is waited for alone, and the other is then tried
// without waiting; round and round until both are held at once. Every wait is made with no
// destination kept open either (see kept_files.h).
InputLock take_input_lock(DosReader& r, bool wait) {
  Kind held = Kind::none;  // the kind that the last wait took
  for (;;) {
    Take got = Take::taken;
    Kind busy = try_kind(r, Kind::flock, r.shares_flock, held, got);
    if (busy == Kind::none && got != Take::stopped) {
      Take second = Take::taken;
      busy = try_kind(r, Kind::record, r.shares_record, held, second);
      if (second == Take::stopped) got = Take::stopped;
      if (busy == Kind::none && got != Take::stopped) {
        r.locked = r.shares_flock || r.shares_record;
        return InputLock::held;
      }
    }
    // Nothing is kept while the busy kind is waited for.
    if (r.shares_flock) give_up(r.fd, Kind::flock);
    if (r.shares_record) give_up(r.fd, Kind::record);
    held = Kind::none;
    if (got == Take::stopped) return InputLock::stopped;
    if (!wait) return InputLock::busy;
    close_kept_files();  // a failed closing is reported by the keeper
    const Take waited = take_kind(r, busy, true);
    if (waited == Take::stopped) return InputLock::stopped;
    if (waited == Take::unsupported) {
      (busy == Kind::flock ? r.shares_flock : r.shares_record) = false;
    } else if (waited == Take::taken) {
      held = busy;
    }
  }
}

}  // namespace

InputLock dos_lock_input(DosReader& r) {
  // Each kind is used until the file system says it cannot give it.
  r.shares_flock = true;
  r.shares_record = true;
  return take_input_lock(r, true);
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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The destinations kept open make room for the next input.
  while (fd < 0 && out_of_descriptors(errno) && close_least_used_kept_file()) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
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

std::int64_t dos_file_size(const DosReader& reader) {
  struct stat st {};
  if (::fstat(reader.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}
