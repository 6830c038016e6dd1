#include "platform/dos_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_path.h"
#include "platform/dos_reader.h"
#include "platform/host_entry.h"
#include "platform/kept_files.h"
#include "platform/system_file.h"
#include "platform/writer_take_back.h"

namespace {

enum class LockResult { locked, failed, stopped, is_input };

constexpr int kOpenAttempts = 8;

// Every wait for a lock happens while this run holds no other lock that could close a circle
// of runs waiting for each other. A run holds its input's lock (from the input's opening to its
// closing) and the exclusive locks of the destinations it keeps open (kept_files.h);
// before it waits for a destination or an input, it closes every destination it keeps.
// A run that sorts its input keeps the input's lock, its claim on it, while it waits for a
// destination that a flock() lock alone holds: a destination writer's, run or program, which
// goes on and lets it go. Were the claim let go there, another run could claim the input and
// sort it from its start, and every mail would be written twice.
// A destination that some process also holds an fcntl() lock on may be the input of another
// run (run A reads X and writes Y while run B reads Y and writes X): a sorting run holds both
// kinds on its input, from before it looks at a destination until it is done with the input. So
// of two runs that wait for each other's input, the later to look sees the other's fcntl() lock:
// it waits with its input's lock given up, takes it back without waiting, and when that would
// wait, lets the destination go, waits for the input instead, and all starts over. Letting the
// input go between two reads is sound for the reading: a program that appends under its lock
// appends whole mails, and what was read before stays as it was.
bool claim_kept_while_waiting(int fd, const DosReader* input) {
  if (input == nullptr || !input->claim || !input->locked || !input->shares_flock ||
      !input->shares_record) {
    return false;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
}

LockResult lock_destination(int fd, DosReader* input) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::locked;
    if (errno == EINTR) {
      if (stop_signal() != 0) return LockResult::stopped;
      continue;
    }
    if (errno != EWOULDBLOCK) return LockResult::failed;
    // The input itself is busy by our own shared lock: it is never waited for.
    struct stat st {};
    if (input != nullptr && ::fstat(fd, &st) == 0 && st.st_dev == input->device &&
        st.st_ino == input->inode) {
      return LockResult::is_input;
    }
    if (stop_signal() != 0) return LockResult::stopped;
    close_kept_files();  // a failed closing is reported by the keeper
    const bool keep_claim = claim_kept_while_waiting(fd, input);
    const bool input_let_go = !keep_claim && input != nullptr && dos_unlock_input(*input);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return LockResult::failed;
      if (stop_signal() != 0) return LockResult::stopped;
    }
    if (!input_let_go || dos_relock_input(*input, false) == InputLock::held) return LockResult::locked;
    ::flock(fd, LOCK_UN);
    if (dos_relock_input(*input, true) == InputLock::stopped) return LockResult::stopped;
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
  w.is_device = S_ISCHR(held.st_mode);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file locked through fd is still the one its path names: a run that took its mail
// back may have removed it while we waited, or put a new file in its place.
bool still_named(int fd, const std::string& host, struct stat& held) {
  struct stat named {};
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(host.c_str(), &named) == 0 &&
         same_file(held, named);
}

// How the file ended when this run left it, else where its text ends (writer_learn_text_end).
bool learn_end(DosWriter& w, const struct stat& held) {
  const KnownEnd& known = known_end(w.device, w.inode);
  if (known.device == w.device && known.inode == w.inode && known.size == held.st_size) {
    w.ends_open_line = known.open_line;
    return true;
  }
  return !S_ISREG(held.st_mode) || writer_learn_text_end(w, held.st_size);
}

// A file opened whose end could not be learnt: closed again, `failed` with the errno of why.
OpenResult unlearned(DosWriter& w) {
  const int why = errno;
  ::close(w.fd);
  w = DosWriter{};
  errno = why;
  return OpenResult::failed;
}

// Carries out what taking the mail back does to a file we hold locked (writer_take_back.h).
std::int64_t take_back(const DosWriter& w, int fd, const TakeBack& answer) {
  switch (answer.act) {
    case TakeBackAct::leave:
      return answer.left;
    case TakeBackAct::remove:
      return ::unlink(w.host.c_str()) == 0 ? -1 : answer.left;
    case TakeBackAct::truncate:
      if (::ftruncate(fd, answer.size) != 0) return answer.left;
      (void)writer_put_back_end_marks(w, fd);  // the mail is gone either way
      return -1;
  }
  return answer.left;
}

// Takes our bytes back from a file whose lock we gave up with its closing: opened again by its
// name, looked at and locked. Another run that opened it meanwhile and waits for its lock finds
// it unlinked once it has the lock, and makes it anew.
std::int64_t take_back_closed(const DosWriter& w, DosReader* input) {
  TakeBackFacts facts = take_back_facts(w, false);
  if (takes_back_nothing(facts)) return -1;
  int fd = ::open(w.host.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && out_of_descriptors(errno) && close_least_used_kept_file()) {
    fd = ::open(w.host.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    facts.found = errno == ENOENT ? FileFound::gone : FileFound::unreachable;
    return decide_take_back(facts).left;
  }
  struct stat now {};
  facts.found = FileFound::gone;
  if (::fstat(fd, &now) == 0 && now.st_dev == w.device && now.st_ino == w.inode) {
    if (lock_destination(fd, input) != LockResult::locked) {
      facts.found = FileFound::unreachable;
    } else if (still_named(fd, w.host, now) && now.st_dev == w.device && now.st_ino == w.inode) {
      facts.found = FileFound::ours;
      facts.size_now = now.st_size;
    }
  }
  const std::int64_t left = take_back(w, fd, decide_take_back(facts));
  ::close(fd);
  return left;
}

// The kinds of file a mail may go into: a file, or a device such as /dev/null. A FIFO would
// hand the mail to whoever reads it (or block the run), a socket or directory cannot hold one.
bool takes_mail(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode); }

// Opens an existing file for appending and reading (its last byte is looked at), without
// blocking on a FIFO; a device blocks again once it is known to be one (see takes_mail).
int open_existing(const std::string& host) {
  return ::open(host.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK);
}

void start_created(DosWriter& w, int fd, std::string host) {
  struct stat held {};
  (void)::fstat(fd, &held);
  start(w, fd, std::move(host), true, held);
}

// Links an unnamed file under its name, which fails when the name exists: by its descriptor
// alone, which Linux allows the process that made the file (since 6.10; before, only with a
// capability), else through /proc, which costs a walk of /proc's entries for every file made.
bool link_unnamed(int fd, const std::string& host) {
  if (::linkat(fd, "", AT_FDCWD, host.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // The directory was there a moment ago: what is missing is /proc, most likely; the creation
  // by name says what is really wrong.
  if (errno == ENOENT) errno = EOPNOTSUPP;
  return false;
}

// The file is made without a name, locked, and then linked under its name: nobody can open it
// between its creation and our lock. `failed` with EOPNOTSUPP (or another errno than ENOENT
// and ENOTDIR) where the file system or the process cannot do it.
OpenResult create_anonymous(DosWriter& w, const std::string& host) {
  const int fd = ::open(parent_directory(host).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return OpenResult::failed;
  if (::flock(fd, LOCK_EX) != 0) {
    const int why = errno;
    ::close(fd);
    errno = why;
    return OpenResult::lock_failed;
  }
  // Copied before the file has its name: from then on, nothing is allocated until the writer
  // holds the file, which is taken back with it should memory run out.
  std::string name = host;
  if (link_unnamed(fd, host)) {
    start_created(w, fd, std::move(name));
    return OpenResult::opened;
  }
  const int why = errno;
  ::close(fd);
  errno = why;
  return why == EEXIST ? OpenResult::exists : OpenResult::failed;
}

// The permission bits that a file made by name has until its creator holds its lock: no run
// writes into it before its creator (which would make the creator append behind a delimiter
// line, and the file begin with an empty mail). A file with these bits is read-only, so a run
// that meets one that nobody is creating refuses it as it would anyway.
bool being_created(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0 && st.st_size == 0;
}

constexpr int kCreatorWaits = 2000;  // 1 ms each

// Waits a moment for the creator of a file to take its lock; false when that took too long.
bool wait_for_creator(int& waits) {
  if (++waits > kCreatorWaits) return false;
  const struct timespec moment = {0, 1000 * 1000};
  ::nanosleep(&moment, nullptr);
  return true;
}

// The permission bits of a new file, as open(2) would give them.
mode_t creation_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Without unnamed files: created by name, in append mode, with no permission bits until it is
// locked (see being_created), and locked before anything is written. On a file system that
// keeps no permission bits another run may still write into it first; what it wrote is then
// appended to like any existing file's content. `absent` asks the caller to try again.
OpenResult create_named(DosWriter& w, const std::string& host, DosReader* input) {
  std::string name = host;  // (see create_anonymous)
  const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0);
  if (fd < 0) return errno == EEXIST ? OpenResult::exists : OpenResult::failed;
  const LockResult locked = lock_destination(fd, input);
  struct stat held {};
  if (locked != LockResult::locked || !still_named(fd, host, held)) {
    const int why = errno;
    // Nothing was written: the empty file goes again (a run that waits for it makes it anew).
    if (locked != LockResult::locked && still_named(fd, host, held)) (void)::unlink(host.c_str());
    ::close(fd);
    errno = why;
    if (locked == LockResult::stopped) return OpenResult::stopped;
    return locked == LockResult::failed ? OpenResult::lock_failed : OpenResult::absent;
  }
  if ((held.st_mode & 07777) == 0 && ::fchmod(fd, creation_mode()) != 0) {
    const int why = errno;
    (void)::unlink(host.c_str());
    ::close(fd);
    errno = why;
    return OpenResult::failed;
  }
  start(w, fd, std::move(name), held.st_size == 0, held);
  if (!w.created && !learn_end(w, held)) return unlearned(w);
  note_host_entry_made(host);
  return OpenResult::opened;
}

// Why an existing file could not be opened for reading and appending: read-only by its owner
// bit, writable but not readable (its last byte cannot be seen, and a mail appended blind could
// stick to a torn last line), or another failure.
OpenResult refused(const std::string& host) {
  const int why = errno;
  struct stat st {};
  if (why == EACCES && ::stat(host.c_str(), &st) == 0) {
    if (!(st.st_mode & S_IWUSR)) return OpenResult::read_only;
    const int probe = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (probe >= 0) {
      ::close(probe);
      return OpenResult::write_only;
    }
  }
  errno = why;
  return OpenResult::failed;
}

bool is_input(const struct stat& st, const DosReader* input) {
  return input != nullptr && st.st_dev == input->device && st.st_ino == input->inode;
}

// Closes a descriptor that will not be used, keeping errno.
OpenResult drop(int fd, OpenResult result) {
  const int why = errno;
  ::close(fd);
  errno = why;
  return result;
}

}  // namespace

std::size_t open_files_allowed() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::size_t>(limit.rlim_cur);
}

long long file_write_gathered(FileHandle file, std::span<const std::string_view> parts) {
  std::array<struct iovec, 4> vectors{};
  const std::size_t count = parts.size() < vectors.size() ? parts.size() : vectors.size();
  for (std::size_t i = 0; i < count; ++i) {
    vectors[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
  }
  ssize_t n;
  do {
    n = ::writev(static_cast<int>(file), vectors.data(), static_cast<int>(count));
  } while (n < 0 && errno == EINTR);
  return n;
}

bool file_truncate(FileHandle file, std::int64_t size) {
  return ::ftruncate(static_cast<int>(file), size) == 0;
}

long long file_write(FileHandle file, const char* from, std::size_t size) {
  ssize_t n;
  do {
    n = ::write(static_cast<int>(file), from, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

namespace {

// Open, lock, look: the file's kind, the size to roll back to and the owner's write bit are read
// under the lock (the input itself is never waited for: see lock_destination), and a file that
// a run took back (removed) while we waited is opened anew.
OpenResult append_to(DosWriter& w, std::string host, DosReader* input) {
  int attempts = 0;
  int waits = 0;
  while (attempts < kOpenAttempts) {
    const int fd = open_existing(host);
    if (fd < 0) {
      if (errno == ENOENT) return OpenResult::absent;
      struct stat named {};
      const int why = errno;
      if (why == EACCES && ::stat(host.c_str(), &named) == 0 && being_created(named) &&
          wait_for_creator(waits)) {
        continue;
      }
      errno = why;
      return refused(host);
    }
    const LockResult locked = lock_destination(fd, input);
    if (locked == LockResult::stopped) return drop(fd, OpenResult::stopped);
    if (locked == LockResult::failed) return drop(fd, OpenResult::lock_failed);
    if (locked == LockResult::is_input) return drop(fd, OpenResult::is_input);
    struct stat held {};
    if (!still_named(fd, host, held)) {
      ::close(fd);
      ++attempts;
      continue;
    }
    if (!takes_mail(held)) {
      errno = S_ISDIR(held.st_mode) ? EISDIR : EINVAL;
      return drop(fd, OpenResult::failed);
    }
    if (is_input(held, input)) return drop(fd, OpenResult::is_input);
    if (S_ISCHR(held.st_mode)) ::fcntl(fd, F_SETFL, O_RDWR | O_APPEND);
    if (being_created(held) && wait_for_creator(waits)) {
      ::close(fd);  // its creator waits for this lock
      continue;
    }
    if (!(held.st_mode & S_IWUSR)) return drop(fd, OpenResult::read_only);
    start(w, fd, std::move(host), false, held);
    if (!learn_end(w, held)) return unlearned(w);
    return OpenResult::opened;
  }
  return OpenResult::absent;
}

OpenResult create(DosWriter& w, const std::string& host, DosReader* input) {
  const OpenResult anonymous = create_anonymous(w, host);
  if (anonymous != OpenResult::failed || errno == ENOENT || errno == ENOTDIR) {
    if (anonymous == OpenResult::opened) note_host_entry_made(host);
    return anonymous;
  }
  return create_named(w, host, input);
}

}  // namespace

OpenResult dos_open_append(DosWriter& w, const char* dos_path, DosReader* input) {
  return append_to(w, host_path(dos_path), input);
}

OpenResult dos_create_new(DosWriter& w, const char* dos_path, DosReader* input) {
  const OpenResult result = create(w, host_path(dos_path), input);
  return result == OpenResult::absent ? OpenResult::exists : result;
}

namespace {

// The name as spelled first: an existing destination costs no lookup. When it is missing, the
// lookup in any case tells where it is, or where to create it; a name the run knows to be new
// is made without the first try.
// The open as it went: a file opened or made confirms its directory as a hint for the next
// path in it.
OpenResult noted(OpenResult result, const char* dos_path, const std::string& host,
                 const std::string& spelled) {
  if (result == OpenResult::opened) note_found_directory(dos_path, host, spelled);
  return result;
}

OpenResult open_looked_up(DosWriter& w, const char* dos_path, DosReader* input) {
  const std::string spelled = host_path_as_spelled(dos_path);
  // A new file in a directory the run knows is made at once, without an open that finds it
  // missing (a path walk and a dentry made and dropped in the kernel, for each new file).
  const std::optional<std::string> known_new = host_path_known_new(dos_path, spelled);
  OpenResult result = OpenResult::absent;
  if (!known_new) {
    result = append_to(w, spelled, input);
    if (result != OpenResult::absent) return noted(result, dos_path, spelled, spelled);
  }
  const std::string host = known_new ? *known_new : host_path(dos_path, &spelled);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (host != spelled || attempt > 0) {
      result = append_to(w, host, input);
      if (result != OpenResult::absent) return noted(result, dos_path, host, spelled);
    }
    result = create(w, host, input);
    if (result != OpenResult::exists && result != OpenResult::absent) {
      return noted(result, dos_path, host, spelled);
    }
    // else another run made it, or took it back while we waited: look again
  }
  return OpenResult::failed;
}

OpenResult open_destination(DosWriter& w, const char* dos_path, DosReader* input) {
  const OpenResult result = open_looked_up(w, dos_path, input);
  // The directory of the hint may be gone, or be another now: the path is looked up anew.
  const bool not_found = result == OpenResult::failed || result == OpenResult::absent;
  if (result != OpenResult::opened && forget_found_directory(dos_path) && not_found) {
    return open_looked_up(w, dos_path, input);
  }
  return result;
}

}  // namespace

// The set of kept destinations is bounded by the descriptors the process may hold, but other
// files (an input, a directory looked through) take some too: when none is left, a kept
// destination makes room, and a run that can hold one destination at a time still sorts.
OpenResult dos_open_destination(DosWriter& w, const char* dos_path, DosReader* input) {
  for (;;) {
    const OpenResult result = open_destination(w, dos_path, input);
    if (result != OpenResult::failed || !out_of_descriptors(errno)) return result;
    if (!close_least_used_kept_file()) return result;
  }
}

bool dos_set_file_time(DosWriter& w, std::uint16_t date, std::uint16_t time) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {unpack_dos_time(date, time), 0}};
  return ::futimens(w.fd, times) == 0;
}

bool dos_close_writer(DosWriter& w) {
  const bool flushed = dos_flush(w);
  if (w.stamp) (void)dos_set_file_time(w, w.stamp_date, w.stamp_time);
  if (flushed && (w.written > 0 || w.size_before > 0)) {
    // Recorded while the lock is held: nobody has written behind us.
    const bool open_line = w.written > 0 ? w.last_byte != '\n' : w.ends_open_line;
    known_end(w.device, w.inode) = {w.device, w.inode, w.size_before + w.written, open_line};
  }
  const bool closed = ::close(w.fd) == 0;
  if (flushed && !closed) {
    w.error = errno;
    known_end(w.device, w.inode) = KnownEnd{};
  }
  w.fd = -1;
  return flushed && closed;
}

std::int64_t dos_discard(DosWriter& w, DosReader* input) {
  w.used = 0;
  if (w.fd < 0) return take_back_closed(w, input);
  // Still under our lock: no program that locks has written behind us, and a run that opened the
  // file and waits for its lock finds it unlinked once it has the lock. A file we made is removed
  // by its name, so that name must still lead to it; one we appended to is cut through our own
  // descriptor, whatever names it.
  TakeBackFacts facts = take_back_facts(w, true);
  struct stat now {};
  if (!takes_back_nothing(facts)) {
    const bool ours = ::fstat(w.fd, &now) == 0 && (!w.created || still_named(w.fd, w.host, now));
    facts.found = ours ? FileFound::ours : FileFound::unreachable;
    facts.size_now = now.st_size;
  }
  const std::int64_t left = take_back(w, w.fd, decide_take_back(facts));
  ::close(w.fd);
  w.fd = -1;
  return left;
}
