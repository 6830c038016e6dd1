/* A library that a test written in Python loads into itself (ctypes) so that, should a signal
 * end it, its output says which signal it was and who sent it: the number and name, how it was
 * sent (kill(), the kernel, a thread), and the sending process with its command line and its
 * parent's. A test that CTest sees end by a signal ("Subprocess terminated") then tells where
 * the signal came from, which the wait status alone never does.
 *
 *   mailsift_witness_signals(LABEL)   from now on a signal that ends the process by default
 *                                     (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
 *                                     SIGALRM, SIGXCPU) is told on standard error behind LABEL;
 *                                     the process's children are killed (none outlives the test),
 *                                     and the process then ends by that same signal, as it would
 *                                     have without the library.
 *
 * The handler uses only calls that are safe in a signal handler (open, read, write, kill,
 * getdents64, sigaction, raise): it allocates nothing.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static char g_label[128];

static const int kWatched[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

/* A text being put together in a fixed buffer; what does not fit is cut. */
struct text {
  char bytes[2048];
  size_t used;
};

static void add(struct text *t, const char *s, size_t n) {
  if (n > sizeof t->bytes - t->used) n = sizeof t->bytes - t->used;
  memcpy(t->bytes + t->used, s, n);
  t->used += n;
}

static void add_string(struct text *t, const char *s) { add(t, s, strlen(s)); }

static void add_number(struct text *t, long long n) {
  char digits[24];
  size_t at = sizeof digits;
  const int negative = n < 0;
  unsigned long long u = negative ? 0ull - (unsigned long long)n : (unsigned long long)n;
  do {
    digits[--at] = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) digits[--at] = '-';
  add(t, digits + at, sizeof digits - at);
}

/* The bytes of a file under /proc, at most size - 1, ended by a zero byte; how many. */
static size_t read_proc(const char *path, char *into, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  size_t have = 0;
  if (fd >= 0) {
    for (;;) {
      const ssize_t got = read(fd, into + have, size - 1 - have);
      if (got <= 0) break;
      have += (size_t)got;
      if (have == size - 1) break;
    }
    close(fd);
  }
  into[have] = '\0';
  return have;
}

static void proc_path(char *into, size_t size, long long pid, const char *file) {
  struct text t = {.used = 0};
  add_string(&t, "/proc/");
  add_number(&t, pid);
  add_string(&t, "/");
  add_string(&t, file);
  if (t.used >= size) t.used = size - 1;
  memcpy(into, t.bytes, t.used);
  into[t.used] = '\0';
}

/* "PID (COMMAND LINE)" of a process, or "PID (gone)"; its parent's number in *parent. */
static void add_process(struct text *t, long long pid, long long *parent) {
  char path[64];
  char line[512];
  add_number(t, pid);
  proc_path(path, sizeof path, pid, "cmdline");
  size_t n = read_proc(path, line, sizeof line);
  if (n == 0) {
    add_string(t, " (gone)");
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (line[i] == '\0') line[i] = ' ';
    }
    while (n > 0 && line[n - 1] == ' ') --n;
    add_string(t, " (");
    add(t, line, n);
    add_string(t, ")");
  }
  *parent = 0;
  proc_path(path, sizeof path, pid, "stat");
  n = read_proc(path, line, sizeof line);
  /* "PID (COMM) STATE PPID ...": the command may hold blanks and parentheses. */
  const char *end = NULL;
  for (size_t i = 0; i < n; ++i) {
    if (line[i] == ')') end = line + i;
  }
  if (end != NULL && end + 4 < line + n) {
    for (const char *p = end + 4; *p >= '0' && *p <= '9'; ++p) *parent = *parent * 10 + (*p - '0');
  }
}

static const char *signal_name(int number) {
  switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGALRM: return "SIGALRM";
    case SIGXCPU: return "SIGXCPU";
    default: return "a signal";
  }
}

static const char *how_sent(int code) {
  switch (code) {
    case SI_USER: return "sent with kill()";
    case SI_KERNEL: return "sent by the kernel";
    case SI_QUEUE: return "sent with sigqueue()";
    case SI_TKILL: return "sent with tgkill() or raise()";
    case SI_TIMER: return "sent by a timer";
    default: return "sent by the kernel for a reason of its own";
  }
}

/* Kills every child of every thread of this process (their numbers are still theirs: none of
 * them was waited for). */
static void kill_children(void) {
  const int tasks = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return;
  char entries[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, tasks, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      struct dirent64 *entry = (struct dirent64 *)(entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      char path[96];
      struct text t = {.used = 0};
      add_string(&t, "/proc/self/task/");
      add_string(&t, entry->d_name);
      add_string(&t, "/children");
      add(&t, "", 1);
      memcpy(path, t.bytes, t.used < sizeof path ? t.used : sizeof path);
      path[sizeof path - 1] = '\0';
      char list[1024];
      const size_t n = read_proc(path, list, sizeof list);
      long long pid = 0;
      for (size_t i = 0; i <= n; ++i) {
        if (i < n && list[i] >= '0' && list[i] <= '9') {
          pid = pid * 10 + (list[i] - '0');
        } else if (pid > 0) {
          kill((pid_t)pid, SIGKILL);
          pid = 0;
        }
      }
    }
  }
  close(tasks);
}

static void witness(int number, siginfo_t *info, void *context) {
  (void)context;
  const int saved = errno;
  struct text t = {.used = 0};
  add_string(&t, "\n");
  add_string(&t, g_label);
  add_string(&t, ": ended by ");
  add_string(&t, signal_name(number));
  add_string(&t, " (signal ");
  add_number(&t, number);
  add_string(&t, "), ");
  add_string(&t, how_sent(info->si_code));
  if (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) {
    long long parent = 0;
    add_string(&t, " by process ");
    add_process(&t, info->si_pid, &parent);
    add_string(&t, " of user ");
    add_number(&t, (long long)info->si_uid);
    if (parent > 0) {
      long long grandparent = 0;
      add_string(&t, ", a child of ");
      add_process(&t, parent, &grandparent);
    }
    if (info->si_pid == getpid()) add_string(&t, "; that is this process itself");
  }
  add_string(&t, "; this process is ");
  long long parent = 0;
  add_process(&t, getpid(), &parent);
  add_string(&t, "\n");
  (void)!write(STDERR_FILENO, t.bytes, t.used);
  kill_children();
  struct sigaction plain;
  memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  sigaction(number, &plain, NULL);
  errno = saved;
  raise(number);
}

int mailsift_witness_signals(const char *label) {
  size_t n = strlen(label);
  if (n >= sizeof g_label) n = sizeof g_label - 1;
  memcpy(g_label, label, n);
  g_label[n] = '\0';
  struct sigaction watch;
  memset(&watch, 0, sizeof watch);
  watch.sa_sigaction = witness;
  watch.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&watch.sa_mask);
  for (size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i) {
    if (sigaction(kWatched[i], &watch, NULL) != 0) return -1;
  }
  return 0;
}
