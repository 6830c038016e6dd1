/* A library that the tests put in front of the C library (LD_PRELOAD) to make the operating
 * system misbehave in ways a test cannot arrange with files and modes alone. It does nothing
 * unless told by the environment; each setting names one fault:
 *
 *   MAILSIFT_FAULT_READ_EIO_AFTER=N      read() and pread() give N bytes in all, then fail
 *                                        with EIO
 *   MAILSIFT_FAULT_WRITE_ERRNO=E         write() and writev() fail with E ...
 *   MAILSIFT_FAULT_WRITE_AFTER=N         ... once N bytes have been written (default 0)
 *   MAILSIFT_FAULT_WRITE_TIMES=N         ... N times, then writes work again (a full disk on
 *                                        which room is made meanwhile; default: for ever)
 *   MAILSIFT_FAULT_FLOCK_ERRNO=E         flock() fails with E (unlocking excepted)
 *   MAILSIFT_FAULT_FCNTL_LOCK_ERRNO=E    fcntl() record locking fails with E (unlocking excepted)
 *   MAILSIFT_FAULT_FTRUNCATE_ERRNO=E     ftruncate() fails with E
 *   MAILSIFT_FAULT_UNLINK_ERRNO=E        unlink() fails with E
 *   MAILSIFT_FAULT_OPEN_ERRNO=E          open() fails with E (a read-only file system, no
 *                                        descriptor left, ...)
 *   MAILSIFT_FAULT_CLOSE_ERRNO=E         close() closes the descriptor but fails with E, as on
 *                                        NFS when data written earlier did not reach the server
 *   MAILSIFT_FAULT_CLOSE_AFTER=N         ... for closings of matching descriptors after the
 *                                        first N (default 0)
 *   MAILSIFT_FAULT_MALLOC_AFTER=N        malloc(), calloc() and realloc() fail (ENOMEM) once N
 *                                        allocations have succeeded, and ever after: memory has
 *                                        run out for good (only in the build of this file with
 *                                        MAILSIFT_FAULT_ALLOCATIONS, mailsift_memory_faults: an
 *                                        allocator of its own stands in the way of a sanitizer's)
 *   MAILSIFT_FAULT_HEAP_LIMIT=BYTES      (in that build too) an allocation that would take the
 *                                        bytes held by malloc(), calloc() and realloc() blocks
 *                                        above BYTES fails (ENOMEM): a bound on the heap, not on
 *                                        the address space, so it does not move with the
 *                                        libraries and stacks of the machine
 *   MAILSIFT_FAULT_NO_TMPFILE=1          open() with O_TMPFILE fails with EOPNOTSUPP, as on NFS,
 *                                        CIFS or vfat
 *   MAILSIFT_FAULT_NO_PROC=1             /proc is not mounted: any path under /proc is missing
 *                                        (ENOENT) for open() and linkat()
 *   MAILSIFT_FAULT_NO_FLINK=1            linkat() of a descriptor (AT_EMPTY_PATH) fails with
 *                                        ENOENT, as before Linux 6.10 without a capability
 *   MAILSIFT_FAULT_SIGNAL_AFTER_WRITE=S  signal number S is sent to the process once, right
 *                                        after its first write() or writev() that put bytes
 *                                        (a user's Ctrl-C at that moment)
 *   MAILSIFT_FAULT_BEFORE_RENAME=CMD     the shell command CMD runs right before each
 *                                        renameat2() system call (another program at work at
 *                                        that moment)
 *   MAILSIFT_FAULT_BEFORE_REPLACE=CMD    the shell command CMD runs right before each rename()
 *                                        (the renames that may replace a file: the ledger's
 *                                        new file over the ledger; a run slowed down there)
 *   MAILSIFT_FAULT_AFTER_UNLINK=CMD      the shell command CMD runs right after each unlink()
 *                                        that removed a file (of the path that
 *                                        MAILSIFT_FAULT_UNLINK_PATH names, when set)
 *   MAILSIFT_FAULT_SYNC_LOG=FILE         no fault: each syncfs() appends "syncfs DEVICE" to
 *                                        FILE (the file system's device number), each sync()
 *                                        "sync", each renameat2() "rename", one line each, in
 *                                        the order they were made
 *
 * E is an errno name (ENOLCK, EIO, ENOSPC, EPERM, ...) or a number. The faults on a descriptor
 * (read, write, flock, fcntl, ftruncate, close), open and unlink apply to every file unless
 * MAILSIFT_FAULT_<FAULT>_PATH=TEXT is set (e.g. MAILSIFT_FAULT_FLOCK_PATH=OUT.TXT): then only to
 * files opened by, or unlinked by, a path that ends in TEXT. Byte counts are kept per fault over
 * all matching descriptors of the process. Descriptors 0 to 2 are never faulted.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kMaxFd = 4096 };

enum fault { F_READ, F_WRITE, F_FLOCK, F_FCNTL, F_FTRUNCATE, F_UNLINK, F_CLOSE, F_OPEN, F_COUNT };
static const char *const kPathVars[F_COUNT] = {
    "MAILSIFT_FAULT_READ_PATH",  "MAILSIFT_FAULT_WRITE_PATH",     "MAILSIFT_FAULT_FLOCK_PATH",
    "MAILSIFT_FAULT_FCNTL_LOCK_PATH", "MAILSIFT_FAULT_FTRUNCATE_PATH", "MAILSIFT_FAULT_UNLINK_PATH",
    "MAILSIFT_FAULT_CLOSE_PATH", "MAILSIFT_FAULT_OPEN_PATH"};

/* Per descriptor: which faults its path matched when it was opened. */
static unsigned char g_matches[kMaxFd];
static long long g_read_total;
static long long g_written_total;
static long long g_write_failures;

static int errno_of(const char *name) {
  static const struct {
    const char *name;
    int value;
  } names[] = {{"EIO", EIO},       {"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP},
               {"ENOSPC", ENOSPC}, {"EPERM", EPERM},   {"EACCES", EACCES},
               {"EINVAL", EINVAL}, {"EBADF", EBADF},   {"EFBIG", EFBIG},
               {"EROFS", EROFS},   {"ENOENT", ENOENT}, {"EDQUOT", EDQUOT},
               {"EMFILE", EMFILE}, {"ENFILE", ENFILE}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (strcmp(names[i].name, name) == 0) return names[i].value;
  }
  return atoi(name);
}

/* The errno a fault is set to, 0 when it is not set. */
static int fault_errno(const char *var) {
  const char *value = getenv(var);
  return value != NULL && *value != '\0' ? errno_of(value) : 0;
}

static long long number_of(const char *var, long long fallback) {
  const char *value = getenv(var);
  return value != NULL && *value != '\0' ? atoll(value) : fallback;
}

static int path_matches(enum fault which, const char *path) {
  const char *tail = getenv(kPathVars[which]);
  if (tail == NULL || *tail == '\0') return 1;
  if (path == NULL) return 0;
  const size_t n = strlen(path), t = strlen(tail);
  return n >= t && strcmp(path + n - t, tail) == 0;
}

static void note_open(int fd, const char *path) {
  if (fd < 0 || fd >= kMaxFd) return;
  unsigned char matches = 0;
  for (int f = 0; f < F_COUNT; ++f) {
    if (path_matches((enum fault)f, path)) matches |= (unsigned char)(1u << f);
  }
  g_matches[fd] = matches;
}

static int fd_faulted(enum fault which, int fd) {
  return fd > 2 && fd < kMaxFd && (g_matches[fd] & (1u << which)) != 0;
}

static int under_proc(const char *path) {
  return path != NULL && getenv("MAILSIFT_FAULT_NO_PROC") != NULL &&
         strncmp(path, "/proc/", 6) == 0;
}

static int refused_open(const char *path, int flags) {
  if (under_proc(path)) {
    errno = ENOENT;
    return 1;
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("MAILSIFT_FAULT_NO_TMPFILE") != NULL) {
    errno = EOPNOTSUPP;
    return 1;
  }
  const int error = fault_errno("MAILSIFT_FAULT_OPEN_ERRNO");
  if (error != 0 && path_matches(F_OPEN, path)) {
    errno = error;
    return 1;
  }
  return 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t mode_arg(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (refused_open(path, flags)) return -1;
  const int fd = NEXT(open)(path, flags, mode);
  note_open(fd, path);
  return fd;
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (refused_open(path, flags)) return -1;
  const int fd = NEXT(open64)(path, flags, mode);
  note_open(fd, path);
  return fd;
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_arg(flags, args);
  va_end(args);
  if (refused_open(path, flags)) return -1;
  const int fd = NEXT(openat)(dir, path, flags, mode);
  note_open(fd, path);
  return fd;
}

ssize_t read(int fd, void *buffer, size_t size) {
  if (fd_faulted(F_READ, fd) && getenv("MAILSIFT_FAULT_READ_EIO_AFTER") != NULL) {
    const long long left = number_of("MAILSIFT_FAULT_READ_EIO_AFTER", 0) - g_read_total;
    if (left <= 0) {
      errno = EIO;
      return -1;
    }
    if ((long long)size > left) size = (size_t)left;
  }
  const ssize_t got = NEXT(read)(fd, buffer, size);
  if (got > 0 && fd_faulted(F_READ, fd)) g_read_total += got;
  return got;
}

/* pread() counts as read() does: a disk that fails where it is read, sequentially or not. */
static ssize_t pread_faulted(ssize_t (*next)(int, void *, size_t, off_t), int fd, void *buffer,
                             size_t size, off_t offset) {
  if (fd_faulted(F_READ, fd) && getenv("MAILSIFT_FAULT_READ_EIO_AFTER") != NULL) {
    const long long left = number_of("MAILSIFT_FAULT_READ_EIO_AFTER", 0) - g_read_total;
    if (left <= 0) {
      errno = EIO;
      return -1;
    }
    if ((long long)size > left) size = (size_t)left;
  }
  const ssize_t got = next(fd, buffer, size, offset);
  if (got > 0 && fd_faulted(F_READ, fd)) g_read_total += got;
  return got;
}

ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  return pread_faulted(NEXT(pread), fd, buffer, size, offset);
}

ssize_t pread64(int fd, void *buffer, size_t size, off_t offset) {
  return pread_faulted(NEXT(pread64), fd, buffer, size, offset);
}

/* The errno a write to the descriptor fails with, 0 when it does not fail. */
static int write_fault(int fd) {
  if (!fd_faulted(F_WRITE, fd)) return 0;
  const long long times = number_of("MAILSIFT_FAULT_WRITE_TIMES", -1);
  return times >= 0 && g_write_failures >= times ? 0 : fault_errno("MAILSIFT_FAULT_WRITE_ERRNO");
}

/* Once, behind the first write that put bytes into a matching file. */
static void signal_after_write(int fd, ssize_t put) {
  static int sent;
  const long long number = number_of("MAILSIFT_FAULT_SIGNAL_AFTER_WRITE", 0);
  if (sent || number <= 0 || put <= 0 || !fd_faulted(F_WRITE, fd)) return;
  sent = 1;
  kill(getpid(), (int)number);
}

ssize_t write(int fd, const void *data, size_t size) {
  const int error = write_fault(fd);
  if (error != 0) {
    const long long left = number_of("MAILSIFT_FAULT_WRITE_AFTER", 0) - g_written_total;
    if (left <= 0) {
      ++g_write_failures;
      errno = error;
      return -1;
    }
    if ((long long)size > left) size = (size_t)left;
  }
  const ssize_t put = NEXT(write)(fd, data, size);
  if (put > 0 && error != 0) g_written_total += put;
  signal_after_write(fd, put);
  return put;
}

/* writev() counts as write() does: the bytes of its pieces in order, cut where the fault begins. */
ssize_t writev(int fd, const struct iovec *parts, int count) {
  const int error = write_fault(fd);
  if (error == 0) {
    const ssize_t put = NEXT(writev)(fd, parts, count);
    signal_after_write(fd, put);
    return put;
  }
  long long left = number_of("MAILSIFT_FAULT_WRITE_AFTER", 0) - g_written_total;
  if (left <= 0) {
    ++g_write_failures;
    errno = error;
    return -1;
  }
  struct iovec cut[64];
  int pieces = 0;
  for (int i = 0; i < count && i < 64 && left > 0; ++i) {
    cut[pieces] = parts[i];
    if ((long long)cut[pieces].iov_len > left) cut[pieces].iov_len = (size_t)left;
    left -= (long long)cut[pieces].iov_len;
    ++pieces;
  }
  const ssize_t put = NEXT(writev)(fd, cut, pieces);
  if (put > 0) g_written_total += put;
  return put;
}

int flock(int fd, int operation) {
  const int error = fd_faulted(F_FLOCK, fd) ? fault_errno("MAILSIFT_FAULT_FLOCK_ERRNO") : 0;
  if (error != 0 && (operation & LOCK_UN) == 0) {
    errno = error;
    return -1;
  }
  return NEXT(flock)(fd, operation);
}

static int fcntl_faulted(int fd, int cmd, void *arg) {
  if (cmd != F_SETLK && cmd != F_SETLKW && cmd != F_OFD_SETLK && cmd != F_OFD_SETLKW) return 0;
  if (!fd_faulted(F_FCNTL, fd) || ((struct flock *)arg)->l_type == F_UNLCK) return 0;
  const int error = fault_errno("MAILSIFT_FAULT_FCNTL_LOCK_ERRNO");
  if (error != 0) errno = error;
  return error != 0;
}

int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void *arg = va_arg(args, void *);
  va_end(args);
  if (fcntl_faulted(fd, cmd, arg)) return -1;
  return NEXT(fcntl)(fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void *arg = va_arg(args, void *);
  va_end(args);
  if (fcntl_faulted(fd, cmd, arg)) return -1;
  return NEXT(fcntl64)(fd, cmd, arg);
}

int ftruncate(int fd, off_t length) {
  const int error = fd_faulted(F_FTRUNCATE, fd) ? fault_errno("MAILSIFT_FAULT_FTRUNCATE_ERRNO") : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  return NEXT(ftruncate)(fd, length);
}

int unlink(const char *path) {
  const int error = path_matches(F_UNLINK, path) ? fault_errno("MAILSIFT_FAULT_UNLINK_ERRNO") : 0;
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int result = NEXT(unlink)(path);
  const char *command = getenv("MAILSIFT_FAULT_AFTER_UNLINK");
  if (result == 0 && command != NULL && *command != '\0' && path_matches(F_UNLINK, path)) {
    (void)system(command);
  }
  return result;
}

int close(int fd) {
  static long long closings;
  const int error = fd_faulted(F_CLOSE, fd) ? fault_errno("MAILSIFT_FAULT_CLOSE_ERRNO") : 0;
  if (fd >= 0 && fd < kMaxFd) g_matches[fd] = 0;
  const int result = NEXT(close)(fd);
  if (error != 0 && result == 0 && closings++ >= number_of("MAILSIFT_FAULT_CLOSE_AFTER", 0)) {
    errno = error;
    return -1;
  }
  return result;
}

#ifdef MAILSIFT_FAULT_ALLOCATIONS
/* The C library's own allocator, under the names it exports for such wrappers. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);

static int allocation_refused(void) {
  static long long left = -2; /* -2: not read yet; -1: no fault */
  if (left == -2) {
    const char *value = getenv("MAILSIFT_FAULT_MALLOC_AFTER");
    left = value != NULL && *value != '\0' ? atoll(value) : -1;
  }
  if (left < 0) return 0;
  if (left == 0) {
    errno = ENOMEM;
    return 1;
  }
  --left;
  return 0;
}

extern void __libc_free(void *block);
extern size_t malloc_usable_size(void *block);

/* The bytes of the blocks held now, and the bound on them (-2: not read yet; -1: none). */
static long long g_heap_held;

static long long heap_limit(void) {
  static long long limit = -2;
  if (limit == -2) limit = number_of("MAILSIFT_FAULT_HEAP_LIMIT", -1);
  return limit;
}

/* Whether a block of `size` bytes more would take the heap above its bound. */
static int over_heap_limit(size_t size) {
  const long long limit = heap_limit();
  if (limit < 0 || __atomic_load_n(&g_heap_held, __ATOMIC_RELAXED) + (long long)size <= limit) {
    return 0;
  }
  errno = ENOMEM;
  return 1;
}

static void *held(void *block) {
  if (block != NULL && heap_limit() >= 0) {
    __atomic_add_fetch(&g_heap_held, (long long)malloc_usable_size(block), __ATOMIC_RELAXED);
  }
  return block;
}

static void given_back(void *block) {
  if (block != NULL && heap_limit() >= 0) {
    __atomic_sub_fetch(&g_heap_held, (long long)malloc_usable_size(block), __ATOMIC_RELAXED);
  }
}

void *malloc(size_t size) {
  return allocation_refused() || over_heap_limit(size) ? NULL : held(__libc_malloc(size));
}

void *calloc(size_t count, size_t size) {
  return allocation_refused() || over_heap_limit(count * size) ? NULL
                                                               : held(__libc_calloc(count, size));
}

void *realloc(void *block, size_t size) {
  if (allocation_refused() || over_heap_limit(size)) return NULL;
  given_back(block);
  void *moved = __libc_realloc(block, size);
  /* A failed realloc keeps the old block. */
  return held(moved != NULL || size == 0 ? moved : block);
}

void free(void *block) {
  given_back(block);
  __libc_free(block);
}
#endif

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
  if (under_proc(from)) {
    errno = ENOENT;
    return -1;
  }
  const char *no_flink = getenv("MAILSIFT_FAULT_NO_FLINK");
  if ((flags & AT_EMPTY_PATH) && no_flink != NULL && *no_flink == '1') {
    errno = ENOENT;
    return -1;
  }
  return NEXT(linkat)(from_dir, from, to_dir, to, flags);
}

static void log_sync(const char *line) {
  const char *log = getenv("MAILSIFT_FAULT_SYNC_LOG");
  if (log == NULL || *log == '\0') return;
  const int fd = NEXT(open)(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)NEXT(write)(fd, line, strlen(line));
  (void)NEXT(close)(fd);
}

int syncfs(int fd) {
  struct stat st;
  char line[64];
  if (fstat(fd, &st) == 0) {
    snprintf(line, sizeof line, "syncfs %llu\n", (unsigned long long)st.st_dev);
    log_sync(line);
  }
  return NEXT(syncfs)(fd);
}

void sync(void) {
  log_sync("sync\n");
  NEXT(sync)();
}

int rename(const char *from, const char *to) {
  const char *command = getenv("MAILSIFT_FAULT_BEFORE_REPLACE");
  if (command != NULL && *command != '\0') (void)system(command);
  return NEXT(rename)(from, to);
}

/* The one system call the program makes through syscall(): renameat2, for a rename that never
 * replaces a file. Six arguments are passed on whatever the call, as the C library does. */
long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  const char *command = getenv("MAILSIFT_FAULT_BEFORE_RENAME");
  if (number == SYS_renameat2 && command != NULL && *command != '\0') (void)system(command);
  if (number == SYS_renameat2) log_sync("rename\n");
  return NEXT(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
