#include "platform/host_entry.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/text_services.h"

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
}

// A program started with standard input, output or error closed (by cron, a supervisor, `<&-`)
// would hand those numbers to the next files it opens, and its progress lines would go into a
// destination. They are taken by /dev/null before anything else is opened.
void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);  // lower numbers are open: cannot happen
  }
}

// Output that nobody reads (a closed pipe) and a file-size limit are failures of the call that
// meets them, not the end of the process: the console goes on without its line, and a write
// that passes the limit fails with EFBIG and takes its mail back. A request to stop is kept for
// the scanner, which stops between mails. No SA_RESTART: a wait for a lock ends with EINTR, so
// that a run waiting for another can still be stopped. A signal that the run was started ignoring
// stays ignored: nohup, or the shell for a job in the background, asked for that.
void install_signal_handlers() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = note_stop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &stop, nullptr);
  }
}

}  // namespace

std::optional<std::string> platform_start() {
  fill_standard_descriptors();
  install_signal_handlers();
  console_start();
  give_text_services();
  const std::optional<std::string> bad_entry = drive_table_load(std::getenv("MAILSIFT_DRIVES"));
  if (!bad_entry) return std::nullopt;
  return dos_text_of_host(*bad_entry);
}

int stop_signal() { return g_stop_signal; }

std::vector<std::string> dos_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(dos_text_of_host(argv[i]));
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    if (args.empty()) args.emplace_back();
    args[0] = dos_text_of_host(std::string_view(exe, static_cast<std::size_t>(n)));
  }
  return args;
}

std::vector<std::string> config_directories() {
  std::vector<std::string> directories;
  // As the XDG base directory rules say: a relative XDG_CONFIG_HOME is to be ignored.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config_home != nullptr && config_home[0] == '/') {
    directories.push_back(dos_text_of_host(config_home) + "/mailsift/");
  } else if (home != nullptr && home[0] == '/') {
    directories.push_back(dos_text_of_host(home) + "/.config/mailsift/");
  }
  directories.emplace_back("/etc/mailsift/");
  return directories;
}

std::vector<std::string> dos_expand_file_arguments(std::vector<std::string> args, std::size_t) {
  return args;
}
